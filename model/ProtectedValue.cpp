/*
 * Stores texts in registry values as protected binary and reads them back, accepting plain strings
 * as well. QueryValue fetches the raw bytes and the type for Read, IsClearText and IsDamaged, and
 * the type then decides whether the bytes must be unprotected. Write seals the text before it
 * opens the key, so a failed seal leaves the stored value as it was.
 */
#include "model/ProtectedValue.h"

#include <cstring>
#include <vector>

#include "ce/crypt.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"

namespace protectedvalue {

namespace {

constexpr const WCHAR* kDescription = u"Mirevo";

// Clears a buffer that held clear text before it is given back.
void Wipe(void* data, size_t size) {
  // The writes go through a volatile pointer because an optimizer may drop a plain fill of memory
  // that is not read again.
  volatile BYTE* p = static_cast<volatile BYTE*>(data);
  while (size-- > 0) *p++ = 0;
}

// Asks for the size first, then fetches into a buffer of that size. A value that grows between the
// two calls makes the second one fail, and the answer is false.
bool QueryValue(const WCHAR* name, DWORD& type, std::vector<BYTE>& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  LONG result = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    data.resize(size);
    result = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    // The second call reports the bytes it delivered, which can be fewer than the first announced.
    data.resize(size);
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

bool Read(const WCHAR* name, size_t maxChars, std::u16string& out) {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (!QueryValue(name, type, data)) return false;
  std::u16string text;
  if (type == REG_SZ) {
    text = Utf16LeUnits(data.data(), data.size(), true);
    Wipe(data.data(), data.size());
  } else if (type == REG_BINARY) {
    DATA_BLOB in = {static_cast<DWORD>(data.size()), data.data()};
    DATA_BLOB clear = {0, nullptr};
    // With UI forbidden the call fails instead of prompting. On success the system allocates the
    // clear buffer, and LocalFree must return it.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &clear)) {
      return false;
    }
    text = Utf16LeUnits(clear.pbData, clear.cbData, true);
    Wipe(clear.pbData, clear.cbData);
    LocalFree(clear.pbData);
  } else {
    return false;
  }
  // A text of exactly maxChars units passes: with a limit of 8, a ninth unit makes Read fail.
  if (text.size() > maxChars) {
    Wipe(text.data(), text.size() * sizeof(WCHAR));
    return false;
  }
  // After the swap text holds the caller's previous content, so the wipe below clears the old
  // value and not the result.
  out.swap(text);
  Wipe(text.data(), text.size() * sizeof(WCHAR));
  return true;
}

void Write(const WCHAR* name, const WCHAR* text) {
  if (text == nullptr) text = u"";
  // The terminator is sealed too: "abc" takes (3 + 1) * 2 = 8 bytes, and an empty text still 2.
  std::vector<BYTE> clear((wcslen(text) + 1) * sizeof(WCHAR));
  std::memcpy(clear.data(), text, clear.size());
  DATA_BLOB in = {static_cast<DWORD>(clear.size()), clear.data()};
  DATA_BLOB sealed = {0, nullptr};
  const BOOL protectedOk = CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr,
                                            CRYPTPROTECT_UI_FORBIDDEN, &sealed);
  // Fetched at once, before a later call can change the thread's last error.
  const DWORD protectError = GetLastError();
  Wipe(clear.data(), clear.size());
  if (!protectedOk) throw MVException(MVERR_REG_WRITE, static_cast<LONG>(protectError));

  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) {
    LocalFree(sealed.pbData);
    throw MVException(MVERR_REG_OPEN, result);
  }
  result = RegSetValueExW(key, name, 0, REG_BINARY, sealed.pbData, sealed.cbData);
  // The form it replaced, a clear one included, must not stay in the
  // registry's files.
  if (result == ERROR_SUCCESS) RegFlushKey(key);
  RegCloseKey(key);
  LocalFree(sealed.pbData);
  if (result != ERROR_SUCCESS) throw MVException(MVERR_REG_WRITE, result);
}

bool IsClearText(const WCHAR* name) {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  return QueryValue(name, type, data) && type == REG_SZ;
}

// A binary value is judged by a trial unprotect whose text is discarded. Length plays no part, so
// a text too long for a caller of Read does not count as damaged.
bool IsDamaged(const WCHAR* name) {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (!QueryValue(name, type, data)) return false;
  if (type == REG_SZ) return false;
  if (type != REG_BINARY) return true;
  DATA_BLOB in = {static_cast<DWORD>(data.size()), data.data()};
  DATA_BLOB clear = {0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &clear)) {
    return true;
  }
  Wipe(clear.pbData, clear.cbData);
  LocalFree(clear.pbData);
  return false;
}

}  // namespace protectedvalue
