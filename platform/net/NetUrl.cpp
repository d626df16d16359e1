/*
 * Splits an address into scheme, host, port and request target, and joins them again into an
 * origin. ParseUrl cuts from the outside in: scheme, fragment, authority, user info, then port.
 * `valid` is set only at the end, so an early return leaves a partly filled result that must be
 * checked before use.
 */
#include "net/NetUrl.h"

#include <cctype>
#include <charconv>

namespace ce::net {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The comparison is exact, so the scheme must already be in lower case. Any scheme other than
// "https" gets 80.
int DefaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

std::string NetUrl::Path() const {
  const auto query = target.find('?');
  return query == std::string::npos ? target : target.substr(0, query);
}

std::string NetUrl::Origin() const {
  std::string origin = scheme + "://";
  origin += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != DefaultPort(scheme)) origin += ":" + std::to_string(port);
  return origin;
}

NetUrl ParseUrl(std::string_view text) {
  NetUrl url;
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return url;
  url.scheme = Lower(text.substr(0, schemeEnd));
  std::string_view rest = text.substr(schemeEnd + 3);
  const auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const auto authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view target =
      authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  // The last '@' ends the user info, so "u:p@q@host:81" still leaves "host:81".
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return url;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      port = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return url;
  url.host = Lower(host);
  url.port = DefaultPort(url.scheme);
  if (!port.empty()) {
    int value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be a number from 1 to 65535: "80a", "0" and "70000" are refused, while
    // "host:" has an empty port and keeps the default.
    if (error != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535) {
      return url;
    }
    url.port = value;
  }
  url.target = target.empty() ? "/" : std::string(target);
  if (url.target.front() == '?') url.target.insert(0, "/");
  url.valid = true;
  return url;
}

std::string EscapeRequestTarget(std::string_view target) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  // Unsigned, so that bytes from 0x80 up compare and shift as positive values: 0xE9 becomes "%E9".
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace ce::net
