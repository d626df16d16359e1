#include "core/CCsvObj.h"

#include <string>

#include "ce/windows.h"
#include "core/TextHelpers.h"

CeString CCsvObj::ReadField(CeString& line) {
  CeString field;
  const int length = line.GetLength();
  if (length == 0 || line[0] != u'"') return field;
  const WCHAR* text = line;
  std::u16string value;
  for (int i = 1; i < length; ++i) {
    if (text[i] != u'"') {
      value.push_back(text[i]);
      continue;
    }
    const WCHAR next = i + 1 < length ? text[i + 1] : 0;
    if (next == 0 || next == u'\r' || next == u'\n') {
      field = value.c_str();
      line.Empty();
      return field;
    }
    if (next == u',') {
      field = value.c_str();
      line = std::u16string(text + i + 2).c_str();
      return field;
    }
    if (next == u'"') {
      value.push_back(u'"');
      ++i;
      continue;
    }
    value.push_back(u'"');
  }
  // No closing quote: the field is the rest of the line, and the line is
  // used up, so that a reader moves on instead of reading it again.
  field = value.c_str();
  line.Empty();
  return field;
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
