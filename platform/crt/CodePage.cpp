// MultiByteToWideChar, WideCharToMultiByte and the run time's multibyte
// conversions.
#include "crt/CodePage.h"

#include <cstring>

#include "ce/codepage.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"

namespace ce::crt {
namespace {

// 0x80..0x9F; the unassigned bytes keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Only 0x80 to 0x9F go through the table, so 0x85 takes entry 5, 0x2026. Other bytes equal their
// unit.
char16_t FromCp1252(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
}

// The inverse of FromCp1252. A unit from 0x80 to 0x9F is found only if the table holds it as
// itself, as it does 0x81, while 0x80 gives -1.
int ToCp1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == unit) return 0x80 + i;
  }
  return -1;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char b : bytes) out += FromCp1252(static_cast<unsigned char>(b));
  return out;
}

// Gives one byte for each unit, so a surrogate pair becomes two question marks.
std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t u : text) {
    const int b = ToCp1252(u);
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

}  // namespace ce::crt

namespace {

enum class Page { kCp1252, kLatin1, kUtf8, kInvalid };

// The symbolic system pages all lead to 1252, so the callers need only three conversions.
Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case 1252:
      return Page::kCp1252;
    case 28591:
      return Page::kLatin1;
    case CP_UTF8:
      return Page::kUtf8;
    default:
      return Page::kInvalid;
  }
}

// Returns 0, the failure result of both conversion functions, so a caller can set the error and
// leave in one statement.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Strict UTF-8 decoding for MB_ERR_INVALID_CHARS: true when `bytes` holds
// only well-formed sequences.
bool IsWellFormedUtf8(std::string_view bytes) {
  // Invalid input turns into U+FFFD; compare the round trip with the input.
  const std::u16string text = ce::crt::ToUtf16(bytes);
  // A replaced byte comes back as the three bytes of U+FFFD and so differs from the input. A
  // U+FFFD that was properly encoded in the input comes back unchanged and passes.
  return ce::crt::ToUtf8(text) == bytes;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR out,
                        int outUnits) {
  const Page page = PageOf(codePage);
  // A length of 0 is an error, and -1 is the one negative length allowed, meaning zero-terminated
  // text.
  if (page == Page::kInvalid || !text || bytes == 0 || bytes < -1 || outUnits < 0 ||
      (outUnits > 0 && !out)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const DWORD allowed =
      page == Page::kUtf8 ? MB_ERR_INVALID_CHARS
                          : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  // With -1 the terminator is converted and counted too, so "abc" gives 4. With an explicit length
  // the output ends in a zero only if the input did.
  const std::string_view input(text,
                               bytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(bytes));
  std::u16string wide;
  switch (page) {
    case Page::kCp1252:
      wide = ce::crt::Cp1252ToUtf16(input);
      break;
    case Page::kLatin1:
      wide.assign(input.begin(), input.end());
      // Where char is signed, byte 0xE9 was widened to 0xFFE9; the mask brings back 0x00E9.
      for (auto& u : wide) u &= 0xFF;
      break;
    default:
      if ((flags & MB_ERR_INVALID_CHARS) && !IsWellFormedUtf8(input)) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
      }
      wide = ce::crt::ToUtf16(input);
      break;
  }
  if (outUnits == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(outUnits)) {
    // Fills the buffer with what fits, without a terminator, and still fails: six units into room
    // for three leaves three written and returns 0.
    std::memcpy(out, wide.data(), outUnits * sizeof(WCHAR));
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int units, LPSTR out,
                        int outBytes, LPCSTR defaultChar, LPBOOL usedDefault) {
  const Page page = PageOf(codePage);
  if (page == Page::kInvalid || !text || units == 0 || units < -1 || outBytes < 0 ||
      (outBytes > 0 && !out)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (page == Page::kUtf8) {
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
    // The default character and its flag belong to the single-byte pages; with UTF-8, passing
    // either is an error.
    if (defaultChar || usedDefault) return Fail(ERROR_INVALID_PARAMETER);
  } else if (flags & ~static_cast<DWORD>(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS |
                                         WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  const std::u16string_view input(
      text, units == -1 ? ce::crt::Length(text) + 1 : static_cast<size_t>(units));
  std::string narrow;
  bool defaulted = false;
  if (page == Page::kUtf8) {
    if (flags & WC_ERR_INVALID_CHARS) {
      for (size_t i = 0; i < input.size(); ++i) {
        const char16_t u = input[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        // A high surrogate followed by a low one is skipped as a pair. Either of them alone fails
        // the call, including a high one at the very end.
        if (high && i + 1 < input.size() && input[i + 1] >= 0xDC00 && input[i + 1] <= 0xDFFF) {
          ++i;
        } else if (high || low) {
          return Fail(ERROR_NO_UNICODE_TRANSLATION);
        }
      }
    }
    narrow = ce::crt::ToUtf8(input);
  } else {
    const char fallback = defaultChar ? *defaultChar : '?';
    narrow.reserve(input.size());
    for (const char16_t u : input) {
      // Latin-1 takes units up to 0xFF as they are. The wider int leaves room for -1 as the mark
      // of a unit without a byte.
      const int b = page == Page::kLatin1 ? (u <= 0xFF ? u : -1) : ce::crt::ToCp1252(u);
      if (b < 0) {
        defaulted = true;
        narrow += fallback;
      } else {
        narrow += static_cast<char>(b);
      }
    }
  }
  if (outBytes == 0) {
    // The size query runs the full conversion, so it can also report whether the fallback was
    // used.
    if (usedDefault) *usedDefault = defaulted;
    return static_cast<int>(narrow.size());
  }
  if (narrow.size() > static_cast<size_t>(outBytes)) {
    std::memcpy(out, narrow.data(), outBytes);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, narrow.data(), narrow.size());
  if (usedDefault) *usedDefault = defaulted;
  return static_cast<int>(narrow.size());
}

UINT GetACP() { return 1252; }
UINT GetOEMCP() { return 1252; }
// Knows real page numbers only; the symbolic values that PageOf accepts, such as CP_ACP, give
// FALSE here.
BOOL IsValidCodePage(UINT codePage) {
  return codePage == 1252 || codePage == 28591 || codePage == CP_UTF8;
}

size_t wcstombs(char* out, const WCHAR* text, size_t count) {
  const std::string narrow =
      ce::crt::Utf16ToCp1252(std::u16string_view(text, ce::crt::Length(text)));
  if (!out) return narrow.size();
  const size_t n = narrow.size() < count ? narrow.size() : count;
  std::memcpy(out, narrow.data(), n);
  // The terminator is written only if there is room and is not counted: "abc" with a count of 3
  // fills all three bytes and leaves the text unterminated.
  if (n < count) out[n] = 0;
  return n;
}

size_t mbstowcs(WCHAR* out, const char* text, size_t count) {
  const std::u16string wide = ce::crt::Cp1252ToUtf16(text);
  if (!out) return wide.size();
  const size_t n = wide.size() < count ? wide.size() : count;
  std::memcpy(out, wide.data(), n * sizeof(WCHAR));
  if (n < count) out[n] = 0;
  return n;
}

size_t mbstowcs(std::nullptr_t, const char* text, size_t count) {
  // The cast picks the overload above; a plain nullptr would choose this one again and recurse
  // without end.
  return mbstowcs(static_cast<WCHAR*>(nullptr), text, count);
}
