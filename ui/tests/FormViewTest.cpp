// The preference form view: layout and scrolling, the focus walk, the
// submit with its action, events between controls, and the action key.
#include "FormFixture.h"
#include "ce/commctrl.h"
#include "ui/forms/CFormActionButton.h"
#include "ui/forms/CFormEditCtrl.h"

namespace {

// Drives a whole form view inside its host window and checks what the user and the host would
// notice: layout, scrolling, focus, the soft key and the commands sent back. Input goes to the
// focused control as keys or to the host window as messages, and the view takes its share before
// the host's dialog procedure records what is left. A submit comes back either as an invalid
// command with the failed field's label or as an action object that the host then owns. Results
// that arrive through the queue need PumpMessages before they are read; Show and Submit pump by
// themselves.
class FormViewTest : public FormTest {
 protected:
  // A form of n edits, each required when asked.
  static std::string Edits(int n, bool required = false) {
    std::string xml = "<form id=\"prefs\" title=\"Weather\">";
    // Ids count from zero, so the last field of a form of twelve is e11.
    for (int i = 0; i < n; ++i) {
      xml += "<edit id=\"e" + std::to_string(i) + "\" label=\"Field " + std::to_string(i) + "\"" +
             (required ? " req=\"yes\"" : "") + "/>";
    }
    return xml + "</form>";
  }
  // GetScrollInfo fails for a window that has no scroll bar, and that counts as no range, the same
  // as a range whose ends are equal.
  static bool HasScrollRange(HWND hwnd) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE;
    return GetScrollInfo(hwnd, SB_VERT, &info) && info.nMax > info.nMin;
  }
};

TEST_F(FormViewTest, RowsStackUnderTheOffsetWithCaptionsAndValuesSideBySide) {
  Show(Edits(2));
  EXPECT_EQ(uitest::TextOf(host.GetHwnd()), u"Weather");
  CFormCtrl* first = Control(u"e0");
  CFormCtrl* second = Control(u"e1");
  EXPECT_EQ(first->GetTop(), 20);
  EXPECT_EQ(second->GetTop(), 20 + first->GetHeight() + 5);
  // The total is the offset, the rows, the 5 pixels between them and 10 below the last. With rows
  // 20 high the tops would be 20 and 45 and the total 75.
  EXPECT_EQ(view->GetTotalHeight(), 20 + 2 * first->GetHeight() + 5 + 10);
  RECT client{};
  GetClientRect(host.GetHwnd(), &client);
  // The 30 pixels are the margins that both columns share. In a client area 240 wide this gives
  // 210, so values start at 105 + 15 = 120, are 105 wide and end at 225.
  const int width = client.right - 30;
  RECT caption{};
  RECT value{};
  GetWindowRect(first->GetCaptionWindow(), &caption);
  GetWindowRect(first->GetWindow(), &value);
  // GetWindowRect answers in screen coordinates, so the client area's corner is subtracted to get
  // positions within the form.
  POINT origin{0, 0};
  ClientToScreen(host.GetHwnd(), &origin);
  EXPECT_EQ(caption.left - origin.x, 5);
  EXPECT_EQ(value.left - origin.x, width / 2 + 15);
  EXPECT_EQ(value.right - value.left, width / 2);
  EXPECT_EQ(GetFocus(), first->GetWindow());
}

TEST_F(FormViewTest, AShortFormNeverScrolls) {
  Show(Edits(2));
  EXPECT_FALSE(HasScrollRange(host.GetHwnd()));
  // The first press moves from e0 to e1; the second finds no further row and, as everything fits,
  // nothing to scroll.
  uitest::PressKey(VK_DOWN);
  uitest::PressKey(VK_DOWN);
  uitest::PumpMessages();
  EXPECT_EQ(GetFocus(), Control(u"e1")->GetWindow());  // the last keeps the focus
  EXPECT_EQ(view->GetScrollPosition(), 0);
}

