#include "model/CountedFields.h"

#include "ce/crt.h"
#include "core/CCsvObj.h"

std::vector<CeString> ReadCountedFields(CeString line) {
  std::vector<CeString> fields;
  const LONG count = CCsvObj::ReadField(line).ToLong();
  for (LONG i = 0; i < count && !line.IsEmpty(); ++i) {
    const int before = line.GetLength();
    CeString field = CCsvObj::ReadField(line);
    // A field that is not quoted is not consumed: the rest is unreadable.
    if (line.GetLength() == before) break;
    fields.push_back(field);
  }
  return fields;
}
