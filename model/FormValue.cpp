#include "model/FormValue.h"

#include <string>

#include "ce/crt.h"

bool GetFormValue(const CeString& form, const CeString& key, CeString& value) {
  value.Empty();
  const WCHAR* text = form;
  const WCHAR* name = key;
  const size_t keyLength = wcslen(name);
  if (keyLength == 0) return false;
  for (const WCHAR* at = wcsstr(text, name); at != nullptr; at = wcsstr(at + 1, name)) {
    if (at != text && at[-1] != u'&') continue;
    const WCHAR after = at[keyLength];
    if (after == 0 || after == u'&') return true;
    if (after != u'=') continue;
    const WCHAR* start = at + keyLength + 1;
    const WCHAR* end = wcschr(start, u'&');
    const std::u16string found(start,
                               end != nullptr ? static_cast<size_t>(end - start) : wcslen(start));
    value = found.c_str();
    return true;
  }
  return false;
}
