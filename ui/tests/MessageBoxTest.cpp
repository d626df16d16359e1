// The two message dialogs: the answers of every box type, the one-at-a-time
// rule, and the scrollable dialog's layout and scrolling.
#include <string>

#include "ToolkitFixture.h"
#include "core/MessageDialog.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CMessageDlg.h"
#include "ui/ToolkitResourceIds.h"

namespace {

class MessageBoxTest : public ToolkitTest {};

// One way to answer a box. With softKey 0 or 1 the popupCommand is not used; with -1 the right key
// opens its popup and popupCommand is picked from it.
struct BoxAnswer {
  UINT type;
  int softKey;        // 0 left, 1 right; -1 when a popup entry is chosen
  UINT popupCommand;  // the entry of the right key's popup
  int expected;
};

TEST_F(MessageBoxTest, EachSoftKeyGivesItsAnswer) {
  MakeOwner();
  // The same key gives different answers by type: the left key answers 1 on type 1, 3 on type 2
  // and 4 on type 3. The last row uses a type that matches none of the others and must behave like
  // the plain OK box.
  const BoxAnswer cases[] = {
      {1, 0, 0, 1},
      {2, 0, 0, 3},
      {2, 1, 0, 2},
      {3, 0, 0, 4},
      {3, 1, 0, 5},
      {4, 0, 0, 6},
      {4, 1, 0, 2},
      {7, 0, 0, 11},
      {7, 1, 0, 10},
      {8, 0, 0, 12},
      {8, 1, 0, 13},
      {9, 0, 0, 1},
      {9, -1, CMD_EDIT_ACCOUNT, 14},
      {9, -1, CMD_SIGN_OUT, 15},
      {5, -1, CMD_SIGN_IN, 9},
      {5, -1, CMD_NEW_ACCOUNT, 7},
      {5, -1, CMD_QUIT, 16},
      {10, 0, 0, 1},
      {10, 1, 0, 2},
      {11, 0, 0, 1},
      {11, 1, 0, 2},
      {12, 0, 0, 1},
      {12, 1, 0, 2},
      {13, 0, 0, 1},
      {13, -1, CMD_OPTIONS_BACK, 11},
      {13, -1, CMD_NO_EXIT, 2},
      {14, 0, 0, 1},
      {14, 1, 0, 2},
      {99, 0, 0, 1},
  };
  for (const BoxAnswer& c : cases) {
    CMessageBoxDlg box(c.type);
    if (c.softKey >= 0) {
      Then([&] { uitest::PressSoftKey(c.softKey); });
    } else {
      // Two steps in this order: the popup has to be open before an entry can be chosen from it.
      Then([] { uitest::PressSoftKey(1); });
      Then([&] { uitest::ChooseMenuItem(c.popupCommand); });
    }
    EXPECT_EQ(box.DoModal(u"Question?", nullptr), c.expected)
        << "type " << c.type << " key " << c.softKey << " entry " << c.popupCommand;
    // Drops an answer this box did not use, which would otherwise go to the next row's box.
    uitest::ClearIdleSteps();
  }
}

TEST_F(MessageBoxTest, EnterOnTheOkBoxActsAsItsOkKey) {
  MakeOwner();
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  // The OK command is known from the type alone, before the box is opened.
  EXPECT_EQ(box.GetOkCommand(), CMD_OK);
  std::vector<std::u16string> labels;
  Then([&] {
    labels = SoftKeyLabels();
    uitest::PressKey(VK_RETURN);
  });
  EXPECT_EQ(box.DoModal(u"Done.", nullptr), 1);
  EXPECT_EQ(labels, std::vector<std::u16string>{u"OK"});
}

TEST_F(MessageBoxTest, TheAccountBoxHasItsTitleAndABlankKeyThatDoesNothing) {
  MakeOwner();
  CMessageBoxDlg box(CMessageBoxDlg::kTypeMyAccount);
  std::u16string title;
  bool openAfterBlankKey = false;
  Then([&] {
    title = uitest::TextOf(box.GetHwnd());
    uitest::PressSoftKey(0);
  });
  // Runs after the blank key was pressed. If that key had closed the box, openAfterBlankKey would
  // stay false; Escape then ends the box with answer 2.
  Then([&] {
    openAfterBlankKey = box.IsWindow() && box.IsWindowVisible();
    uitest::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(box.DoModal(u"Sign in?", nullptr), 2);
  EXPECT_EQ(title, u"My Account");
  EXPECT_TRUE(openAfterBlankKey);
}

TEST_F(MessageBoxTest, OnlyOneBoxOfEachKindAtATime) {
  MakeOwner();
  CMessageBoxDlg outer(CMessageBoxDlg::kTypeOk);
  SHORT nestedBox = 0;
  int nestedDialog = 0;
  // Runs inside the outer box's modal loop, so the outer box is still open when the inner one is
  // tried. The inner call returns the busy answer at once and needs no queued key press.
  Then([&] {
    CMessageBoxDlg inner(CMessageBoxDlg::kTypeOk);
    nestedBox = inner.DoModal(u"Second", nullptr);
    // A message dialog is another kind and may open over the box.
    Then([] { uitest::PressSoftKey(0); });
    CMessageDlg dialog;
    nestedDialog = dialog.DoModal(u"", u"Over the box", u"", nullptr, IDM_OK);
  });
  Then([] { uitest::PressSoftKey(0); });
  EXPECT_EQ(outer.DoModal(u"First", nullptr), 1);
  EXPECT_EQ(nestedBox, CMessageBoxDlg::kAnswerBusy);
  EXPECT_EQ(nestedDialog, 1);
}

TEST_F(MessageBoxTest, AFramedBoxPaintsItsGreyBackground) {
  MakeOwner();
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  box.SetFramed(true);
  int grey = 0;
  RECT rect{};
  Then([&] {
    UpdateWindow(box.GetHwnd());
    GetWindowRect(box.GetHwnd(), &rect);
    // The patch is 40 by 20 pixels at the left edge, 60 below the top, in screen coordinates. All
    // 800 pixels must be grey, so it has to stay clear of the text and the picture.
    grey = CountScreenPixels(RECT{rect.left, rect.top + 60, rect.left + 40, rect.top + 80},
                             CMessageBoxDlg::kFramedBackground);
    uitest::PressSoftKey(0);
  });
  box.DoModal(u"Framed", nullptr);
  EXPECT_EQ(grey, 40 * 20);
}

TEST_F(MessageBoxTest, ThePictureIsCentredAboveTheText) {
  MakeOwner();
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  COLORREF centre = 0;
  COLORREF corner = 0;
  COLORREF stroke = 0;
  RECT rect{};
  Then([&] {
    // Forces the paint now, as the pixels are read straight from the screen below.
    UpdateWindow(box.GetHwnd());
    GetWindowRect(box.GetHwnd(), &rect);
    const int middle = (rect.left + rect.right) / 2;
    // The product's mark, not a warning: a blue badge whose "M" is white
    // down its left side; its keyed corners leave the black.
    centre = uitest::ScreenPixel(middle - 10, rect.top + 5 + 24);
    corner = uitest::ScreenPixel(middle - 24, rect.top + 5);
    stroke = uitest::ScreenPixel(middle - 24 + 10, rect.top + 5 + 30);
    uitest::PressSoftKey(0);
  });
  box.DoModal(u"Picture", nullptr);
  EXPECT_EQ(centre, RGB(30, 90, 200));
  EXPECT_EQ(corner, RGB(0, 0, 0));
  EXPECT_EQ(stroke, RGB(255, 255, 255));
}

class MessageDialogTest : public ToolkitTest {
 protected:
  static std::u16string LongText() {
    std::u16string text;
    // There are no line breaks in this text, so it gets taller than the window only by being
    // wrapped.
    for (int i = 0; i < 60; ++i) text += u"A line of the report that goes on. ";
    return text;
  }
};

TEST_F(MessageDialogTest, AShortTextNeedsNoScrollBar) {
  MakeOwner();
  CMessageDlg dialog;
  // Both start as true, the wrong answer, so the test fails if the step below does not run.
  bool scrollBarShown = true;
  bool moved = true;
  RECT client{};
  Then([&] {
    UpdateWindow(dialog.GetHwnd());
    scrollBarShown = IsWindowVisible(dialog.GetDlgItem(CMessageDlg::kScrollBarId));
    moved = dialog.Scroll(10);
    GetClientRect(dialog.GetHwnd(), &client);
    // A text that fits gives a content height equal to the client height. That leaves no way to
    // go, and Scroll returns false.
    EXPECT_EQ(dialog.GetContentHeight(), client.bottom);
    uitest::PressSoftKey(0);
  });
  EXPECT_EQ(dialog.DoModal(u"Title", u"Short.", u"", nullptr, IDM_OK), 1);
  EXPECT_FALSE(scrollBarShown);
  EXPECT_FALSE(moved);
}

TEST_F(MessageDialogTest, ALongTextScrollsByLinesAndPagesWithinItsLength) {
  MakeOwner();
  CMessageDlg dialog;
  RECT bar{};
  RECT client{};
  std::vector<int> positions;
  Then([&] {
    UpdateWindow(dialog.GetHwnd());
    HWND scrollBar = dialog.GetDlgItem(CMessageDlg::kScrollBarId);
    EXPECT_TRUE(IsWindowVisible(scrollBar));
    GetWindowRect(scrollBar, &bar);
    GetClientRect(dialog.GetHwnd(), &client);
    uitest::PressKey(VK_DOWN);
  });
  // Each step reads the position left by the key pressed in the step before it, then presses the
  // next key.
  Then([&] {
    positions.push_back(dialog.GetScrollPosition());
    uitest::PressKey(VK_NEXT);
  });
  Then([&] {
    positions.push_back(dialog.GetScrollPosition());
    uitest::PressKey(VK_UP);
  });
  Then([&] {
    positions.push_back(dialog.GetScrollPosition());
    // Up to 5000 pixels in all, to run into the end; the position must stop there and not go past
    // it.
    for (int i = 0; i < 50; ++i) dialog.Scroll(100);
    positions.push_back(dialog.GetScrollPosition());
    EXPECT_FALSE(dialog.Scroll(10));
    uitest::PressSoftKey(0);
  });
  dialog.DoModal(u"Report", LongText().c_str(), u"", nullptr, IDM_OK);
  EXPECT_EQ(bar.right - bar.left, CMessageDlg::kScrollBarWidth);
  ASSERT_EQ(positions.size(), 4u);
  EXPECT_EQ(positions[0], 10);
  // Page Down moves by a whole client height and a line key by 10. With a client height of 200 the
  // positions would be 10, 210 and then 200 after Up.
  EXPECT_EQ(positions[1], 10 + client.bottom);
  EXPECT_EQ(positions[2], client.bottom);
  EXPECT_EQ(positions[3], dialog.GetContentHeight() - client.bottom);
  EXPECT_GT(dialog.GetContentHeight(), client.bottom);
}

TEST_F(MessageDialogTest, AReportTallerThanSixteenBitsScrollsToItsEndAndNoFurther) {
  MakeOwner();
  CMessageDlg dialog;
  std::u16string text;
  // 4000 lines pass 32767 pixels from a line height of 9 pixels on (36000).
  for (int i = 0; i < 4000; ++i) text += u"Item " + std::u16string(1, u'0' + i % 10) + u"\n";
  RECT client{};
  std::vector<int> positions;
  bool movedAtTheEnd = true;
  Then([&] {
    UpdateWindow(dialog.GetHwnd());
    GetClientRect(dialog.GetHwnd(), &client);
    // Bounded: a wrapped position would never reach the end.
    for (int i = 0; i < 100 && dialog.Scroll(30000); ++i)
      positions.push_back(dialog.GetScrollPosition());
    movedAtTheEnd = dialog.Scroll(CMessageDlg::kLineStep);
    uitest::PressSoftKey(0);
  });
  dialog.DoModal(u"Report", text.c_str(), u"", nullptr, IDM_OK);
  ASSERT_FALSE(positions.empty());
  EXPECT_FALSE(movedAtTheEnd);
  // The last position is the content height less the client height, so this holds only if the
  // content itself is taller than 32767.
  EXPECT_GT(positions.back(), 32767 - client.bottom);
  EXPECT_EQ(positions.back(), dialog.GetContentHeight() - client.bottom);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1]);
}

TEST_F(MessageDialogTest, UncoveringTheDialogShowsTheTextFromTheTop) {
  MakeOwner();
  CMessageDlg dialog;
  int before = -1;
  int after = -1;
  Then([&] {
    UpdateWindow(dialog.GetHwnd());
    dialog.Scroll(40);
    before = dialog.GetScrollPosition();
    // A popup over part of the dialog. Destroying it uncovers that part, and the repaint that
    // follows is what puts the text back to the top.
    HWND cover = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 60, 200, 100,
                                 dialog.GetHwnd(), nullptr, nullptr, nullptr);
    UpdateWindow(cover);
    DestroyWindow(cover);
  });
  // Read in a step of its own, so that the dialog's loop can handle the repaint first.
  Then([&] {
    after = dialog.GetScrollPosition();
    uitest::PressSoftKey(0);
  });
  dialog.DoModal(u"Report", LongText().c_str(), u"", nullptr, IDM_OK);
  EXPECT_EQ(before, 40);
  EXPECT_EQ(after, 0);
}

