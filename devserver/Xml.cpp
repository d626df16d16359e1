/*
 * Escapes text for XML in a single pass, so an inserted "&" is not escaped again: "a<b" becomes
 * "a&lt;b".
 */
#include "Xml.h"

namespace devserver {

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The double quotes matter: XmlEscape leaves apostrophes as they are.
std::string XmlAttribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlEscape(value) + "\"";
}

}  // namespace devserver
