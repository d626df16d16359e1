// The detail view inside the run-time dialog host: reading a DetailView
// text, choices, limits, the selection and scrolling by fields, and how the
// host ends.
#include <string>
#include <vector>

#include "ToolkitFixture.h"
#include "ce/resources.h"
#include "ce/uiresources.h"
#include "ui/forms/CDetailViewPanel.h"
#include "ui/forms/CTemplateDialog.h"

namespace {

// The order counts: the tests press soft key 0 for IDOK and soft key 1 for IDCANCEL.
constexpr UINT kMenu = 950;
const ce::res::Registration kMenuResource = ce::res::MenuResource(
    kMenu, {{.text = u"Send", .id = IDOK}, {.text = u"Cancel", .id = IDCANCEL}});

// The texts a field-text table names.
constexpr UINT kSendWithText = 900;
constexpr UINT kNeverShownText = 901;
constexpr UINT kRatesText = 902;
constexpr UINT kNumberText = 903;
const ce::resources::StringEntry kFieldTexts[] = {{kSendWithText, u"Send with"},
                                                  {kNeverShownText, u"Never shown"},
                                                  {kRatesText, u"Rates may apply."},
                                                  {kNumberText, u"Number"}};
CE_STRING_TABLE(kFieldTexts);

// Indexed by the panel's colour constants, such as kBackground; the colour test compares screen
// pixels with these entries.
const COLORREF kColours[6] = {RGB(255, 255, 255), RGB(200, 200, 200), RGB(0, 0, 0),
                              RGB(0, 0, 0),       RGB(255, 255, 0),   RGB(255, 255, 255)};

// Six fields go in and four come out: "skipped" has its type in lower case and "untyped" has none,
// so neither becomes a field. The tests therefore reach "how" as field 0, the two texts as 1 and
// 2, and "to" as 3. "true" and "TRUE" are both here to show that either spelling sets its flag.
const char* const kSendView =
    "<DetailView><ID>send</ID><Fields>"
    "<Field><ID>how</ID><Type>Spinner</Type><Label>Send by</Label><Bold>true</Bold>"
    "<Centered>TRUE</Centered><Options><Option>E-mail</Option><Option>SMS</Option>"
    "<Option>Other</Option></Options></Field>"
    "<Field><ID>t1</ID><Type>Text</Type><Label>The page goes as a link.</Label></Field>"
    "<Field><ID>t2</ID><Type>Text</Type><Label>Charges may apply.</Label></Field>"
    "<Field><ID>to</ID><Type>Edit</Type><Label>To</Label><Text>abcdefgh</Text>"
    "<MaxChars>5</MaxChars><EditType>PHONE</EditType></Field>"
    "<Field><ID>skipped</ID><Type>edit</Type><Label>Lower case</Label></Field>"
    "<Field><ID>untyped</ID><Label>No type</Label></Field>"
    "</Fields></DetailView>";

// A host that counts the calls it gets from the dialog and keeps the ids of changed fields in
// order. A test can change valid while the dialog is open to decide what the next OK meets.
class ProbeDialog : public CTemplateDialog {
 public:
  explicit ProbeDialog(const char* view, const DetailFieldText* table = nullptr,
                       const WCHAR* caption = u"Send to a Friend")
      : CTemplateDialog(caption, kMenu, kColours, view, table) {}
  int setups = 0;
  int validations = 0;
  bool valid = true;
  std::vector<std::u16string> changed;
  bool OnSetup() override {
    ++setups;
    return true;
  }
  bool Validate() override {
    ++validations;
    return valid;
  }
  void OnFieldChanged(const WCHAR* fieldId) override { changed.push_back(fieldId); }
};

// A column of n edit fields, each with a paragraph above it.
std::string TallView(int n) {
  // Notes land on even indexes and edits on odd ones: pair i gives fields 2i and 2i + 1, so 12
  // pairs fill indexes 0 to 23.
  std::string xml = "<DetailView><Fields>";
  for (int i = 0; i < n; ++i) {
    xml += "<Field><ID>p" + std::to_string(i) + "</ID><Type>Text</Type><Label>Note " +
           std::to_string(i) + "</Label></Field>";
    xml += "<Field><ID>e" + std::to_string(i) + "</ID><Type>Edit</Type><Label>Field " +
           std::to_string(i) + "</Label></Field>";
  }
  return xml + "</Fields></DetailView>";
}

class DetailViewTest : public ToolkitTest {
 protected:
  HINSTANCE Instance() const { return GetModuleHandleW(nullptr); }
};

// The field data is collected while the dialog is open, since the panel's windows exist only then,
// and compared after DoModal has returned.
TEST_F(DetailViewTest, TheTextBecomesFields) {
  MakeOwner();
  ProbeDialog dialog(kSendView);
  std::vector<int> kinds;
  std::vector<DWORD> flags;
  std::vector<int> heights;
  Then([&] {
    CDetailViewPanel& panel = dialog.GetPanel();
    for (int i = 0; i < panel.GetFieldCount(); ++i) {
      kinds.push_back(panel.GetField(i)->m_kind);
      flags.push_back(panel.GetField(i)->m_flags);
      heights.push_back(panel.GetField(i)->m_height);
    }
    EXPECT_EQ(std::u16string(panel.GetFieldText(u"to")), u"abcde");  // cut to MaxChars
    EXPECT_EQ(uitest::TextOf(panel.GetField(3)->m_valueWindow), u"abcde");
    EXPECT_EQ(panel.GetOptionCount(u"how"), 3);
    EXPECT_EQ(panel.GetSelectedOption(u"how"), 0);
    // -1 tells a field without options apart from a choice that stands on its first option, which
    // gives 0.
    EXPECT_EQ(panel.GetSelectedOption(u"to"), -1);
    EXPECT_EQ(panel.GetFieldText(u"nowhere"), nullptr);
    EXPECT_FALSE(panel.AddOption(u"to", u"x"));
    // Nobody presses a key in this test, so the quit message is what ends the modal loop.
    PostQuitMessage(0);
  });
  dialog.DoModal(nullptr, Instance());
  // This has to stop the test when the count is wrong, because the lines below index up to element
  // 3.
  ASSERT_EQ(kinds, (std::vector<int>{CDetailViewField::kChoice, CDetailViewField::kText,
                                     CDetailViewField::kText, CDetailViewField::kEdit}));
  EXPECT_EQ(flags[0], CDetailViewField::kBold | CDetailViewField::kCentred);
  // The exact value also shows that the bold and centred flags of the first field do not spill
  // over to this one.
  EXPECT_EQ(flags[3], CDetailViewField::kNumeric);
  // Two text fields in a row: 5 more below the first (both texts take one
  // line here).
  EXPECT_EQ(heights[1], heights[2] + 5);
  EXPECT_EQ(dialog.setups, 1);
}

// With three options, left from 0 gives 2 and right from 2 gives 0. Each step is reported once, so
// "how" appears twice in the list of changes.
TEST_F(DetailViewTest, AChoiceStepsRoundAndTellsTheHost) {
  MakeOwner();
  ProbeDialog dialog(kSendView);
  std::vector<int> selected;
  Then([&] {
    // Keys go to the window with the focus, so the choice needs it before the first key.
    SetFocus(dialog.GetPanel().GetField(0)->m_valueWindow);
    uitest::PressKey(VK_LEFT);  // from the first to the last
  });
  // The selection is read in a step of its own, which gives the dialog's loop a turn to handle the
  // key first.
  Then([&] {
    selected.push_back(dialog.GetPanel().GetSelectedOption(u"how"));
    uitest::PressKey(VK_RIGHT);  // from the last to the first
  });
  Then([&] {
    selected.push_back(dialog.GetPanel().GetSelectedOption(u"how"));
    EXPECT_EQ(uitest::TextOf(dialog.GetPanel().GetField(0)->m_valueWindow), u"E-mail");
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(dialog.DoModal(nullptr, Instance()), IDCANCEL);
  EXPECT_EQ(selected, (std::vector<int>{2, 0}));
  EXPECT_EQ(dialog.changed, (std::vector<std::u16string>{u"how", u"how"}));
  EXPECT_EQ(dialog.validations, 0);  // Cancel does not validate
}

// The limit of 5 holds for typing as well as for the text from the view: "12" leaves room for
// three characters, so of "34567" only "345" gets in.
TEST_F(DetailViewTest, AnEditTakesNoMoreThanItsLimitAndReportsItsValue) {
  MakeOwner();
  ProbeDialog dialog(kSendView);
  Then([&] {
    const CDetailViewField* to = dialog.GetPanel().GetField(3);
    SetFocus(to->m_valueWindow);
    SetWindowTextW(to->m_valueWindow, u"12");
    // Puts the caret behind the "2". Setting the text leaves it at the start, where the typed
    // digits would go in front of "12".
    SendMessageW(to->m_valueWindow, EM_SETSEL, 2, 2);
    uitest::TypeText(u"34567");
  });
  Then([&] {
    EXPECT_EQ(std::u16string(dialog.GetPanel().GetFieldText(u"to")), u"12345");
    uitest::PressSoftKey(0);
  });
  EXPECT_EQ(dialog.DoModal(nullptr, Instance()), IDOK);
  ASSERT_FALSE(dialog.changed.empty());
  // Setting the text and typing may both add entries, so only the last one is compared and not the
  // number of them.
  EXPECT_EQ(dialog.changed.back(), u"to");
}

// The first OK meets a Validate that returns false and the dialog stays; the second meets true and
// ends it with IDOK. Two validations show that each press asked again.
TEST_F(DetailViewTest, OkWaitsForAValidDialog) {
  MakeOwner();
  ProbeDialog dialog(kSendView);
  dialog.valid = false;
  bool openAfterOk = false;
  Then([] { uitest::PressSoftKey(0); });
  Then([&] {
    // Starts as false and is set only here, so a dialog that closed on the first OK cannot pass.
    openAfterOk = IsWindow(dialog.GetDialog()) != FALSE;
    dialog.valid = true;
    uitest::PressSoftKey(0);
  });
  EXPECT_EQ(dialog.DoModal(nullptr, Instance()), IDOK);
  EXPECT_TRUE(openAfterOk);
  EXPECT_EQ(dialog.validations, 2);
}

// A null view is allowed: the panel has no fields, and OnSetup still runs once so that a host
// could do its own work there.
TEST_F(DetailViewTest, WithoutATextThePanelIsEmptyAndSetUpStillRuns) {
  MakeOwner();
  ProbeDialog dialog(nullptr);
  Then([&] {
    EXPECT_EQ(dialog.GetPanel().GetFieldCount(), 0);
    PostQuitMessage(0);
  });
  EXPECT_EQ(dialog.DoModal(nullptr, Instance()), 0);  // ended by the quit message
  EXPECT_EQ(dialog.setups, 1);
  // The dialog's loop must have taken the quit message out of the queue. One left behind would end
  // the next message loop on this thread at once.
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Entries are matched to fields by id and not by position, and the entry with a null id ends the
// table. "t1" has no entry and keeps the label from the view.
TEST_F(DetailViewTest, TheFieldTextTableSetsTheCaptionsOfTheFieldsItNames) {
  MakeOwner();
  // An id the view lacks stands between the others: it changes nothing and
  // the entries after it still apply.
  const DetailFieldText table[] = {{u"how", kSendWithText},
                                   {u"nowhere", kNeverShownText},
                                   {u"t2", kRatesText},
                                   {u"to", kNumberText},
                                   {nullptr, 0}};
  ProbeDialog dialog(kSendView, table);
  std::vector<std::u16string> captions;
  Then([&] {
    CDetailViewPanel& panel = dialog.GetPanel();
    for (int i = 0; i < panel.GetFieldCount(); ++i) {
      captions.push_back(uitest::TextOf(panel.GetField(i)->m_captionWindow));
    }
    // A caption, not a value: the edit keeps its text.
    EXPECT_EQ(std::u16string(panel.GetFieldText(u"to")), u"abcde");
    PostQuitMessage(0);
  });
  dialog.DoModal(nullptr, Instance());
  EXPECT_EQ(captions, (std::vector<std::u16string>{u"Send with", u"The page goes as a link.",
                                                   u"Rates may apply.", u"Number"}));
}

// Traced with fields 0 to 23: the selection starts on edit 1, eleven steps of two bring it to 23,
// and a further step changes nothing. Eleven steps back end on 1 with field 1 at the top. One more
// step up finds no edit above, so it scrolls to the note at 0 and leaves the selection on 1.
TEST_F(DetailViewTest, UpAndDownScrollByFieldsAroundTheSelection) {
  MakeOwner();
  const std::string view = TallView(12);
  ProbeDialog dialog(view.c_str());
  std::vector<int> current;
  std::vector<int> top;
  SCROLLINFO bar{};
  // Each call adds one entry to both vectors, so element k of either describes the same moment.
  auto record = [&] {
    current.push_back(dialog.GetPanel().GetCurrentIndex());
    top.push_back(dialog.GetPanel().GetTopIndex());
  };
  Then([&] {
    CDetailViewPanel& panel = dialog.GetPanel();
    record();  // the first selectable field: the edit under the first note
    EXPECT_TRUE(IsWindowVisible(panel.GetScrollBar()));
    // A step skips the notes, which cannot be selected: 1, 3, 5 and so on up to 23.
    for (int i = 0; i < 11; ++i) panel.MoveSelection(1);
    record();  // the last edit, the column scrolled to its end
    panel.MoveSelection(1);
    record();  // nothing further down
    // GetScrollInfo needs the size and the mask filled in first; the mask asks for the position
    // alone.
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_POS;
    GetScrollInfo(panel.GetScrollBar(), SB_CTL, &bar);
    for (int i = 0; i < 11; ++i) panel.MoveSelection(-1);
    record();  // back on the first edit, its note out of sight
    panel.MoveSelection(-1);
    record();  // the note above comes into view, the selection stays
    PostQuitMessage(0);
  });
  dialog.DoModal(nullptr, Instance());
  // Five moments were recorded; the checks on top below index all five.
  ASSERT_EQ(current.size(), 5u);
  EXPECT_EQ(current, (std::vector<int>{1, 23, 23, 1, 1}));
  EXPECT_EQ(top[0], 0);
  // Which field is on top at the end depends on the heights of the fields, so the test asks only
  // that the column has moved.
  EXPECT_GT(top[1], 0);
  EXPECT_EQ(top[2], top[1]);
  // The bar counts in fields and not in pixels: its position equals the index of the top field.
  EXPECT_EQ(bar.nPos, top[1]);
  EXPECT_EQ(top[3], 1);
  EXPECT_EQ(top[4], 0);
}

// Both flags start with the opposite of what is expected, so a step that never ran would fail the
// test.
TEST_F(DetailViewTest, AColumnThatFitsHasNoScrollBarAndResizingLaysItOutAgain) {
  MakeOwner();
  ProbeDialog dialog(kSendView);
  bool shownBefore = true;
  bool shownAfter = false;
  Then([&] {
    shownBefore = IsWindowVisible(dialog.GetPanel().GetScrollBar()) != FALSE;
    RECT rect{};
    GetWindowRect(dialog.GetDialog(), &rect);
    // Keeps place and width and cuts the height to 60, too little for the four fields. The bar is
    // read right after the move, so the new layout must be done by the time MoveWindow returns.
    MoveWindow(dialog.GetDialog(), rect.left, rect.top, rect.right - rect.left, 60, TRUE);
    shownAfter = IsWindowVisible(dialog.GetPanel().GetScrollBar()) != FALSE;
    PostQuitMessage(0);
  });
  dialog.DoModal(nullptr, Instance());
  EXPECT_FALSE(shownBefore);
  EXPECT_TRUE(shownAfter);
}

TEST_F(DetailViewTest, TheCurrentFieldShowsInItsColours) {
  MakeOwner();
  ProbeDialog dialog(kSendView);
  COLORREF current = 0;
  COLORREF other = 0;
  Then([&] {
    CDetailViewPanel& panel = dialog.GetPanel();
    const CDetailViewField* how = panel.GetField(0);
    const CDetailViewField* to = panel.GetField(3);
    // Pixels are read from the screen below, so pending paints have to be carried out first, the
    // dialog before the two value windows that lie on it.
    UpdateWindow(dialog.GetDialog());
    UpdateWindow(how->m_valueWindow);
    UpdateWindow(to->m_valueWindow);
    RECT choice{};
    GetWindowRect(how->m_valueWindow, &choice);
    // A few pixels in from the corner, to read the background and not the edge of the window.
    current = uitest::ScreenPixel(choice.left + 3, choice.top + 2);
    RECT edit{};
    GetWindowRect(to->m_valueWindow, &edit);
    // Taken at the right end because the text "abcde" stands at the left of the edit.
    other = uitest::ScreenPixel(edit.right - 3, edit.top + 2);
    PostQuitMessage(0);
  });
  dialog.DoModal(nullptr, Instance());
  // The first field is current when the dialog opens, so its value shows the highlight while the
  // edit keeps the plain background.
  EXPECT_EQ(current, kColours[CDetailViewPanel::kCurrentValueBackground]);
  EXPECT_EQ(other, kColours[CDetailViewPanel::kBackground]);
}

// A caption of 3000 characters is more than the template holds. It is cut and not refused, and the
// shortened text still arrives as the title of a working dialog.
TEST_F(DetailViewTest, ALongCaptionIsCutToTheTemplateBuffer) {
  const std::u16string caption(3000, u'x');
  const std::vector<BYTE> bytes = CTemplateDialog::BuildTemplate(caption.c_str());
  EXPECT_LE(bytes.size(), CTemplateDialog::kTemplateBytes);
  // Together with the check above, this pins the size to the last four bytes of the buffer: the
  // caption is cut only where the room ends.
  ASSERT_GT(bytes.size(), CTemplateDialog::kTemplateBytes - 4);
  const auto* header = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
  EXPECT_EQ(header->style, CTemplateDialog::kTemplateStyle);
  EXPECT_EQ(header->cx, 320);
  EXPECT_EQ(header->cy, 240);

  MakeOwner();
  ProbeDialog dialog(nullptr, nullptr, caption.c_str());
  std::u16string title;
  Then([&] {
    title = uitest::TextOf(dialog.GetDialog());
    PostQuitMessage(0);
  });
  dialog.DoModal(nullptr, Instance());
  // The title has to be a long piece of the caption, since an empty or very short one would also
  // be below 3000.
  EXPECT_GT(title.size(), 900u);
  EXPECT_LT(title.size(), caption.size());
}

// Worked through for a right edge of 100: the right arrow's box starts at 100 - 13 = 87 and the
// left arrow's box beside it at 87 - 13 = 74. The function returns that left edge, and its third
// argument picks the arrow, 1 for right and 0 for left.
TEST_F(DetailViewTest, ArrowBoxesSitAtTheRightEnd) {
  // A 20-pixel row: size 8 made odd is 9, half 5, boxes 13 wide.
  const RECT row{0, 0, 100, 20};
  HDC screen = GetDC(nullptr);
  HDC hdc = CreateCompatibleDC(screen);
  // Made from the screen and not from the new memory device context, which holds a monochrome
  // bitmap at first and would give a monochrome copy without the colours tested here.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 20);
  HGDIOBJ old = SelectObject(hdc, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  EXPECT_EQ(CDetailViewPanel::DrawArrowBox(hdc, row, 1, pen, brush), 87);
  EXPECT_EQ(CDetailViewPanel::DrawArrowBox(hdc, row, 0, pen, brush), 74);
  // The right arrow's first line, 9 pixels tall, 4 inside its box.
  EXPECT_EQ(GetPixel(hdc, 91, 6), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(hdc, 91, 13), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(hdc, 91, 14), RGB(0, 0, 255));
  // The left arrow's first line, 5 inside the right edge of its box.
  EXPECT_EQ(GetPixel(hdc, 82, 10), RGB(255, 255, 255));
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(hdc, old);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(hdc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
