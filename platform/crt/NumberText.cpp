/*
 * Turns text into integers and reals, and integers back into text, for wide and narrow units
 * alike. The parsers return a record with the value, the units consumed and any range trouble, and
 * leave errno alone. The wcstol-like functions then set the caller's end from the consumed length,
 * clamp the value to the result's range and set errno to ERANGE when it does not fit. Going the
 * other way, the _itow family splits a value into sign and magnitude for one shared digit writer,
 * which fills the caller's buffer.
 */
#include "crt/NumberText.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "ce/crt.h"
#include "crt/CharClass.h"

namespace ce::crt {

template <class Unit>
ParsedInteger ParseInteger(const Unit* text, int base, std::size_t limit, bool skipSpace) {
  ParsedInteger result;
  std::size_t i = 0;
  auto at = [&](std::size_t k) -> char32_t {
    // Past `limit` the text reads as 0, so the loops below stop there as they would at a
    // terminator.
    return k < limit ? static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[k])) : 0;
  };
  // A bad base yields an empty result, so wcstol returns 0 with its end at the start of the text.
  if (base < 0 || base == 1 || base > 36) return result;
  if (skipSpace) {
    while (IsSpace(at(i))) ++i;
  }
  if (at(i) == '+' || at(i) == '-') {
    result.negative = at(i) == '-';
    ++i;
  }
  // A lone "0" before a prefix that leads nowhere is still the number 0.
  std::size_t zeroEnd = 0;
  if ((base == 0 || base == 16) && at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    zeroEnd = i + 1;
    i += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 is not skipped, so it counts as an octal digit: "0" alone is found, and "089"
    // gives 0 with one unit used.
    base = at(i) == '0' ? 8 : 10;
  }
  const std::size_t digitsStart = i;
  for (;; ++i) {
    const int d = DigitValue(at(i));
    if (d >= base) break;
    const std::uint64_t next = result.magnitude * static_cast<unsigned>(base) + d;
    // The test uses the magnitude from before this digit: in base 10, 1844674407370955161 can take
    // a further 5 but not a 6. Digits are still consumed after an overflow, so `used` covers the
    // whole number.
    if (result.magnitude > (UINT64_MAX - d) / static_cast<unsigned>(base)) result.overflow = true;
    result.magnitude = next;
  }
  if (i > digitsStart) {
    result.found = true;
    result.used = i;
  } else if (zeroEnd) {
    result.found = true;
    result.used = zeroEnd;
  } else {
    // A sign without digits is no number; `used` stays 0, so the sign is not consumed either.
    result.negative = false;
  }
  return result;
}

template <class Unit>
ParsedReal ParseReal(const Unit* text, std::size_t limit, bool skipSpace) {
  ParsedReal result;
  std::size_t i = 0;
  auto at = [&](std::size_t k) -> char32_t {
    return k < limit ? static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[k])) : 0;
  };
  if (skipSpace) {
    while (IsSpace(at(i))) ++i;
  }
  std::string ascii;
  if (at(i) == '+' || at(i) == '-') {
    // A plus is dropped because std::from_chars rejects one at the start.
    if (at(i) == '-') ascii += '-';
    ++i;
  }
  std::size_t digits = 0;
  while (IsDigit(at(i))) ascii += static_cast<char>(at(i++)), ++digits;
  if (at(i) == '.') {
    ascii += '.';
    ++i;
    while (IsDigit(at(i))) ascii += static_cast<char>(at(i++)), ++digits;
  }
  if (!digits) return result;
  if (at(i) == 'e' || at(i) == 'E') {
    std::size_t k = i + 1;
    // The exponent is built aside and joined once a digit is seen: "2e+x" reads as 2 with one unit
    // used. An E is stored as e, which the search below relies on.
    std::string exponent = "e";
    if (at(k) == '+' || at(k) == '-') exponent += static_cast<char>(at(k++));
    if (IsDigit(at(k))) {
      while (IsDigit(at(k))) exponent += static_cast<char>(at(k++));
      ascii += exponent;
      i = k;
    }
  }
  result.found = true;
  result.used = i;
  const auto [end, error] =
      std::from_chars(ascii.data(), ascii.data() + ascii.size(), result.value);
  if (error == std::errc::result_out_of_range) {
    result.outOfRange = true;
    // from_chars leaves the value alone; tell overflow from underflow by
    // the exponent's sign.
    const auto e = ascii.find('e');
    const bool tiny = e != std::string::npos && ascii[e + 1] == '-';
    const bool negative = ascii[0] == '-';
    result.value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  return result;
}

template <class Unit>
Unit* WriteInteger(std::uint64_t magnitude, bool negative, Unit* buffer, int radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  // Radix 2 needs the most room: 64 digits for a 64-bit magnitude.
  Unit digits[66];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse. The body runs before the test so
  // that 0 gives "0".
  do {
    const int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
    digits[n++] = static_cast<Unit>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  Unit* p = buffer;
  if (negative) *p++ = '-';
  while (n) *p++ = digits[--n];
  *p = 0;
  return buffer;
}

template ParsedInteger ParseInteger(const char*, int, std::size_t, bool);
template ParsedInteger ParseInteger(const char16_t*, int, std::size_t, bool);
template ParsedReal ParseReal(const char*, std::size_t, bool);
template ParsedReal ParseReal(const char16_t*, std::size_t, bool);
template char* WriteInteger(std::uint64_t, bool, char*, int);
template char16_t* WriteInteger(std::uint64_t, bool, char16_t*, int);

}  // namespace ce::crt

