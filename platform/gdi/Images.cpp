/*
 * Turns encoded picture bytes into an opaque bitmap in the handle table. The file and resource
 * loaders gather the whole picture in memory and both end in DecodeImage, which runs it through a
 * gdk-pixbuf loader and copies the pixels into a new Cairo surface. Failures handled here return
 * null with the last error set, and each success inserts a new bitmap, so nothing is cached.
 */
#include "gdi/Images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ce/lasterror.h"
#include "gdi/GdiObjects.h"
#include "user/UiResources.h"

namespace ce::gdi {

HBITMAP DecodeImage(const void* data, size_t size, COLORREF key) {
  if (!data || size == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error);
  // A loader must be closed before its last reference goes, even after a failed write. Closing
  // also reports a truncated picture, so its result counts too.
  if (ok)
    ok = gdk_pixbuf_loader_close(loader, &error);
  else
    gdk_pixbuf_loader_close(loader, nullptr);
  if (error) g_error_free(error);
  // The loader owns this pixbuf, so the loader is released only after the pixels are copied.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    g_object_unref(loader);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Rows may end in padding, so both images are stepped by stride, not by width times channels.
  int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  auto bm = NewBitmapObject(w, h);
  auto* out = cairo_image_surface_get_data(bm->surface);
  int outStride = cairo_image_surface_get_stride(bm->surface);
  uint32_t keyPixel = ToPixel(key);
  for (int y = 0; y < h; ++y) {
    const guchar* row = in + y * inStride;
    auto* px = reinterpret_cast<uint32_t*>(out + y * outStride);
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + x * channels;
      uint32_t r = p[0], g = p[1], b = p[2];
      if (alpha) {
        uint32_t a = p[3];
        // The key is stored unblended, so a later exact comparison finds it.
        if (a == 0) {
          px[x] = keyPixel;
          continue;
        }
        // Blends onto black: 200 at alpha 128 gives 200 * 128 / 255 = 100.
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
      }
      px[x] = (r << 16) | (g << 8) | b;
    }
  }
  // Cairo must be told that its pixels were written directly.
  cairo_surface_mark_dirty(bm->surface);
  g_object_unref(loader);
  return reinterpret_cast<HBITMAP>(Insert(bm));
}

HBITMAP LoadImageFile(const std::string& hostPath, COLORREF key) {
  // A folder, a device node or a file that goes away midway is no picture:
  // the loader answers null and never throws at its caller.
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(hostPath.c_str(), "rb"),
                                                     &std::fclose);
  if (!in) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::vector<char> bytes;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 at the end and on error alike; only ferror tells them apart.
  if (std::ferror(in.get())) {
    SetLastError(ERROR_READ_FAULT);
    return nullptr;
  }
  // An empty file fails in DecodeImage with ERROR_INVALID_DATA.
  return DecodeImage(bytes.data(), bytes.size(), key);
}

HBITMAP LoadImageResource(HINSTANCE instance, LPCWSTR name, COLORREF key) {
  auto bytes = ce::user::FindUiResource(instance, ce::user::kImageType, name);
  if (bytes.empty()) bytes = ce::user::FindUiResource(instance, ce::user::kBitmapType, name);
  if (bytes.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return DecodeImage(bytes.data(), bytes.size(), key);
}

}  // namespace ce::gdi