TEST_F(MessageDialogTest, TheDetailsKeyAnswersTwo) {
  MakeOwner();
  CMessageDlg dialog;
  std::vector<std::u16string> labels;
  Then([&] {
    labels = SoftKeyLabels();
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(dialog.DoModal(u"", u"Sync report", u"", nullptr, IDM_OK_DETAILS), 2);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"OK", u"Details"}));
}

TEST_F(MessageDialogTest, TheLibrarysErrorPresentationOpensIt) {
  MakeOwner();
  std::u16string text;
  Then([&] {
    // The library call gives no dialog object to ask, so the window in front is taken to be the
    // dialog. The title passed is empty, and the window text is then the product name.
    HWND dialog = GetForegroundWindow();
    text = uitest::TextOf(dialog);
    uitest::PressSoftKey(0);
  });
  EXPECT_EQ(ShowMessageDialog(u"", u"Something failed", u"", nullptr, kMessageMenuBarOk), 1);
  EXPECT_EQ(text, u"Mirevo");
}

TEST_F(MessageDialogTest, APictureThatCannotBeLoadedLeavesTheText) {
  MakeOwner();
  CMessageDlg dialog;
  Then([&] {
    // Forces a paint while the picture is missing; the dialog must get through it and still answer
    // its key.
    UpdateWindow(dialog.GetHwnd());
    uitest::PressSoftKey(0);
  });
  EXPECT_EQ(dialog.DoModal(u"T", u"Text", u"\\nowhere\\missing.jpg", nullptr, IDM_OK), 1);
}

}  // namespace
