// The preference pairs a subscription carries: one NameValueList is one
// preference entry of a widget (one value line of its preference values).
#pragma once

#include <vector>

#include "core/CeString.h"

class NameValue {
 public:
  NameValue(const CeString& name, const CeString& value) : m_name(name), m_value(value) {}
  CeString GetName() const { return m_name; }
  CeString GetValue() const { return m_value; }

 private:
  CeString m_name;
  CeString m_value;
};

class NameValueList {
 public:
  void Add(const CeString& name, const CeString& value) { m_pairs.emplace_back(name, value); }
  int GetCount() const { return static_cast<int>(m_pairs.size()); }
  const NameValue& GetAt(int i) const { return m_pairs[static_cast<size_t>(i)]; }

 private:
  std::vector<NameValue> m_pairs;
};
