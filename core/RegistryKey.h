// One registry key, named by a root and a path, with typed reads and writes,
// enumeration and tree deletion. Every call opens the key, does its work and
// closes it again: a key object holds no open handle between calls.
// Failures raise MVException 65 (open), 66 (close), 67 (read), 68 (write)
// and 69 (delete) with the registry's result; missing keys and values are
// normal outcomes of the typed reads.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

// The product's own key under HKEY_CURRENT_USER.
constexpr const WCHAR* kProductKeyPath = u"Software\\VeltraGroup\\Mirevo\\";

// A value's name and text, each in its own bounded heap block.
class RegValue {
 public:
  static constexpr int kNameUnits = 256;
  static constexpr int kDataUnits = 1024;

  RegValue();
  RegValue(const WCHAR* name, const WCHAR* data);
  RegValue(const RegValue& other);
  RegValue& operator=(const RegValue& other);
  ~RegValue();

  // Longer texts are cut to 255 and 1023 characters.
  void Set(const WCHAR* name, const WCHAR* data);
  const WCHAR* GetName() const { return m_name; }
  const WCHAR* GetData() const { return m_data; }

 private:
  WCHAR* m_name;
  WCHAR* m_data;
};

class RegistryKey {
 public:
  static constexpr int kMaxSubkeyName = 290;
  static constexpr int kMaxValueName = 300;
  static constexpr DWORD kReadStringBytes = 1024;

  RegistryKey(const WCHAR* path, HKEY root);
  ~RegistryKey();
  const WCHAR* GetPath() const { return m_path.c_str(); }

  // For writing the key is created when missing; for reading a missing key
  // gives null.
  HKEY Open(bool forWrite);
  void Close(HKEY key);

  virtual void SetString(const WCHAR* name, const WCHAR* text);
  virtual void SetDword(const WCHAR* name, DWORD value);
  // False when the key or the value does not exist (out unchanged).
  virtual bool GetString(const WCHAR* name, std::u16string& out);
  virtual bool GetDword(const WCHAR* name, DWORD* out);
  virtual const WCHAR* GetSubkeyPath(const WCHAR* name, std::u16string& out);
  virtual void EnumSubkeys(std::vector<std::u16string>& names);
  virtual void EnumValues(std::vector<std::u16string>& names);
  // Deletes the key and everything below it; a missing key is no error.
  virtual void DeleteTree();

  // Untraced forms under HKEY_CURRENT_USER; a missing key or value is a
  // failure for ReadString, which reads at most 511 characters.
  void WriteString(const WCHAR* name, const WCHAR* text);
  RegValue ReadString(const WCHAR* name);

 private:
  HKEY m_root;
  std::u16string m_path;
};
