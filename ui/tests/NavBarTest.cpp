// The header strip: tap zones, levels, the animation and its pictures.
#include <vector>

#include "ToolkitFixture.h"
#include "ui/CeWindowImpl.h"
#include "ui/DrawingHelpers.h"
#include "ui/NavBar.h"
#include "ui/ToolkitResourceIds.h"

namespace {

class StripOwner : public CeWindowImpl {
 public:
  // Holds the wParam of each MM_NAV_SELECTED in arrival order, so a test reads both which zone a
  // tap gave and how many notices it caused.
  std::vector<WPARAM> zones;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM, bool* handled) override {
    if (msg == NavBar::MM_NAV_SELECTED) {
      zones.push_back(wParam);
      *handled = true;
    }
    // Other messages leave handled as it was, so this 0 counts as an answer just for the selection
    // notice.
    return 0;
  }
};

class NavBarTest : public ToolkitTest {
 protected:
  // The base goes first: the empty device, virtual clock and services have to be in place before
  // the two windows are made. A failed ASSERT here keeps the test body from running on a missing
  // strip.
  void SetUp() override {
    ToolkitTest::SetUp();
    ASSERT_TRUE(
        owner.Create(nullptr, nullptr, 0, 40, 240, 200, u"Owner", WS_VISIBLE, 0, 0, nullptr));
    strip = new NavBar(IDB_MESSAGE_PICTURE, u"Mirevo", true);
    ASSERT_TRUE(strip->Create(nullptr, owner.GetHwnd(), RECT{0, 0, 240, NavBar::kHeight}));
    uitest::PumpMessages();
  }
  void TearDown() override {
    // The strip goes while its parent window still exists. The base then destroys that parent, and
    // the owner object, a member of the fixture, outlives both steps.
    delete strip;
    ToolkitTest::TearDown();
  }

  // One animation step at a time: timer messages do not pile up.
  static void Ticks(int count) {
    for (int i = 0; i < count; ++i) {
      uitest::AdvanceClock(NavBar::kFrameMs);
      uitest::PumpMessages();
    }
  }

  // Sends the button-up alone, with y fixed at 10, because the strip acts on the release.
  // SendMessageW returns after the handler has run, so owner.zones can be read at once.
  void TapAt(int x) { SendMessageW(strip->GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, 10)); }

  StripOwner owner;
  NavBar* strip = nullptr;
};

TEST_F(NavBarTest, TapsFallIntoZonesWithExclusiveBounds) {
  struct Case {
    int x;
    bool syncing;
    int mode;
    int zone;
  };
  // The first four rows pin both edges of the root zone: 3 is outside and 4 inside, 22 inside and
  // 23 outside. The last six show the animation's effect: in mode 0 x 120 is no zone and 225 is
  // the animation, while in mode 1 both are the title again.
  const Case cases[] = {
      {3, false, 0, NavBar::kZoneTitle},      {4, false, 0, NavBar::kZoneRoot},
      {22, false, 0, NavBar::kZoneRoot},      {23, false, 0, NavBar::kZoneTitle},
      {30, false, 0, NavBar::kZoneCategory},  {46, false, 0, NavBar::kZoneTitle},
      {120, false, 0, NavBar::kZoneTitle},    {120, true, 0, NavBar::kZoneNone},
      {225, true, 0, NavBar::kZoneAnimation}, {237, true, 0, NavBar::kZoneNone},
      {120, true, 1, NavBar::kZoneTitle},     {225, true, 1, NavBar::kZoneTitle},
  };
  for (const Case& c : cases) {
    // Each row sets its own animation state, since the strip is shared and keeps the state of the
    // row before. Starting while already running is part of this: the rows go from mode 0 to mode
    // 1 without a stop.
    if (c.syncing) {
      strip->StartAnimation(c.mode);
    } else {
      strip->StopAnimation();
    }
    owner.zones.clear();
    TapAt(c.x);
    // Exactly one notice is expected for each row, also where the zone is kZoneNone: a tap on
    // nothing is still reported.
    ASSERT_EQ(owner.zones.size(), 1u);
    EXPECT_EQ(static_cast<int>(owner.zones[0]), c.zone)
        << "x " << c.x << " animating " << c.syncing << " mode " << c.mode;
  }
}

