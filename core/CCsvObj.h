// The base of the small file-backed stores, with their quoted-CSV field
// helpers: fields in double quotes, separated by one comma, a quote inside a
// field written twice; and the SYSTEMTIME record of eight quoted numbers.
#pragma once

#include <string>

#include "ce/types.h"
#include "core/CeString.h"

class CCsvObj {
 public:
  virtual ~CCsvObj() = default;

  // Cuts the next quoted field off line. An empty line, or one that does not
  // start with a quote, gives an empty field and stays as it is; a field
  // whose closing quote is missing takes the rest of the line, which is then
  // consumed.
  static CeString ReadField(CeString& line);
  // Reads the quoted field at text[pos, end) as ReadField reads it from the
  // front of a line, without copying what follows, so that a line of many
  // fields is read in one pass. On return pos and end bound the rest of the
  // line; false when the field is not quoted (nothing is consumed).
  static bool NextField(const WCHAR* text, size_t& pos, size_t& end, std::u16string& field);
  // "year","month","day of week","day","hour","minute","second","ms"
  static CeString SystemTimeToCsv(const SYSTEMTIME& time);
  static void CsvToSystemTime(CeString& line, SYSTEMTIME* time);
};
