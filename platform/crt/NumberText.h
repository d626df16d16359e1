// Reading and writing numbers in text, for both unit widths: the common
// part of wcstol/strtol-like functions, the scanners and _ltow/_itoa.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ce::crt {

struct ParsedInteger {
  bool found = false;  // at least one digit was read
  bool negative = false;
  bool overflow = false;  // the magnitude does not fit 64 bits
  std::uint64_t magnitude = 0;
  std::size_t used = 0;  // units consumed (0 when nothing was found)
};

// White space, a sign, then digits of `base` (0: "0x" hex, "0" octal, else
// decimal; 16 accepts an "0x" prefix). At most `limit` units are looked at.
template <class Unit>
ParsedInteger ParseInteger(const Unit* text, int base, std::size_t limit = SIZE_MAX,
                           bool skipSpace = true);

struct ParsedReal {
  bool found = false;
  double value = 0;
  bool outOfRange = false;
  std::size_t used = 0;
};

// [space][sign]digits[.digits][(e|E)[sign]digits], always with ".".
template <class Unit>
ParsedReal ParseReal(const Unit* text, std::size_t limit = SIZE_MAX, bool skipSpace = true);

// Writes `value` in `radix` (2..36, lower-case) with a leading '-' when
// `negative`, terminated; returns `buffer`. An invalid radix writes "".
template <class Unit>
Unit* WriteInteger(std::uint64_t magnitude, bool negative, Unit* buffer, int radix);

}  // namespace ce::crt
