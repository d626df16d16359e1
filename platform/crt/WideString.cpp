// The wide string functions of the run time, on UTF-16 units.
#include <cstdlib>

#include "ce/crt.h"
#include "crt/CharClass.h"

using ce::crt::FoldLower;
using ce::crt::FoldUpper;

size_t wcslen(const WCHAR* text) {
  const WCHAR* p = text;
  while (*p) ++p;
  return static_cast<size_t>(p - text);
}

// Reads no further than max units, so the text may lack a terminator; the result is then max.
size_t wcsnlen(const WCHAR* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

WCHAR* wcscpy(WCHAR* to, const WCHAR* from) {
  WCHAR* p = to;
  while ((*p++ = *from++) != 0) {
  }
  return to;
}

// Fills exactly count units and pads a short source with zeros: with count 3, "ab" gives a, b, 0.
// A source of 3 or more units fills the buffer and leaves no terminator.
WCHAR* wcsncpy(WCHAR* to, const WCHAR* from, size_t count) {
  size_t i = 0;
  for (; i < count && from[i]; ++i) to[i] = from[i];
  for (; i < count; ++i) to[i] = 0;
  return to;
}

WCHAR* wcscat(WCHAR* to, const WCHAR* from) {
  wcscpy(to + wcslen(to), from);
  return to;
}

// Unlike in wcsncpy, count leaves out the terminator, which is written in every case. The buffer
// needs room for the old text, up to count units and one more.
WCHAR* wcsncat(WCHAR* to, const WCHAR* from, size_t count) {
  WCHAR* p = to + wcslen(to);
  size_t i = 0;
  for (; i < count && from[i]; ++i) p[i] = from[i];
  p[i] = 0;
  return to;
}

// Units are 16 bits wide, so the subtraction can't overflow an int. The order is by unit, which
// puts surrogate pairs before U+E000 to U+FFFF.
int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i] || !a[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    const int x = FoldLower(*a), y = FoldLower(*b);
    if (x != y || !x) return x - y;
  }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int x = FoldLower(a[i]), y = FoldLower(b[i]);
    if (x != y || !x) return x - y;
  }
  return 0;
}

const WCHAR* wcschr(const WCHAR* text, WCHAR c) {
  for (;; ++text) {
    // Tested before the terminator, so searching for 0 returns the address of the terminator
    // instead of null.
    if (*text == c) return text;
    if (!*text) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* text, WCHAR c) {
  // The cast to const picks the other overload; without it this function would call itself
  // forever.
  return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(text), c));
}

const WCHAR* wcsrchr(const WCHAR* text, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++text) {
    if (*text == c) found = text;
    if (!*text) return found;
  }
}
WCHAR* wcsrchr(WCHAR* text, WCHAR c) {
  return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(text), c));
}

const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part) {
  if (!*part) return text;
  for (; *text; ++text) {
    // Each start in text is tried afresh. The text's terminator can't equal a non-zero unit of
    // part, so the inner loop stops there and never reads beyond it. Looking for "aab" in "aaab"
    // fails at i = 2 from the first start and succeeds from the second.
    size_t i = 0;
    while (part[i] && text[i] == part[i]) ++i;
    if (!part[i]) return text;
  }
  return nullptr;
}
WCHAR* wcsstr(WCHAR* text, const WCHAR* part) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(text), part));
}

const WCHAR* wcspbrk(const WCHAR* text, const WCHAR* set) {
  for (; *text; ++text) {
    if (wcschr(set, *text)) return text;
  }
  return nullptr;
}
WCHAR* wcspbrk(WCHAR* text, const WCHAR* set) {
  return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(text), set));
}

size_t wcsspn(const WCHAR* text, const WCHAR* set) {
  size_t n = 0;
  while (text[n] && wcschr(set, text[n])) ++n;
  return n;
}

size_t wcscspn(const WCHAR* text, const WCHAR* set) {
  size_t n = 0;
  while (text[n] && !wcschr(set, text[n])) ++n;
  return n;
}

