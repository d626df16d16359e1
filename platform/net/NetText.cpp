/*
 * Converts between UTF-16 and the CP_ACP code page, and turns pointer-and-length arguments into
 * views. Both conversions call the converter twice, first to learn the size and then to fill a
 * string of that size. WideArgument copies nothing, so its result lasts only as long as the
 * caller's buffer.
 */
#include "net/NetText.h"

#include "ce/codepage.h"
#include "crt/Utf16.h"

namespace ce::net {

std::string HeaderBytes(std::u16string_view text) {
  // The converter treats a length of zero as an error, so empty text returns early.
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::u16string HeaderText(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, out.data(), units);
  return out;
}

std::u16string_view WideArgument(const WCHAR* text, DWORD length) {
  if (!text) return {};
  if (length == static_cast<DWORD>(-1)) return std::u16string_view(text, crt::Length(text));
  // A count that takes in the terminator stops there.
  std::u16string_view counted(text, length);
  return counted.substr(0, counted.find(u'\0'));
}

}  // namespace ce::net
