// Header lines of the service's requests and responses: name and value
// pairs kept in order, at most one per name (names compared exactly).
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

class HTTPHeader {
 public:
  HTTPHeader(std::u16string name, std::u16string value)
      : m_name(std::move(name)), m_value(std::move(value)) {}
  const std::u16string& GetName() const { return m_name; }
  const std::u16string& GetValue() const { return m_value; }

 private:
  std::u16string m_name;
  std::u16string m_value;
};

class HTTPHeaders {
 public:
  HTTPHeaders() = default;
  // Parses a raw header block (see Parse).
  explicit HTTPHeaders(const std::u16string& text);
  virtual ~HTTPHeaders() = default;
  HTTPHeaders(const HTTPHeaders&) = default;
  HTTPHeaders& operator=(const HTTPHeaders&) = default;

  // Replaces a header of the same name, which moves to the end.
  void Add(const HTTPHeader& header);
  void Add(const std::u16string& name, const std::u16string& value) {
    Add(HTTPHeader(name, value));
  }
  // The value, or an empty text when there is no such header.
  std::u16string Get(const std::u16string& name) const;
  int Find(const std::u16string& name) const;
  // "Name: value" and CR LF for every header; empty for no headers.
  const std::u16string& ToText() const;
  // Adds one header per CR LF line that holds ": " (the status line and
  // empty lines have none): the name before the first ": ", the value up to
  // the next one. True when a header was found.
  bool Parse(const std::u16string& text);

  size_t GetCount() const { return m_headers.size(); }
  const HTTPHeader& GetAt(size_t i) const { return m_headers[i]; }

 private:
  std::vector<HTTPHeader> m_headers;
  mutable std::u16string m_text;
};
