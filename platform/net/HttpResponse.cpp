/*
 * Turns the lines of one HTTP answer into status fields and a header list searchable by name.
 * Header lines are kept twice: whole in `lines`, and split into trimmed name and value in
 * `headers`. Find works on the split form, while RawCrlf rebuilds the block from the whole lines
 * and so keeps their original spacing.
 */
#include "net/HttpResponse.h"

#include <strings.h>

#include <charconv>

namespace ce::net {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool HttpResponse::SetStatusLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return false;
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  int code = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
  // The number must take up exactly three characters: "200 OK" passes, "20" and "2000" do not. No
  // field is assigned before this point, so a refused line leaves the object unchanged.
  if (error != std::errc() || end - rest.data() != 3) return false;
  statusLine = std::string(line);
  version = std::string(line.substr(0, space));
  status = code;
  reason = std::string(Trim(rest.substr(3)));
  return true;
}

void HttpResponse::AddLine(std::string_view line) {
  if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
    // A folded line continues the previous header.
    lines.back() += std::string(line);
    if (!headers.empty()) {
      headers.back().second += " ";
      headers.back().second += std::string(Trim(line));
    }
    return;
  }
  lines.emplace_back(line);
  const auto colon = line.find(':');
  // A line without a colon stays in `lines` only, so positions in the two lists can differ.
  if (colon == std::string_view::npos) return;
  headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                       std::string(Trim(line.substr(colon + 1))));
}

const std::string* HttpResponse::Find(std::string_view name, unsigned index) const {
  for (const auto& [headerName, value] : headers) {
    if (headerName.size() == name.size() &&
        strncasecmp(headerName.data(), name.data(), name.size()) == 0) {
      // Counts down over the matches, so index 1 gives the second header of that name. The pointer
      // leads into `headers` and lasts until that list changes.
      if (index == 0) return &value;
      --index;
    }
  }
  return nullptr;
}

std::string HttpResponse::RawCrlf() const {
  std::string text = statusLine + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  text += "\r\n";
  return text;
}

}  // namespace ce::net
