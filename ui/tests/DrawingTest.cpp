// The drawing helpers: fonts by size and weight, fills, keyed pictures, the
// image loader and the menu utilities.
#include "ToolkitFixture.h"
#include "ce/resources.h"
#include "ce/uiresources.h"
#include "core/MVException.h"
#include "device/DeviceProfile.h"
#include "gdi/Screen.h"
#include "model/CMashupList.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"
#include "ui/ToolkitServices.h"

namespace {

// Positions count from 0: "Sync" is at 0 and the popup "Options" at 1. "This Widget" and "Exit"
// are at 0 and 1 within the popup.
constexpr UINT kMenu = 910;
const ce::res::Registration kMenuResource = ce::res::MenuResource(
    kMenu, {{.text = u"Sync", .id = 40001},
            {.text = u"Options",
             .popup = {{.text = u"This Widget", .id = 40034}, {.text = u"Exit", .id = 40004}}}});

class DrawingTest : public ToolkitTest {};

// A negative result is a character height in pixels and a positive one a cell height, so the sign
// matters in the comparisons.
LONG FontHeight(HFONT font) {
  LOGFONTW info{};
  GetObjectW(font, sizeof(info), &info);
  return info.lfHeight;
}

TEST_F(DrawingTest, FontsAreCachedBySizeAndWeight) {
  HDC hdc = GetDC(nullptr);
  CFontCache* cache = CFontCache::GetInstance();
  HFONT regular = cache->GetFont(hdc, 10, FALSE);
  ASSERT_NE(regular, nullptr);
  // The same handle, and not merely an equal font, shows that the second request made nothing new.
  EXPECT_EQ(cache->GetFont(hdc, 10, FALSE), regular);
  HFONT bold = cache->GetFont(hdc, 10, TRUE);
  EXPECT_NE(bold, regular);
  // 10 * 96 / 72 is 13.3, cut to 13.
  EXPECT_EQ(FontHeight(regular), -13);  // 10 points on the 96-dpi screen
  LOGFONTW info{};
  GetObjectW(bold, sizeof(info), &info);
  EXPECT_EQ(info.lfWeight, FW_BOLD);
  EXPECT_EQ(std::u16string(info.lfFaceName), u"Tahoma");
  ReleaseDC(nullptr, hdc);
  CFontCache::DestroyInstance();
}

TEST_F(DrawingTest, FontHeightsFollowTheScreensDpi) {
  // A program that carries the high-resolution mark sees the VGA screen's
  // 192 dpi (one without it runs pixel-doubled at 96).
  static const WORD kAware = 1, kNotAware = 0;
  const HMODULE program = ce::resources::ProgramModule();
  // The mark and the screen kind have to be in place before ResetScreen, and the device context is
  // fetched after it, so that it reports the new resolution.
  ce::resources::RegisterResource(program, u"CEUX", u"HI_RES_AWARE", &kAware, sizeof(WORD));
  ce::device::SetProfileString("screen", "kind", "vga");
  ce::device::ReloadProfile();
  ce::gdi::ResetScreen();
  HDC hdc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(hdc, LOGPIXELSY), 192);
  // 10 * 192 / 72 is 26.7 and gives 26: the height is cut and not rounded.
  EXPECT_EQ(FontHeight(CFontCache::GetInstance()->GetFont(hdc, 10, FALSE)), -26);
  ReleaseDC(nullptr, hdc);
  CFontCache::DestroyInstance();
  // The mark belongs to the whole program, so it is set back and the screen reset again before
  // another test measures a font.
  ce::resources::RegisterResource(program, u"CEUX", u"HI_RES_AWARE", &kNotAware, sizeof(WORD));
  ce::gdi::ResetScreen();
}

