// Splitting the addresses WinInet calls are given.
#pragma once

#include <string>
#include <string_view>

namespace ce::net {

struct NetUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  int port = 0;        // the scheme's default when the address names none
  std::string target;  // path and query, "/" when empty
  bool valid = false;

  bool Secure() const { return scheme == "https"; }
  // The path without the query.
  std::string Path() const;
  // scheme://host[:port] with the port only when it is not the default.
  std::string Origin() const;
};

// Parses "scheme://[user[:password]@]host[:port][/path][?query][#fragment]".
NetUrl ParseUrl(std::string_view text);

int DefaultPort(std::string_view scheme);

// Puts an object name on a request line: spaces, controls and bytes above
// 0x7E become %XX; everything else (existing escapes included) stays.
std::string EscapeRequestTarget(std::string_view target);

}  // namespace ce::net
