// The handle-based file of the library, and its folder toolkit.
//
// An MVFileWin holds one read/write handle (read sharing only) on a path from
// construction to Close or Delete. Failures are logged and raised as
// MVException: 46 write or seek, 47 create, reopen, copy or move, 48 read,
// 75 unpack, 80 move folder, 81 delete folder. Deleting a single file, the
// listing, the path join and Close never raise.
#pragma once

#include <string>
#include <vector>

// The whole API, so that its name macros (GetModuleFileName and the like)
// apply to the names declared here in every source alike.
#include "ce/windows.h"
#include "core/MVFile.h"

class MVFileWin : public MVFile {
 public:
  static constexpr DWORD kReadBlockBytes = 4096;

  // Opens the file, creating it when missing and keeping its content; the
  // position is its start. With log false the instance operations write no
  // trace lines.
  MVFileWin(const WCHAR* path, bool log);
  ~MVFileWin() override;
  MVFileWin(const MVFileWin&) = delete;
  MVFileWin& operator=(const MVFileWin&) = delete;

  bool Write(const void* buffer, DWORD bytes, DWORD* written) override;
  const WCHAR* GetPath() const override { return m_path.c_str(); }
  bool Read(void* buffer, DWORD bytes, DWORD* read) override;
  // The whole file as 8-bit text (each 4096-byte block up to its first zero
  // byte); read once and kept until this object writes.
  const char* ToString() override;
  void Delete() override;
  void Close() override;
  void Reopen() override;
  void Copy(const WCHAR* target) override;
  void Unpackage(const WCHAR* targetFolder) override;
  void WriteString(const std::string& text) override;
  virtual DWORD SetPointer(LONG distance, DWORD method);
  // Gives the open file this creation and last-write time; false when the
  // file system refuses.
  bool SetTimes(const FILETIME& time);
  // Cuts the file at the current position, so that what a rewrite leaves
  // behind of a longer old content goes; 46 on failure.
  void Truncate();

  bool IsOpen() const { return m_open; }

  // Appends part to path (changed in place) with one backslash between; only
  // "\" counts as a separator. An empty path gives part at the root.
  static const WCHAR* AppendToPath(std::u16string& path, const WCHAR* part);
  static void CreateDirectory(const WCHAR* folder);
  static bool IsDirectory(const WCHAR* path);
  static void MoveDirectory(const WCHAR* source, const WCHAR* target);
  static void MoveFile(const WCHAR* source, const WCHAR* target);
  static void CopyFile(const WCHAR* source, const WCHAR* target);
  static void DeleteFile(const WCHAR* path);
  static void DeleteDirectory(const WCHAR* folder);
  static void DeleteDirectoryAndContents(const WCHAR* folder);
  // Folders end with a backslash; recursive listings put each folder's
  // subtree right behind it.
  static std::vector<std::u16string> ListDirectoryContents(const WCHAR* folder, bool recursive);
  // source ends with a backslash.
  static void CopyDirectory(const WCHAR* source, const WCHAR* target);

 private:
  HANDLE OpenHandle(DWORD disposition);

  std::u16string m_path;
  bool m_written = false;
  bool m_log;
  bool m_open = false;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  std::string m_contents;
};
