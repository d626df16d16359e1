// Drawing objects, regions, blits, pictures and text on memory bitmaps.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ce/gdi.h"
#include "ce/user.h"
#include "device/DeviceRoot.h"
#include "gdi/Images.h"
#include "gdi/Screen.h"

namespace {

// Draws through the GDI calls onto a 240 by 120 memory bitmap and reads single pixels back to
// check exact results. The fixture sets the device root, resets the screen and selects a fresh
// bitmap into dc_ for each test. Tests that need a second surface make their own DC and bitmap and
// delete them at the end. A GDI object stays alive while a DC has it selected, which decides the
// order of much of the cleanup.
constexpr COLORREF kGreen = RGB(0, 255, 0);

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the directories of tests running side by side apart.
    root_ = std::filesystem::temp_directory_path() /
            ("ce-gdi-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "state");
    ce::device::SetRoot(root_);
    ce::gdi::ResetScreen();
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(nullptr, 240, 120);
    // Drawing on dc_ lands in this bitmap only once it is selected.
    SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    // The DC goes first, so the bitmap is no longer selected when it is deleted.
    DeleteDC(dc_);
    DeleteObject(bitmap_);
    std::filesystem::remove_all(root_);
  }
  // Covers the whole bitmap. FillRect takes the brush as an argument and never leaves it selected,
  // so it can be deleted right away.
  void Fill(COLORREF color) {
    RECT all{0, 0, 240, 120};
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }
  HFONT Font(const WCHAR* face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // Copies the terminator too: "Tahoma" is 6 characters plus 1, times 2 bytes, so 14. The length
    // is not checked, so a face name must fit lfFaceName with its terminator.
    std::memcpy(lf.lfFaceName, face, (std::char_traits<char16_t>::length(face) + 1) * 2);
    return CreateFontIndirectW(&lf);
  }
  // The first row (from the top of `r`) holding a pixel of `color`, or -1.
  int FirstRowWith(COLORREF color, RECT r) {
    // Only an exact colour counts, so the blended edge pixels of smoothed text are passed over. An
    // empty rectangle gives -1.
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (GetPixel(dc_, x, y) == color) return y;
      }
    }
    return -1;
  }

  std::filesystem::path root_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

TEST_F(Gdi, RegionsExcludeTheirRightAndBottomEdges) {
  Fill(RGB(0, 0, 0));
  // The region runs from 20,70 to 220,85, so the last filled column is 219 and the last filled row
  // is 84.
  HRGN rgn = CreateRectRgn(20, 70, 20 + 200, 70 + 15);
  HBRUSH brush = CreateSolidBrush(RGB(0x40, 0x40, 0x40));
  ASSERT_TRUE(FillRgn(dc_, rgn, brush));
  // Two opposite corners are filled, and each of the other probes lies one pixel beyond a single
  // edge.
  struct Probe {
    int x, y;
    bool filled;
  } probes[] = {{20, 70, true},   {219, 84, true}, {220, 84, false},
                {219, 85, false}, {19, 70, false}, {20, 69, false}};
  for (const Probe& p : probes) {
    EXPECT_EQ(GetPixel(dc_, p.x, p.y), p.filled ? RGB(0x40, 0x40, 0x40) : RGB(0, 0, 0))
        << p.x << "," << p.y;
  }
  // Overlaps the region's top left corner, columns 20 to 29 and rows 70 to 79. Cutting that out
  // leaves an L shape, hence COMPLEXREGION. The box still starts at 20 because rows 80 to 84 keep
  // their full width.
  HRGN other = CreateRectRgn(0, 0, 30, 80);
  EXPECT_EQ(CombineRgn(rgn, rgn, other, RGN_DIFF), COMPLEXREGION);
  RECT box;
  GetRgnBox(rgn, &box);
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.right, 220);
  EXPECT_FALSE(PtInRegion(rgn, 25, 75));
  EXPECT_TRUE(PtInRegion(rgn, 35, 75));
  DeleteObject(rgn);
  DeleteObject(other);
  DeleteObject(brush);
}

