#include "MvSyncSvc/http/TempFileBody.h"

#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

TempFileBody::TempFileBody(const WCHAR* folder) : MVFileWin(MakeTempFile(folder).c_str(), true) {}

TempFileBody::~TempFileBody() {
  Scoper scope("TempFileBody::~TempFileBody()");
  Delete();
}

std::u16string TempFileBody::MakeTempFile(const WCHAR* folder) {
  Scoper scope("TempFileBody::TempFileBody()");
  MVFileWin::CreateDirectory(folder);
  WCHAR name[MAX_PATH + 1] = {};
  if (GetTempFileNameW(folder, kPrefix, 0, name) == 0) {
    const DWORD error = GetLastError();
    TraceLog::LogError(u"TempFileBody::TempFileBody() no temporary file name", error);
    throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(error));
  }
  std::u16string line;
  TraceLog::Log(FormatString(line, u"FILE+1 '%s'.", name), 4);
  return name;
}
