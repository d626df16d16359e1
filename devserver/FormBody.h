// Reading what the clients send: form bodies, multipart uploads, cookies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

// A form body (or query) as application/x-www-form-urlencoded reads: split
// at "&", each pair at its first "=", then names and values decoded ("%XX"
// escapes to bytes, "+" to a blank). A client that sends a reserved
// character raw finds it changed here as on any server.
class FormBody {
 public:
  explicit FormBody(std::string_view text);
  std::optional<std::string> Get(std::string_view name) const;
  std::string GetOr(std::string_view name, std::string_view fallback = "") const;
  // The fields named "user[...]", keyed by the name inside the brackets.
  std::vector<std::pair<std::string, std::string>> UserFields() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// %XX escapes to bytes; everything else unchanged ("+" included).
std::string PercentDecode(std::string_view text);

struct MultipartFile {
  std::string boundary;
  std::string fieldName;
  std::string fileName;
  std::string data;
};

// The first part of a multipart/form-data body that carries a file.
std::optional<MultipartFile> ParseMultipart(std::string_view contentType, std::string_view body);

// The value of one cookie in a Cookie header, or empty.
std::string CookieValue(std::string_view header, std::string_view name);

// "yyyy-M-d HH:mm:ss", quotes around it allowed, as comparable numbers.
std::optional<std::vector<int>> ParseSaveTime(std::string_view text);

}  // namespace devserver
