/*
 * Turns a six-digit colour text into a COLORREF, one pair of digits at a time.
 */
#include "sync/CAdRecord.h"

namespace {

int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A pair read as strtol would: its valid leading digits, or 0.
DWORD HexPair(const WCHAR* pair) {
  const int high = HexDigit(pair[0]);
  if (high < 0) return 0;
  const int low = HexDigit(pair[1]);
  if (low < 0) return static_cast<DWORD>(high);
  return static_cast<DWORD>(high * 16 + low);
}

}  // namespace

COLORREF CAdRecord::ParseColor(const CeString& text, COLORREF fallback) {
  if (text.GetLength() != 6) return fallback;
  const WCHAR* chars = text;
  // A COLORREF keeps red in its lowest byte, so the first pair is not shifted: "FF8000" gives
  // 0x000080FF.
  return HexPair(chars) | (HexPair(chars + 2) << 8) | (HexPair(chars + 4) << 16);
}
