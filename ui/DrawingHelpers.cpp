/*
 * Measures and paints with plain GDI calls on the caller's device context. Each drawing function
 * creates the objects it needs, selects the earlier ones back and deletes its own before it
 * returns; bitmaps stay the caller's. DrawBitmap takes its extent from GetBitmapSize.
 */
#include "ui/DrawingHelpers.h"

int GetTextHeight(HDC hdc) {
  TEXTMETRICW metrics{};
  if (!GetTextMetricsW(hdc, &metrics)) return 0;
  return metrics.tmHeight;
}

SIZE GetBitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

void DrawBitmap(HDC hdc, HBITMAP bitmap, int x, int y, bool transparent, int srcX, int srcY,
                COLORREF key) {
  if (bitmap == nullptr) return;
  const SIZE size = GetBitmapSize(bitmap);
  HDC memory = CreateCompatibleDC(hdc);
  if (memory == nullptr) return;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (transparent) {
    TransparentImage(hdc, x, y, size.cx, size.cy, memory, srcX, srcY, size.cx, size.cy, key);
  } else {
    BitBlt(hdc, x, y, size.cx, size.cy, memory, srcX, srcY, SRCCOPY);
  }
  // The bitmap must leave the memory context before that is deleted, so that the caller can select
  // or delete it later.
  SelectObject(memory, previous);
  DeleteDC(memory);
}

void FillRectColor(HDC hdc, const RECT& rect, COLORREF colour) {
  // A rect of {10, 5, 100, 20} fills x from 10 to 110 and y from 5 to 25.
  HRGN region = CreateRectRgn(rect.left, rect.top, rect.left + rect.right, rect.top + rect.bottom);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRgn(hdc, region, brush);
  DeleteObject(brush);
  DeleteObject(region);
}

void DrawFrameRect(HDC hdc, const RECT* rect, COLORREF colour) {
  if (rect == nullptr) return;
  HPEN pen = CreatePen(PS_SOLID, 2, colour);
  HGDIOBJ previous = SelectObject(hdc, pen);
  Rectangle(hdc, rect->left, rect->top, rect->right, rect->bottom);
  SelectObject(hdc, previous);
  DeleteObject(pen);
}
