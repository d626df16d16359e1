/*
 * Posts the activity log to the server as a one-file form and deletes the sent lines once the
 * answer has passed the error check. DoPhaseHTTP drives the exchange: TakeLogLines sets the lines
 * aside under the log file's mutex, BuildBody wraps them, and the request, response and
 * transaction members carry them over the network after the mutex is released. A throw during the
 * exchange leaves the upload file in place, and the next TakeLogLines appends to it.
 */
#include "MvSyncSvc/supervisors/UserLogSupervisor.h"

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/SyncSchedule.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "ce/windows.h"
#include "core/LogFile.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/MutexLocker.h"
#include "core/Scoper.h"
#include "core/UserActivityLog.h"
#include "model/MirevoData.h"

UserLogSupervisor::UserLogSupervisor(MirevoData& data, PlatformFactory& factory)
    : m_factory(factory), m_data(data) {}

UserLogSupervisor::~UserLogSupervisor() = default;

int UserLogSupervisor::GetPhase() { return OneExchangePhase(); }

void UserLogSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                         const CancelFlag* cancel) {
  if (GetStep() == 0) DoPhaseHTTP(engine, objectId, cancel);
}

// The content is appended and not passed through the format call, so percent signs in the log
// reach the body unchanged. The line break before the closing boundary belongs to the delimiter,
// not to the file: after content "ab" come CR LF, two dashes, the boundary, two dashes and CR LF.
std::string UserLogSupervisor::BuildBody(const std::string& path, const std::string& content) {
  std::string body;
  FormatStringA(body,
                "--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                "Content-Type: text/plain\r\n\r\n",
                kBoundary, kFieldName, path.c_str());
  return body + content + "\r\n--" + kBoundary + "--\r\n";
}

// Returns the upload path even when the mutex cannot be created or locked, or when there is no
// log. Nothing is moved then, and the caller works with what an earlier attempt left there.
std::u16string UserLogSupervisor::TakeLogLines(const std::u16string& logPath) {
  const std::u16string uploadPath = logPath + kUploadSuffix;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kLogFileMutexName);
  if (mutex == nullptr) {
    TraceLog::LogError(u"Sync--> UserLogSupervisor::DoPhaseHTTP() no log file mutex",
                       GetLastError());
    return uploadPath;
  }
  {
    MutexLocker lock(mutex, kLogFileMutexWaitMs, u"UserLogSupervisor::DoPhaseHTTP()",
                     kLogFileMutexName, false, 0, MutexLocker::kNoCode);
    if (lock.IsLocked() && GetFileAttributesW(logPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // With nothing left over, a rename is enough. Otherwise the log has to be appended, because
      // the leftover lines must survive.
      if (GetFileAttributesW(uploadPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        MVFileWin::MoveFile(logPath.c_str(), uploadPath.c_str());
      } else {
        // What an earlier upload left goes first, then the new lines.
        std::string lines;
        {
          MVFileWin log(logPath.c_str(), false);
          lines = log.ToString();
        }
        MVFileWin upload(uploadPath.c_str(), false);
        upload.SetPointer(0, FILE_END);
        upload.WriteString(lines);
        upload.Close();
        MVFileWin::DeleteFile(logPath.c_str());
      }
    }
  }
  // The inner block has ended, so the locker is gone before the handle it used is closed.
  CloseHandle(mutex);
  return uploadPath;
}

void UserLogSupervisor::DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) {
  Scoper scope("UserLogSupervisor::DoPhaseHTTP()");
  User user;
  m_data.GetUserWithID(0, user);
  // Checked before TakeLogLines, so without a user number the log stays where it is.
  if (user.GetUserNumber() == 0) {
    TraceLog::Log(u"UserLogSupervisor::DoPhaseHTTP() bad id", 1);
    throw MVException(MVERR_NO_OBJECT_ID, 0);
  }
  std::u16string path;
  FormatString(path, u"/users/%lu/save_log", user.GetUserNumber());
  m_transaction = m_factory.CreateTransaction();
  m_response = m_factory.CreateResponse();
  m_request = m_factory.CreateRequest();
  m_request->SetURL(MakeServerURL());
  m_request->SetPath(path.c_str());
  m_request->SetMethod(u"POST");

  const std::u16string logPath = UserActivityLog().GetPath();
  MVFileWin upload(TakeLogLines(logPath).c_str(), true);
  std::string narrowPath;
  WideToNarrow(narrowPath, logPath.c_str());
  const std::string body = BuildBody(narrowPath, upload.ToString());
  m_request->SetBody(body);
  std::string type = std::string("multipart/form-data; boundary=") + kBoundary;
  std::u16string wideType;
  m_request->GetHeaders().Add(u"Content-Type", NarrowToWide(wideType, type.c_str()));
  std::u16string length;
  m_request->GetHeaders().Add(u"Content-Length",
                              FormatString(length, u"%u", static_cast<unsigned>(body.size())));

  CheckCancel(cancel);
  ServiceLog(2, u"Sync--> UserLogSupervisor::DoPhaseHTTP(): Getting '%s/%s'.",
             m_request->GetHost().c_str(), m_request->GetPathQuery().c_str());
  m_transaction->Start(*m_request, cancel);
  Report(engine, 33, objectId);
  CheckCancel(cancel);
  m_transaction->FillResponse(*m_response, cancel);
  ServiceLog(2, u"Sync--> UserLogSupervisor::DoPhaseHTTP(): Got '%s%s', with code '%d'.",
             m_request->GetHost().c_str(), m_request->GetPathQuery().c_str(),
             m_response->GetCode());
  Report(engine, 66, objectId);
  CheckCancel(cancel);
  CheckForErrors(*m_response);

  SetCurrentAdLogSyncTime();
  // Must stay after CheckForErrors: a cancel or a failed exchange throws before this line, and the
  // lines remain for the next upload.
  upload.Delete();
  Report(engine, 100, objectId);
  SetPhase(1);
}
