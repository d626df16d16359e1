// The paint cycle on the screen: exact paint rectangles, clipping to what is
// visible, exposure, scrolling.
#include <map>
#include <thread>
#include <vector>

#include "UiFixture.h"

namespace {

// Paints windows in solid colours and judges the paint cycle by the recorded paint rectangles and
// by pixels on the screen. Make stores a colour for each window; SolidProc looks it up on
// WM_PAINT, fills the client area and logs the rectangle in g_paints. Painting waits for messages
// to be pumped, so a test changes something, pumps, then reads. The main windows sit at y 26, so a
// client y plus 26 is the screen y.
std::map<HWND, COLORREF> g_colour;
// Oldest first, with rectangles in the client coordinates of their window.
std::vector<std::pair<HWND, RECT>> g_paints;

LRESULT CALLBACK SolidProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // Also marks the invalid area as valid; without that, WM_PAINT would keep coming and the queue
    // would never run dry.
    HDC dc = BeginPaint(hwnd, &ps);
    g_paints.push_back({hwnd, ps.rcPaint});
    // Paint the whole client area: what is not to be painted is clipped.
    RECT all;
    GetClientRect(hwnd, &all);
    HBRUSH b = CreateSolidBrush(g_colour[hwnd]);
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Painting : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_colour.clear();
    g_paints.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = SolidProc;
    wc.lpszClassName = u"Solid";
    RegisterClassW(&wc);
  }
  HWND Make(COLORREF colour, DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    HWND hwnd =
        CreateWindowExW(0, u"Solid", u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    // The handle is known only after creation, so the colour must be stored before messages are
    // pumped. A window without an entry would be painted black, the map's default of 0.
    g_colour[hwnd] = colour;
    return hwnd;
  }
  RECT LastPaintOf(HWND hwnd) {
    for (auto it = g_paints.rbegin(); it != g_paints.rend(); ++it) {
      if (it->first == hwnd) return it->second;
    }
    // Matches no rectangle a test expects, so a missing paint fails the comparison.
    return {-1, -1, -1, -1};
  }
};

TEST_F(Painting, PaintRectangleIsTheBoundingBoxOfWhatWasInvalidated) {
  HWND w = Make(RGB(255, 0, 0), WS_VISIBLE, 0, 26, 240, 294);
  ce::uitest::PumpMessages();
  int painted = ce::uitest::PaintCount(w);
  ce::uitest::PumpMessages();
  EXPECT_EQ(ce::uitest::PaintCount(w), painted);  // nothing invalid, no paint

  // The two strips leave a gap from y 85 to 120, but the paint rectangle is a single box and takes
  // it in: top 70 from the first, bottom 135 from the second.
  RECT a{20, 70, 220, 85}, b{20, 120, 220, 135};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  g_paints.clear();
  ce::uitest::PumpMessages();
  ASSERT_EQ(g_paints.size(), 1u);
  RECT expected{20, 70, 220, 135};
  EXPECT_TRUE(EqualRect(&g_paints[0].second, &expected));
}

TEST_F(Painting, WindowsPaintOnlyWhatIsVisibleAndUncoveredAreasArePaintedAgain) {
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  HWND main = Make(red, WS_VISIBLE, 0, 26, 240, 294);
  // Covers x 40 to 140 and y 100 to 150 on the screen, so (50, 110) lies in it and (10, 110) only
  // in the window below.
  HWND cover = Make(blue, WS_POPUP | WS_VISIBLE, 40, 100, 100, 50);
  ce::uitest::PumpMessages();
  EXPECT_EQ(ce::uitest::ScreenPixel(50, 110), blue);
  EXPECT_EQ(ce::uitest::ScreenPixel(10, 110), red);
  // Repainting the window below does not draw over the one above.
  InvalidateRect(main, nullptr, TRUE);
  ce::uitest::PumpMessages();
  EXPECT_EQ(ce::uitest::ScreenPixel(50, 110), blue);

  // Leaves only the paints caused by destroying the cover for LastPaintOf to find.
  g_paints.clear();
  DestroyWindow(cover);
  ce::uitest::PumpMessages();
  RECT painted = LastPaintOf(main);
  RECT uncovered{40, 100 - 26, 140, 150 - 26};  // in main's client coordinates
  EXPECT_TRUE(EqualRect(&painted, &uncovered));
  EXPECT_EQ(ce::uitest::ScreenPixel(50, 110), red);

  // Hiding and moving uncover too; children clip their parent.
  HWND child = Make(blue, WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, main);
  ce::uitest::PumpMessages();
  EXPECT_EQ(ce::uitest::ScreenPixel(5, 30), blue);
  // The child leaves x 0 to 20 for 100 to 120, so the first probe point must turn red and the
  // second blue.
  MoveWindow(child, 100, 0, 20, 20, TRUE);
  ce::uitest::PumpMessages();
  EXPECT_EQ(ce::uitest::ScreenPixel(5, 30), red);
  EXPECT_EQ(ce::uitest::ScreenPixel(105, 30), blue);
  ShowWindow(child, SW_HIDE);
  ce::uitest::PumpMessages();
  EXPECT_EQ(ce::uitest::ScreenPixel(105, 30), red);
}

