// Bitmaps and DIB sections.
#include <cstring>

#include "ce/lasterror.h"
#include "gdi/GdiObjects.h"
#include "gdi/Images.h"

namespace ce::gdi {

// DIB bits are B, G, R(, X) per pixel, rows bottom-up unless the height was
// negative, each row padded to 4 bytes.
void Bitmap::SyncFromDib() {
  if (!dib) return;
  // Cairo must finish its pending drawing before the pixels are touched directly, and must be told
  // with mark_dirty afterwards, or it may go on using stale copies.
  cairo_surface_flush(surface);
  auto* out = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int bytes = bitsPixel / 8;
  for (int y = 0; y < height; ++y) {
    // Surface rows run from the top. In a bottom-up DIB of height 10, surface row 0 is read from
    // memory row 9.
    const BYTE* row =
        dibBits.data() + static_cast<size_t>(dibTopDown ? y : height - 1 - y) * dibStride;
    auto* px = reinterpret_cast<uint32_t*>(out + y * stride);
    for (int x = 0; x < width; ++x) {
      const BYTE* p = row + x * bytes;
      if (bitsPixel == 16) {
        uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Widens 5 bits to 8 so that 31 becomes 255 and 0 stays 0; 16 becomes 131.
        px[x] = ((r * 255 / 31) << 16) | ((g * 255 / 31) << 8) | (b * 255 / 31);
      } else {
        px[x] = (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
      }
    }
  }
  cairo_surface_mark_dirty(surface);
}

// The way back from the surface to the program's own bits; MarkDrawn calls it after drawing on a
// memory DC. The surface is only read here, so it needs no mark_dirty.
void Bitmap::SyncToDib() {
  if (!dib) return;
  cairo_surface_flush(surface);
  const auto* in = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int bytes = bitsPixel / 8;
  for (int y = 0; y < height; ++y) {
    BYTE* row = dibBits.data() + static_cast<size_t>(dibTopDown ? y : height - 1 - y) * dibStride;
    const auto* px = reinterpret_cast<const uint32_t*>(in + y * stride);
    for (int x = 0; x < width; ++x) {
      BYTE* p = row + x * bytes;
      uint32_t v = px[x];
      BYTE r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      if (bitsPixel == 16) {
        // Keeps the top 5 bits of each channel. This undoes the widening in SyncFromDib exactly
        // (131 >> 3 is 16), so repeated syncs do not shift colours. The top bit of the word is
        // left clear.
        uint16_t w = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        p[0] = w & 0xFF;
        p[1] = w >> 8;
      } else {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        // Only a 32-bit pixel has a fourth byte; in a 24-bit row p[3] would belong to the next
        // pixel.
        if (bytes == 4) p[3] = 0;
      }
    }
  }
}

}  // namespace ce::gdi

using namespace ce::gdi;

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (width < 0 || height < 0 || width > 16384 || height > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A zero side is raised to 1, so an empty request still yields a usable bitmap.
  return NewBitmap(width ? width : 1, height ? height : 1);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bm = NewBitmapObject(width, height);
  if (bits && (bitsPerPixel == 32 || bitsPerPixel == 24)) {
    // Device-dependent rows: top-down, padded to 2 bytes.
    int bytes = static_cast<int>(bitsPerPixel / 8);
    // Rounds up to an even count: 3 pixels of 24 bits take 9 bytes and are stored in 10.
    int rowBytes = (width * bytes + 1) & ~1;
    auto* out = cairo_image_surface_get_data(bm->surface);
    int stride = cairo_image_surface_get_stride(bm->surface);
    for (int y = 0; y < height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(bits) + y * rowBytes;
      auto* px = reinterpret_cast<uint32_t*>(out + y * stride);
      for (int x = 0; x < width; ++x) {
        const BYTE* p = row + x * bytes;
        px[x] = (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
      }
    }
    cairo_surface_mark_dirty(bm->surface);
  } else if (bits && bitsPerPixel == 1) {
    // Whole 16-bit words per row: 17 pixels need 4 bytes.
    int rowBytes = ((width + 15) / 16) * 2;
    auto* out = cairo_image_surface_get_data(bm->surface);
    int stride = cairo_image_surface_get_stride(bm->surface);
    for (int y = 0; y < height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(bits) + y * rowBytes;
      auto* px = reinterpret_cast<uint32_t*>(out + y * stride);
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit. Pixel 10 is bit 0x20 of byte 1; a set bit becomes
        // white, a clear one black.
        px[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
      }
    }
    cairo_surface_mark_dirty(bm->surface);
  }
  // The surface holds 32-bit pixels whatever was asked for, so only monochrome keeps its own depth
  // on record.
  bm->bitsPixel = bitsPerPixel == 1 ? 1 : 32;
  return reinterpret_cast<HBITMAP>(Insert(bm));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
      (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bm = NewBitmapObject(width, height);
  bm->dib = true;
  bm->bitsPixel = h.biBitCount;
  bm->dibTopDown = h.biHeight < 0;
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 15 bytes, stored in 16.
  bm->dibStride = ((width * h.biBitCount + 31) / 32) * 4;
  bm->dibBits.assign(static_cast<size_t>(bm->dibStride) * height, 0);
  // The caller gets a pointer into the vector, which the bitmap still owns. dibBits must not be
  // resized after this, or the program's pointer would dangle.
  if (bits) *bits = bm->dibBits.data();
  return reinterpret_cast<HBITMAP>(Insert(bm));
}

// No DIB section made here has a colour table, since CreateDIBSection accepts only 16, 24 and 32
// bits.
int GetDIBColorTable(HDC, UINT, UINT, RGBQUAD*) { return 0; }

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT scans, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  if (!bits || !info) return 0;
  void* dibBits = nullptr;
  HBITMAP temp = CreateDIBSection(hdc, info, usage, &dibBits, nullptr, 0);
  if (!temp) return 0;
  auto bm = LookupAs<Bitmap>(temp);
  // The smaller size wins: more scans than the DIB has rows cannot run past its end, and with
  // fewer the remaining rows keep their zeros.
  std::memcpy(dibBits, bits,
              std::min<size_t>(bm->dibBits.size(), static_cast<size_t>(bm->dibStride) * scans));
  HDC mem = CreateCompatibleDC(hdc);
  SelectObject(mem, temp);
  BitBlt(hdc, x, y, static_cast<int>(width), static_cast<int>(height), mem, xSrc, ySrc, SRCCOPY);
  // The DC goes first, because the bitmap is still selected into it.
  DeleteDC(mem);
  DeleteObject(temp);
  (void)startScan;
  return static_cast<int>(scans);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  return ce::gdi::LoadImageResource(instance, name, kDefaultKey);
}
