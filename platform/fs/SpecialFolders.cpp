// The shell's special folders and shortcut files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "ce/codepage.h"
#include "ce/files.h"
#include "ce/lasterror.h"
#include "ce/shlobj.h"
#include "crt/Utf16.h"
#include "fs/HostErrors.h"
#include "fs/OpenFile.h"

using ce::fs::Fail;

namespace {

// Folders the device knows by number, as device paths from the root. A null result stands for an
// unknown csidl, which SHGetSpecialFolderPath reports as ERROR_INVALID_PARAMETER.
const char16_t* SpecialFolder(int csidl) {
  switch (csidl) {
    case CSIDL_PROGRAMS:
      return u"\\Windows\\Start Menu\\Programs";
    case CSIDL_STARTUP:
      return u"\\Windows\\Startup";
    case CSIDL_STARTMENU:
      return u"\\Windows\\Start Menu";
    default:
      return nullptr;
  }
}

// Makes every missing folder of the path, from the root down.
bool CreateFolders(const std::u16string& path) {
  // The search starts at 1 to step over the leading backslash. "\Windows\Startup" gives end = 8,
  // so "\Windows" is made first; the next search gives npos, for which substr returns the whole
  // path.
  for (std::size_t end = path.find(u'\\', 1);; end = path.find(u'\\', end + 1)) {
    const std::u16string level = path.substr(0, end);
    if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (end == std::u16string::npos) return true;
  }
}

}  // namespace

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int csidl, BOOL create) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const char16_t* folder = SpecialFolder(csidl);
  if (!folder) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The probes below may set the last error on the way to a success.
  const DWORD before = GetLastError();
  const DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!create) {
      // A failed probe passes on its own error; an entry that exists but is no folder becomes
      // ERROR_PATH_NOT_FOUND.
      return Fail(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_PATH_NOT_FOUND,
                  FALSE);
    }
    if (!CreateFolders(folder)) return FALSE;
  }
  const std::u16string text(folder);
  // No size is passed in, so the caller's buffer must hold the longest folder, 28 characters, and
  // its terminator.
  std::copy(text.begin(), text.end(), path);
  path[text.size()] = 0;
  SetLastError(before);
  return TRUE;
}

BOOL SHCreateShortcut(LPCWSTR shortcut, LPCWSTR target) {
  if (!shortcut || !target) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::size_t length = ce::crt::Length(target);
  if (length == 0 || length > 256) return Fail(ERROR_INVALID_PARAMETER, FALSE);

  // The prefix counts the characters before conversion, not the bytes after it: "\a.exe" is stored
  // as "6#\a.exe".
  std::string content = std::to_string(length) + "#";
  // The first call only measures. With an explicit length no terminator is counted or written.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, target, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, target, static_cast<int>(length), converted.data(), bytes, nullptr,
                      nullptr);
  content += converted;

  ce::fs::OpenRequest request;
  request.access = ce::fs::kAccessWrite;
  request.share = 0;
  request.disposition = CREATE_NEW;
  ce::fs::OpenedFile opened;
  if (DWORD error = ce::fs::OpenDeviceFile(shortcut, request, opened)) return Fail(error, FALSE);
  const bool written =
      write(opened.fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // errno is read before close, which may overwrite it.
  const DWORD error = written ? ERROR_SUCCESS : ce::fs::ErrorFromErrno(errno);
  close(opened.fd);
  if (!written) {
    // A partly written shortcut is removed once its descriptor is closed; the error saved above is
    // the one reported.
    DeleteFileW(shortcut);
    return Fail(error, FALSE);
  }
  return TRUE;
}
