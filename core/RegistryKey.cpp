/*
 * Reads, writes, lists and deletes registry data under one path. The object keeps a root and a
 * path but no open handle: each operation that needs the key open opens it and closes it again
 * before it ends. Failures are raised as MVException with a code for the step that failed and the
 * registry's result. WriteString and ReadString stand apart from the rest: they work under
 * HKEY_CURRENT_USER whatever root the object was given, and they throw without logging. RegValue
 * is the name and text pair that ReadString returns.
 */
#include "core/RegistryKey.h"

#include <algorithm>

#include "ce/windows.h"
#include "core/ByteBuffer.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

const WCHAR* OrEmpty(const WCHAR* text) { return text == nullptr ? u"" : text; }

// The units count includes the terminator, and a longer text is cut without notice: with units 4,
// "abcdef" is stored as "abc" and a zero. A null text is stored as an empty one.
void CopyBounded(WCHAR* block, int units, const WCHAR* text) {
  text = OrEmpty(text);
  int i = 0;
  for (; i < units - 1 && text[i] != 0; ++i) block[i] = text[i];
  block[i] = 0;
}

// Closes a key while a failure is already being raised.
void CloseQuietly(HKEY key) {
  // The result is ignored, because the callers are about to throw the read or write error; Close
  // could throw MVERR_REG_CLOSE in its place.
  if (key != nullptr) RegCloseKey(key);
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

// Both blocks get their full fixed size here and are never reallocated, so Set can overwrite them
// at any time. The zeros make both valid empty texts from the start.
RegValue::RegValue() : m_name(new WCHAR[kNameUnits]), m_data(new WCHAR[kDataUnits]) {
  m_name[0] = 0;
  m_data[0] = 0;
}

RegValue::RegValue(const WCHAR* name, const WCHAR* data) : RegValue() { Set(name, data); }

// Copies the texts into blocks of its own. Copying the pointers instead would make two destructors
// delete the same blocks.
RegValue::RegValue(const RegValue& other) : RegValue() { Set(other.m_name, other.m_data); }

RegValue& RegValue::operator=(const RegValue& other) {
  if (this != &other) Set(other.m_name, other.m_data);
  return *this;
}

RegValue::~RegValue() {
  delete[] m_name;
  delete[] m_data;
}

void RegValue::Set(const WCHAR* name, const WCHAR* data) {
  CopyBounded(m_name, kNameUnits, name);
  CopyBounded(m_data, kDataUnits, data);
}

RegistryKey::RegistryKey(const WCHAR* path, HKEY root) : m_root(root), m_path(OrEmpty(path)) {}

RegistryKey::~RegistryKey() = default;

// The caller owns the returned key and has to close it on every path, through Close or, when
// already failing, CloseQuietly. Null comes back only when reading, and means that the key does
// not exist; other failures are logged and thrown.
HKEY RegistryKey::Open(bool forWrite) {
  Scoper scope("RegistryKey::Open()");
  HKEY key = nullptr;
  LONG result;
  if (forWrite) {
    DWORD disposition = 0;
    // Opens the key if it exists and otherwise creates it, along with missing parent keys, so
    // writing needs no separate step to set up the path.
    result = RegCreateKeyExW(m_root, m_path.c_str(), 0, nullptr, 0, 0, nullptr, &key, &disposition);
  } else {
    result = RegOpenKeyExW(m_root, m_path.c_str(), 0, 0, &key);
    if (result == ERROR_FILE_NOT_FOUND) return nullptr;
  }
  if (result != ERROR_SUCCESS) {
    std::u16string text;
    TraceLog::LogError(FormatString(text, u"Error opening registry key [%s] for %s", m_path.c_str(),
                                    forWrite ? u"writing" : u"reading"),
                       result);
    throw MVException(MVERR_REG_OPEN, result);
  }
  return key;
}

// Meant for the paths where the work itself succeeded. After a write, an MVERR_REG_CLOSE raised
// here therefore does not mean that the value was not set.
void RegistryKey::Close(HKEY key) {
  Scoper scope("RegistryKey::Close()");
  const LONG result = RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    std::u16string text;
    TraceLog::LogError(FormatString(text, u"Error closing registry key [%s]", m_path.c_str()),
                       result);
    throw MVException(MVERR_REG_CLOSE, result);
  }
}