// The last two members of the RECT are read as width and height, not as right and bottom. {20, 70,
// 200, 15} fills x from 20 to 219 and y from 70 to 84; read in the usual way, its bottom would lie
// above its top.
TEST_F(DrawingTest, FillRectColorTakesAWidthAndAHeight) {
  HDC screen = GetDC(nullptr);
  HDC hdc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 240, 100);
  HGDIOBJ old = SelectObject(hdc, bitmap);
  FillRectColor(hdc, RECT{0, 0, 240, 100}, RGB(0, 0, 0));
  FillRectColor(hdc, RECT{20, 70, 200, 15}, RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(hdc, 20, 70), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(hdc, 219, 84), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(hdc, 220, 84), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(hdc, 219, 85), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(hdc, 19, 70), RGB(0, 0, 0));
  SelectObject(hdc, old);
  DeleteObject(bitmap);
  DeleteDC(hdc);
  ReleaseDC(nullptr, screen);
}

// A two-pixel frame inside the rectangle, the selected brush within it,
// and the device context's own pen back afterwards.
TEST_F(DrawingTest, DrawFrameRectDrawsATwoPixelFrameAroundTheSelectedBrush) {
  HDC screen = GetDC(nullptr);
  HDC hdc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 60, 60);
  HGDIOBJ oldBitmap = SelectObject(hdc, bitmap);
  FillRectColor(hdc, RECT{0, 0, 60, 60}, RGB(0, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(hdc, blue);
  // Green is used nowhere else in the test, so a frame drawn with the caller's pen would show up
  // as a wrong colour.
  HPEN own = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
  HGDIOBJ oldPen = SelectObject(hdc, own);

  const RECT frame{10, 10, 50, 40};
  DrawFrameRect(hdc, &frame, RGB(255, 0, 0));
  struct Pixel {
    int x, y;
    COLORREF colour;
  };
  const Pixel pixels[] = {
      {10, 10, RGB(255, 0, 0)}, {11, 11, RGB(255, 0, 0)}, {49, 39, RGB(255, 0, 0)},
      {48, 38, RGB(255, 0, 0)}, {30, 10, RGB(255, 0, 0)}, {49, 25, RGB(255, 0, 0)},
      {12, 12, RGB(0, 0, 255)}, {47, 37, RGB(0, 0, 255)}, {30, 25, RGB(0, 0, 255)},
      {9, 9, RGB(0, 0, 0)},     {50, 40, RGB(0, 0, 0)},   {30, 9, RGB(0, 0, 0)},
      {50, 25, RGB(0, 0, 0)},
  };
  for (const Pixel& p : pixels) {
    EXPECT_EQ(GetPixel(hdc, p.x, p.y), p.colour) << p.x << "," << p.y;
  }
  EXPECT_EQ(GetCurrentObject(hdc, OBJ_PEN), own);
  EXPECT_EQ(GetCurrentObject(hdc, OBJ_BRUSH), blue);

  // Pen, brush and bitmap leave the device context before they are deleted, as GDI does not delete
  // an object that is in use.
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  DeleteObject(own);
  DeleteObject(blue);
  SelectObject(hdc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(hdc);
  ReleaseDC(nullptr, screen);
}

TEST_F(DrawingTest, KeyedPicturesLeaveTheBackgroundWhereTheyAreGreen) {
  HDC screen = GetDC(nullptr);
  HDC hdc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 60, 60);
  HGDIOBJ old = SelectObject(hdc, target);
  CImageLoader* loader = CImageLoader::GetInstance(GetModuleHandleW(nullptr));
  HBITMAP picture = loader->LoadImageResource(134);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(GetBitmapSize(picture).cx, 48);

  // This colour occurs in neither pixel probed in the picture, so finding it at the corner means
  // that nothing was drawn there.
  FillRectColor(hdc, RECT{0, 0, 60, 60}, RGB(200, 0, 200));
  DrawBitmap(hdc, picture, 0, 0, true);
  EXPECT_EQ(GetPixel(hdc, 0, 0), RGB(200, 0, 200));  // keyed corner
  EXPECT_EQ(GetPixel(hdc, 14, 24), RGB(30, 90, 200));
  DrawBitmap(hdc, picture, 0, 0, false);
  // Without keying, the green that marks the see-through parts is drawn like any other colour.
  EXPECT_EQ(GetPixel(hdc, 0, 0), RGB(0, 255, 0));
  DrawBitmap(hdc, nullptr, 0, 0, true);  // nothing, and no failure

  CImageLoader::DeleteImage(picture);
  SelectObject(hdc, old);
  DeleteObject(target);
  DeleteDC(hdc);
  ReleaseDC(nullptr, screen);
}

// A resource or a file that is not there gives null and no exception, so callers have to check the
// result.
TEST_F(DrawingTest, TheImageLoaderAnswersNullForWhatItCannotLoad) {
  CImageLoader* loader = CImageLoader::GetInstance(GetModuleHandleW(nullptr));
  EXPECT_EQ(loader->LoadImageResource(4321), nullptr);
  EXPECT_EQ(loader->LoadImageFile(u"\\nowhere\\icon.png"), nullptr);
  // Without the toolkit's functions (a program without a screen) nothing
  // loads.
  CImageLoader::SetImageFunctions({});
  EXPECT_EQ(loader->LoadImageResource(134), nullptr);
  // The functions are shared by the whole program and have to be put back for later tests. The
  // load that follows shows that the loader recovers without being made anew.
  InstallToolkitServices();
  EXPECT_NE(loader->LoadImageResource(134), nullptr);
}

TEST_F(DrawingTest, AHomePageRowKeepsItsIcon) {
  SetUpProduct();
  MashupItem sponsorRow;
  sponsorRow.SetAdRecord(nullptr);  // no ad: the caller's resource
  CImageLoader* loader = CImageLoader::GetInstance(GetModuleHandleW(nullptr));
  HBITMAP icon = sponsorRow.GetIcon(loader, 134);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(GetBitmapSize(icon).cx, 48);
  // The second call names another resource and still gets the first bitmap: the row loads its icon
  // once and keeps it.
  EXPECT_EQ(sponsorRow.GetIcon(loader, 165), icon);
}

// FindMenuItemPos looks only at the menu it is given, while FindSubMenuPos gives the position of
// the popup that holds the id. So 40034 is -1 for the first and 1 for the second, and 40001 the
// other way round with 0 and -1.
TEST_F(DrawingTest, MenuSearchesLookOneLevelDown) {
  HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMenu));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(FindMenuItemPos(menu, 40001), 0);
  EXPECT_EQ(FindMenuItemPos(menu, 40034), -1);
  EXPECT_EQ(FindSubMenuPos(menu, 40034), 1);
  EXPECT_EQ(FindSubMenuPos(menu, 40001), -1);  // in the top menu, not a submenu
  HMENU popup = GetSubMenu(menu, 1);
  EXPECT_TRUE(ReplaceMenuItem(popup, u"Sync All", 0, 40029));
  EXPECT_EQ(FindMenuItemPos(popup, 40029), 0);
  // The new item took the place of the old one at position 0, so the old id can no longer be
  // found.
  EXPECT_EQ(FindMenuItemPos(popup, 40034), -1);
  DestroyMenu(menu);
}

// The button is found by its command id and not by its position: 40001 is the first button, and
// 49999 is on no button, which throws and does not pass silently.
TEST_F(DrawingTest, ASoftKeyLabelChangesOrFailsWithCode63) {
  HWND owner = MakeOwner();
  HWND bar = CreateSoftKeyBar(owner, kMenu);
  ASSERT_NE(bar, nullptr);
  SetMenuBarButtonText(bar, u"Now", 40001);
  EXPECT_EQ(uitest::SoftKeys(bar)[0].text, u"Now");
  try {
    SetMenuBarButtonText(bar, u"None", 49999);
    ADD_FAILURE() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_MENU_TEXT);
  }
}

}  // namespace