// Laying out a long form: every row is created, then moved into place, one
// under the other, most of them below the bottom of the screen.
TEST_F(Painting, LayingOutRowsCostsClippingInProportionToTheirNumber) {
  auto layOut = [&](int rows) {
    HWND form = Make(RGB(255, 255, 255), WS_VISIBLE, 0, 26, 240, 294);
    ce::uitest::PumpMessages();
    // The counter keeps running, so the cost is a difference. The form's own first paint is pumped
    // beforehand and stays out of it.
    const size_t before = ce::uitest::ClipSteps();
    for (int i = 0; i < rows; ++i) {
      HWND row = Make(RGB(0, 0, i % 256), WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, form);
      // The form is 294 high, so row 14 at y 280 is the last to show and rows from 15 on, at y
      // 300, lie wholly below it.
      MoveWindow(row, 0, i * 20, 240, 20, TRUE);
    }
    ce::uitest::PumpMessages();
    const size_t steps = ce::uitest::ClipSteps() - before;
    // Clears the form away so that the second run does not clip against windows of the first.
    DestroyWindow(form);
    ce::uitest::PumpMessages();
    return steps;
  };
  const size_t small = layOut(100), large = layOut(400);
  // Four times the rows: about four times the work, not sixteen.
  EXPECT_LT(large, 6 * small) << small << " steps for 100 rows, " << large << " for 400";
  // The rows that show were painted.
  HWND form = Make(RGB(255, 255, 255), WS_VISIBLE, 0, 26, 240, 294);
  Make(RGB(0, 0, 255), WS_CHILD | WS_VISIBLE, 0, 0, 240, 20, form);
  HWND second = Make(RGB(0, 255, 0), WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, form);
  MoveWindow(second, 0, 20, 240, 20, TRUE);
  ce::uitest::PumpMessages();
  // Less the form's offset of 26, the three probes are at client y 4, 24 and 44: the first row,
  // the second row and the bare form below them.
  EXPECT_EQ(ce::uitest::ScreenPixel(5, 30), RGB(0, 0, 255));
  EXPECT_EQ(ce::uitest::ScreenPixel(5, 50), RGB(0, 255, 0));
  EXPECT_EQ(ce::uitest::ScreenPixel(5, 70), RGB(255, 255, 255));
}

TEST_F(Painting, ScrollingMovesPixelsAndInvalidatesTheUncoveredStrip) {
  HWND w = Make(RGB(0, 0, 0), WS_VISIBLE, 0, 26, 240, 174);
  ce::uitest::PumpMessages();
  // Drawing through GetDC goes straight to the screen, outside the paint cycle, so the white mark
  // exists only as pixels.
  HDC dc = GetDC(w);
  RECT mark{0, 30, 10, 40};
  FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(w, dc);
  EXPECT_EQ(ce::uitest::ScreenPixel(0, 26 + 30), RGB(255, 255, 255));
  RECT updated;
  ScrollWindowEx(w, 0, -20, nullptr, nullptr, nullptr, &updated, SW_INVALIDATE);
  // The mark moves from client y 30 to 10. Nothing is pumped first, and SolidProc would only paint
  // black, so white here must be the moved pixels.
  EXPECT_EQ(ce::uitest::ScreenPixel(0, 26 + 10), RGB(255, 255, 255));
  RECT strip{0, 174 - 20, 240, 174};
  EXPECT_TRUE(EqualRect(&updated, &strip));
  RECT pending;
  // Asks for the pending area without validating it; it must be the 20 rows uncovered at the
  // bottom, y 154 to 174.
  EXPECT_TRUE(GetUpdateRect(w, &pending, FALSE));
  EXPECT_TRUE(EqualRect(&pending, &strip));
}

TEST_F(Painting, InvalidationFromAWorkerThreadWakesTheLoop) {
  HWND w = Make(RGB(0, 255, 0), WS_VISIBLE, 0, 26, 240, 294);
  ce::uitest::PumpMessages();
  // Drops the first paint, so the single entry expected at the end is the one the worker caused.
  g_paints.clear();
  std::thread worker([&] {
    RECT r{0, 0, 10, 10};
    InvalidateRect(w, &r, FALSE);
    PostMessageW(w, WM_USER, 0, 0);
  });
  MSG msg;
  // The posted WM_USER may arrive first and does not end the loop; only a WM_PAINT does, and
  // without one this would go on waiting.
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    DispatchMessageW(&msg);
    if (msg.message == WM_PAINT) break;
  }
  worker.join();
  EXPECT_EQ(g_paints.size(), 1u);
}

}  // namespace
