#include "ui/forms/TagString.h"

#include <string>

#include "ce/crt.h"
#include "core/CeString.h"

bool GetTagValue(const WCHAR* text, const WCHAR* key, CeString& value) {
  value.Empty();
  if (text == nullptr || key == nullptr) return false;
  const size_t n = wcslen(text);
  const size_t m = wcslen(key);
  size_t i = 0;
  while (i < n) {
    if (text[i] != u'<') {
      ++i;
      continue;
    }
    ++i;
    if (i + m >= n) return false;
    if (wcsncmp(text + i, key, m) != 0) continue;
    // Only the whole name counts: "<zipcode=...>" is not the tag "zip".
    if (text[i + m] != u'=' && text[i + m] != u'>') continue;
    i += m;
    if (text[i] == u'=') {
      ++i;
      if (i >= n) return false;
      size_t end = i;
      while (end < n && text[end] != u'>') ++end;
      const std::u16string found(text + i, end - i);
      value = found.c_str();
    }
    return true;
  }
  return false;
}
