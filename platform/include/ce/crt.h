// The device's C run time on UTF-16 text, with the device's rules.
//
// Wide text is WCHAR (char16_t), so the wide functions are overloads on
// char16_t beside the host's wchar_t ones: wcslen(u"abc") is ours. long is
// 32 bits on the device, so the functions that return or take a long here
// use LONG/ULONG, and the formatter reads 32 bits for the `l` size.
//
// Formatting follows the device's run time:
//   - in a wide format %s/%c take wide text and %S/%C narrow text; in a
//     narrow format the reverse; %hs/%hc are always narrow, %ls/%lc/%ws/%wc
//     always wide;
//   - `l` is 32 bits for d/i/u/o/x/X, `ll` and `I64` 64 bits, `I` pointer
//     sized; %p prints the full pointer width in upper-case hex;
//   - the counted forms (_snwprintf, _vsnwprintf, _snprintf, _vsnprintf)
//     write at most `count` units and return -1 when the output does not fit,
//     leaving the buffer without a terminator; a text of exactly `count`
//     units is returned as `count`, unterminated;
//   - narrow text in a wide output (and back) goes through the system code
//     page, Windows-1252;
//   - floating-point conversions always use "." whatever the host locale.
//
// The narrow sprintf, vsprintf and sscanf of the host read 64 bits for `l`,
// so this header makes those names (used as calls) reach the device's
// versions. Code that parses host text with host types defines
// CE_CRT_HOST_NARROW_FORMAT to keep the host's; the layer's own library is
// built that way.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "ce/types.h"

// ---- Wide strings -------------------------------------------------------

size_t wcslen(const WCHAR* text);
size_t wcsnlen(const WCHAR* text, size_t max);
WCHAR* wcscpy(WCHAR* to, const WCHAR* from);
WCHAR* wcsncpy(WCHAR* to, const WCHAR* from, size_t count);  // pads with 0, may not terminate
WCHAR* wcscat(WCHAR* to, const WCHAR* from);
WCHAR* wcsncat(WCHAR* to, const WCHAR* from, size_t count);  // always terminates
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* text, WCHAR c);
WCHAR* wcschr(WCHAR* text, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* text, WCHAR c);
WCHAR* wcsrchr(WCHAR* text, WCHAR c);
const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part);  // an empty part finds the start
WCHAR* wcsstr(WCHAR* text, const WCHAR* part);
const WCHAR* wcspbrk(const WCHAR* text, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* text, const WCHAR* set);
size_t wcsspn(const WCHAR* text, const WCHAR* set);
size_t wcscspn(const WCHAR* text, const WCHAR* set);
WCHAR* wcstok(WCHAR* text, const WCHAR* delimiters);  // per-thread state
WCHAR* wcstok(WCHAR* text, const WCHAR* delimiters, WCHAR** state);
WCHAR* _wcsdup(const WCHAR* text);  // malloc'd; null for null
WCHAR* _wcslwr(WCHAR* text);
WCHAR* _wcsupr(WCHAR* text);
WCHAR* _wcsrev(WCHAR* text);
WCHAR* _wcsnset(WCHAR* text, WCHAR c, size_t count);
WCHAR* _wcsset(WCHAR* text, WCHAR c);

WCHAR* wmemcpy(WCHAR* to, const WCHAR* from, size_t count);
WCHAR* wmemmove(WCHAR* to, const WCHAR* from, size_t count);
WCHAR* wmemset(WCHAR* to, WCHAR c, size_t count);
int wmemcmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wmemchr(const WCHAR* text, WCHAR c, size_t count);
WCHAR* wmemchr(WCHAR* text, WCHAR c, size_t count);

// The kernel's string calls. Null pointers are tolerated as empty texts.
int lstrlenW(LPCWSTR text);
LPWSTR lstrcpyW(LPWSTR to, LPCWSTR from);
LPWSTR lstrcpynW(LPWSTR to, LPCWSTR from, int max);  // max counts the terminator
LPWSTR lstrcatW(LPWSTR to, LPCWSTR from);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// ---- Wide characters ----------------------------------------------------
// Case folding covers ASCII and Latin-1 (U+00C0..U+00DE <-> U+00E0..U+00FE,
// not U+00D7/U+00F7); classification covers ASCII and Latin-1. Each has an
// int overload so that int and char arguments do not clash with the host's
// wint_t versions.

WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
int towlower(int c);
int towupper(int c);
#define CE_DECLARE_ISW(name) \
  int name(WCHAR c);         \
  int name(int c)
CE_DECLARE_ISW(iswspace);  // 0x09..0x0D and 0x20
CE_DECLARE_ISW(iswdigit);
CE_DECLARE_ISW(iswxdigit);
CE_DECLARE_ISW(iswalpha);
CE_DECLARE_ISW(iswalnum);
CE_DECLARE_ISW(iswupper);
CE_DECLARE_ISW(iswlower);
CE_DECLARE_ISW(iswpunct);
CE_DECLARE_ISW(iswcntrl);
CE_DECLARE_ISW(iswprint);
#undef CE_DECLARE_ISW

// ---- Numbers ------------------------------------------------------------
// Leading white space and a sign are accepted; base 0 reads "0x.." as hex
// and "0.." as octal. Out of range values give the limit and errno ERANGE.
// The end pointer, when given, is set after the last character used (or to
// the text when no number was found).

LONG wcstol(const WCHAR* text, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* text, WCHAR** end, int base);  // "-1" gives 0xFFFFFFFF
LONGLONG _wcstoi64(const WCHAR* text, WCHAR** end, int base);
ULONGLONG _wcstoui64(const WCHAR* text, WCHAR** end, int base);
double wcstod(const WCHAR* text, WCHAR** end);  // "." whatever the host locale
LONG _wtol(const WCHAR* text);
int _wtoi(const WCHAR* text);
LONGLONG _wtoi64(const WCHAR* text);
double _wtof(const WCHAR* text);

// Radix 2..36, lower-case digits. Radix 10 writes a sign for negative
// values; any other radix writes the value's unsigned 32-bit (or 64-bit)
// form, so _ltow(-1, b, 16) gives "ffffffff".
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix);
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix);
WCHAR* _i64tow(LONGLONG value, WCHAR* buffer, int radix);
WCHAR* _ui64tow(ULONGLONG value, WCHAR* buffer, int radix);
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
char* _i64toa(LONGLONG value, char* buffer, int radix);
char* _ui64toa(ULONGLONG value, char* buffer, int radix);
LONGLONG _atoi64(const char* text);

// ---- Narrow strings (ASCII case folding) --------------------------------

int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
char* _strdup(const char* text);  // malloc'd; null for null
char* _strlwr(char* text);
char* _strupr(char* text);
char* _strrev(char* text);

// ---- Formatting ---------------------------------------------------------

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);  // length the output would have
int _scwprintf(const WCHAR* format, ...);
// The device's swprintf has no count; the counted form terminates the
// output and returns -1 when it does not fit in `count` units.
int swprintf(WCHAR* buffer, const WCHAR* format, ...);
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// At most 1024 units with the terminator, as the window system's formatter.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vscprintf(const char* format, va_list args);
int _scprintf(const char* format, ...);
int ce_sprintf(char* buffer, const char* format, ...);
int ce_vsprintf(char* buffer, const char* format, va_list args);

// ---- Scanning -----------------------------------------------------------
// d i u o x X c s S C [set] n e f g with the sizes of formatting: `l` and no
// size store 32 bits (values are cut to 32 bits), h 16, hh 8, ll/I64 64;
// `l` with e/f/g stores a double. Returns the number of fields stored, or -1
// when the input ends before the first conversion.

int swscanf(const WCHAR* text, const WCHAR* format, ...);
int vswscanf(const WCHAR* text, const WCHAR* format, va_list args);
int ce_sscanf(const char* text, const char* format, ...);
int ce_vsscanf(const char* text, const char* format, va_list args);

#ifndef CE_CRT_HOST_NARROW_FORMAT
// Function-like macros: only calls change, and std::sprintf(...) reaches the
// same function through the using-declarations.
namespace std {
using ::ce_sprintf;
using ::ce_sscanf;
using ::ce_vsprintf;
}  // namespace std
#define sprintf(...) ce_sprintf(__VA_ARGS__)
#define vsprintf(...) ce_vsprintf(__VA_ARGS__)
#define sscanf(...) ce_sscanf(__VA_ARGS__)
#endif