// ---- The run time's functions ----------------------------------------------

using ce::crt::ParseInteger;
using ce::crt::WriteInteger;

namespace {

template <class Unit>
void SetEnd(const Unit* text, std::size_t used, Unit** end) {
  // When nothing was read the end equals the start, which lets a caller tell "no number" from a
  // parsed 0.
  if (end) *end = const_cast<Unit*>(text + used);
}

// Clamps a parsed value to a signed range of `bits`.
std::int64_t ToSigned(const ce::crt::ParsedInteger& p, std::uint64_t maxPositive) {
  // A negative value may reach one further than a positive one: with INT32_MAX, 2147483648 is
  // clamped but -2147483648 is returned as it is.
  if (p.overflow || p.magnitude > maxPositive + (p.negative ? 1 : 0)) {
    errno = ERANGE;
    return p.negative ? -static_cast<std::int64_t>(maxPositive) - 1
                      : static_cast<std::int64_t>(maxPositive);
  }
  return p.negative ? static_cast<std::int64_t>(0 - p.magnitude)
                    : static_cast<std::int64_t>(p.magnitude);
}

std::uint64_t ToUnsigned(const ce::crt::ParsedInteger& p, std::uint64_t max) {
  if (p.overflow || p.magnitude > max) {
    errno = ERANGE;
    return max;
  }
  // A minus wraps around instead of failing: "-1" with a 32-bit max gives 4294967295. The mask
  // needs max to be all one bits.
  return (p.negative ? 0 - p.magnitude : p.magnitude) & max;
}

}  // namespace

LONG wcstol(const WCHAR* text, WCHAR** end, int base) {
  const auto p = ParseInteger(text, base);
  SetEnd(text, p.used, end);
  return static_cast<LONG>(ToSigned(p, INT32_MAX));
}

ULONG wcstoul(const WCHAR* text, WCHAR** end, int base) {
  const auto p = ParseInteger(text, base);
  SetEnd(text, p.used, end);
  return static_cast<ULONG>(ToUnsigned(p, UINT32_MAX));
}

LONGLONG _wcstoi64(const WCHAR* text, WCHAR** end, int base) {
  const auto p = ParseInteger(text, base);
  SetEnd(text, p.used, end);
  return ToSigned(p, INT64_MAX);
}

ULONGLONG _wcstoui64(const WCHAR* text, WCHAR** end, int base) {
  const auto p = ParseInteger(text, base);
  SetEnd(text, p.used, end);
  return ToUnsigned(p, UINT64_MAX);
}

double wcstod(const WCHAR* text, WCHAR** end) {
  const auto p = ce::crt::ParseReal(text);
  SetEnd(text, p.used, end);
  if (p.outOfRange) errno = ERANGE;
  return p.value;
}

// Base 10 is fixed, so "0x10" gives 0; values out of range clamp as in wcstol.
LONG _wtol(const WCHAR* text) { return wcstol(text, nullptr, 10); }
int _wtoi(const WCHAR* text) { return wcstol(text, nullptr, 10); }
LONGLONG _wtoi64(const WCHAR* text) { return _wcstoi64(text, nullptr, 10); }
double _wtof(const WCHAR* text) { return wcstod(text, nullptr); }

LONGLONG _atoi64(const char* text) { return ToSigned(ParseInteger(text, 10), INT64_MAX); }

namespace {

// Radix 10 alone shows a minus; the others show the two's complement bits, cut to the width in
// `mask`. With the 32-bit mask, -1 in radix 16 gives "ffffffff", while -5 in radix 10 becomes
// magnitude 5 with a sign. Negating the unsigned bits also works for the lowest value, where
// negating the int itself would overflow.
template <class Unit, class Value>
Unit* SignedToText(Value value, Unit* buffer, int radix, std::uint64_t mask) {
  const bool negative = radix == 10 && value < 0;
  const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) & mask;
  return WriteInteger(negative ? (0 - bits) & mask : bits, negative, buffer, radix);
}

}  // namespace

WCHAR* _itow(int value, WCHAR* buffer, int radix) {
  return SignedToText(value, buffer, radix, UINT32_MAX);
}
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix) {
  return SignedToText(value, buffer, radix, UINT32_MAX);
}
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix) {
  return WriteInteger<WCHAR>(value, false, buffer, radix);
}
WCHAR* _i64tow(LONGLONG value, WCHAR* buffer, int radix) {
  return SignedToText(value, buffer, radix, UINT64_MAX);
}
WCHAR* _ui64tow(ULONGLONG value, WCHAR* buffer, int radix) {
  return WriteInteger<WCHAR>(value, false, buffer, radix);
}
char* _itoa(int value, char* buffer, int radix) {
  return SignedToText(value, buffer, radix, UINT32_MAX);
}
char* _ltoa(LONG value, char* buffer, int radix) {
  return SignedToText(value, buffer, radix, UINT32_MAX);
}
char* _ultoa(ULONG value, char* buffer, int radix) {
  return WriteInteger<char>(value, false, buffer, radix);
}
char* _i64toa(LONGLONG value, char* buffer, int radix) {
  return SignedToText(value, buffer, radix, UINT64_MAX);
}
char* _ui64toa(ULONGLONG value, char* buffer, int radix) {
  return WriteInteger<char>(value, false, buffer, radix);
}
