// The library's stream file, with small result numbers instead of
// exceptions, and its static file and folder operations.
//
// A CFileMgr is a C-runtime stream on one path; the destructor does not close
// it (callers close). Nothing here raises.
#pragma once

#include <cstdio>

// The whole API, so that its name macros (GetModuleFileName and the like)
// apply to the names declared here in every source alike.
#include "ce/windows.h"
#include "core/CeString.h"

class CFileMgr {
 public:
  // Result numbers.
  static constexpr short kOk = 0;
  static constexpr short kOpenFailed = 1;
  static constexpr short kNotOpen = 2;
  static constexpr short kShortWrite = 3;  // also: the close could not write everything
  static constexpr short kDeleteFailed = 5;
  static constexpr short kCopyFailed = 6;
  static constexpr short kMoveCopyFailed = 7;

  // Open modes, and the flag that makes the stream binary.
  static constexpr int kModeRead = 1;
  static constexpr int kModeWrite = 2;      // truncating
  static constexpr int kModeReadWrite = 3;  // a new file, "w+"
  static constexpr int kBinary = 2;

  // Which storage test IsStorageAvailable makes in this program.
  enum class StorageCheck {
    kAlways,       // the main program, the sync service, the setup library
    kStorageCard,  // the installer, the card launcher, the logging program
  };

  CFileMgr();
  virtual ~CFileMgr();

  short Open(const CeString& path, int mode, int binary);
  // kShortWrite when the stream's last bytes could not be written out.
  short Close();
  size_t Read(void* buffer, size_t bytes);
  bool ReadLine(WCHAR* buffer, int size);
  short Write(const void* buffer, size_t bytes);
  long GetSize();
  void Seek(long offset);
  bool IsOpen() const { return m_file != nullptr; }

  static bool FileExists(const CeString& path);
  static bool PathExists(const CeString& path);
  static short GetFileSize(const CeString& path, DWORD* size);
  static bool GetFileTime(const CeString& path, FILETIME* time);
  static bool IsStorageAvailable();
  static void SetStorageCheck(StorageCheck check);
  static short DeleteFile(const CeString& path);
  static short CopyFile(const CeString& source, const CeString& target);
  static short MoveFile(const CeString& source, const CeString& target);
  static short CopyFolder(const CeString& source, const CeString& target, bool recursive);
  // 0, or a system error; recursive, non-zero whenever the folder is still
  // there afterwards.
  static DWORD DeleteFolder(const CeString& folder, bool recursive);
  static short DeleteFilesContaining(const CeString& folder, const CeString& text);
  static short CreateFolderPath(const CeString& path);
  static void GetModuleFileName(CeString& name);
  static void GetModuleFolder(CeString& folder);

 private:
  FILE* m_file;
  CeString m_path;
};

// path's folder (with its separator) and name; false for an empty path.
bool SplitPath(const CeString& path, CeString& folder, CeString& name);
// Joins up to eight parts (null ones are skipped) with one separator between.
const WCHAR* CombinePath(CeString& out, const WCHAR* p1, const WCHAR* p2 = nullptr,
                         const WCHAR* p3 = nullptr, const WCHAR* p4 = nullptr,
                         const WCHAR* p5 = nullptr, const WCHAR* p6 = nullptr,
                         const WCHAR* p7 = nullptr, const WCHAR* p8 = nullptr);
