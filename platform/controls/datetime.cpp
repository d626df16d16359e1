// SysDateTimePick32: a date (or time) shown in a picture, valid (today when
// made; with DTS_SHOWNONE it may hold none, shows nothing then, and starts
// from today at the first digit typed or Up or Down), stepped field by field
// with the arrow keys: left and
// right choose the field, up and down change it, and digits typed set it (on
// a Smartphone the only way: there up and down go to the next control). Its
// window text is what it shows. No calendar drops down.
#include <algorithm>
#include <string>
#include <vector>

#include "ce/timeapi.h"
#include "controls/ControlState.h"
#include "controls/Controls.h"
#include "controls/ScrollBars.h"

namespace ce::controls {
namespace {

// What one run of picture letters stands for. kLiteral and kWeekday are drawn but cannot be chosen
// or changed; the other kinds are the fields the arrows move between, as Editable decides.
enum class FieldKind { kLiteral, kDay, kWeekday, kMonth, kYear, kHour, kMinute, kSecond, kMarker };

// One stretch of the picture with a single meaning. Parse makes these in display order, so
// rendering them one after another gives the window text.
struct Piece {
  FieldKind kind;
  std::u16string picture;  // the picture letters, or the literal text
};

struct DateState : user::ControlState {
  SYSTEMTIME time{};
  bool none = false;      // DTS_SHOWNONE and no date
  std::u16string format;  // empty: from the style
  HFONT font = nullptr;
  // An index into the list that Fields returns, not into the pieces. A new format may leave it
  // past the end, so it is clamped wherever it is used.
  int field = 0;      // the editable piece the arrows change
  std::string typed;  // digits typed into that piece so far
};

DateState* State(HWND hwnd) { return StateOf<DateState>(hwnd); }

// A format set by the program wins over the style. The time and century styles are tested as whole
// masks because each shares a bit with another style: DTS_TIMEFORMAT contains DTS_UPDOWN, and
// DTS_SHORTDATECENTURYFORMAT contains DTS_LONGDATEFORMAT. For that reason the century test must
// also stay ahead of the long-date test.
std::u16string PictureOf(HWND hwnd, const DateState& s) {
  if (!s.format.empty()) return s.format;
  DWORD style = StyleOf(hwnd);
  if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return u"h:mm:ss tt";
  if ((style & DTS_SHORTDATECENTURYFORMAT) == DTS_SHORTDATECENTURYFORMAT) return u"M/d/yyyy";
  if (style & DTS_LONGDATEFORMAT) return u"dddd, MMMM dd, yyyy";
  return u"M/d/yyyy";
}

// Case matters: M is the month and m the minute. The run length matters for d alone, where "dd" is
// the day number and "ddd" or longer the weekday name.
FieldKind KindOf(WCHAR c, size_t run) {
  switch (c) {
    case u'd':
      return run >= 3 ? FieldKind::kWeekday : FieldKind::kDay;
    case u'M':
      return FieldKind::kMonth;
    case u'y':
      return FieldKind::kYear;
    case u'h':
    case u'H':
      return FieldKind::kHour;
    case u'm':
      return FieldKind::kMinute;
    case u's':
      return FieldKind::kSecond;
    case u't':
      return FieldKind::kMarker;
  }
  return FieldKind::kLiteral;
}

// Cuts the picture into runs of equal letters and joins neighbouring literal characters into one
// piece. "M/d/yyyy" gives five pieces: month, "/", day, "/", year.
std::vector<Piece> Parse(const std::u16string& picture) {
  std::vector<Piece> out;
  auto literal = [&](WCHAR c) {
    if (out.empty() || out.back().kind != FieldKind::kLiteral) {
      out.push_back({FieldKind::kLiteral, u""});
    }
    out.back().picture.push_back(c);
  };
  for (size_t i = 0; i < picture.size();) {
    WCHAR c = picture[i];
    // Quoted text is literal, without its quotes, and a doubled quote inside it stands for one. So
    // "h 'o''clock'" gives an hour and the single literal " o'clock". A quote that is never closed
    // runs to the end of the picture.
    if (c == u'\'') {
      ++i;
      while (i < picture.size()) {
        if (picture[i] == u'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
            literal(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal(picture[i++]);
      }
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    FieldKind kind = KindOf(c, run);
    if (kind == FieldKind::kLiteral) {
      for (size_t k = 0; k < run; ++k) literal(c);
    } else {
      out.push_back({kind, picture.substr(i, run)});
    }
    i += run;
  }
  return out;
}

// Chooses the formatter in Render: these kinds go to GetTimeFormatW, the others to GetDateFormatW.
bool IsTimeKind(FieldKind k) {
  return k == FieldKind::kHour || k == FieldKind::kMinute || k == FieldKind::kSecond ||
         k == FieldKind::kMarker;
}
// The weekday is left out because it follows from the date; StepField and TypeDigit work it out
// again after a change.
bool Editable(FieldKind k) { return k != FieldKind::kLiteral && k != FieldKind::kWeekday; }

// Formats a single piece. Literals are returned before any formatter sees them, so letters in
// quoted text cannot be taken for picture letters.
std::u16string Render(const SYSTEMTIME& t, const Piece& p) {
  if (p.kind == FieldKind::kLiteral) return p.picture;
  std::u16string picture = p.picture;
  // In a picker's picture "yyy" is the whole year.
  if (p.kind == FieldKind::kYear && picture.size() >= 3) picture = u"yyyy";
  WCHAR out[64];
  int n = IsTimeKind(p.kind) ? GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, picture.c_str(), out, 64)
                             : GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, picture.c_str(), out, 64);
  // The formatters count the terminating null, hence n - 1. They return 0 on failure, which shows
  // the piece as empty.
  return n > 0 ? std::u16string(out, static_cast<size_t>(n - 1)) : std::u16string();
}

// Joins the same pieces that Paint draws one by one, so WM_GETTEXT and the screen agree.
std::u16string Shown(HWND hwnd, const DateState& s) {
  if (s.none) return u"";
  std::u16string text;
  for (const Piece& p : Parse(PictureOf(hwnd, s))) text += Render(s.time, p);
  return text;
}

// The editable pieces, as indexes into the parse.
std::vector<int> Fields(const std::vector<Piece>& pieces) {
  // For "dddd, MMMM dd, yyyy" the pieces are weekday, ", ", month, a space, day, ", " and year, so
  // the result is {2, 4, 6}.
  std::vector<int> out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (Editable(pieces[i].kind)) out.push_back(static_cast<int>(i));
  }
  return out;
}

// The month must be at least 1, as it indexes the table. Century years are leap only when 400
// divides them: 2000 has 29 days in February, 1900 has 28.
int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

// 0 = Sunday; the proleptic Gregorian calendar.
WORD DayOfWeek(int y, int m, int d) {
  // January and February count as the end of the year before, so that a leap day comes last. For 1
  // January 2000, y becomes 1999 and the sum is 1999 + 499 - 19 + 4 + 0 + 1 = 2484, which leaves
  // 6, a Saturday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return static_cast<WORD>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

// The month is checked before the day because DaysIn uses it as an index. wDayOfWeek is not looked
// at.
bool ValidDate(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Steps one field, wrapping within it as the device's picker does.
void StepField(SYSTEMTIME& t, FieldKind kind, int delta) {
  // The second "+ span" is there because % keeps the sign in C++. Day 1 stepped down in a 31-day
  // month gives (-1 % 31 + 31) % 31 = 30, and so day 31.
  auto wrap = [](int v, int lo, int hi) {
    int span = hi - lo + 1;
    return lo + ((v - lo) % span + span) % span;
  };
  switch (kind) {
    // Nothing carries into the neighbouring field: 31 January stepped up is 1 January.
    case FieldKind::kDay:
      t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysIn(t.wYear, t.wMonth)));
      break;
    case FieldKind::kMonth:
      t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12));
      break;
    // The year stops at its ends instead of wrapping, so Up at 9999 changes nothing.
    case FieldKind::kYear:
      t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999));
      break;
    case FieldKind::kHour:
      t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23));
      break;
    case FieldKind::kMinute:
      t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59));
      break;
    case FieldKind::kSecond:
      t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59));
      break;
    // Up and Down do the same here: 12 hours are added modulo 24, so 15 becomes 3 and 3 becomes
    // 15.
    case FieldKind::kMarker:
      t.wHour = static_cast<WORD>((t.wHour + 12) % 24);
      break;
    default:
      return;
  }
  // A new month or year may be too short for the day: 31 January stepped to February becomes the
  // 28th or 29th. The weekday comes after this, as it depends on the final day.
  t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
  t.wDayOfWeek = DayOfWeek(t.wYear, t.wMonth, t.wDay);
}

