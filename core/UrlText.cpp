// URL canonicalisation and decoding through WinInet (declared in
// TextHelpers.h).
#include <cstdlib>
#include <string>

#include "ce/windows.h"
#include "ce/wininet.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"

namespace {

// The canonical form of url (out's own text when null) by
// InternetCanonicalizeUrlW with flags; one retry with the length the first
// call asked for, then failureCode with the last error.
void ConvertUrl(std::u16string& out, const WCHAR* url, DWORD flags, DWORD failureCode) {
  const std::u16string source = url != nullptr ? std::u16string(url) : out;
  DWORD length = static_cast<DWORD>(source.size() + 1);
  auto* buffer = static_cast<WCHAR*>(std::calloc(length, sizeof(WCHAR)));
  if (buffer == nullptr) throw MVException(failureCode, ERROR_NOT_ENOUGH_MEMORY);
  if (!InternetCanonicalizeUrlW(source.c_str(), buffer, &length, flags)) {
    // The failed call reported the length it needs, in characters.
    auto* grown = static_cast<WCHAR*>(std::realloc(buffer, (length + 1) * sizeof(WCHAR)));
    if (grown == nullptr) {
      std::free(buffer);
      throw MVException(failureCode, ERROR_NOT_ENOUGH_MEMORY);
    }
    buffer = grown;
    if (!InternetCanonicalizeUrlW(source.c_str(), buffer, &length, flags)) {
      const DWORD error = GetLastError();
      std::free(buffer);
      throw MVException(failureCode, static_cast<LONG>(error));
    }
  }
  out = buffer;
  std::free(buffer);
}

}  // namespace

void CanonicalizeUrl(std::u16string& out, const WCHAR* url) {
  ConvertUrl(out, url, 0, MVERR_URL_CANONICALIZE);
}

void DecodeUrl(std::u16string& out, const WCHAR* url) {
  ConvertUrl(out, url, ICU_DECODE | ICU_NO_ENCODE, MVERR_URL_DECODE);
}