void RegistryKey::SetString(const WCHAR* name, const WCHAR* text) {
  Scoper scope("RegistryKey::SetString()");
  text = OrEmpty(text);
  HKEY key = Open(true);
  // REG_SZ data is measured in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
  const LONG result =
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
  if (result != ERROR_SUCCESS) {
    CloseQuietly(key);
    std::u16string line;
    TraceLog::LogError(FormatString(line, u"Error writing registry string value [%s] of key [%s]",
                                    OrEmpty(name), m_path.c_str()),
                       result);
    throw MVException(MVERR_REG_WRITE, result);
  }
  Close(key);
}

void RegistryKey::SetDword(const WCHAR* name, DWORD value) {
  Scoper scope("RegistryKey::SetDword()");
  HKEY key = Open(true);
  const LONG result =
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  if (result != ERROR_SUCCESS) {
    CloseQuietly(key);
    std::u16string line;
    TraceLog::LogError(
        FormatString(line, u"Error writing [%d] to registry dword value [%s] of key [%s]", value,
                     OrEmpty(name), m_path.c_str()),
        result);
    throw MVException(MVERR_REG_WRITE, result);
  }
  Close(key);
}

// False means that the key or the value does not exist, and leaves out unchanged. An existing but
// empty value answers true with an empty text.
bool RegistryKey::GetString(const WCHAR* name, std::u16string& out) {
  Scoper scope("RegistryKey::GetString()");
  HKEY key = Open(false);
  if (key == nullptr) return false;
  DWORD type = 0;
  DWORD size = 0;
  // With no data buffer, the query reports just the size in bytes, which the second query then
  // uses for its buffer.
  LONG result = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) {
    Close(key);
    return false;
  }
  if (result != ERROR_SUCCESS) {
    CloseQuietly(key);
    std::u16string line;
    TraceLog::LogError(FormatString(line, u"Error reading size of registry value [%s] of key [%s]",
                                    OrEmpty(name), m_path.c_str()),
                       result);
    throw MVException(MVERR_REG_READ, result);
  }
  ByteBuffer buffer;
  // A value without data skips the second query and ends as an empty text below.
  if (size > 0) {
    buffer.SetSize(size);
    result = RegQueryValueExW(key, name, nullptr, &type, buffer.GetData(), &size);
    if (result != ERROR_SUCCESS) {
      CloseQuietly(key);
      std::u16string line;
      TraceLog::LogError(FormatString(line, u"Error reading registry value [%s] of key [%s]",
                                      OrEmpty(name), m_path.c_str()),
                         result);
      throw MVException(MVERR_REG_READ, result);
    }
  }
  const auto* chars = reinterpret_cast<const WCHAR*>(buffer.GetData());
  const size_t units = size / sizeof(WCHAR);
  // The text ends at the first zero or, if the stored data has none, at the end of the data. The 8
  // bytes of "abc" with its terminator make 4 units and length 3; 6 bytes without one make 3 units
  // and also length 3.
  const size_t length = chars == nullptr ? 0 : std::find(chars, chars + units, u'\0') - chars;
  out.assign(chars == nullptr ? u"" : chars, length);
  Close(key);
  return true;
}

// The output is written only on success, so a caller can preset a default and keep it when the key
// or value is missing.
bool RegistryKey::GetDword(const WCHAR* name, DWORD* out) {
  Scoper scope("RegistryKey::GetDword()");
  HKEY key = Open(false);
  if (key == nullptr) return false;
  DWORD value = 0;
  DWORD type = 0;
  // Tells the query how much room there is. Data longer than these four bytes makes it fail, which
  // is raised as MVERR_REG_READ.
  DWORD size = sizeof(value);
  const LONG result =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (result == ERROR_FILE_NOT_FOUND) {
    Close(key);
    return false;
  }
  if (result != ERROR_SUCCESS) {
    CloseQuietly(key);
    std::u16string line;
    TraceLog::LogError(FormatString(line, u"Error reading registry dword value [%s] of key [%s]",
                                    OrEmpty(name), m_path.c_str()),
                       result);
    throw MVException(MVERR_REG_READ, result);
  }
  *out = value;
  Close(key);
  return true;
}

// Builds the path in out and returns a pointer into it, which is valid only until out is changed
// or destroyed.
const WCHAR* RegistryKey::GetSubkeyPath(const WCHAR* name, std::u16string& out) {
  Scoper scope("RegistryKey::GetSubkeyPath()");
  name = OrEmpty(name);
  out = m_path;
  // A backslash is added only if neither side brings a separator: "Software" and "Sub" give
  // "Software\Sub", and so do "Software\" and "Sub". An empty object path also gets one, so the
  // result then starts with a backslash.
  if (!(!m_path.empty() && IsSeparator(m_path.back())) && !IsSeparator(name[0])) out += u'\\';
  out += name;
  return out.c_str();
}