TEST_F(FormViewTest, DownOnTheLastRowScrollsToTheEnd) {
  Show(Edits(12), 200);
  ASSERT_TRUE(HasScrollRange(host.GetHwnd()));
  RECT client{};
  GetClientRect(host.GetHwnd(), &client);
  // Eleven presses reach e11. The other four arrive on the last row, where Down scrolls the
  // remaining part of the form into view and must then stop at the end.
  for (int i = 0; i < 15; ++i) {
    uitest::PressKey(VK_DOWN);
    uitest::PumpMessages();
  }
  EXPECT_EQ(GetFocus(), Control(u"e11")->GetWindow());
  // The furthest position puts the form's lower end on the window's lower edge: total height less
  // the height of the client area.
  EXPECT_EQ(view->GetScrollPosition(), view->GetTotalHeight() - client.bottom);
  // The rows moved with the view.
  RECT last{};
  GetWindowRect(Control(u"e11")->GetWindow(), &last);
  POINT origin{0, 0};
  ClientToScreen(host.GetHwnd(), &origin);
  // GetTop is the place in the unscrolled form and does not change; the window itself stands
  // higher by the scroll position.
  EXPECT_EQ(last.top - origin.y, Control(u"e11")->GetTop() - view->GetScrollPosition());
  // Up to the first row scrolls back to the top.
  for (int i = 0; i < 15; ++i) {
    uitest::PressKey(VK_UP);
    uitest::PumpMessages();
  }
  EXPECT_EQ(view->GetScrollPosition(), 0);
}

TEST_F(FormViewTest, AFieldTheArrowsMoveIntoHasItsTextSelectedSoTypingReplacesIt) {
  Show(Edits(2));
  // The texts are set after the form has opened, so the selection has to be made when the focus
  // arrives and not when the form loads.
  SetWindowTextW(Control(u"e0")->GetWindow(), u"94710");
  SetWindowTextW(Control(u"e1")->GetWindow(), u"demo");
  // The steps build on each other, starting with the focus on e0. Down enters e1 and typing
  // replaces "demo" with "new"; the next Down has nowhere to go and must not select again, so "er"
  // is appended; Up enters e0, where "1" replaces "94710".
  const struct {
    UINT key;
    const char16_t* typed;
    const WCHAR* field;
    const char16_t* expected;
  } steps[] = {
      {VK_DOWN, u"new", u"e1", u"new"},
      {VK_DOWN, u"er", u"e1", u"newer"},  // the last row keeps the focus and the caret
      {VK_UP, u"1", u"e0", u"1"},
  };
  for (const auto& step : steps) {
    uitest::PressKey(step.key);
    uitest::TypeText(step.typed);
    uitest::PumpMessages();
    EXPECT_EQ(GetFocus(), Control(step.field)->GetWindow());
    EXPECT_EQ(ValueOf(Control(step.field)), step.expected);
  }
}

