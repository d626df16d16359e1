// The base of the small file-backed stores, with their quoted-CSV field
// helpers: fields in double quotes, separated by one comma, a quote inside a
// field written twice; and the SYSTEMTIME record of eight quoted numbers.
#pragma once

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
  // "year","month","day of week","day","hour","minute","second","ms"
  static CeString SystemTimeToCsv(const SYSTEMTIME& time);
  static void CsvToSystemTime(CeString& line, SYSTEMTIME* time);
};
