// The sync dialog base: the listener's lines and bars on screen, the header
// rotation of sponsor pictures, and how the dialog ends.
#include <cstdint>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "ToolkitFixture.h"
#include "ce/uiresources.h"
#include "ui/CBaseSyncDlg.h"

namespace {

constexpr UINT kTemplate = 920;
// Registered during static initialisation, before a test can build a dialog from kTemplate. The
// sizes are dialog units, not pixels.
const ce::res::Registration kDialog = ce::res::DialogResource(
    kTemplate,
    ce::res::Dialog{
        .style = WS_POPUP | WS_CAPTION | DS_SETFONT, .cx = 160, .cy = 200, .caption = u"Sync"});

// Grey is the part of a shown bar that isn't filled; black is what shows where no bar is drawn.
// The tests tell the two idle states apart by these colours.
constexpr COLORREF kGrey = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Makes the base usable in a test: it supplies RunDialog, counts the OnDialogShown calls and opens
// the members named below to the test bodies.
class ProbeSyncDialog : public CBaseSyncDlg {
 public:
  ProbeSyncDialog() : CBaseSyncDlg(kTemplate) {}
  int shown = 0;
  SHORT RunDialog(LPARAM) override { return static_cast<SHORT>(DoModal()); }
  void OnDialogShown() override { ++shown; }
  using CBaseSyncDlg::GetBarRect;
  using CBaseSyncDlg::SetCancelled;
  using CBaseSyncDlg::SetCentredLine;
};

class SyncDialogTest : public ToolkitTest {
 protected:
  // A screen point of the dialog's client point.
  static POINT OnScreen(HWND dialog, int x, int y) {
    POINT point{x, y};
    ClientToScreen(dialog, &point);
    return point;
  }
  static COLORREF At(HWND dialog, int x, int y) {
    // Converted on each call, so a reading follows the dialog's present place on the screen.
    const POINT point = OnScreen(dialog, x, y);
    return uitest::ScreenPixel(point.x, point.y);
  }
};

TEST_F(SyncDialogTest, SameTextCausesNoRepaint) {
  MakeOwner();
  ProbeSyncDialog dialog;
  int afterFirst = 0;
  int afterSame = 0;
  int afterOther = 0;
  // The step runs inside DoModal's message loop, once the dialog is up and the loop waits. It may
  // capture locals by reference because DoModal returns before they go out of scope. Without
  // SyncComplete at its end the dialog would stay open.
  Then([&] {
    // The dialog's first paint is done here, so the counts below come from the text changes.
    UpdateWindow(dialog.GetHwnd());
    dialog.SetText1(CeString(u"Syncing News"));
    uitest::PumpMessages();
    afterFirst = uitest::PaintCount(dialog.GetHwnd());
    dialog.SetText1(CeString(u"Syncing News"));
    uitest::PumpMessages();
    afterSame = uitest::PaintCount(dialog.GetHwnd());
    dialog.SetText1(CeString(u"Syncing Sports"));
    uitest::PumpMessages();
    afterOther = uitest::PaintCount(dialog.GetHwnd());
    dialog.SyncComplete(0);
  });
  // IDCANCEL is the answer for a normal completion too; the outcome of the sync is read through
  // GetSyncResult.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(afterSame, afterFirst);
  EXPECT_EQ(afterOther, afterFirst + 1);
  EXPECT_EQ(dialog.shown, 1);
}

TEST_F(SyncDialogTest, BarsFillWithTilesAndGrey) {
  MakeOwner();
  ProbeSyncDialog dialog;
  RECT bar{};
  COLORREF start = 0, pastHalf = 0, end = 0, idle = 0, idleHidden = 0, bar2Idle = 0;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    bar = dialog.GetBarRect(1);
    const int middle = (bar.top + bar.bottom) / 2;
    dialog.SetProgress1(50, 100);
    // Paints at once. Without it the pixel read next would still show the bar's former state.
    UpdateWindow(hwnd);
    start = At(hwnd, bar.left + 2, middle);
    // Tiles 8 wide cover the first half, up to the tile that passes it.
    const int half = (bar.right - bar.left) / 2;
    // With a bar 200 wide, half is 100 and (100 + 7) / 8 * 8 gives 104, the end of the thirteenth
    // tile. The sample at 106 is therefore the first part that must be grey.
    pastHalf = At(hwnd, bar.left + (half + 7) / 8 * 8 + 2, middle);
    // The right edge of a RECT is exclusive, so the bar's last pixel is one to its left.
    end = At(hwnd, bar.right - 1, middle);
    // A range of 0 makes the bar idle. Bar 1 then stays on screen in grey, while bar 2 isn't
    // drawn.
    dialog.SetProgress1(0, 0);
    UpdateWindow(hwnd);
    idle = At(hwnd, bar.left + 2, middle);
    bar2Idle = At(hwnd, bar.left + 2, (dialog.GetBarRect(2).top + dialog.GetBarRect(2).bottom) / 2);
    // With the centred line on, the same idle progress hides bar 1 as well.
    dialog.SetCentredLine(true);
    dialog.SetProgress1(0, 0);
    UpdateWindow(hwnd);
    idleHidden = At(hwnd, bar.left + 2, middle);
    dialog.SyncComplete(0);
  });
  dialog.DoModal();
  EXPECT_EQ(bar.right - bar.left, 200);  // 240 pixels wide, 20 in from each side
  EXPECT_NE(start, kGrey);
  EXPECT_NE(start, kBlack);
  EXPECT_EQ(pastHalf, kGrey);
  EXPECT_EQ(end, kGrey);
  EXPECT_EQ(idle, kGrey);
  EXPECT_EQ(bar2Idle, kBlack);  // bar 2 always hides when idle
  EXPECT_EQ(idleHidden, kBlack);
}

