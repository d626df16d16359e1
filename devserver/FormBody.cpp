/*
 * Decodes the pieces of a request that arrive as text: url-encoded fields, a multipart upload,
 * cookies and time stamps. FormBody decodes its fields once in the constructor and answers lookups
 * from that list, while the other parsers are free functions that keep no state. They scan string
 * views of the input and copy out what they return, so results outlive the input. Missing or
 * malformed input shows as nullopt or an empty string.
 */
#include "FormBody.h"

#include <algorithm>
#include <cstdio>

namespace devserver {
namespace {

// Line ends are stripped at the back only; the result still points into the caller's text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `name="..."` or `name=...` in a header's parameters.
std::string Parameter(std::string_view header, std::string_view name) {
  std::size_t at = 0;
  while ((at = header.find(name, at)) != std::string_view::npos) {
    // The name must start a parameter and be followed by "=", so looking for "name" passes over
    // the end of "filename=".
    const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
    const std::size_t eq = at + name.size();
    if (!starts || eq >= header.size() || header[eq] != '=') {
      at += name.size();
      continue;
    }
    std::string_view rest = header.substr(eq + 1);
    if (!rest.empty() && rest.front() == '"') {
      const auto close = rest.find('"', 1);
      // The opening quote is at 0, so a closing quote at 3 means 2 characters. Without a closing
      // quote the value runs to the end.
      return std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    }
    return std::string(Trim(rest.substr(0, rest.find(';'))));
  }
  return {};
}

}  // namespace

FormBody::FormBody(std::string_view text) {
  auto decode = [](std::string_view part) {
    std::string blanks(part);
    // Plus signs go before the escapes are decoded, so an escaped plus survives: "a+b%2Bc" becomes
    // "a b+c".
    std::replace(blanks.begin(), blanks.end(), '+', ' ');
    return PercentDecode(blanks);
  };
  while (true) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Skips the empty pairs that "&&" or a trailing "&" produce. A pair without "=" is kept with
    // an empty value.
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      fields_.emplace_back(decode(pair.substr(0, eq)),
                           eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
}

// When a name occurs more than once, the first field wins.
std::optional<std::string> FormBody::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string FormBody::GetOr(std::string_view name, std::string_view fallback) const {
  auto value = Get(name);
  return value ? *value : std::string(fallback);
}

std::vector<std::pair<std::string, std::string>> FormBody::UserFields() const {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& [key, value] : fields_) {
    // "user[" and "]" take 6 characters, so "user[]" is left out; "user[id]" has 8, and the 2 from
    // position 5 are "id".
    if (key.size() > 6 && key.starts_with("user[") && key.back() == ']') {
      fields.emplace_back(key.substr(5, key.size() - 6), value);
    }
  }
  return fields;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid, otherwise the "%" is copied as it is: "%41" gives 4 *
    // 16 + 1 = 65, which is "A", while "%4" stays "%4".
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<MultipartFile> ParseMultipart(std::string_view contentType, std::string_view body) {
  MultipartFile file;
  file.boundary = Parameter(contentType, "boundary");
  if (file.boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + file.boundary;
  std::size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    std::size_t partStart = at + delimiter.size();
    if (body.substr(partStart, 2) == "--") break;  // the closing delimiter
    if (body.substr(partStart, 2) == "\r\n") partStart += 2;
    const auto headEnd = body.find("\r\n\r\n", partStart);
    if (headEnd == std::string_view::npos) return std::nullopt;
    const std::string_view head = body.substr(partStart, headEnd - partStart);
    const auto dataStart = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so searching for both together
    // keeps it out of the file data. A part with no delimiter after it counts as cut off.
    const auto next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) return std::nullopt;
    const auto disposition = head.find("Content-Disposition:");
    if (disposition != std::string_view::npos) {
      // If this is the last header, find returns npos and the length becomes very large; substr
      // cuts it to the end of the head.
      const std::string_view line =
          head.substr(disposition, head.find("\r\n", disposition) - disposition);
      // Parts without a file name are ordinary fields and are passed over.
      if (line.find("filename=") != std::string_view::npos) {
        file.fieldName = Parameter(line, "name");
        file.fileName = Parameter(line, "filename");
        file.data = std::string(body.substr(dataStart, next - dataStart));
        return file;
      }
    }
    // Steps over the line break, so that the next round starts right at the dashes of the
    // delimiter.
    at = next + 2;
  }
  return std::nullopt;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    const std::string_view pair = Trim(header.substr(0, semi));
    const auto eq = pair.find('=');
    // Only the first "=" splits the pair, so a cookie value may contain more of them.
    if (eq != std::string_view::npos && Trim(pair.substr(0, eq)) == name) {
      return std::string(Trim(pair.substr(eq + 1)));
    }
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

std::optional<std::vector<int>> ParseSaveTime(std::string_view text) {
  text = Trim(text);
  // The size check keeps a single quote character from counting as both ends.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  int y, mo, d, h, mi, s;
  // sscanf needs a terminated string, which a view does not promise.
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
    return std::nullopt;
  }
  // Largest unit first, so comparing two vectors compares the times: day 9 sorts before day 10,
  // which it would not as text.
  return std::vector<int>{y, mo, d, h, mi, s};
}

}  // namespace devserver
