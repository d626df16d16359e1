#include "model/CountedFields.h"

#include <string>

namespace {

// Reads the quoted field at text[pos, end) the way CCsvObj::ReadField reads
// it from the front of a line, without copying what follows: a line of many
// fields is then read in one pass. On return pos and end bound the rest of
// the line; false when the field is not quoted (nothing is consumed).
bool NextField(const WCHAR* text, size_t& pos, size_t& end, std::u16string& field) {
  field.clear();
  if (pos >= end || text[pos] != u'"') return false;
  // The field ends at its first zero unit, as a C string would.
  auto finish = [&field] { field.resize(std::char_traits<char16_t>::length(field.c_str())); };
  for (size_t i = pos + 1; i < end; ++i) {
    if (text[i] != u'"') {
      field.push_back(text[i]);
      continue;
    }
    const WCHAR next = i + 1 < end ? text[i + 1] : 0;
    if (next == 0 || next == u'\r' || next == u'\n') {
      finish();
      pos = end;
      return true;
    }
    if (next == u',') {
      finish();
      // The rest of the line runs to its first zero unit.
      pos = i + 2;
      size_t stop = pos;
      while (stop < end && text[stop] != 0) ++stop;
      end = stop;
      return true;
    }
    if (next == u'"') ++i;
    field.push_back(u'"');
  }
  // No closing quote: the rest of the line is the field.
  finish();
  pos = end;
  return true;
}

}  // namespace

std::vector<CeString> ReadCountedFields(CeString line) {
  std::vector<CeString> fields;
  const WCHAR* text = line;
  size_t pos = 0;
  size_t end = static_cast<size_t>(line.GetLength());
  std::u16string field;
  NextField(text, pos, end, field);
  const LONG count = CeString(field.c_str()).ToLong();
  for (LONG i = 0; i < count && pos < end; ++i) {
    // A field that is not quoted is not consumed: the rest is unreadable.
    if (!NextField(text, pos, end, field)) break;
    fields.push_back(CeString(field.c_str()));
  }
  return fields;
}
