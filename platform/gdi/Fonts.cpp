/*
 * Turns a LOGFONTW into a measured font, and measures or draws UTF-16 text with it through Pango
 * and cairo. MakeFont resolves name, weight and size into a Pango description and stores pixel
 * metrics beside it, which the metric and extent calls read back later. Measuring and drawing both
 * build their text through MakeLayout, so a measured width matches what is drawn. They share one
 * Pango context, which must not be used by two threads at once, so TextWidth and ShowText hold
 * Lock() from creating a layout to releasing it.
 */
#include "gdi/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "gdi/Screen.h"

namespace ce::gdi {

extern const char kFontConfig[];

namespace {

std::string FaceName(const LOGFONTW& log) {
  std::u16string face;
  // A name that fills the whole array may have no terminator, so the loop stops at LF_FACESIZE as
  // well as at a zero.
  for (int i = 0; i < LF_FACESIZE && log.lfFaceName[i]; ++i) face.push_back(log.lfFaceName[i]);
  if (face.empty()) return "System";
  return crt::ToUtf8(face);
}

// Eight points in pixels, rounded to nearest by adding half of 72: at 96 dpi, (768 + 36) / 72
// gives 11.
int DefaultEm() { return (8 * Geometry().dpi + 36) / 72; }

void MeasureMetrics(Font& f) {
  PangoFontMetrics* m = pango_context_get_metrics(TextContext(), f.desc, nullptr);
  f.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  f.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  f.aveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  pango_font_metrics_unref(m);
  // TextWidth needs only f.desc and the line flags in f.log, so it works on a font whose metrics
  // are still being filled in. The average acts as a floor for fonts with a narrow W.
  f.maxCharWidth = std::max(f.aveCharWidth, TextWidth(f, u"W"));
}

}  // namespace

PangoContext* TextContext() {
  // Built on the first call and kept for the life of the process. The language and font options
  // are set before any layout exists, so all text is shaped alike.
  static PangoContext* context = [] {
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfig), FcTrue);
    FcConfigBuildFonts(config);
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // The font map took its own reference to the configuration, so this drops only the local one.
    FcConfigDestroy(config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96);
    PangoContext* ctx = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(ctx, TRUE);
    PangoLanguage* lang = pango_language_from_string("en-us");
    pango_context_set_language(ctx, lang);
    return ctx;
  }();
  return context;
}

Font::~Font() {
  if (desc) pango_font_description_free(desc);
}

