/*
 * Percent-encodes text and splits strings on a separator; the two functions share nothing and keep
 * no state.
 */
#include "core/TextUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ce/windows.h"

WCHAR* UrlEncode(const WCHAR* text) {
  if (text == nullptr || text[0] == 0) return nullptr;
  const int n = static_cast<int>(wcslen(text));
  // One byte per character: the system code page is a single-byte one.
  std::vector<char> narrow(static_cast<size_t>(n) * 2 + 1, 0);
  WideCharToMultiByte(CP_ACP, 0, text, n, narrow.data(), static_cast<int>(narrow.size()) - 1,
                      nullptr, nullptr);
  // Three bytes for each character plus three spare: snprintf also writes a terminator, which the
  // next character overwrites.
  std::vector<char> encoded(static_cast<size_t>(n + 1) * 3, 0);
  size_t out = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(narrow[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      encoded[out++] = static_cast<char>(c);
    } else {
      // c is unsigned, so 0xE9 prints as "%e9" and not as a sign-extended int; a blank gives
      // "%20".
      std::snprintf(encoded.data() + out, 4, "%%%.2x", c);
      out += 3;
    }
  }
  const int units =
      MultiByteToWideChar(CP_ACP, 0, encoded.data(), static_cast<int>(out), nullptr, 0);
  auto* wide = static_cast<WCHAR*>(std::calloc(static_cast<size_t>(units) + 1, sizeof(WCHAR)));
  if (wide == nullptr) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, encoded.data(), static_cast<int>(out), wide, units);
  return wide;
}

bool SplitString(const std::u16string& text, const std::u16string& separator,
                 std::vector<std::u16string>& list) {
  if (separator.empty()) return false;
  size_t start = 0;
  size_t found = text.find(separator);
  if (found == std::u16string::npos) return false;
  while (found != std::u16string::npos) {
    // With "," as separator, "a,,b" appends "a", "" and "b". Pieces go behind whatever list
    // already holds, and text must not be an element of list, since growing may move it.
    list.push_back(text.substr(start, found - start));
    start = found + separator.size();
    found = text.find(separator, start);
  }
  list.push_back(text.substr(start));
  return true;
}