TEST_F(FormViewTest, TheWindowsScrollBarScrollsTheRows) {
  Show(Edits(12), 200);
  // One line is 25 pixels. Of the two steps back, the first returns to 0 and the second must not
  // go below it.
  SendMessageW(host.GetHwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(view->GetScrollPosition(), 25);
  SendMessageW(host.GetHwnd(), WM_VSCROLL, SB_LINEUP, 0);
  SendMessageW(host.GetHwnd(), WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(view->GetScrollPosition(), 0);
  // The position travels in the upper word of wParam, here 0.
  SendMessageW(host.GetHwnd(), WM_VSCROLL, SB_THUMBPOSITION, 0);
  EXPECT_EQ(view->GetScrollPosition(), 0);
}

TEST_F(FormViewTest, ASubmitCarriesOnlyTheRequiredFields) {
  Show(
      "<form id=\"prefs\"><edit id=\"zip\" label=\"Zip\" req=\"yes\" zip=\"yes\"/>"
      "<edit id=\"note\" label=\"Note\"/>"
      "<label>Say something</label>"
      "<action type=\"submit\" method=\"post\" url=\"http://example.invalid/p\" label=\"Save\"/>"
      "</form>");
  SetWindowTextW(Control(u"zip")->GetWindow(), u"12x");
  Submit();
  // The view keeps the key's own command to itself: the host hears only of the invalid field, not
  // kCmdSave as well.
  EXPECT_EQ(host.commands, std::vector<UINT>{CWidgetFormView::kCmdFormInvalid});
  EXPECT_EQ(host.invalid, u"'Zip'");
  EXPECT_EQ(host.action, nullptr);

  // The record only grows, so it has to be emptied for the next comparison to see the second
  // submit alone.
  host.commands.clear();
  SetWindowTextW(Control(u"zip")->GetWindow(), u"12345");
  Submit();
  EXPECT_EQ(host.commands, std::vector<UINT>{CWidgetFormView::kCmdFormAction});
  ASSERT_NE(host.action, nullptr);
  EXPECT_TRUE(host.action->IsSubmit());
  EXPECT_TRUE(host.action->IsPost());
  EXPECT_EQ(Text(host.action->GetUrl()), u"http://example.invalid/p");
  // Only zip is sent, under its id. The note is not required and the label has no value, so
  // neither becomes a parameter.
  ASSERT_EQ(host.action->GetParamCount(), 1);
  EXPECT_EQ(Text(host.action->GetParamName(0)), u"zip");
  EXPECT_EQ(Text(host.action->GetParamValue(0)), u"12345");
}

TEST_F(FormViewTest, MarkupInAValueOrAnIdChangesNoOtherField) {
  // The parser turns the entities into real brackets, so the third field's id reads like the end
  // of one stored pair and the start of another.
  const std::string xml =
      "<form id=\"loc\"><edit id=\"city\" label=\"City\"/><edit id=\"zip\" label=\"Zip\"/>"
      "<edit id=\"x&gt;&lt;req=yes\" label=\"Odd\"/>"
      "<action type=\"submit\" label=\"Save\"/></form>";
  Show(xml);
  ASSERT_NE(Control(u"x><req=yes"), nullptr);
  SetWindowTextW(Control(u"zip")->GetWindow(), u"12345");
  // Written unescaped, this value would read back as two pairs, city=Oslo and zip=66666, and spoil
  // the zip field.
  SetWindowTextW(Control(u"city")->GetWindow(), u"Oslo><zip=66666");
  Submit();  // the odd id made no field required
  EXPECT_EQ(host.commands, std::vector<UINT>{CWidgetFormView::kCmdFormAction});
  const CeString stored = view->GetValues();

  DestroyWindow(host.GetHwnd());
  Show(xml);  // the form again, as the editor opens it for the stored entry
  view->SetValues(stored);
  EXPECT_EQ(ValueOf(Control(u"city")), u"Oslo><zip=66666");
  EXPECT_EQ(ValueOf(Control(u"zip")), u"12345");
}

TEST_F(FormViewTest, ActionTypesCompareExactlyAndTheLastActionItemCounts) {
  // The second item decides both label and action. Its "Submit" and "POST" differ in case from
  // "submit" and "post", so neither flag is set, yet the action is still delivered.
  Show(
      "<form id=\"prefs\"><edit id=\"note\" label=\"Note\"/>"
      "<action type=\"submit\" label=\"First\"/>"
      "<action type=\"Submit\" method=\"POST\" label=\"Second\"/></form>");
  EXPECT_EQ(uitest::SoftKeys(bar)[0].text, u"Second");
  Submit();
  ASSERT_NE(host.action, nullptr);
  EXPECT_FALSE(host.action->IsSubmit());
  EXPECT_FALSE(host.action->IsPost());
  EXPECT_EQ(host.action->GetParamCount(), 0);  // no required field
}

TEST_F(FormViewTest, TheActionKeyIsLeftAloneWithoutAnActionItem) {
  Show(Edits(1));
  EXPECT_EQ(uitest::SoftKeys(bar)[0].text, u"Save");
  // With no action item the view lets the command through, and it reaches the host unchanged.
  Submit();
  EXPECT_EQ(host.commands, std::vector<UINT>{kCmdSave});  // the host's own command
  EXPECT_EQ(view->GetActionButton(), nullptr);
}

TEST_F(FormViewTest, StoredValuesSwitchTheKeyToTheUpdateLabel) {
  // The name is the form's id followed by F.data, so "prefs" gives prefsF.data. The file has to
  // exist before Show, which sets up the key while loading the form.
  WriteDeviceFile(valuesFolder + u"\\prefsF.data", "x");
  Show(
      "<form id=\"prefs\"><edit id=\"note\" label=\"Note\"/>"
      "<action type=\"submit\" label=\"Save\" updLabel=\"\"/></form>");
  EXPECT_EQ(uitest::SoftKeys(bar)[0].text, u"");
}

TEST_F(FormViewTest, WithoutAFormTheViewHoldsNothing) {
  // The window is made directly because Show would always hand the view a form.
  EXPECT_TRUE(host.Create(240));
  view = std::make_unique<CWidgetFormView>(CeString(valuesFolder.c_str()));
  EXPECT_TRUE(view->LoadFormFrom(host.GetHwnd(), GetModuleHandleW(nullptr), kCmdSave, nullptr, 20));
  view->SetValues(CeString(u"<note=x>"));
  EXPECT_FALSE(view->HasValues());
  EXPECT_EQ(view->GetActionButton(), nullptr);
}

TEST_F(FormViewTest, AFormIdThatIsNoPlainNameHasNoValuesFile) {
  // This is where the id would lead if it were simply joined to the folder: data\..\xF.data is
  // xF.data one level up. The file exists, so the key would change to Update if the path were
  // used.
  WriteDeviceFile(u"\\Program Files\\Mirevo\\xF.data", "x");
  Show(
      "<form id=\"..\\x\"><edit id=\"note\" label=\"Note\"/>"
      "<action type=\"submit\" label=\"Save\" updLabel=\"Update\"/></form>");
  EXPECT_EQ(Text(view->GetValuesFilePath()), u"");
  EXPECT_EQ(uitest::SoftKeys(bar)[0].text, u"Save");
}

TEST_F(FormViewTest, ADateAlwaysCountsAsAValue) {
  // Nothing is entered: a date picker has a date from the start, which is enough for HasValues,
  // while an untouched edit is not.
  Show("<form id=\"f\"><date id=\"d\" label=\"Day\"/><edit id=\"e\" label=\"E\"/></form>");
  EXPECT_TRUE(view->HasValues());
  DestroyWindow(host.GetHwnd());
  view.reset();
  Show("<form id=\"f\"><edit id=\"e\" label=\"E\"/><label>Text</label></form>");
  EXPECT_FALSE(view->HasValues());
  EXPECT_EQ(Text(view->GetValues()), u"<e=>");  // labels store nothing
}

TEST_F(FormViewTest, ARestoredChoiceMakesItsDependentFieldFollow) {
  Show(
      "<form id=\"f\"><droplist id=\"country\" label=\"Country\" sendEvent=\"select\">"
      "<item value=\"US\">USA</item><item value=\"CA\">Canada</item></droplist>"
      "<edit id=\"zip\" label=\"Zip\" onEvent=\"select: country.value='US' attribute=numeric\"/>"
      "</form>");
  auto* zip = static_cast<CFormEditCtrl*>(Control(u"zip"));
  EXPECT_EQ(zip->GetEventCode(), 1);
  EXPECT_FALSE(zip->IsNumeric());
  // Restoring the list's position 0 selects US and raises the select event, which makes the zip
  // field numeric although no user touched the list.
  view->SetValues(CeString(u"<country=0><zip=12345>"));
  uitest::PumpMessages();
  EXPECT_TRUE(zip->IsNumeric());
  EXPECT_EQ(ValueOf(zip), u"12345");  // the first event leaves the text

  // The user picks another country: numeric input goes and the text with it.
  HWND list = Control(u"country")->GetWindow();
  SendMessageW(list, CB_SETCURSEL, 1, 0);
  // CB_SETCURSEL does not notify the parent, so the test sends the CBN_SELCHANGE that a real pick
  // would cause: control id in the low word, code in the high word, the list's handle in lParam.
  SendMessageW(host.GetHwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(list));
  EXPECT_FALSE(zip->IsNumeric());
  EXPECT_EQ(ValueOf(zip), u"");
}

TEST_F(FormViewTest, TheBackKeyOfASmartphone) {
  UseSmartphone();
  Show("<form id=\"f\"><label>Top</label><edit id=\"e\" label=\"E\"/></form>");
  CFormCtrl* edit = Control(u"e");
  SetWindowTextW(edit->GetWindow(), u"abc");
  edit->SetFocus();
  // Puts the caret behind the c and clears any selection; with the whole text selected, a
  // Backspace would remove all of it and not just one letter.
  SendMessageW(edit->GetWindow(), EM_SETSEL, 3, 3);
  // WM_HOTKEY carries the modifiers in the low word of lParam and the virtual key in the high
  // word.
  const LPARAM back = MAKELPARAM(0, VK_ESCAPE);
  SendMessageW(host.GetHwnd(), WM_HOTKEY, 0, back);
  uitest::PumpMessages();
  EXPECT_EQ(ValueOf(edit), u"ab");  // handed to the edit as a Backspace
  EXPECT_TRUE(host.commands.empty());

  // With the focus on the host window no edit can take the key, so the view reports it to the
  // host.
  SetFocus(host.GetHwnd());
  SendMessageW(host.GetHwnd(), WM_HOTKEY, 0, back);
  uitest::PumpMessages();
  EXPECT_EQ(host.commands, std::vector<UINT>{CWidgetFormView::kCmdBackOutsideEdit});
}

}  // namespace