TEST_F(SyncDialogTest, APositionOutsideItsRangeFillsTheBarNoFurther) {
  MakeOwner();
  ProbeSyncDialog dialog;
  RECT bar{};
  // A position above its range counts as full, a negative position or range as empty. INT32_MAX is
  // there for the scaling: multiplied by the bar's width of 200 it no longer fits in 32 bits.
  const struct {
    LONG position;
    LONG range;
    bool full;
  } cases[] = {{1000000, 1, true}, {-5, 10, false}, {7, -1, false}, {INT32_MAX, 3, true}};
  std::vector<std::pair<COLORREF, COLORREF>> seen;  // the bar's last pixel, the one past it
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    bar = dialog.GetBarRect(1);
    const int middle = (bar.top + bar.bottom) / 2;
    for (const auto& c : cases) {
      dialog.SetProgress1(c.position, c.range);
      UpdateWindow(hwnd);
      // The second sample lies 10 pixels past the bar, inside the 20 pixel margin, and shows that
      // the fill stops at the bar's edge.
      seen.emplace_back(At(hwnd, bar.right - 1, middle), At(hwnd, bar.right + 10, middle));
    }
    dialog.SyncComplete(0);
  });
  dialog.DoModal();
  // Guards the loop below, which uses the same index for the readings and their cases.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    if (cases[i].full) {
      EXPECT_NE(seen[i].first, kGrey) << i;
    } else {
      EXPECT_EQ(seen[i].first, kGrey) << i;
    }
    EXPECT_EQ(seen[i].second, kBlack) << i;
  }
}

