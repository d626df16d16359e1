/*
 * Percent-encodes and decodes the text of forms made of name=value pairs joined by &.
 * EncodeFormValues cuts a form into pairs and hands each value to EncodeFormValue, while
 * DecodeFormValue reverses the escapes of one value. A null input gives an empty string.
 */
#include "server/FormEncoding.h"

#include <string_view>

namespace {

// Each character chosen here lies below 0x80, so two hex digits hold it; characters above 0x7F
// pass unescaped.
bool NeedsEscape(char16_t c) {
  return c < 0x21 || c == 0x7F || c == u'%' || c == u'&' || c == u'=' || c == u'+' || c == u'#' ||
         c == u';';
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::u16string EncodeFormValue(const WCHAR* value) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  if (value == nullptr) return out;
  for (const WCHAR* c = value; *c != 0; ++c) {
    if (NeedsEscape(*c)) {
      out.push_back(u'%');
      out.push_back(kHex[(*c >> 4) & 0xF]);
      out.push_back(kHex[*c & 0xF]);
    } else {
      out.push_back(*c);
    }
  }
  return out;
}

std::u16string EncodeFormValues(const WCHAR* form) {
  std::u16string out;
  if (form == nullptr) return out;
  std::u16string_view rest(form);
  for (;;) {
    // "a=1 2&b" becomes "a=1%202&b": names, and pairs without =, are copied unchanged.
    const size_t amp = rest.find(u'&');
    const std::u16string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find(u'=');
    if (eq == std::u16string_view::npos) {
      out.append(pair);
    } else {
      out.append(pair.substr(0, eq + 1));
      out.append(EncodeFormValue(std::u16string(pair.substr(eq + 1)).c_str()));
    }
    if (amp == std::u16string_view::npos) break;
    out.push_back(u'&');
    rest.remove_prefix(amp + 1);
  }
  return out;
}

std::u16string DecodeFormValue(const WCHAR* value) {
  std::u16string out;
  if (value == nullptr) return out;
  for (const WCHAR* c = value; *c != 0; ++c) {
    if (*c == u'%') {
      const int high = HexValue(c[1]);
      // c[2] is read only after a valid c[1], so the scan cannot run past the terminator. "%41"
      // gives 4 * 16 + 1 = 65; an incomplete escape stays as plain text.
      const int low = high < 0 ? -1 : HexValue(c[2]);
      if (low >= 0) {
        out.push_back(static_cast<char16_t>(high * 16 + low));
        c += 2;
        continue;
      }
    }
    out.push_back(*c);
  }
  return out;
}
