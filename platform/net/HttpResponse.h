// The status line and header block of one HTTP answer, as received.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ce::net {

struct HttpResponse {
  std::string statusLine;  // "HTTP/1.1 200 OK"
  std::string version;     // "HTTP/1.1"
  int status = 0;
  std::string reason;
  std::vector<std::string> lines;  // header lines in order, without CR LF
  std::vector<std::pair<std::string, std::string>> headers;

  // Parses the status line; false when it is not one.
  bool SetStatusLine(std::string_view line);
  void AddLine(std::string_view line);

  // The `index`th header of that name (compared without case), or null.
  const std::string* Find(std::string_view name, unsigned index = 0) const;

  // Status line and header lines, each ended by CR LF, then an empty line.
  std::string RawCrlf() const;
};

}  // namespace ce::net
