// The library's abstract file: MVFileWin is its one implementation.
#pragma once

#include <string>

// The whole API, so that its name macros (GetModuleFileName and the like)
// apply to the names declared here in every source alike.
#include "ce/windows.h"

class MVFile {
 public:
  virtual ~MVFile() = default;
  virtual bool Write(const void* buffer, DWORD bytes, DWORD* written) = 0;
  virtual const WCHAR* GetPath() const = 0;
  virtual bool Read(void* buffer, DWORD bytes, DWORD* read) = 0;
  virtual const char* ToString() = 0;
  virtual void Delete() = 0;
  virtual void Close() = 0;
  virtual void Reopen() = 0;
  virtual void Copy(const WCHAR* target) = 0;
  virtual void Unpackage(const WCHAR* targetFolder) = 0;
  virtual void WriteString(const std::string& text) = 0;
};