TEST_F(Gdi, BlitsCopyFillAndStretchExactly) {
  Fill(RGB(10, 20, 30));
  // WHITENESS needs no source pixels, so a null source DC is accepted.
  EXPECT_TRUE(BitBlt(dc_, 0, 0, 10, 10, nullptr, 0, 0, WHITENESS));
  EXPECT_EQ(GetPixel(dc_, 9, 9), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc_, 10, 9), RGB(10, 20, 30));
  // An overlapping copy on one surface reads the pixels from before.
  SetPixel(dc_, 0, 0, RGB(1, 2, 3));
  // Pixel 0 moves to 1 and the white pixel 1 moves to 2. A copy that read its own output would
  // smear the first colour into pixel 2 as well.
  EXPECT_TRUE(BitBlt(dc_, 1, 0, 10, 10, dc_, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dc_, 1, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dc_, 2, 0), RGB(255, 255, 255));
  // Stretching doubles pixels.
  EXPECT_TRUE(StretchBlt(dc_, 100, 0, 4, 4, dc_, 0, 0, 2, 2, SRCCOPY));
  // Columns 100 and 101 come from source column 0, and 102 and 103 from column 1. Both source
  // pixels in row 0 hold the same colour after the copy above.
  EXPECT_EQ(GetPixel(dc_, 101, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dc_, 102, 1), RGB(1, 2, 3));
  // Unlike null with WHITENESS, a handle that names no DC makes the blit fail.
  EXPECT_FALSE(BitBlt(dc_, 0, 0, 1, 1, reinterpret_cast<HDC>(0x99), 0, 0, SRCCOPY));
}

TEST_F(Gdi, DibSectionBitsAndBlitsSeeTheSamePixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 2;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  auto* p = static_cast<BYTE*>(bits);
  p[0] = 0xFF;  // the bottom-left pixel: blue
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, dib);
  // Rows are stored from the bottom, so the first byte belongs to y = 1. Each pixel is stored as
  // blue, green, red, which makes that byte the blue part.
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(0, 0, 255));
  SetPixel(mem, 3, 0, RGB(0x11, 0x22, 0x33));
  int stride = 12;  // 4 pixels * 3 bytes, already a multiple of 4
  // The top row is the second one stored. Pixel 3 starts at 12 + 3 * 3 = 21 with its blue byte,
  // and its red byte is at 23.
  EXPECT_EQ(p[stride + 9], 0x33);
  EXPECT_EQ(p[stride + 11], 0x11);
  BITMAP bm;
  ASSERT_EQ(GetObjectW(dib, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 2);
  DeleteDC(mem);
  DeleteObject(dib);
}

TEST_F(Gdi, PatternBrushKeepsItsOwnCopyAndTilesFromTheOrigin) {
  HBITMAP tile = CreateCompatibleBitmap(nullptr, 2, 1);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, tile);
  SetPixel(mem, 0, 0, RGB(255, 0, 0));
  SetPixel(mem, 1, 0, RGB(0, 0, 255));
  // The tile is released from the DC before it is used for the brush and deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  HBRUSH brush = CreatePatternBrush(tile);
  // Deleted before the fill on purpose: the brush must draw from its own copy of the pixels.
  DeleteObject(tile);
  // Starts at x = 1 to show where tiling begins. Counted from the origin, column 1 takes the
  // tile's second pixel, blue, and column 2 its first, red. Counted from the rectangle, the
  // colours would be swapped.
  RECT r{1, 0, 5, 1};
  FillRect(dc_, &r, brush);
  EXPECT_EQ(GetPixel(dc_, 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, 2, 0), RGB(255, 0, 0));
  DeleteObject(brush);
}

