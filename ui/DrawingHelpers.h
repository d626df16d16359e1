// Drawing helpers of the hand-painted screens.
#pragma once

#include "ce/windows.h"

// The transparent key colour of the program's pictures: pure green.
constexpr COLORREF kTransparentKey = RGB(0, 255, 0);

// tmHeight of the font selected in hdc; 0 when it cannot be read.
int GetTextHeight(HDC hdc);

// The whole bitmap at (x, y) from (srcX, srcY): through the key colour when
// transparent, else copied. A null bitmap draws nothing.
void DrawBitmap(HDC hdc, HBITMAP bitmap, int x, int y, bool transparent, int srcX = 0, int srcY = 0,
                COLORREF key = kTransparentKey);

// Fills from (x, y) to (x + width, y + height): the rectangle's right and
// bottom are a width and a height here, not a corner.
void FillRectColor(HDC hdc, const RECT& rect, COLORREF colour);

// The size of a bitmap; {0, 0} for null.
SIZE GetBitmapSize(HBITMAP bitmap);

// Draws rect with a solid pen two pixels wide of colour, filled with the
// brush selected in hdc; the previous pen is selected again afterwards.
void DrawFrameRect(HDC hdc, const RECT* rect, COLORREF colour);
