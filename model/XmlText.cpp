/*
 * Escapes text for XML attributes in one pass, with one template serving narrow and wide strings.
 */
#include "model/XmlText.h"

namespace {

template <typename String, typename Char>
String Escape(const Char* text) {
  String out;
  // A null pointer gives an empty text. Text that is already escaped gets its ampersands escaped
  // again, so escape it once.
  for (const Char* p = text; p != nullptr && *p != 0; ++p) {
    switch (*p) {
      case '&':
        out += String{'&', 'a', 'm', 'p', ';'};
        break;
      case '<':
        out += String{'&', 'l', 't', ';'};
        break;
      case '>':
        out += String{'&', 'g', 't', ';'};
        break;
      case '"':
        out += String{'&', 'q', 'u', 'o', 't', ';'};
        break;
      default:
        out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

std::string XmlEscape(const std::string& text) { return Escape<std::string>(text.c_str()); }
std::u16string XmlEscape(const WCHAR* text) { return Escape<std::u16string>(text); }