TEST_F(Gdi, KeyedGifBlitsWithItsKeyColourExactly) {
  std::string path = CE_GDI_FIXTURES "/keyed.gif";
  HBITMAP gif = ce::gdi::LoadImageFile(path, kGreen);
  ASSERT_NE(gif, nullptr);
  BITMAP bm;
  GetObjectW(gif, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 8);
  EXPECT_EQ(bm.bmHeight, 4);
  Fill(RGB(255, 255, 255));
  HDC mem = CreateCompatibleDC(dc_);
  SelectObject(mem, gif);
  // The transparent pixels came out as the key, whatever their palette colour.
  EXPECT_EQ(GetPixel(mem, 5, 0), kGreen);
  // Source pixel 5,0 holds the key, so 15,10 keeps the white background, while 0,0 and 1,2 are
  // copied to 10,10 and 11,12.
  ASSERT_TRUE(TransparentImage(dc_, 10, 10, 8, 4, mem, 0, 0, 8, 4, kGreen));
  EXPECT_EQ(GetPixel(dc_, 10, 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 11, 12), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, 15, 10), RGB(255, 255, 255));
  // Only an exact match is keyed: a near-green pixel is drawn.
  SetPixel(mem, 0, 0, RGB(0, 254, 0));
  // Here the source is the bitmap handle itself and not a DC. It is still selected into mem, and
  // the pixel just set through mem must show up.
  TransparentImage(dc_, 10, 10, 8, 4, gif, 0, 0, 8, 4, kGreen);
  EXPECT_EQ(GetPixel(dc_, 10, 10), RGB(0, 254, 0));
  DeleteDC(mem);
  DeleteObject(gif);
}

TEST_F(Gdi, PicturesCompiledIntoTheProgramLoadById) {
  HBITMAP icon = LoadBitmapW(nullptr, MAKEINTRESOURCEW(118));
  ASSERT_NE(icon, nullptr);
  BITMAP bm;
  GetObjectW(icon, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 8);
  DeleteObject(icon);
  // An id without a picture gives null, not a placeholder bitmap.
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(197)), nullptr);
}

TEST_F(Gdi, PngAlphaBecomesKeyOrIsBlendedOntoBlack) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 1);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  px[0] = 0x00000000;  // fully transparent
  px[1] = 0x80808080;  // half-transparent white (premultiplied)
  px[2] = 0xFF0000FF;  // opaque blue
  // Cairo must be told that the pixels were written directly, or it may work from stale contents.
  cairo_surface_mark_dirty(s);
  std::string path = (root_ / "alpha.png").string();
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  HBITMAP png = ce::gdi::LoadImageFile(path, RGB(255, 0, 255));
  ASSERT_NE(png, nullptr);
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, png);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 255));
  COLORREF half = GetPixel(mem, 1, 0);
  // Premultiplied 0x80 over black adds nothing and stays 128. The tolerance of 1 covers rounding,
  // since PNG stores colours without premultiplied alpha.
  EXPECT_NEAR(GetRValue(half), 128, 1);
  EXPECT_EQ(GetPixel(mem, 2, 0), RGB(0, 0, 255));
  DeleteDC(mem);
  DeleteObject(png);
  EXPECT_EQ(ce::gdi::LoadImageFile((root_ / "missing.png").string()), nullptr);
  // The 13 is the length of the text in bytes; data that cannot be decoded gives null.
  EXPECT_EQ(ce::gdi::DecodeImage("not a picture", 13), nullptr);
}

