/*
 * Sends the pending subscription changes as one form PUT and settles what the answer means for the
 * local files. Execute builds the body once and calls Submit, which turns the HTTP result or the
 * server's code into a result number; Execute then sends again, downloads the list, drops the
 * changes or reports a new user id. The members carry state between these steps: the ids in the
 * addresses, the date sent along, the last HTTP result, and the flags that allow one retry and one
 * new-user request. No method puts these flags back, so they count for the object's whole life.
 */
#include "server/CSubscrTrans.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/CCsvObj.h"
#include "core/CErrorManager.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TextUtils.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/CSubScriptObj.h"
#include "model/ChangeMarkers.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"
#include "server/CAccountTrans.h"
#include "server/CUserID.h"
#include "server/CUserProfiles.h"
#include "server/CWigdetMaster.h"
#include "server/HttpRequest.h"

namespace {

// The blocks returned by UrlEncode and NarrowToWide are released with free, so the default deleter
// of unique_ptr, which uses delete, would not match them.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// Appends the URL encoding of text; false, appending nothing, when there is
// none (an empty text, or no memory).
bool AppendEncoded(CeString& out, const WCHAR* text) {
  std::unique_ptr<WCHAR, FreeDeleter> encoded(UrlEncode(text));
  if (!encoded) return false;
  out += encoded.get();
  return true;
}

// Only the pointer is passed on, so the text ends at the first zero byte. A null result of the
// conversion becomes an empty text.
CeString WidenCodePage(const std::string& bytes) {
  std::unique_ptr<WCHAR, FreeDeleter> wide(NarrowToWide(bytes.c_str()));
  return CeString(wide ? wide.get() : u"");
}

// Each call gives a new object, and with it a fresh retry and a fresh new-user request.
std::unique_ptr<SubscriptionUpload> MakeSubscrTrans() { return std::make_unique<CSubscrTrans>(); }

}  // namespace

void InstallSubscriptionTransaction() { SetSubscriptionUploadFactory(&MakeSubscrTrans); }

CSubscrTrans::CSubscrTrans()
    : m_settings(CAppSettings::Instance()),
      m_newUserRequested(0),
      m_retried(0),
      m_lastHttpResult(0),
      m_subscriptionError(0) {}

CSubscrTrans::~CSubscrTrans() = default;

// Judges the result stored last. After a server reset that is the result of the download in
// ReInitialize, no longer that of the upload.
bool CSubscrTrans::HasTransportError() const {
  return HttpRequest::IsTransportError(m_lastHttpResult);
}

SHORT CSubscrTrans::Execute(const WCHAR* changesPath, const WCHAR* answerPath, bool* answerStored,
                            bool* newUserId, ProgressListener* progress,
                            PendingChangesSnapshot& snapshot) {
  Scoper scope("CSubscrTrans::Execute()");
  if (!IsDataStorageUsable()) return kFailed;
  m_userId = CUserID::Instance()->GetUID();
  CUserProfiles::Instance()->GetActiveProfileId(m_profileId);
  if (answerStored != nullptr) *answerStored = false;
  if (newUserId != nullptr) *newUserId = false;

  CeString body;
  // Built once, before the loop, so a retry sends the same changes as the first attempt and the
  // snapshot still matches what was sent.
  BuildBody(changesPath, snapshot, body);
  SHORT result = kRetry;
  // Submit returns kRetry only while m_retried is 0 and sets it to 1 in doing so, so the loop
  // makes at most two requests.
  while (result == kRetry) {
    CeString url = m_settings->GetBaseURLWidgets();
    url += u"users/";
    url += m_userId;
    url += u"/profiles/";
    url += m_profileId;
    url += u"/subscriptions/update_subs";
    if (answerStored != nullptr) *answerStored = false;
    result = Submit(url, body, answerPath, answerStored, progress);
  }

  // The server's list replaces the upload's answer at answerPath. The catalogue is fetched only
  // after that download has succeeded; without the list the whole transaction counts as failed.
  if (result == kServerReset) {
    if (ReInitialize(answerPath, answerStored, progress)) {
      RefreshWidgetMaster();
    } else {
      result = kFailed;
    }
  } else if (result == kNewUserId) {
    // The changes are not sent again under the new id here. They stay pending, and the caller
    // learns of the new id through the flag.
    if (newUserId != nullptr) *newUserId = true;
  } else if (result == kRejected) {
    // Only the changes that were sent go; one saved meanwhile stays.
    if (snapshot.IsTaken()) {
      snapshot.DeleteIfUnchanged({subchanges::kChangesFile});
    } else {
      CFileMgr::DeleteFile(CeString(changesPath));
    }
  }
  return result;
}

