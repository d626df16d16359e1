/*
 * Ties a temporary file to the life of an object: the constructor has the file made and opens it,
 * the destructor deletes it. DeleteLeftovers handles files whose destructor never ran. It finds
 * them by the prefix that MakeTempFile gives to each name, so both must go on using kPrefix.
 */
#include "MvSyncSvc/http/TempFileBody.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

// MakeTempFile is static because it has to run before the base class, which needs the finished
// path, is constructed.
TempFileBody::TempFileBody(const WCHAR* folder) : MVFileWin(MakeTempFile(folder).c_str(), true) {}

TempFileBody::~TempFileBody() {
  Scoper scope("TempFileBody::~TempFileBody()");
  Delete();
}

std::u16string TempFileBody::MakeTempFile(const WCHAR* folder) {
  Scoper scope("TempFileBody::TempFileBody()");
  // GetTempFileNameW fails for a folder that does not exist, so the folder is made first.
  MVFileWin::CreateDirectory(folder);
  WCHAR name[MAX_PATH + 1] = {};
  // With 0 as the number, Windows picks an unused name and creates the empty file at once, which
  // reserves the name until the base class opens it.
  if (GetTempFileNameW(folder, kPrefix, 0, name) == 0) {
    const DWORD error = GetLastError();
    TraceLog::LogError(u"TempFileBody::TempFileBody() no temporary file name", error);
    throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(error));
  }
  std::u16string line;
  TraceLog::Log(FormatString(line, u"FILE+1 '%s'.", name), 4);
  return name;
}

void TempFileBody::DeleteLeftovers(const WCHAR* folder) {
  Scoper scope("TempFileBody::DeleteLeftovers()");
  std::u16string pattern = folder;
  AppendToPath(pattern, kPrefix);
  pattern += u"*.tmp";
  WIN32_FIND_DATAW found = {};
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  int deleted = 0;
  do {
    // In a do-while loop, continue jumps to the condition, so the search still moves on past a
    // directory.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::u16string path = folder;
    AppendToPath(path, found.cFileName);
    // A file that cannot be deleted is logged and left, and the loop goes on with the next one.
    if (DeleteFileW(path.c_str())) {
      ++deleted;
    } else {
      TraceLog::LogError(u"TempFileBody::DeleteLeftovers() could not delete a leftover",
                         GetLastError());
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::u16string line;
  TraceLog::Log(FormatString(line, u"TempFileBody::DeleteLeftovers() deleted %d", deleted), 2);
}