TEST_F(NavBarTest, AStripOfADialogTellsNobody) {
  NavBar attached(IDB_MESSAGE_PICTURE, u"Dialog", false);
  HWND control = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 30, 240, 20,
                                 owner.GetHwnd(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(attached.SubclassWindow(control));
  owner.zones.clear();
  // At x 10 a strip made with true would report the root zone. This one was made with false, so
  // its parent hears nothing.
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(owner.zones.empty());
}

TEST_F(NavBarTest, TheTitleIsTheDeepestLevels) {
  strip->PushLevel(nullptr, u"News");
  // SetTitle changes the root's title even while a deeper level is on top. The change stays out of
  // sight until PopToRoot, so the next line still reads News.
  strip->SetTitle(u"Home");
  EXPECT_EQ(std::u16string(strip->GetTitle()), u"News");
  strip->PopToRoot();
  EXPECT_EQ(std::u16string(strip->GetTitle()), u"Home");
  // A category the catalogue does not know still makes its level.
  strip->ShowCategory(u"Sports");
  EXPECT_EQ(strip->GetLevelCount(), 2);
  EXPECT_EQ(std::u16string(strip->GetTitle()), u"Sports");
  strip->Reset(nullptr, u"Start");
  EXPECT_EQ(strip->GetLevelCount(), 1);
  EXPECT_EQ(std::u16string(strip->GetTitle()), u"Start");
}

TEST_F(NavBarTest, AtMostThreeLevels) {
  strip->PushLevel(nullptr, u"Category");
  strip->PushLevel(nullptr, u"Widget");
  // The root, Category and Widget already make three. The fourth level is dropped rather than put
  // in place of the deepest, so the title stays Widget.
  strip->PushLevel(nullptr, u"Page");
  EXPECT_EQ(strip->GetLevelCount(), 3);
  EXPECT_EQ(std::u16string(strip->GetTitle()), u"Widget");
}

TEST_F(NavBarTest, PoppingToTheRootOnlyRepaintsWhenSomethingWentAway) {
  // Carries out a pending paint first, so that it isn't counted against the PopToRoot below.
  UpdateWindow(strip->GetHwnd());
  const int before = uitest::PaintCount(strip->GetHwnd());
  strip->PopToRoot();
  uitest::PumpMessages();
  EXPECT_EQ(uitest::PaintCount(strip->GetHwnd()), before);
  strip->PushLevel(nullptr, u"Category");
  strip->PopToRoot();
  uitest::PumpMessages();
  // The push and the pop both change the strip, but no message is pumped between them, so their
  // invalid areas merge into one paint.
  EXPECT_EQ(uitest::PaintCount(strip->GetHwnd()), before + 1);
}

TEST_F(NavBarTest, TheAnimationRunsOnOneTimer) {
  strip->StartAnimation(NavBar::kSyncAnimation);
  Ticks(2);
  EXPECT_EQ(strip->GetFrameIndex(), 2);
  Ticks(2);
  EXPECT_EQ(strip->GetFrameIndex(), 0);  // four frames in sync mode
  // A second start changes the mode and starts the frames again, on the
  // same timer.
  strip->StartAnimation(NavBar::kSecondAnimation);
  EXPECT_EQ(strip->GetFrameIndex(), 0);
  // One frame's time moves the index by one. A timer left over from the first start would move it
  // a second time.
  Ticks(1);
  EXPECT_EQ(strip->GetFrameIndex(), 1);
  Ticks(2);
  EXPECT_EQ(strip->GetFrameIndex(), 0);  // three frames in the second mode
  strip->StopAnimation();
  Ticks(2);
  EXPECT_FALSE(strip->IsAnimating());
  // Stopping also puts the mode back: the strip last ran in kSecondAnimation.
  EXPECT_EQ(strip->GetAnimationMode(), NavBar::kSyncAnimation);
}

TEST_F(NavBarTest, TheStripPaintsItsLevelsTitleAndFrame) {
  strip->PushLevel(nullptr, u"Title");
  strip->StartAnimation(NavBar::kSyncAnimation);
  InvalidateRect(strip->GetHwnd(), nullptr, TRUE);
  UpdateWindow(strip->GetHwnd());
  RECT rect{};
  // ScreenPixel takes screen coordinates, so the strip's offsets are added to its window
  // rectangle.
  GetWindowRect(strip->GetHwnd(), &rect);
  // The background tile's top row, the root icon's blue, white title text
  // after two levels, the sync frame's ring at the right end.
  EXPECT_EQ(uitest::ScreenPixel(rect.left + 1, rect.top), RGB(10, 20, 60));
  EXPECT_EQ(uitest::ScreenPixel(rect.left + 3 + 14, rect.top + 19), RGB(30, 90, 200));
  // A lower limit instead of an exact count, so the check doesn't hang on the precise shape of the
  // letters.
  EXPECT_GT(CountScreenPixels(RECT{rect.left + 49, rect.top, rect.left + 100, rect.top + 20},
                              RGB(255, 255, 255)),
            10);
  const int ring = CountScreenPixels(RECT{rect.right - 23, rect.top, rect.right - 3, rect.top + 20},
                                     RGB(255, 200, 40));
  EXPECT_GT(ring, 5);
}

}  // namespace