// What digits typed into a field set: its member of the time and the values
// it takes, and the most digits it has. False for the AM/PM marker.
struct TypedField {
  // A pointer to member lets TypeDigit store into whichever field is current with one assignment.
  WORD SYSTEMTIME::*member;
  int lo, hi;
  size_t digits = 2;
};
bool TypedFieldOf(const SYSTEMTIME& t, const Piece& p, TypedField* out) {
  switch (p.kind) {
    // The highest day follows the month and year held now. In February a typed 3 is therefore
    // complete at once, as no day from 30 up exists.
    case FieldKind::kDay:
      *out = {&SYSTEMTIME::wDay, 1, DaysIn(t.wYear, t.wMonth)};
      return true;
    case FieldKind::kMonth:
      *out = {&SYSTEMTIME::wMonth, 1, 12};
      return true;
    case FieldKind::kYear:
      *out = {&SYSTEMTIME::wYear, 1601, 9999, 4};
      return true;
    // A small h takes the 12-hour values 1 to 12, which TypeDigit turns back into the 24-hour
    // wHour. A capital H takes wHour as it is.
    case FieldKind::kHour:
      *out = p.picture[0] == u'h' ? TypedField{&SYSTEMTIME::wHour, 1, 12}
                                  : TypedField{&SYSTEMTIME::wHour, 0, 23};
      return true;
    case FieldKind::kMinute:
      *out = {&SYSTEMTIME::wMinute, 0, 59};
      return true;
    case FieldKind::kSecond:
      *out = {&SYSTEMTIME::wSecond, 0, 59};
      return true;
    default:
      return false;
  }
}