// Splits text in place by overwriting the delimiter after a token with zero, and keeps the resume
// point in *state. Pass the text once, then null. Runs of delimiters count as one: "a,,b" with ","
// gives "a" and leaves *state at ",b"; the next call skips that comma and gives "b", and a third
// returns null.
WCHAR* wcstok(WCHAR* text, const WCHAR* delimiters, WCHAR** state) {
  if (!text) text = *state;
  if (!text) return nullptr;
  text += wcsspn(text, delimiters);
  if (!*text) {
    *state = nullptr;
    return nullptr;
  }
  WCHAR* end = text + wcscspn(text, delimiters);
  if (*end) {
    *end = 0;
    *state = end + 1;
  } else {
    *state = nullptr;
  }
  return text;
}

WCHAR* wcstok(WCHAR* text, const WCHAR* delimiters) {
  // One resume point per thread: starting a second text on the same thread drops the place in the
  // first, so nested scans need the three-argument form.
  thread_local WCHAR* state = nullptr;
  return wcstok(text, delimiters, &state);
}

// The copy comes from malloc, so the caller releases it with free. Null input and a failed
// allocation both give null.
WCHAR* _wcsdup(const WCHAR* text) {
  if (!text) return nullptr;
  const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}

WCHAR* _wcslwr(WCHAR* text) {
  for (WCHAR* p = text; *p; ++p) *p = FoldLower(*p);
  return text;
}

WCHAR* _wcsupr(WCHAR* text) {
  for (WCHAR* p = text; *p; ++p) *p = FoldUpper(*p);
  return text;
}

WCHAR* _wcsrev(WCHAR* text) {
  size_t n = wcslen(text);
  for (size_t i = 0; i < n / 2; ++i) {
    const WCHAR c = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = c;
  }
  return text;
}

WCHAR* _wcsnset(WCHAR* text, WCHAR c, size_t count) {
  for (size_t i = 0; i < count && text[i]; ++i) text[i] = c;
  return text;
}

WCHAR* _wcsset(WCHAR* text, WCHAR c) {
  for (WCHAR* p = text; *p; ++p) *p = c;
  return text;
}

WCHAR* wmemcpy(WCHAR* to, const WCHAR* from, size_t count) {
  // count is in units while memcpy takes bytes.
  if (count) std::memcpy(to, from, count * sizeof(WCHAR));
  return to;
}

WCHAR* wmemmove(WCHAR* to, const WCHAR* from, size_t count) {
  if (count) std::memmove(to, from, count * sizeof(WCHAR));
  return to;
}

WCHAR* wmemset(WCHAR* to, WCHAR c, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = c;
  return to;
}

int wmemcmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

const WCHAR* wmemchr(const WCHAR* text, WCHAR c, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (text[i] == c) return text + i;
  }
  return nullptr;
}
WCHAR* wmemchr(WCHAR* text, WCHAR c, size_t count) {
  return const_cast<WCHAR*>(wmemchr(static_cast<const WCHAR*>(text), c, count));
}

// ---- The kernel's string calls ---------------------------------------------

namespace {
const WCHAR kEmpty[] = u"";
// Replaces a null source or operand, because the wcs functions called below dereference their
// arguments at once.
const WCHAR* OrEmpty(LPCWSTR text) { return text ? text : kEmpty; }
}  // namespace

int lstrlenW(LPCWSTR text) { return text ? static_cast<int>(wcslen(text)) : 0; }

LPWSTR lstrcpyW(LPWSTR to, LPCWSTR from) {
  if (!to) return nullptr;
  return wcscpy(to, OrEmpty(from));
}

LPWSTR lstrcpynW(LPWSTR to, LPCWSTR from, int max) {
  if (!to || max <= 0) return to;
  from = OrEmpty(from);
  int i = 0;
  // max counts the terminator, unlike count in wcsncat: with max 4, "hello" becomes "hel" and a
  // zero.
  for (; i < max - 1 && from[i]; ++i) to[i] = from[i];
  to[i] = 0;
  return to;
}

LPWSTR lstrcatW(LPWSTR to, LPCWSTR from) {
  if (!to) return nullptr;
  return wcscat(to, OrEmpty(from));
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  const int d = wcscmp(OrEmpty(a), OrEmpty(b));
  return (d > 0) - (d < 0);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  const int d = _wcsicmp(OrEmpty(a), OrEmpty(b));
  return (d > 0) - (d < 0);
}

