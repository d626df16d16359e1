/*
 * Reads decimal id texts strictly, in either character width, through the shared ParseDigits, then
 * limits them to the object number range and combines them with a kind into object ids.
 */
#include "model/ObjectNumber.h"

#include <string>

#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

template <typename Char>
bool ParseDigits(const Char* text, DWORD& value) {
  value = 0;
  if (text == nullptr || text[0] == 0) return false;
  if (text[0] == '0' && text[1] != 0) return false;
  unsigned long long number = 0;
  for (const Char* p = text; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return false;
    number = number * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so the 64-bit number cannot wrap: "4294967295" passes and
    // "4294967296" is refused at its last digit.
    if (number > 0xFFFFFFFFull) return false;
  }
  value = static_cast<DWORD>(number);
  return true;
}

void LogRefused(const WCHAR* text, const WCHAR* what) {
  std::u16string line;
  FormatString(line, u"Refused %s id '%s': not a number from 1 to %lu", what, text,
               kMaxObjectNumber);
  TraceLog::Log(line.c_str(), 1);
}

}  // namespace

bool ParsePlainDecimal(const WCHAR* text, DWORD& value) { return ParseDigits(text, value); }
bool ParsePlainDecimal(const char* text, DWORD& value) { return ParseDigits(text, value); }

bool ParseObjectNumber(const WCHAR* text, DWORD& number, const WCHAR* what) {
  if (ParseDigits(text, number) && number != 0 && number <= kMaxObjectNumber) return true;
  if (text != nullptr && text[0] != 0) LogRefused(text, what);
  // ParseDigits may have stored a number above kMaxObjectNumber, so it is cleared and a refusal
  // leaves 0.
  number = 0;
  return false;
}

bool ParseObjectNumber(const char* text, DWORD& number, const WCHAR* what) {
  std::u16string wide;
  // Widened first, so that a refused text can go into the UTF-16 log line.
  NarrowToWide(wide, text);
  return ParseObjectNumber(wide.c_str(), number, what);
}

DWORD MakeRecordId(DWORD number, DWORD kind) {
  if (number <= kMaxObjectNumber) return MakeObjID(number, kind);
  std::u16string line;
  FormatString(line, u"Object number %lu of kind 0x%08lx does not fit an object id", number, kind);
  TraceLog::Log(line.c_str(), 1);
  return kind;
}