// Makes one request and sorts its outcome. A server error is judged by its code, and the order of
// the branches matters: the first sub-4 or sub-6 gives kRetry. A second sub-6 then falls through
// to kFailed, while a second sub-4 asks for a new user id and gives kNewUserId or, if that fails,
// kFailed.
SHORT CSubscrTrans::Submit(const CeString& url, const CeString& body, const CeString& answerPath,
                           bool* answerStored, ProgressListener* progress) {
  Scoper scope("CSubscrTrans::Submit()");
  SHORT result = kFailed;
  try {
    std::unique_ptr<HttpRequest> request(new HttpRequest(progress));
    // WriteAnswer measures the text with strlen; the zero fill ends an answer that is shorter than
    // the buffer.
    std::vector<char> answer(kAnswerBytes, 0);
    DWORD answerSize = kAnswerBytes;
    const int httpResult =
        request->PutForm(url, body, answer.data(), &answerSize, HttpRequest::kAcceptXml);
    // Stored before the code is examined, because Report writes this member to the log.
    m_lastHttpResult = static_cast<SHORT>(httpResult);
    const CeString serverCode = request->GetServerErrorCode();

    if (httpResult == HttpRequest::kOk) {
      // An answer of at most one byte is still an acceptance, but brings no list, so answerStored
      // stays false.
      if (answerSize > 1) {
        WriteAnswer(answerPath, answer.data());
        if (answerStored != nullptr) *answerStored = true;
      }
      return kAccepted;
    }
    if (httpResult == HttpRequest::kServerError) {
      // Compared in lower case, so "SUB-3" and "sub-3" lead to the same branch; the reports keep
      // the server's own spelling.
      CeString code = serverCode;
      code.MakeLower();
      if (code == u"sub-3" || code == u"sub-7") {
        Report(serverCode);
        result = kServerReset;
      } else if (code == u"sub-1" || code == u"sub-2") {
        Report(serverCode);
        result = kRejected;
      } else if ((code == u"sub-4" || code == u"sub-6") && m_retried == 0) {
        // sub-4 and sub-6 share the one retry.
        m_retried = 1;
        result = kRetry;
      } else if (code == u"sub-4" && m_newUserRequested == 0) {
        // Set before the request is made, so this object asks for a new id once, even if the
        // attempt fails or throws.
        m_newUserRequested = 1;
        CeString newUserId;
        CAccountTrans account;
        if (account.ObtainUserID(newUserId, progress)) {
          m_userId = newUserId;
          result = kNewUserId;
        } else {
          // Replaces the server error, so that HasTransportError and the log line of Report go by
          // the failed id request.
          m_lastHttpResult = HttpRequest::kSendFailed;
          Report(serverCode);
          result = kFailed;
        }
      } else {
        Report(serverCode);
        result = kFailed;
      }
      // Any subscription code but the unknown user's is remembered for the
      // account step, also one that only led to the retry.
      if (code.Find(u"sub-") >= 0 && code.Find(u"sub-4") < 0) {
        m_subscriptionError = 1;
      }
      return result;
    }
    // What remains is neither success nor a server error. Transport errors show a message if they
    // have an error id; the others are reported with the server's code.
    if (!HttpRequest::IsTransportError(httpResult)) {
      Report(serverCode);
    } else if (const int errorId = HttpRequest::GetErrorIdOfResult(httpResult); errorId != 0) {
      CErrorManager::Instance().ShowError(errorId);
    }
    return kFailed;
  } catch (const MVException& e) {
    TraceLog::LogException(u"CSubscrTrans::Submit()", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  } catch (const std::bad_alloc&) {
    TraceLog::Log(u"CSubscrTrans::Submit() out of memory", 1);
  }
  // No request could be made: the server never saw the changes.
  if (m_lastHttpResult == HttpRequest::kOk) m_lastHttpResult = HttpRequest::kConnectFailed;
  return result;
}

// Needs m_lastHttpResult to be set first, since the log line takes it from there and not from a
// parameter.
void CSubscrTrans::Report(const CeString& serverCode) {
  CErrorManager::Instance().ReportSyncResult(kReportItem, serverCode);
  TraceLog::LogHttpError(m_lastHttpResult, serverCode, u"subscriptions failed",
                         u"CSubscrTrans::Submit", 1);
}

// Downloads the profile's whole subscription list straight into the answer file. It relies on the
// user and profile ids that Execute has put into the members.
bool CSubscrTrans::ReInitialize(const CeString& answerPath, bool* answerStored,
                                ProgressListener* progress) {
  Scoper scope("CSubscrTrans::ReInitialize()");
  CeString url = m_settings->GetBaseURLWidgets();
  url += u"users/";
  url += m_userId;
  url += u"/profiles/";
  url += m_profileId;
  url += u"/subscriptions";
  try {
    std::unique_ptr<HttpRequest> request(new HttpRequest(progress));
    const int httpResult =
        request->GetToFile(url, answerPath, m_settings->UsesStorageCard(), HttpRequest::kAcceptXml);
    m_lastHttpResult = static_cast<SHORT>(httpResult);
    if (httpResult == HttpRequest::kOk) {
      if (answerStored != nullptr) *answerStored = true;
      return true;
    }
    const CeString serverCode = request->GetServerErrorCode();
    if (!HttpRequest::IsTransportError(httpResult)) {
      CErrorManager::Instance().ReportSyncResult(kReportItem, serverCode);
    } else if (const int errorId = HttpRequest::GetErrorIdOfResult(httpResult); errorId != 0) {
      CErrorManager::Instance().ShowError(errorId);
    }
    TraceLog::LogHttpError(httpResult, serverCode, u"Failed to reinit subscriptions",
                           u"CSubscrTrans::ReInitialize", 1);
  } catch (const MVException& e) {
    TraceLog::LogException(u"CSubscrTrans::ReInitialize()", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
    // Without this the member would still hold the upload's server error, and HasTransportError
    // would judge the wrong request.
    m_lastHttpResult = HttpRequest::kConnectFailed;
  } catch (const std::bad_alloc&) {
    m_lastHttpResult = HttpRequest::kConnectFailed;
  }
  return false;
}

// Puts the form together in a fixed order: subs=...&save_time=...&subs_complete=...&commit=Update.
// A part that is missing is left out with its name, except subs: with no changes and no date the
// body is "subs=&commit=Update".
void CSubscrTrans::BuildBody(const CeString& changesPath, PendingChangesSnapshot& snapshot,
                             CeString& body) {
  Scoper scope("CSubscrTrans::BuildBody()");
  body = u"subs=";
  // The body is what the snapshot holds, so that exactly what was sent can
  // be removed afterwards.
  CeString changes;
  bool haveChanges = false;
  if (snapshot.IsTaken()) {
    if (std::optional<std::string> content = snapshot.GetContent(subchanges::kChangesFile)) {
      changes = WidenCodePage(*content);
      haveChanges = true;
    }
  } else {
    haveChanges = ReadChangesFile(changesPath, changes);
  }
  if (haveChanges) AppendEncoded(body, changes);

  bool haveDate = false;
  if (snapshot.IsTaken()) {
    if (std::optional<std::string> content = snapshot.GetContent(subchanges::kTransDateFile)) {
      // The date file is decoded as UTF-16, unlike the changes file above, which is widened from
      // the code page.
      CeString line = statefile::Utf16Text(*content);
      SYSTEMTIME time = {};
      CCsvObj::CsvToSystemTime(line, &time);
      m_date.CopyFrom(time);
      haveDate = true;
    }
  } else {
    haveDate = LoadTransDate();
  }
  // The complete list goes only together with a date; without one, both save_time and
  // subs_complete are left out.
  if (haveDate) {
    CeString date;
    m_date.Format(date, CDateTime::kStyleDateTime);
    CeString encoded;
    // Encoded into a separate text first, so the field name is not appended when there is no value
    // for it.
    if (AppendEncoded(encoded, date)) {
      body += u"&save_time=";
      body += encoded;
    }
    std::u16string dataFolder;
    try {
      mvpath().GetDataDir(dataFolder);
      CSubScriptObj status(CeString(dataFolder.c_str()));
      status.Load();
      CeString document;
      status.GetSubsXml(document);
      CeString encodedDocument;
      if (AppendEncoded(encodedDocument, document)) {
        body += u"&subs_complete=";
        body += encodedDocument;
      }
    } catch (const MVException& e) {
      // A list that cannot be loaded does not stop the upload: the changes and the date already in
      // the body are still sent.
      TraceLog::LogException(u"CSubscrTrans::BuildBody()", static_cast<LONG>(e.GetCode()),
                             e.GetSysError());
    }
  }
  body += u"&commit=Update";
}

// Collects all bytes before widening them, so a multibyte character that crosses a piece boundary
// is not cut. A file of 2500 bytes is read as 1024, 1024 and 452. An empty file gives true with an
// empty text.
bool CSubscrTrans::ReadChangesFile(const CeString& path, CeString& text) {
  if (!IsDataStorageUsable()) return false;
  CFileMgr file;
  if (file.Open(path, CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return false;
  std::string bytes;
  char piece[1024];
  size_t read = 0;
  while ((read = file.Read(piece, sizeof piece)) > 0) bytes.append(piece, read);
  file.Close();
  text = WidenCodePage(bytes);
  return true;
}

// The text must end with a zero byte, since its length comes from strlen.
void CSubscrTrans::WriteAnswer(const CeString& path, const char* text) {
  if (!IsDataStorageUsable() || text == nullptr) return;
  CFileMgr file;
  if (file.Open(path, CFileMgr::kModeWrite, CFileMgr::kBinary) != CFileMgr::kOk) return;
  file.Write(text, std::strlen(text));
  file.Close();
}

// Downloads into the Temp folder first, so a failed or broken transfer does not touch the
// catalogue in use. Execute does not depend on the outcome.
void CSubscrTrans::RefreshWidgetMaster() {
  Scoper scope("CSubscrTrans::RefreshWidgetMaster()");
  std::u16string dataFolder;
  try {
    mvpath().GetDataDir(dataFolder);
  } catch (const MVException&) {
    return;
  }
  std::u16string tempFolder = dataFolder;
  JoinPath(tempFolder, u"Temp");
  CFileMgr::CreateFolderPath(tempFolder.c_str());
  std::u16string downloaded = tempFolder;
  JoinPath(downloaded, CWigdetMaster::kCatalogueFile);
  std::u16string catalogue = dataFolder;
  JoinPath(catalogue, CWigdetMaster::kCatalogueFile);

  CWigdetMaster master(m_settings);
  if (master.DownloadWidgetMasterFile(downloaded.c_str()) == HttpRequest::kOk) {
    CWigdetMaster::ReplaceCatalogue(downloaded.c_str(), catalogue.c_str());
  }
  // Runs after success and failure alike, so no partial download stays behind in Temp.
  CFileMgr::DeleteFile(downloaded.c_str());
}

// The lock is held until the method returns, so it covers the whole marking; ClearFiles takes the
// same lock.
void CSubscrTrans::MarkChanged() {
  SubChangesLock lock;
  changemarkers::MarkSubscriptionsChanged(&m_date);
}

void CSubscrTrans::ClearFiles() {
  SubChangesLock lock;
  changemarkers::ClearSubscriptionMarkers();
}

// Fills m_date, which BuildBody then formats as save_time when no snapshot was taken.
bool CSubscrTrans::LoadTransDate() { return changemarkers::LoadTransDate(m_date); }