// A digit typed into the current field: the digits so far make its value
// once they make one; a full field goes on to the next.
bool TypeDigit(HWND hwnd, DateState& s, WCHAR digit) {
  auto pieces = Parse(PictureOf(hwnd, s));
  auto fields = Fields(pieces);
  if (fields.empty() || s.none) return false;
  s.field = std::clamp(s.field, 0, static_cast<int>(fields.size()) - 1);
  const Piece& p = pieces[fields[s.field]];
  TypedField f;
  if (!TypedFieldOf(s.time, p, &f)) return false;
  auto takes = [&](int v) { return v >= f.lo && v <= f.hi; };
  s.typed.push_back(static_cast<char>(digit));
  int value = std::stoi(s.typed);
  // In the month field, 1 then 3 makes 13, so the 3 begins anew and gives March. The year is left
  // out of this: with fewer than four digits it is below 1601, so it has to collect all four
  // before it can count.
  if (!takes(value) && s.typed.size() > 1 && f.digits == 2) {
    // Two digits that make no value: the new one starts again.
    s.typed = std::string(1, static_cast<char>(digit));
    value = digit - u'0';
  }
  const bool changed = takes(value);
  if (changed) {
    // Read before the store below overwrites wHour. A 12-hour digit keeps the half of the day: at
    // 15:00 a typed 5 becomes 5 % 12 + 12 = 17, and a typed 12 becomes 12, noon.
    const bool pm = s.time.wHour >= 12;
    s.time.*f.member = static_cast<WORD>(value);
    if (p.kind == FieldKind::kHour && p.picture[0] == u'h')
      s.time.wHour = value % 12 + (pm ? 12 : 0);
    s.time.wDay =
        static_cast<WORD>(std::min<int>(s.time.wDay, DaysIn(s.time.wYear, s.time.wMonth)));
    s.time.wDayOfWeek = DayOfWeek(s.time.wYear, s.time.wMonth, s.time.wDay);
  }
  // Full, or no further digit could make a value of it.
  bool canGrow = false;
  // Looks one digit ahead. In the month field a 1 waits, as 10 to 12 may follow, while a 4 is
  // finished because 40 to 49 are no months. A leading 0 sets nothing yet but waits, since 01 to
  // 09 are months.
  for (int d = 0; d <= 9 && f.digits == 2; ++d) canGrow |= takes(value * 10 + d);
  if (s.typed.size() >= f.digits || (f.digits == 2 && !canGrow)) {
    s.typed.clear();
    s.field = (s.field + 1) % static_cast<int>(fields.size());
    // Moving on has to repaint by itself, because the caller repaints only when the value changed.
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  return changed;
}

// A picker without a date (DTS_SHOWNONE) takes today's once the user starts
// to set one.
void StartFromToday(DateState& s) {
  // The field and the typed digits are reset too, so the digit that brought the date back counts
  // as the first one of the first field.
  if (!s.none) return;
  s.none = false;
  GetLocalTime(&s.time);
  s.field = 0;
  s.typed.clear();
}

// For changes made by the user. DTM_SETSYSTEMTIME repaints without coming here, so the parent is
// not told of a date the program set itself.
void Changed(HWND hwnd, DateState& s) {
  InvalidateRect(hwnd, nullptr, TRUE);
  NMDATETIMECHANGE n{};
  n.dwFlags = s.none ? GDT_NONE : GDT_VALID;
  n.st = s.time;
  NotifyParent(hwnd, DTN_DATETIMECHANGE, &n.nmhdr);
}

// Draws piece by piece from the left, moving on by each measured width, so that the current field
// alone can get the highlight.
void Paint(HWND hwnd, DateState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH back = ParentColors(hwnd, dc, WM_CTLCOLOREDIT);
  if (back) FillRect(dc, &r, back);
  int button = (StyleOf(hwnd) & DTS_UPDOWN) ? 0 : ScrollBarThickness();
  RECT text{r.left + 2, r.top, r.right - button - 1, r.bottom};
  HGDIOBJ old = s.font ? SelectObject(dc, s.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  auto pieces = Parse(PictureOf(hwnd, s));
  auto fields = Fields(pieces);
  bool focused = GetFocus() == hwnd;
  int x = text.left;
  // Taken after ParentColors has worked on the dc, and put back after each piece because the
  // highlighted one changes it.
  COLORREF color = GetTextColor(dc);
  if (!s.none) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::u16string part = Render(s.time, pieces[i]);
      SIZE size{};
      GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &size);
      RECT cell{x, text.top, x + size.cx, text.bottom};
      // The loop counts pieces while s.field counts editable ones, so the comparison goes through
      // fields.
      bool current = focused && !fields.empty() &&
                     fields[std::clamp(s.field, 0, static_cast<int>(fields.size()) - 1)] ==
                         static_cast<int>(i);
      if (current) {
        FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      }
      DrawTextW(dc, part.c_str(), static_cast<int>(part.size()), &cell,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
      SetTextColor(dc, color);
      x += size.cx;
    }
  }
  if (button) {
    RECT b{r.right - button, r.top, r.right, r.bottom};
    FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // Four rows, 7, 5, 3 and 1 pixels wide, make a triangle pointing down.
    for (int k = 0; k < 4; ++k) {
      RECT line{cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k};
      FillRect(dc, &line, StockBrush(BLACK_BRUSH));
    }
  }
  if (old) SelectObject(dc, old);
  FrameRect(dc, &r, StockBrush(BLACK_BRUSH));
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK DateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DateState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      GetLocalTime(&s->time);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    // Reported as erased because Paint fills the background itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_GETTEXT:
      return CopyOut(Shown(hwnd, *s), reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(Shown(hwnd, *s).size());
    // Refused, as the text is made from the date and cannot be set apart from it.
    case WM_SETTEXT:
      return FALSE;
    case DTM_GETSYSTEMTIME: {
      auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
      if (!out) return GDT_ERROR;
      // The caller's structure is left untouched when there is no date.
      if (s->none) return GDT_NONE;
      *out = s->time;
      return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
      if (wParam == GDT_NONE) {
        if (!(StyleOf(hwnd) & DTS_SHOWNONE)) return FALSE;
        s->none = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
      // A date that is not one (all zeros among them) leaves the old one.
      if (wParam != GDT_VALID || !in || !ValidDate(*in)) return FALSE;
      s->time = *in;
      s->none = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    // An empty format brings back the picture that the style gives.
    case DTM_SETFORMATW:
      s->format = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case DTM_GETRANGE:
      return 0;
    case DTM_SETRANGE:
      return TRUE;
    case WM_KEYDOWN: {
      auto fields = Fields(Parse(PictureOf(hwnd, *s)));
      if (fields.empty()) return 0;
      if (s->none) {
        // Up or Down brings today's date to step from.
        if (wParam != VK_UP && wParam != VK_DOWN) return 0;
        // This press only shows today; the next one steps it.
        StartFromToday(*s);
        Changed(hwnd, *s);
        return 0;
      }
      int n = static_cast<int>(fields.size());
      s->field = std::clamp(s->field, 0, n - 1);
      // The digits so far belong to the field being left.
      if (wParam == VK_LEFT || wParam == VK_RIGHT) s->typed.clear();
      switch (wParam) {
        case VK_LEFT:
          // Adding n - 1 steps back without going negative: with three fields, 0 goes to 2.
          s->field = (s->field + n - 1) % n;
          InvalidateRect(hwnd, nullptr, FALSE);
          return 0;
        case VK_RIGHT:
          s->field = (s->field + 1) % n;
          InvalidateRect(hwnd, nullptr, FALSE);
          return 0;
        case VK_UP:
        case VK_DOWN: {
          auto pieces = Parse(PictureOf(hwnd, *s));
          StepField(s->time, pieces[fields[s->field]].kind, wParam == VK_UP ? 1 : -1);
          Changed(hwnd, *s);
          return 0;
        }
      }
      return 0;
    }
    case WM_CHAR: {
      if (wParam < u'0' || wParam > u'9') return 0;
      // Worked out before StartFromToday clears none. Bringing the date back is itself a change to
      // report, even if the digit sets no value, as a 0 in the month field does.
      const bool started = s->none && !Fields(Parse(PictureOf(hwnd, *s))).empty();
      if (started) StartFromToday(*s);
      if (TypeDigit(hwnd, *s, static_cast<WCHAR>(wParam)) || started) Changed(hwnd, *s);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    // A half-typed number does not outlive a change of focus, and the highlight is drawn only with
    // the focus, so both ways need a repaint.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->typed.clear();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    // Without this a dialog would take the arrow keys to move between its controls.
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterDatePicker() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DateProc;
  wc.lpszClassName = DATETIMEPICK_CLASSW;
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
