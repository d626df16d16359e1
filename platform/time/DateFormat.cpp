// GetDateFormatW and GetTimeFormatW: date and time pictures, in English.
#include <string>

#include "ce/lasterror.h"
#include "ce/timeapi.h"
#include "time/CivilTime.h"

namespace {

// Formats a date or time in three steps shared by both calls. The entry point checks buffer, flags
// and fields and picks the caller's time or the local one, Expand turns the picture into text, and
// Deliver copies the text or reports its size. Expand indexes the name tables without checks, so
// it relies on the entry points for valid fields. Failures set the last error and return 0.
const char16_t* const kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[] = {u"January",   u"February", u"March",    u"April",
                                   u"May",       u"June",     u"July",     u"August",
                                   u"September", u"October",  u"November", u"December"};

constexpr char16_t kShortDate[] = u"M/d/yyyy";
constexpr char16_t kLongDate[] = u"dddd, MMMM dd, yyyy";
constexpr char16_t kTime[] = u"h:mm:ss tt";

enum class Kind { kDate, kTime };

// The digit count is a minimum, not a limit: 5 with two digits gives 05, while 2024 stays whole.
// The loop body runs at least once, so 0 gives one digit. The value must not be negative.
std::u16string Number(int value, int digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
  return text;
}

// What to leave out of a time picture, from the flags.
struct Omit {
  bool minutes = false, seconds = false, marker = false;
  bool force24 = false;
};

// Expands `picture`. Letters of the other kind are copied as they stand.
// A left-out element takes the literal text before it along (":" of
// "h:mm:ss"), so "h:mm:ss tt" without seconds reads "h:mm tt".
std::u16string Expand(Kind kind, const SYSTEMTIME& t, const char16_t* picture, const Omit& omit) {
  std::u16string out;
  size_t literalStart = std::u16string::npos;  // start of the literal run after the last element
  bool anyElement = false;
  for (const char16_t* p = picture; *p;) {
    const char16_t c = *p;
    // Quoted text is copied literally and counts as part of the current literal run. Two quotes in
    // a row give one apostrophe, inside or outside quoted text, so 'o''clock' reads o'clock. A
    // quote that is never closed runs to the end of the picture.
    if (c == u'\'') {
      if (literalStart == std::u16string::npos) literalStart = out.size();
      if (p[1] == u'\'') {
        out += u'\'';
        p += 2;
        continue;
      }
      ++p;
      while (*p) {
        if (*p == u'\'') {
          if (p[1] == u'\'') {
            out += u'\'';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        out += *p++;
      }
      continue;
    }
    // The number of equal letters selects the form of the element. The scan cannot pass the
    // terminator, because c is never 0 here.
    size_t run = 1;
    while (p[run] == c) ++run;
    std::u16string element;
    bool isElement = true;
    bool dropped = false;
    if (kind == Kind::kDate) {
      switch (c) {
        case u'd':
          element = run == 1   ? Number(t.wDay, 1)
                    : run == 2 ? Number(t.wDay, 2)
                    : run == 3 ? std::u16string(kDays[t.wDayOfWeek]).substr(0, 3)
                               : kDays[t.wDayOfWeek];
          break;
        case u'M':
          // The month must be 1 to 12, which IsValidDate has ensured for a caller's date.
          element = run == 1   ? Number(t.wMonth, 1)
                    : run == 2 ? Number(t.wMonth, 2)
                    : run == 3 ? std::u16string(kMonths[t.wMonth - 1]).substr(0, 3)
                               : kMonths[t.wMonth - 1];
          break;
        case u'y':
          // For 2005, one letter gives 5, two give 05, and three or more give 2005.
          element = run == 1   ? Number(t.wYear % 100, 1)
                    : run == 2 ? Number(t.wYear % 100, 2)
                               : Number(t.wYear, 4);
          break;
        case u'g':
          element = u"A.D.";
          break;
        default:
          isElement = false;
      }
    } else {
      // Hours 0 and 12 both read 12, and 13 reads 1.
      const int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
      switch (c) {
        case u'h':
          element =
              omit.force24 ? Number(t.wHour, run >= 2 ? 2 : 1) : Number(hour12, run >= 2 ? 2 : 1);
          break;
        case u'H':
          element = Number(t.wHour, run >= 2 ? 2 : 1);
          break;
        case u'm':
          element = Number(t.wMinute, run >= 2 ? 2 : 1);
          dropped = omit.minutes;
          break;
        case u's':
          element = Number(t.wSecond, run >= 2 ? 2 : 1);
          // Leaving out the minutes takes the seconds along, so the flag for minutes is enough by
          // itself.
          dropped = omit.seconds || omit.minutes;
          break;
        case u't':
          element = t.wHour < 12 ? u"AM" : u"PM";
          // A single letter keeps only the A or P.
          if (run == 1) element.resize(1);
          dropped = omit.marker || omit.force24;
          break;
        default:
          isElement = false;
      }
    }
    p += run;
    if (!isElement) {
      if (literalStart == std::u16string::npos) literalStart = out.size();
      out.append(run, c);
      continue;
    }
    if (dropped) {
      // With seconds left out, "h:mm:ss tt" at 9:05 has reached "9:05:" with the literal run
      // starting at 4, so the text is cut to "9:05" and the marker then makes it "9:05 AM". Before
      // any element has been written there is nothing to separate, and leading literal text stays.
      if (literalStart != std::u16string::npos && anyElement) out.resize(literalStart);
    } else {
      out += element;
      anyElement = true;
    }
    // Both a written and a dropped element end the literal run, so a later cut cannot reach back
    // past this point.
    literalStart = std::u16string::npos;
  }
  return out;
}

// Sizes count the terminating zero, so "1/5/2024" needs 9. A size of 0 only asks for that number
// and leaves out untouched, and a buffer that is too small gets nothing written to it.
int Deliver(const std::u16string& text, LPWSTR out, int outUnits) {
  const int needed = static_cast<int>(text.size()) + 1;
  if (outUnits == 0) return needed;
  if (outUnits < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(out, text.size());
  out[text.size()] = 0;
  return needed;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR out,
                   int outUnits) {
  // A null buffer is accepted only together with size 0, the request for the needed length.
  if (outUnits < 0 || (outUnits > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD known =
      DATE_SHORTDATE | DATE_LONGDATE | DATE_USE_ALT_CALENDAR | LOCALE_NOUSEROVERRIDE;
  // The two date flags choose a built-in picture, so they exclude each other and cannot be
  // combined with a picture from the caller.
  if ((flags & ~known) || ((flags & DATE_SHORTDATE) && (flags & DATE_LONGDATE)) ||
      (picture && (flags & (DATE_SHORTDATE | DATE_LONGDATE)))) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  SYSTEMTIME t;
  if (date) {
    // Checked before the day of week is computed and the month name looked up. The time fields are
    // not checked, since a date picture does not use them.
    if (!ce::time::IsValidDate(*date)) return Fail(ERROR_INVALID_PARAMETER);
    t = *date;
    // The day of week comes from the date, not from the caller.
    t.wDayOfWeek = static_cast<WORD>(ce::time::DayOfWeek(t.wYear, t.wMonth, t.wDay));
  } else {
    GetLocalTime(&t);
  }
  if (!picture) picture = (flags & DATE_LONGDATE) ? kLongDate : kShortDate;
  return Deliver(Expand(Kind::kDate, t, picture, {}), out, outUnits);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out,
                   int outUnits) {
  if (outUnits < 0 || (outUnits > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD known = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                      TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE;
  // Unlike the date flags, these are allowed with the caller's own picture, because they remove
  // elements from whichever picture is used.
  if (flags & ~known) return Fail(ERROR_INVALID_FLAGS);
  SYSTEMTIME t;
  if (time) {
    // Only the time fields are checked; a time picture does not read the date.
    if (!ce::time::IsValidTimeOfDay(*time)) return Fail(ERROR_INVALID_PARAMETER);
    t = *time;
  } else {
    GetLocalTime(&t);
  }
  Omit omit;
  omit.minutes = flags & TIME_NOMINUTESORSECONDS;
  omit.seconds = flags & TIME_NOSECONDS;
  omit.marker = flags & TIME_NOTIMEMARKER;
  omit.force24 = flags & TIME_FORCE24HOURFORMAT;
  return Deliver(Expand(Kind::kTime, t, picture ? picture : kTime, omit), out, outUnits);
}
