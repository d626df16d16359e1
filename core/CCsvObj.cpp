#include "core/CCsvObj.h"

#include <string>

#include "ce/windows.h"
#include "core/TextHelpers.h"

CeString CCsvObj::ReadField(CeString& line) {
  const WCHAR* text = line;
  size_t pos = 0;
  size_t end = static_cast<size_t>(line.GetLength());
  std::u16string value;
  if (!NextField(text, pos, end, value)) return CeString();
  CeString field(value.c_str());
  // A field without its closing quote uses the line up, so that a reader
  // moves on instead of reading it again.
  if (pos >= end) {
    line.Empty();
  } else {
    line = CeString(std::u16string(text + pos, end - pos).c_str());
  }
  return field;
}

bool CCsvObj::NextField(const WCHAR* text, size_t& pos, size_t& end, std::u16string& field) {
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
    // A doubled quote is one quote; a lone one inside the field is kept.
    if (next == u'"') ++i;
    field.push_back(u'"');
  }
  // No closing quote: the rest of the line is the field.
  finish();
  pos = end;
  return true;
}

CeString CCsvObj::SystemTimeToCsv(const SYSTEMTIME& time) {
  CeString text;
  text.Format(u"\"%d\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\"", time.wYear, time.wMonth,
              time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
              time.wMilliseconds);
  return text;
}

void CCsvObj::CsvToSystemTime(CeString& line, SYSTEMTIME* time) {
  WORD* members[] = {&time->wYear, &time->wMonth,  &time->wDayOfWeek, &time->wDay,
                     &time->wHour, &time->wMinute, &time->wSecond,    &time->wMilliseconds};
  for (WORD* member : members) {
    const CeString field = ReadField(line);
    *member = static_cast<WORD>(_wtol(field));
  }
}
