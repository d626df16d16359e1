// Fonts from LOGFONT on the pinned font set, and text measurement.
#pragma once

#include <pango/pango.h>

#include <memory>
#include <string>

#include "ce/gdi.h"
#include "gdi/GdiObjects.h"

namespace ce::gdi {

// The Pango context every measurement and drawing uses: the project's font
// configuration, whole-pixel metrics, no antialiasing.
PangoContext* TextContext();

std::shared_ptr<Font> MakeFont(const LOGFONTW& log);

// A one-line layout of the text in the font (caller unrefs). `underline` is
// the index of a character to underline (a mnemonic), or -1.
PangoLayout* MakeLayout(const Font& font, std::u16string_view text, int underline = -1);

// The advance width of a text in pixels.
int TextWidth(const Font& font, std::u16string_view text);

// Draws one line with its top at y (the font's ascent below it is the base line).
void ShowText(cairo_t* cr, const Font& font, int x, int y, std::u16string_view text, COLORREF color,
              int underline = -1);

}  // namespace ce::gdi
