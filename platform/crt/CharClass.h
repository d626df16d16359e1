// Character folding and classes shared by the run time's functions, for
// UTF-16 units and for bytes of the system code page.
#pragma once

#include <cstdint>

namespace ce::crt {

constexpr char16_t FoldLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

constexpr char16_t FoldUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

constexpr bool IsSpace(char32_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
constexpr bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The value of a digit in bases up to 36, or 99.
constexpr int DigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  return 99;
}

}  // namespace ce::crt
