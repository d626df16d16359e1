// Image lists: pictures of one size, each kept as a copy of its own.
//
// Adding a bitmap adds one image: a bitmap of another size is centred on
// the image (cropped when larger), the rest taking the list's background
// colour (black while it has none). A list made with ILC_MASK draws the
// pixels of its key colour (ImageList_AddMasked) or of a mask's white
// pixels transparently.
#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "ce/commctrl.h"
#include "ce/lasterror.h"

// Keeps lists of equally sized bitmaps behind handles and draws single images from them. A handle
// is the IMAGELIST pointer itself, registered in a process-wide set, and the entry points look it
// up there before they touch the list. Adding and replacing go through CopyImage, which builds a
// bitmap the list owns, so the caller keeps its own; removing an image or destroying the list
// deletes those copies. Each image carries its own key colour, by which ImageList_DrawEx chooses
// between a transparent and a plain copy.
struct IMAGELIST {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  COLORREF background = CLR_NONE;
  struct Image {
    HBITMAP bitmap = nullptr;
    // CLR_NONE marks an image without transparency.
    COLORREF key = CLR_NONE;
  };
  std::vector<Image> images;
};

namespace {

std::mutex& ListsLock() {
  static std::mutex m;
  return m;
}
std::set<HIMAGELIST>& Lists() {
  static std::set<HIMAGELIST> lists;
  return lists;
}

// Looks the pointer up without dereferencing it, so a null or unregistered handle fails here with
// ERROR_INVALID_HANDLE instead of being read.
bool Valid(HIMAGELIST list) {
  std::lock_guard lock(ListsLock());
  if (Lists().count(list)) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

// A size of 0 x 0 stands for a null or unreadable bitmap; CopyImage turns it into a failed copy.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return {0, 0};
  return {bm.bmWidth, bm.bmHeight};
}

// A cx x cy copy of `source`, centred; the key colour of a mask's white.
HBITMAP CopyImage(const IMAGELIST& list, HBITMAP source, HBITMAP mask, COLORREF* key) {
  SIZE size = BitmapSize(source);
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  HDC dst = CreateCompatibleDC(nullptr);
  HDC src = CreateCompatibleDC(nullptr);
  HBITMAP image = CreateCompatibleBitmap(dst, list.cx, list.cy);
  HGDIOBJ oldDst = SelectObject(dst, image);
  RECT all{0, 0, list.cx, list.cy};
  COLORREF back = list.background == CLR_NONE ? RGB(0, 0, 0) : list.background;
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dst, &all, brush);
  DeleteObject(brush);
  // A negative offset means the source is larger than the image. In a list 16 wide, a bitmap 10
  // wide gives x = 3 and lands in columns 3 to 12; one 20 wide gives x = -2, so its columns 2 to
  // 17 are kept.
  int x = (list.cx - size.cx) / 2, y = (list.cy - size.cy) / 2;
  HGDIOBJ oldSrc = SelectObject(src, source);
  BitBlt(dst, std::max(0, x), std::max(0, y), std::min<int>(list.cx, size.cx),
         std::min<int>(list.cy, size.cy), src, std::max(0, -x), std::max(0, -y), SRCCOPY);
  if (mask && (list.flags & ILC_MASK)) {
    // White in the mask is transparent: paint those pixels in a key colour
    // no picture is likely to use.
    const COLORREF keyColour = RGB(255, 0, 254);
    SelectObject(src, mask);
    SIZE m = BitmapSize(mask);
    for (int j = 0; j < std::min<int>(m.cy, list.cy); ++j) {
      for (int i = 0; i < std::min<int>(m.cx, list.cx); ++i) {
        if (GetPixel(src, i, j) == RGB(255, 255, 255)) {
          SetPixel(dst, std::max(0, x) + i, std::max(0, y) + j, keyColour);
        }
      }
    }
    *key = keyColour;
  }
  // The old bitmaps go back before the DCs are deleted, so that the image leaves here selected
  // nowhere and the list can select or delete it later.
  SelectObject(src, oldSrc);
  SelectObject(dst, oldDst);
  DeleteDC(src);
  DeleteDC(dst);
  return image;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0 || initial < 0 || grow < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* list = new IMAGELIST;
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  // Reserves capacity only; a new list still reports 0 images.
  list->images.reserve(static_cast<size_t>(initial));
  std::lock_guard lock(ListsLock());
  Lists().insert(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  {
    std::lock_guard lock(ListsLock());
    // Erasing under the lock lets one call take the list over: a second destroy of the same handle
    // finds nothing and stops before the delete.
    if (!Lists().erase(list)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  for (auto& image : list->images) DeleteObject(image.bitmap);
  delete list;
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  return Valid(list) ? static_cast<int>(list->images.size()) : 0;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  if (!Valid(list)) return -1;
  COLORREF key = CLR_NONE;
  HBITMAP copy = CopyImage(*list, image, mask, &key);
  if (!copy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  list->images.push_back({copy, key});
  return static_cast<int>(list->images.size()) - 1;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  int index = ImageList_Add(list, image, nullptr);
  // ImageList_Add without a mask leaves the key at CLR_NONE, so it is set afterwards. Without
  // ILC_MASK the colour is ignored and the image stays opaque.
  if (index >= 0 && (list->flags & ILC_MASK)) list->images[index].key = mask;
  return index;
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
  if (!Valid(list)) return FALSE;
  if (index < 0 || index >= static_cast<int>(list->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  COLORREF key = CLR_NONE;
  HBITMAP copy = CopyImage(*list, image, mask, &key);
  if (!copy) return FALSE;
  // Deleted only once the new copy exists, so a failed replace leaves the image as it was.
  DeleteObject(list->images[index].bitmap);
  list->images[index] = {copy, key};
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  if (!Valid(list)) return FALSE;
  // -1 means all images and has to be tested before the range check, which would reject it.
  if (index == -1) {
    for (auto& image : list->images) DeleteObject(image.bitmap);
    list->images.clear();
    return TRUE;
  }
  if (index < 0 || index >= static_cast<int>(list->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DeleteObject(list->images[index].bitmap);
  // Later images move down by one: after removing index 1, the image at 3 is found at 2.
  list->images.erase(list->images.begin() + index);
  return TRUE;
}

BOOL ImageList_RemoveAll(HIMAGELIST list) { return ImageList_Remove(list, -1); }

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF,
                      COLORREF, UINT style) {
  if (!Valid(list)) return FALSE;
  if (index < 0 || index >= static_cast<int>(list->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& image = list->images[index];
  // Zero or negative extents mean the full size and larger ones are cut to it, so nothing is
  // stretched. In a list 16 wide, dx 0 and dx 40 both draw 16 columns, and dx 10 draws the left
  // 10.
  int w = dx > 0 ? std::min(dx, list->cx) : list->cx;
  int h = dy > 0 ? std::min(dy, list->cy) : list->cy;
  if (image.key != CLR_NONE && !(style & ILD_IMAGE)) {
    return TransparentImage(dc, x, y, w, h, image.bitmap, 0, 0, w, h, image.key);
  }
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, image.bitmap);
  BOOL ok = BitBlt(dc, x, y, w, h, src, 0, 0, SRCCOPY);
  SelectObject(src, old);
  DeleteDC(src);
  return ok;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!Valid(list) || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  if (!Valid(list)) return CLR_NONE;
  COLORREF old = list->background;
  // Only copies made from now on are filled with the new colour; images already in the list keep
  // their pixels.
  list->background = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) { return Valid(list) ? list->background : CLR_NONE; }
