// Requests as the sample server receives them and answers as it sends them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as on the request line: path and query, undecoded
  std::string path;    // the target before "?"
  std::string query;   // the target after "?", undecoded
  std::string version;
  HeaderList headers;  // in order, duplicates kept
  std::string body;
  // Which connection it came on: connections are numbered from 1 in the
  // order the server accepted them.
  unsigned connection = 0;

  // The first header of that name (letter case ignored), or null.
  const std::string* Header(std::string_view name) const;
  // Every header of that name, in order.
  std::vector<std::string> Headers(std::string_view name) const;
};

struct HttpAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When set, the body is this file, streamed from disk.
  std::filesystem::path file;

  // Failures the answer is sent with.
  int delayMs = 0;                        // wait before answering
  std::optional<std::size_t> dropAfter;   // close after this many body bytes
  std::optional<std::size_t> stallAfter;  // stop after this many body bytes, keep the connection
  bool hang = false;                      // never answer; hold the connection open
  bool closeWithoutAnswer = false;        // close at once, answering nothing

  HttpAnswer& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// The standard text of a status ("Not Found").
const char* StatusText(int status);

}  // namespace devserver