// Runs under Lock() because it measures through the shared context; TextWidth locks again inside,
// which the recursive mutex permits. The font returned has no handle until someone passes it to
// Insert.
std::shared_ptr<Font> MakeFont(const LOGFONTW& log) {
  std::lock_guard lock(Lock());
  auto f = std::make_shared<Font>();
  f->log = log;
  f->desc = pango_font_description_new();
  pango_font_description_set_family(f->desc, FaceName(log).c_str());
  // Weight 0 means "don't care" and becomes normal; other values are held to the 100 to 1000 range
  // Pango accepts.
  int weight = log.lfWeight == 0 ? 400 : std::clamp<int>(log.lfWeight, 100, 1000);
  pango_font_description_set_weight(f->desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(f->desc, log.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // A negative height is the em size itself, zero picks the default, and a positive one is only a
  // first guess that is corrected below.
  int em = log.lfHeight < 0 ? -log.lfHeight : (log.lfHeight == 0 ? DefaultEm() : log.lfHeight);
  em = std::clamp(em, 1, 1000);
  // An absolute size is in device units, so the em stays in pixels whatever resolution the font
  // map has.
  pango_font_description_set_absolute_size(f->desc, em * PANGO_SCALE);
  f->em = em;
  MeasureMetrics(*f);
  if (log.lfHeight > 0 && f->ascent + f->descent != log.lfHeight) {
    // A positive height is the cell height: scale the em to fit it.
    int scaled = std::max(1, static_cast<int>(std::lround(static_cast<double>(em) * log.lfHeight /
                                                          (f->ascent + f->descent))));
    // For example, height 20 first gives em 20; if that measures 24 high, the em becomes 20 * 20 /
    // 24, rounded to 17. Metrics are taken again because the old ones belong to the larger size.
    // There is one correction only, so rounding can still leave the height slightly off.
    pango_font_description_set_absolute_size(f->desc, scaled * PANGO_SCALE);
    f->em = scaled;
    MeasureMetrics(*f);
  }
  return f;
}

std::shared_ptr<Font> DefaultFont() {
  LOGFONTW log{};
  // Negative, so MakeFont takes it as the em size and skips the cell-height scaling.
  log.lfHeight = -DefaultEm();
  log.lfWeight = FW_NORMAL;
  std::memcpy(log.lfFaceName, u"System", sizeof(u"System"));
  return MakeFont(log);
}

PangoLayout* MakeLayout(const Font& font, std::u16string_view text, int underline) {
  PangoLayout* layout = pango_layout_new(TextContext());
  pango_layout_set_font_description(layout, font.desc);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  std::string utf8 = crt::ToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  // Pango attributes cover byte ranges; G_MAXUINT as the end reaches the end of any text. The list
  // takes ownership of each attribute inserted.
  auto whole = [&](PangoAttribute* a) {
    a->start_index = 0;
    a->end_index = G_MAXUINT;
    pango_attr_list_insert(attrs, a);
  };
  if (font.log.lfUnderline) whole(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.log.lfStrikeOut) whole(pango_attr_strikethrough_new(TRUE));
  if (underline >= 0 && underline < static_cast<int>(text.size())) {
    // The index counts UTF-16 units but Pango wants UTF-8 bytes, so the prefix is converted to
    // find the start. In "éa" with index 1, the prefix takes 2 bytes and the underline covers
    // bytes 2 to 3.
    std::string before = crt::ToUtf8(text.substr(0, underline));
    std::string ch = crt::ToUtf8(text.substr(underline, 1));
    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    a->start_index = static_cast<guint>(before.size());
    a->end_index = static_cast<guint>(before.size() + ch.size());
    pango_attr_list_insert(attrs, a);
  }
  pango_layout_set_attributes(layout, attrs);
  // The layout holds its own reference to the list.
  pango_attr_list_unref(attrs);
  return layout;
}

int TextWidth(const Font& font, std::u16string_view text) {
  if (text.empty()) return 0;
  std::lock_guard lock(Lock());
  PangoLayout* layout = MakeLayout(font, text);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return w;
}

void ShowText(cairo_t* cr, const Font& font, int x, int y, std::u16string_view text, COLORREF color,
              int underline) {
  if (text.empty()) return;
  std::lock_guard lock(Lock());
  PangoLayout* layout = MakeLayout(font, text, underline);
  int baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
  SetSource(cr, color);
  // Puts the base line at y + font.ascent even when a fallback font makes the layout taller. With
  // y 10, ascent 12 and a layout baseline of 14, the layout starts at 8 and the base line stays at
  // 22.
  cairo_move_to(cr, x, y + font.ascent - baseline);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

}  // namespace ce::gdi

using namespace ce::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* log) {
  if (!log) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HFONT>(Insert(MakeFont(*log)));
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  auto dc = LookupDC(hdc);
  if (!dc || !tm) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto f = CurrentFont(*dc);
  *tm = {};
  tm->tmAscent = f->ascent;
  tm->tmDescent = f->descent;
  tm->tmHeight = f->ascent + f->descent;
  // The part of the cell above the em size, held at zero when the em is larger than the measured
  // height.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - f->em);
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = f->aveCharWidth;
  tm->tmMaxCharWidth = f->maxCharWidth;
  tm->tmWeight = f->log.lfWeight ? f->log.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = Geometry().dpi;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = u'?';
  tm->tmBreakChar = u' ';
  tm->tmItalic = f->log.lfItalic;
  tm->tmUnderlined = f->log.lfUnderline;
  tm->tmStruckOut = f->log.lfStrikeOut;
  tm->tmPitchAndFamily = 0x06;  // variable pitch, TrueType
  tm->tmCharSet = f->log.lfCharSet;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  auto dc = LookupDC(hdc);
  if (!dc || !size || (!text && count > 0) || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = CurrentFont(*dc);
  size->cx = TextWidth(*f, std::u16string_view(text ? text : u"", count));
  size->cy = f->ascent + f->descent;
  return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx,
                           LPSIZE size) {
  auto dc = LookupDC(hdc);
  if (!dc || !size || (!text && count > 0) || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = CurrentFont(*dc);
  std::u16string_view s(text ? text : u"", count);
  int fitting = 0;
  // Measures every prefix afresh instead of adding up single characters, so shaping between
  // neighbours is counted. The cost grows with the square of the length. dx receives running
  // widths for all count characters, including those beyond maxExtent.
  for (int i = 1; i <= count; ++i) {
    int w = TextWidth(*f, s.substr(0, i));
    if (dx) dx[i - 1] = w;
    if (w <= maxExtent) fitting = i;
  }
  if (fit) *fit = fitting;
  size->cx = TextWidth(*f, s);
  size->cy = f->ascent + f->descent;
  return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  auto f = CurrentFont(*dc);
  int n = 0;
  while (n < LF_FACESIZE && f->log.lfFaceName[n]) ++n;
  // A null buffer asks for the size needed, terminator included; the copying path returns the
  // length without it. With "System" and count 4, "Sys" is written and 3 returned.
  if (!face) return n + 1;
  int copy = std::min(n, count - 1);
  if (copy < 0) return 0;
  std::copy(f->log.lfFaceName, f->log.lfFaceName + copy, face);
  face[copy] = 0;
  return copy;
}
