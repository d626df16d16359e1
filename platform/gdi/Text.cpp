// DrawTextW and ExtTextOutW.
//
// Lines are broken here, not by Pango, so the rules are the device's: words
// break at blanks, a word wider than the rectangle stands alone on its line,
// and vertical centring applies only to single-line text.
#include <algorithm>
#include <string>
#include <vector>

#include "ce/lasterror.h"
#include "ce/user.h"
#include "gdi/Fonts.h"
#include "gdi/GdiObjects.h"

using namespace ce::gdi;

namespace {

// One output line, ready to draw: underline is an index into the final text or -1, and width is
// measured after prefixes and ellipsis are dealt with.
struct Line {
  std::u16string text;
  int underline = -1;
  int width = 0;
};

// Removes '&' mnemonics; "&&" stays as one '&'. Returns the index of the
// underlined character, or -1.
std::u16string StripPrefix(std::u16string_view in, int* underline) {
  std::u16string out;
  *underline = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    // Skips the '&' and keeps what follows: "Save &As" becomes "Save As" with underline 5, and
    // "R&&D" becomes "R&D". Only the first mnemonic sets the underline.
    if (in[i] == u'&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != u'&' && *underline < 0) *underline = static_cast<int>(out.size());
    } else if (in[i] == u'&') {
      // A lone '&' at the end has nothing to mark and is dropped.
      continue;
    }
    out.push_back(in[i]);
  }
  return out;
}