// Adds to names without clearing it first. A missing key adds nothing.
void RegistryKey::EnumSubkeys(std::vector<std::u16string>& names) {
  Scoper scope("RegistryKey::EnumSubkeys()");
  HKEY key = Open(false);
  if (key == nullptr) return;
  WCHAR name[kMaxSubkeyName + 1];
  for (DWORD i = 0;; ++i) {
    // Has to be set again in each round: the call takes the buffer size here, terminator included,
    // and replaces it with the length of the name found, terminator excluded.
    DWORD length = kMaxSubkeyName + 1;
    // The end of the list and a real error both stop the loop here, so the names found up to then
    // are kept and nothing is raised.
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  Close(key);
}

void RegistryKey::EnumValues(std::vector<std::u16string>& names) {
  Scoper scope("RegistryKey::EnumValues()");
  HKEY key = Open(false);
  if (key == nullptr) return;
  WCHAR name[kMaxValueName + 1];
  for (DWORD i = 0;; ++i) {
    DWORD length = kMaxValueName + 1;
    // Asks for the names alone; the null arguments leave out each value's type and data. As in
    // EnumSubkeys, whatever is not a success ends the list.
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  Close(key);
}

// Deletes depth first, so that the children are gone before their parent. If a deletion throws,
// the branches removed before it stay removed.
void RegistryKey::DeleteTree() {
  Scoper scope("RegistryKey::DeleteTree()");
  std::vector<std::u16string> subkeys;
  // All names are collected, and the key closed again, before anything is deleted. Deleting during
  // an enumeration by index would shift the remaining subkeys and skip some.
  EnumSubkeys(subkeys);
  for (const std::u16string& subkey : subkeys) {
    std::u16string childPath;
    GetSubkeyPath(subkey.c_str(), childPath);
    RegistryKey child(childPath.c_str(), m_root);
    child.DeleteTree();
  }
  const LONG result = RegDeleteKeyW(m_root, m_path.c_str());
  // A key that does not exist counts as deleted, so a call for a missing path simply returns.
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    std::u16string line;
    TraceLog::LogError(FormatString(line, u"Error deleting registry key [%s]", m_path.c_str()),
                       result);
    throw MVException(MVERR_REG_DELETE, result);
  }
}

// Creates the key if needed and stores the text with its terminator, as SetString does, with null
// written as an empty text.
void RegistryKey::WriteString(const WCHAR* name, const WCHAR* text) {
  Scoper scope("RegistryKey::WriteString()");
  text = OrEmpty(text);
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                                &disposition);
  if (result != ERROR_SUCCESS) throw MVException(MVERR_REG_OPEN, result);
  const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
  result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
  if (result != ERROR_SUCCESS) {
    CloseQuietly(key);
    throw MVException(MVERR_REG_WRITE, result);
  }
  result = RegCloseKey(key);
  if (result != ERROR_SUCCESS) throw MVException(MVERR_REG_CLOSE, result);
}

// Unlike GetString, this treats a missing key or value as a failure and throws, so it suits values
// that have to exist.
RegValue RegistryKey::ReadString(const WCHAR* name) {
  Scoper scope("RegistryKey::ReadString()");
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, 0, &key);
  if (result != ERROR_SUCCESS) throw MVException(MVERR_REG_OPEN, result);
  // One unit more than the read may fill keeps the text terminated.
  WCHAR text[kReadStringBytes / sizeof(WCHAR) + 1] = {};
  DWORD type = 0;
  // The limit is in bytes. A longer value is not cut but makes the query fail, which is raised as
  // MVERR_REG_READ.
  DWORD size = kReadStringBytes;
  result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  if (result != ERROR_SUCCESS) {
    CloseQuietly(key);
    throw MVException(MVERR_REG_READ, result);
  }
  result = RegCloseKey(key);
  if (result != ERROR_SUCCESS) throw MVException(MVERR_REG_CLOSE, result);
  // Copied into the RegValue's own blocks, as the local buffer ends with this call. The data
  // block's limit, kDataUnits, applies here as well.
  return RegValue(name, text);
}