TEST_F(Gdi, FontsFollowLogFontAndMeasureTheSameEveryTime) {
  // -(10 pt * 96 / 72) = -13: the text cell is the pinned face's at 13 px.
  HFONT tahoma = Font(u"Tahoma", -13);
  HFONT bold = Font(u"Tahoma", -13, FW_BOLD);
  HFONT times = Font(u"Times New Roman", -13);
  LOGFONTW back{};
  // GetObjectW returns the number of bytes it filled in, so a full structure is expected.
  ASSERT_EQ(GetObjectW(tahoma, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(std::u16string(back.lfFaceName), u"Tahoma");

  SelectObject(dc_, tahoma);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmHeight, 13);
  EXPECT_LE(tm.tmHeight, 17);
  SIZE plain, heavy, serif;
  // The count is passed explicitly: "Mirevo widgets" has 14 characters.
  GetTextExtentPoint32W(dc_, u"Mirevo widgets", 14, &plain);
  SelectObject(dc_, bold);
  GetTextExtentPoint32W(dc_, u"Mirevo widgets", 14, &heavy);
  SelectObject(dc_, times);
  GetTextExtentPoint32W(dc_, u"Mirevo widgets", 14, &serif);
  // Different widths show that the weight and the face really reach the measurement and do not
  // fall back to one font.
  EXPECT_GT(heavy.cx, plain.cx);
  EXPECT_NE(serif.cx, plain.cx);
  // The pinned font set gives these numbers on every machine.
  EXPECT_EQ(tm.tmHeight, 17);
  EXPECT_EQ(plain.cx, 88);

  // Word-wrapped measurement: each line is one text height.
  SelectObject(dc_, tahoma);
  const WCHAR* text = u"Content synchronization completed with the following exceptions:";
  RECT r{0, 0, 120, 0};
  // DT_CALCRECT draws nothing and writes the measured size into the rectangle. Each later call
  // therefore starts from a fresh one.
  int h = DrawTextW(dc_, text, -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_GE(h / tm.tmHeight, 4);
  EXPECT_LE(r.right, 120);
  RECT again{0, 0, 120, 0};
  EXPECT_EQ(DrawTextW(dc_, text, -1, &again, DT_CALCRECT | DT_WORDBREAK), h);
  RECT single{0, 0, 120, 0};
  EXPECT_EQ(DrawTextW(dc_, text, -1, &single, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  // A single line is not wrapped, so the measured width may grow past the 120 passed in.
  EXPECT_GT(single.right, 120);
  // The stock font takes the place of the last test font, so the deletions below are not held up
  // by a selection.
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(tahoma);
  DeleteObject(bold);
  DeleteObject(times);
}

TEST_F(Gdi, VerticalCentringNeedsASingleLine) {
  HFONT font = Font(u"Tahoma", -13);
  SelectObject(dc_, font);
  // White on black lets FirstRowWith find the text by its fully covered pixels.
  SetTextColor(dc_, RGB(255, 255, 255));
  SetBkMode(dc_, TRANSPARENT);
  struct Case {
    UINT flags;
    bool centred;
  } cases[] = {{DT_VCENTER, false}, {DT_VCENTER | DT_SINGLELINE, true}};
  for (const Case& c : cases) {
    Fill(RGB(0, 0, 0));
    RECT r{0, 0, 200, 60};
    DrawTextW(dc_, u"Home", -1, &r, c.flags);
    int top = FirstRowWith(RGB(255, 255, 255), r);
    ASSERT_GE(top, 0);
    if (c.centred) {
      EXPECT_GT(top, 15) << c.flags;
    } else {
      EXPECT_LT(top, 8) << c.flags;
    }
  }
  // Ellipsis and right alignment keep the text inside the rectangle.
  Fill(RGB(0, 0, 0));
  RECT narrow{0, 0, 40, 20};
  DrawTextW(dc_, u"A long widget name", -1, &narrow, DT_END_ELLIPSIS | DT_SINGLELINE | DT_RIGHT);
  // Starts at x = 40, the first column outside the narrow rectangle, and checks the same rows.
  RECT outside{40, 0, 240, 20};
  EXPECT_EQ(FirstRowWith(RGB(255, 255, 255), outside), -1);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST_F(Gdi, DeletedAndStockObjectsBehave) {
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc_, b);
  // Deleting a selected object waits until the DC lets it go.
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BRUSH));
  // Selecting the old brush is what completes the deletion; from here on the handle has no type.
  SelectObject(dc_, old);
  EXPECT_EQ(GetObjectType(b), 0u);
  // Deleting a stock object reports success but leaves it usable.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x1234)));
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSY), 96);
}

}  // namespace
