// Files and folders of the device: the Win32 file calls on device paths.
//
// Device paths start at the root "\" ("/" is taken as a separator too) and
// name entries without regard to case; new entries keep the caller's case.
// A path is shorter than MAX_PATH characters; ".." is refused with
// ERROR_INVALID_NAME and "." components name the folder they stand in. A
// path without a leading separator starts at the root, as the device has no
// current folder.
//
// Sharing: a handle's access and share modes hold between every handle of
// every program on the device. An open that conflicts with another handle
// fails with ERROR_ACCESS_DENIED; deleting or renaming a file that some
// handle holds open fails with ERROR_SHARING_VIOLATION.
//
// Storage cards are folders at the root that the device reports with
// FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY while inserted.
#pragma once

#include "ce/handleapi.h"  // CloseHandle closes file handles
#include "ce/types.h"
#include "ce/winerror.h"

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_INROM 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define FILE_ATTRIBUTE_ROMMODULE 0x00002000u

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// One entry of a folder listing, in the device's layout (an object id where
// the desktop has its short name).
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using WIN32_FIND_DATA = WIN32_FIND_DATAW;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAW*;

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
  DWORD dwOID;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

// Opens or creates a file. Folders cannot be opened (ERROR_ACCESS_DENIED).
// CREATE_NEW on an existing file fails with ERROR_FILE_EXISTS; OPEN_ALWAYS and
// CREATE_ALWAYS on an existing file succeed and set ERROR_ALREADY_EXISTS, as
// the device does. FILE_ATTRIBUTE_READONLY makes a new file read-only; a
// read-only file opens for reading only. Overlapped I/O is not supported.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reading at the end of the file succeeds with 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
// A full medium fails with ERROR_DISK_FULL after writing what fitted.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// Returns the low 32 bits of the new position (the high part goes to
// *distanceHigh when given). Failure returns INVALID_SET_FILE_POINTER and sets
// the last error; success leaves the last error as it was, so callers that
// clear it first can tell a position of 0xFFFFFFFF from a failure.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Creation time is kept where the host can keep it; otherwise it reads as the
// host's birth time, or the last-write time where that is missing.
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// INVALID_FILE_ATTRIBUTES for a missing entry. Files read as
// FILE_ATTRIBUTE_ARCHIVE (plus READONLY), folders as DIRECTORY, inserted
// storage cards as DIRECTORY | TEMPORARY.
DWORD GetFileAttributesW(LPCWSTR fileName);
// Only FILE_ATTRIBUTE_READONLY is kept, and only on files; other bits are
// accepted and not stored.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

// Lists the entries of a folder that match the pattern in the path's last
// component ("*.*", "*", "?"), or finds one entry when that component has no
// wildcard. Never lists "." or "..". Entries come in name order, without
// regard to case. No match: ERROR_FILE_NOT_FOUND; missing folder:
// ERROR_PATH_NOT_FOUND; FindNextFileW at the end: ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);

// Copies a file with its last-write time and read-only attribute. The copy
// is written beside the target and renamed over it, so a failed copy leaves
// an existing target whole. failIfExists and an existing target:
// ERROR_FILE_EXISTS. A folder cannot be copied (ERROR_ACCESS_DENIED).
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
// Renames a file or a whole folder. An existing target fails with
// ERROR_ALREADY_EXISTS (a change of letter case only is allowed).
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
// Replaces the existing file destFile with sourceFile in one step: a reader
// or a program ended meanwhile finds one or the other whole, and sourceFile
// is gone afterwards. Both must be files (a missing one: ERROR_FILE_NOT_FOUND,
// a folder: ERROR_ACCESS_DENIED); a read-only destFile gives
// ERROR_ACCESS_DENIED, either file open elsewhere ERROR_SHARING_VIOLATION.
BOOL DeleteAndRenameFile(LPCWSTR destFile, LPCWSTR sourceFile);
BOOL DeleteFileW(LPCWSTR fileName);
// ERROR_ALREADY_EXISTS for an existing folder or file; ERROR_PATH_NOT_FOUND
// when the parent folder is missing.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// The folder must be empty (ERROR_DIR_NOT_EMPTY).
BOOL RemoveDirectoryW(LPCWSTR pathName);

// With unique 0, creates a new empty file "<prefix up to 3 characters><4 hex
// digits>.tmp" in the folder and returns its number; otherwise only forms the
// name from the number. The name goes to tempFileName (MAX_PATH characters).
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName);
