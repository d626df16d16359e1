// Extracts a zip archive into a folder: every entry in archive order,
// creating folders as needed and replacing files that exist, asking an
// optional cancel listener after each entry.
//
// An entry is written beside its target first and put in place only once
// its data checked out against the archive's CRC, so a corrupt, truncated or
// cancelled extraction leaves the destination as it was before the failing
// entry. Entries whose names would leave the destination (a ".." part, a
// leading separator, a ":") fail the extraction. On failure the last error
// says why: ERROR_INVALID_NAME for such a name, ERROR_INVALID_DATA for
// damaged data, ERROR_CANCELLED for a cancel.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "ce/types.h"

class ProgressListener;

// The current entry's information.
struct UnzipFileInfo {
  static constexpr size_t kNameBytes = 260;
  static constexpr size_t kCommentBytes = 256;

  char szFileName[kNameBytes];  // "/" turned into "\"
  char szComment[kCommentBytes];
  DWORD dwVersion;
  DWORD dwVersionNeeded;
  DWORD dwFlags;
  DWORD dwCompressionMethod;
  DWORD dwDosDate;
  DWORD dwCRC;
  ULONGLONG dwCompressedSize;
  ULONGLONG dwUncompressedSize;
  DWORD dwInternalAttrib;
  DWORD dwExternalAttrib;
  SHORT bFolder;
  // The stored name did not fit szFileName.
  bool nameTooLong;
};

class CUnzipper {
 public:
  // Entries are copied in pieces this large: one write per piece.
  static constexpr DWORD kCopyBufferBytes = 64 * 1024;

  // Open, then ExtractAll into destination. False when the archive does not
  // open or any entry fails; MVException 47 or 46 when a target cannot be
  // created or written.
  static bool Unzip(const WCHAR* archive, const WCHAR* destination, ProgressListener* listener);

  explicit CUnzipper(const WCHAR* archive = nullptr);
  virtual ~CUnzipper();
  CUnzipper(const CUnzipper&) = delete;
  CUnzipper& operator=(const CUnzipper&) = delete;

  bool Open(const WCHAR* archive);
  bool Close();
  void SetListener(ProgressListener* listener) { m_listener = listener; }

  int GetFileCount();
  bool GotoFirstFile();
  bool GotoNextFile();
  bool GotoFile(int index);
  bool GetEntryInfo(UnzipFileInfo& info);
  bool GetFileInfo(int index, UnzipFileInfo& info);

  // Extracts the current entry into destination (null: the object's folder).
  bool UnzipFile(const WCHAR* destination = nullptr);
  bool UnzipFileAt(int index, const WCHAR* destination = nullptr);
  bool ExtractAll(const WCHAR* destination);
  bool ExtractAllToFolder();
  bool SetFolder(const WCHAR* folder);

  static bool CreateFolder(const WCHAR* folder);
  static bool CreateParentFolder(const WCHAR* filePath);
  // Gives the file the entry's time (DOS date and time, local) as its
  // creation and last-write time.
  static bool SetFileTime(const WCHAR* filePath, DWORD dosDate);
  // The entry's time as a file time; false for a date that is none.
  static bool FileTimeOf(DWORD dosDate, FILETIME& utc);

 private:
  bool ExtractFile(const UnzipFileInfo& info, const std::u16string& target);

  void* m_archive;  // minizip's unzFile
  WCHAR m_folder[MAX_PATH];
  ProgressListener* m_listener;
  // Folders this extraction made or found, which need no second look.
  std::unordered_set<std::u16string> m_readyFolders;
  std::vector<char> m_buffer;  // one piece of an entry, kept between entries
};
