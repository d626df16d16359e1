#include "net/NetText.h"

#include "crt/Utf16.h"

namespace ce::net {

// Windows-1252 for the units 0x80-0x9F that it maps; Latin-1 elsewhere.
namespace {

constexpr char16_t k1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

std::string HeaderBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      bytes += static_cast<char>(unit);
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i) {
      if (k1252[i] == unit && unit != 0xFFFD) mapped = static_cast<char>(0x80 + i);
    }
    bytes += mapped;
  }
  return bytes;
}

std::u16string HeaderText(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    text += (byte >= 0x80 && byte < 0xA0) ? k1252[byte - 0x80] : static_cast<char16_t>(byte);
  }
  return text;
}

std::u16string_view WideArgument(const WCHAR* text, DWORD length) {
  if (!text) return {};
  if (length == static_cast<DWORD>(-1)) return std::u16string_view(text, crt::Length(text));
  // A count that takes in the terminator stops there.
  std::u16string_view counted(text, length);
  return counted.substr(0, counted.find(u'\0'));
}

}  // namespace ce::net
