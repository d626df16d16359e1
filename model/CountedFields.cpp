#include "model/CountedFields.h"

#include <string>

#include "core/CCsvObj.h"

std::vector<CeString> ReadCountedFields(CeString line) {
  std::vector<CeString> fields;
  const WCHAR* text = line;
  size_t pos = 0;
  size_t end = static_cast<size_t>(line.GetLength());
  std::u16string field;
  CCsvObj::NextField(text, pos, end, field);
  const LONG count = CeString(field.c_str()).ToLong();
  for (LONG i = 0; i < count && pos < end; ++i) {
    // A field that is not quoted is not consumed: the rest is unreadable.
    if (!CCsvObj::NextField(text, pos, end, field)) break;
    fields.push_back(CeString(field.c_str()));
  }
  return fields;
}