// ---- Characters --------------------------------------------------------------

namespace {

bool InLatin1Letters(char16_t c) { return c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7; }

bool IsUpper(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
// The ordinal signs 0xAA and 0xBA and the micro sign 0xB5 count as lower-case letters though they
// lie outside the accented range; IsAlpha and IsPunct have to agree on them.
bool IsLower(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) || c == 0xAA ||
         c == 0xB5 || c == 0xBA;
}
bool IsAlpha(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || InLatin1Letters(c) || c == 0xAA ||
         c == 0xB5 || c == 0xBA;
}
bool IsCntrl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsPunct(char16_t c) {
  if (c < 0x7F) return c > 0x20 && !(c >= u'0' && c <= u'9') && !IsAlpha(c);
  if (c >= 0xA1 && c <= 0xBF) return c != 0xAA && c != 0xB5 && c != 0xBA;
  return c == 0xD7 || c == 0xF7;
}

}  // namespace

WCHAR towlower(WCHAR c) { return FoldLower(c); }
WCHAR towupper(WCHAR c) { return FoldUpper(c); }
// Values outside 16 bits come back unchanged; without the range test the cast would turn -1 into
// 0xFFFF.
int towlower(int c) { return c >= 0 && c <= 0xFFFF ? FoldLower(static_cast<char16_t>(c)) : c; }
int towupper(int c) { return c >= 0 && c <= 0xFFFF ? FoldUpper(static_cast<char16_t>(c)) : c; }

// Defines a test for both WCHAR and int. The test is an expression over the parameter c, so the
// int form goes through the WCHAR one, after a range check that makes -1 give 0 instead of being
// taken for 0xFFFF.
#define CE_DEFINE_ISW(name, test)                                               \
  int name(WCHAR c) { return (test) ? 1 : 0; }                                  \
  int name(int value) {                                                         \
    return value >= 0 && value <= 0xFFFF ? name(static_cast<WCHAR>(value)) : 0; \
  }

// For WCHAR arguments iswprint is the exact opposite of iswcntrl, so the space and each unit from
// 0xA0 up, surrogates included, count as printable.
CE_DEFINE_ISW(iswspace, ce::crt::IsSpace(c))
CE_DEFINE_ISW(iswdigit, ce::crt::IsDigit(c))
CE_DEFINE_ISW(iswxdigit, ce::crt::DigitValue(c) < 16)
CE_DEFINE_ISW(iswalpha, IsAlpha(c))
CE_DEFINE_ISW(iswalnum, IsAlpha(c) || ce::crt::IsDigit(c))
CE_DEFINE_ISW(iswupper, IsUpper(c))
CE_DEFINE_ISW(iswlower, IsLower(c))
CE_DEFINE_ISW(iswpunct, IsPunct(c))
CE_DEFINE_ISW(iswcntrl, IsCntrl(c))
CE_DEFINE_ISW(iswprint, !IsCntrl(c))
#undef CE_DEFINE_ISW

// ---- Narrow strings -----------------------------------------------------------

using ce::crt::AsciiLower;
using ce::crt::AsciiUpper;

int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The cast makes a byte past 0x7F count as 128 or more; where char is signed it would
    // otherwise be negative and sort before ASCII.
    const int x = static_cast<unsigned char>(AsciiLower(*a));
    const int y = static_cast<unsigned char>(AsciiLower(*b));
    if (x != y || !x) return x - y;
  }
}

int _strnicmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int x = static_cast<unsigned char>(AsciiLower(a[i]));
    const int y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y || !x) return x - y;
  }
  return 0;
}

char* _strdup(const char* text) {
  if (!text) return nullptr;
  const size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}

char* _strlwr(char* text) {
  for (char* p = text; *p; ++p) *p = AsciiLower(*p);
  return text;
}

char* _strupr(char* text) {
  for (char* p = text; *p; ++p) *p = AsciiUpper(*p);
  return text;
}

char* _strrev(char* text) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n / 2; ++i) {
    const char c = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = c;
  }
  return text;
}
