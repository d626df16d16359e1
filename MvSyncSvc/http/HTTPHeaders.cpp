/*
 * Keeps the headers in a vector that is searched from the front; Parse stores through Add as well,
 * so a name repeated within one block keeps only its last value, at the place of that last line.
 */
#include "MvSyncSvc/http/HTTPHeaders.h"

#include "core/TextUtils.h"

HTTPHeaders::HTTPHeaders(const std::u16string& text) { Parse(text); }

void HTTPHeaders::Add(const HTTPHeader& header) {
  const int at = Find(header.GetName());
  if (at >= 0) m_headers.erase(m_headers.begin() + at);
  m_headers.push_back(header);
}

std::u16string HTTPHeaders::Get(const std::u16string& name) const {
  const int at = Find(name);
  return at < 0 ? std::u16string() : m_headers[at].GetValue();
}

int HTTPHeaders::Find(const std::u16string& name) const {
  for (size_t i = 0; i < m_headers.size(); ++i) {
    if (m_headers[i].GetName() == name) return static_cast<int>(i);
  }
  return -1;
}

// The result refers to m_text, which the next call rewrites, so a caller that needs the text for
// longer has to copy it.
const std::u16string& HTTPHeaders::ToText() const {
  m_text.clear();
  for (const HTTPHeader& header : m_headers) {
    m_text += header.GetName() + u": " + header.GetValue() + u"\r\n";
  }
  return m_text;
}

bool HTTPHeaders::Parse(const std::u16string& text) {
  std::vector<std::u16string> lines;
  // A text without CR LF counts as one line, so "A: 1" alone still gives a header.
  if (!SplitString(text, u"\r\n", lines)) lines.push_back(text);
  bool found = false;
  for (const std::u16string& line : lines) {
    std::vector<std::u16string> parts;
    if (!SplitString(line, u": ", parts)) continue;
    Add(parts[0], parts[1]);
    found = true;
  }
  return found;
}