TEST_F(SyncDialogTest, EnterDoesNothingAndTheCloseMessageCancels) {
  MakeOwner();
  ProbeSyncDialog dialog;
  bool openAfterEnter = false;
  // The key and the check are separate steps: the loop handles the key press before it waits again
  // and runs the second step.
  Then([] { uitest::PressKey(VK_RETURN); });
  Then([&] {
    openAfterEnter = dialog.IsWindowVisible() != FALSE;
    // Set beforehand to show that the close message leaves the flag alone. SyncComplete clears it,
    // as the next test shows.
    dialog.SetCancelled(true);
    dialog.PostMessage(CBaseSyncDlg::WM_SYNC_DIALOG_CLOSE, 0, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_TRUE(dialog.IsCancelled());
}

TEST_F(SyncDialogTest, CompletionFromAWorkerThreadClosesTheDialog) {
  MakeOwner();
  ProbeSyncDialog dialog;
  // Starts as cancelled, so that IsCancelled answering false at the end proves that SyncComplete
  // cleared it.
  dialog.SetCancelled(true);
  Then([&] {
    std::thread worker([&] {
      dialog.SetText2(CeString(u"Checking for new widgets"));
      dialog.SetProgress2(3, 4);
      dialog.SyncComplete(9996);
    });
    // The dialog's own thread is blocked here until the worker is done. The listener calls must
    // therefore not wait for that thread to handle a message, or both would wait for ever.
    worker.join();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The worker's code is kept apart from the modal result, which is IDCANCEL here as well.
  EXPECT_EQ(dialog.GetSyncResult(), 9996);
  EXPECT_FALSE(dialog.IsCancelled());
  EXPECT_NE(dialog.GetLastActivity(), 0u);
}

TEST_F(SyncDialogTest, TheBackKeyOfASmartphoneStaysInTheDialog) {
  // Comes before the windows are made, so the dialog lives on a Smartphone from its start.
  UseSmartphone();
  MakeOwner();
  ProbeSyncDialog dialog;
  bool openAfterBack = false;
  Then([] { uitest::PressKey(VK_TBACK); });
  Then([&] {
    openAfterBack = dialog.IsWindowVisible() != FALSE;
    dialog.SyncComplete(0);
  });
  dialog.DoModal();
  EXPECT_TRUE(openAfterBack);
}

class SyncDialogAdsTest : public SyncDialogTest {
 protected:
  // Puts the given ad elements under the header type of the index. Both pictures are written
  // whichever of them the index names.
  void WriteAds(const std::string& ads) {
    const std::u16string folder = std::u16string(kProductFolder) + u"\\data\\ads\\";
    WriteDeviceFile(folder + u"ad_index.xml",
                    "<ads location=\"L\"><type name=\"header\">" + ads + "</type></ads>");
    WriteDeviceFile(folder + u"one.gif", SourceFile("ui/images/message.gif"));
    WriteDeviceFile(folder + u"two.gif", SourceFile("ui/images/sync0.gif"));
  }
  static void ThreeSeconds() {
    // Moves the clock by one rotation period and lets the timer message through. Moving several
    // periods in one go would not give a rotation for each.
    uitest::AdvanceClock(CBaseSyncDlg::kHeaderRotationMs);
    uitest::PumpMessages();
  }
};

TEST_F(SyncDialogAdsTest, TwoSponsorHeadersAlternateAndAreCounted) {
  SetUpProduct();
  // The index and pictures are on the device before the dialog is built.
  WriteAds("<ad id=\"41\" filename=\"one.gif\"/><ad id=\"42\" filename=\"two.gif\"/>");
  MakeOwner();
  ProbeSyncDialog dialog;
  COLORREF first = 0;
  COLORREF second = 0;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    RECT client{};
    GetClientRect(hwnd, &client);
    const int middle = client.right / 2;
    // The first display when the dialog opens isn't counted. Three rotations therefore give three
    // usage lines, for 41, 42 and 41 again.
    ThreeSeconds();  // the first picture again, counted
    // Each picture is sampled before the next rotation replaces it, at a point where its own
    // colour is known.
    first = At(hwnd, middle - 10, 5 + 24);
    ThreeSeconds();  // the second
    second = At(hwnd, middle - 10 + 17, 5 + 9);
    ThreeSeconds();
    dialog.SyncComplete(0);
  });
  dialog.DoModal();
  EXPECT_EQ(dialog.GetHeaderAdCount(), 2);
  EXPECT_EQ(first, RGB(30, 90, 200));
  EXPECT_EQ(second, RGB(90, 90, 90));
  EXPECT_EQ(UsageLines(),
            (std::vector<std::string>{";update;;41;;", ";update;;42;;", ";update;;41;;"}));
}

TEST_F(SyncDialogAdsTest, WithoutSponsorsNothingRotates) {
  // The product is set up but has no ad index, which must count as no sponsors: two periods pass
  // and nothing is logged.
  SetUpProduct();
  MakeOwner();
  ProbeSyncDialog dialog;
  Then([&] {
    ThreeSeconds();
    ThreeSeconds();
    dialog.SyncComplete(0);
  });
  dialog.DoModal();
  EXPECT_EQ(dialog.GetHeaderAdCount(), 0);
  EXPECT_TRUE(UsageLines().empty());
}

}  // namespace