// Splits text at CR, LF or CR LF. The result always has at least one entry, so empty text still
// takes one line's height, and a trailing break adds an empty last line. In single-line mode
// breaks are removed without a blank: "a\r\nb" becomes "ab".
std::vector<std::u16string> Paragraphs(const std::u16string& text, bool single) {
  std::vector<std::u16string> out;
  if (single) {
    std::u16string s;
    for (WCHAR c : text) {
      if (c != u'\r' && c != u'\n') s.push_back(c);
    }
    out.push_back(s);
    return out;
  }
  std::u16string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    WCHAR c = text[i];
    if (c == u'\r' || c == u'\n') {
      out.push_back(cur);
      cur.clear();
      // CR LF counts as one break, so the LF is skipped.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

// Fills lines greedily, word by word. Runs of blanks shrink to one and leading blanks vanish,
// because words are rejoined with a single blank.
std::vector<std::u16string> WrapParagraph(const Font& f, const std::u16string& p, int width) {
  std::vector<std::u16string> lines;
  std::u16string line;
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t next = p.find(u' ', pos);
    if (next == std::u16string::npos) next = p.size();
    std::u16string word = p.substr(pos, next - pos);
    // For the last word next is p.size(), so this moves pos past the end and stops the loop.
    pos = next + 1;
    if (word.empty()) continue;
    std::u16string candidate = line.empty() ? word : line + u" " + word;
    // The first word of a line is taken without measuring; otherwise a word wider than the
    // rectangle could never be placed.
    if (line.empty() || TextWidth(f, candidate) <= width) {
      line = candidate;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  // Runs for an empty paragraph too, which keeps blank lines in the output.
  lines.push_back(line);
  return lines;
}

std::u16string Ellipsize(const Font& f, const std::u16string& s, int width) {
  if (TextWidth(f, s) <= width) return s;
  std::u16string cut = s;
  // Shortens by one code unit at a time until the text fits with its dots. If nothing fits, "..."
  // alone is returned, even when wider than the rectangle.
  while (!cut.empty()) {
    cut.pop_back();
    if (TextWidth(f, cut + u"...") <= width) break;
  }
  return cut + u"...";
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  auto dc = LookupDC(hdc);
  if (!dc || !rect || !text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view raw =
      count < 0 ? std::u16string_view(text) : std::u16string_view(text, count);
  auto font = CurrentFont(*dc);
  int lineHeight = font->ascent + font->descent;
  int width = rect->right - rect->left;
  bool single = (format & DT_SINGLELINE) != 0;

  std::vector<Line> lines;
  for (const std::u16string& para : Paragraphs(std::u16string(raw), single)) {
    std::vector<std::u16string> pieces;
    if ((format & DT_WORDBREAK) && !single) {
      pieces = WrapParagraph(*font, para, width);
    } else {
      pieces.push_back(para);
    }
    for (auto& piece : pieces) {
      Line l;
      l.text = (format & DT_NOPREFIX) ? piece : StripPrefix(piece, &l.underline);
      if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        std::u16string cut = Ellipsize(*font, l.text, width);
        // The underlined character may have been cut away, so its index is dropped.
        if (cut != l.text) l.underline = -1;
        l.text = cut;
      }
      l.width = TextWidth(*font, l.text);
      lines.push_back(std::move(l));
    }
  }
  int maxWidth = 0;
  for (const Line& l : lines) maxWidth = std::max(maxWidth, l.width);
  int total = lineHeight * static_cast<int>(lines.size());

  // Measuring changes only right and bottom and returns before any drawing, so it needs no
  // surface.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + total;
    return total;
  }

  int y = rect->top;
  if (single && (format & DT_VCENTER)) {
    y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    y = rect->bottom - lineHeight;
  }
  // The result is the distance from the rectangle's top to the bottom of the text: with height 40
  // and line height 16, DT_VCENTER gives y offset 12 and result 28.
  int result = y - rect->top + total;

  std::lock_guard lock(Lock());
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return result;
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rect->left, rect->top, width, rect->bottom - rect->top);
    cairo_clip(cr);
  }
  for (const Line& l : lines) {
    int x = rect->left;
    if (format & DT_CENTER) {
      // A line wider than the rectangle starts left of it: width 100 and text 140 give an offset
      // of -20.
      x = rect->left + (width - l.width) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - l.width;
    }
    if (dc->bkMode == OPAQUE && l.width > 0) {
      cairo_rectangle(cr, x, y, l.width, lineHeight);
      SetSource(cr, dc->bkColor);
      cairo_fill(cr);
    }
    ShowText(cr, *font, x, y, l.text, dc->textColor, l.underline);
    y += lineHeight;
  }
  EndDraw(*dc, cr);
  return result;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int*) {
  auto dc = LookupDC(hdc);
  if (!dc || (!text && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = CurrentFont(*dc);
  std::u16string_view s(text ? text : u"", count);
  int w = TextWidth(*font, s);
  int h = font->ascent + font->descent;
  if (dc->textAlign & TA_UPDATECP) {
    x = dc->current.x;
    y = dc->current.y;
  }
  // The alignment values share bits (TA_RIGHT is 2, TA_CENTER is 6), so the field is masked and
  // compared whole. The vertical field below works the same way with TA_BOTTOM 8 and TA_BASELINE
  // 24.
  UINT horizontal = dc->textAlign & TA_CENTER;
  if (horizontal == TA_CENTER) {
    x -= w / 2;
  } else if (horizontal == TA_RIGHT) {
    x -= w;
  }
  UINT vertical = dc->textAlign & TA_BASELINE;
  if (vertical == TA_BASELINE) {
    // y becomes the top of the text box, which is what the drawing below expects.
    y -= font->ascent;
  } else if (vertical == TA_BOTTOM) {
    y -= h;
  }
  std::lock_guard lock(Lock());
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  if (rect && (options & ETO_OPAQUE)) {
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    SetSource(cr, dc->bkColor);
    cairo_fill(cr);
  }
  if (rect && (options & ETO_CLIPPED)) {
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_clip(cr);
  }
  // Comes after the clip, so ETO_CLIPPED trims the text's own background box as well.
  if (dc->bkMode == OPAQUE && !(options & ETO_OPAQUE) && w > 0) {
    cairo_rectangle(cr, x, y, w, h);
    SetSource(cr, dc->bkColor);
    cairo_fill(cr);
  }
  ShowText(cr, *font, x, y, s, dc->textColor);
  EndDraw(*dc, cr);
  // Moves on by the text width, so the next call continues left-aligned text: x 10 and width 30
  // give 40. A failed BeginDraw has already returned and leaves the position alone.
  if (dc->textAlign & TA_UPDATECP) dc->current.x += w;
  return TRUE;
}
