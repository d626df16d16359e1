/*
 * Carries a registration from the device to the server in two phases that may be far apart.
 * SaveRegistration puts the form text in the settings and leaves a time stamp and a marker file in
 * the data folder; SubmitIfPending looks for a marker and hands over to Submit, which makes sure
 * of a user id, builds the form body and sends it at most twice. Settings and files hold the state
 * between the phases, so a different object can do the sending.
 */
#include "server/CRegTrans.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ce/windows.h"
#include "core/CCsvObj.h"
#include "core/CDateTime.h"
#include "core/CErrorManager.h"
#include "core/CFileMgr.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TextUtils.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "server/AnswerFile.h"
#include "server/CUserID.h"
#include "server/HttpRequest.h"

namespace {

CeString Encoded(const CeString& value) { return CeString(EncodeFormValue(value).c_str()); }

// Whether REGISTERDATA is there at all, read or not.
bool IsRegistrationStored() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  // With no data buffer the call reports just the size, so a value that cannot be decoded still
  // counts as stored, while one of size 0 does not.
  const LONG result =
      RegQueryValueExW(key, CAppSettings::kRegisterDataValue, nullptr, &type, nullptr, &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && size > 0;
}

}  // namespace

CRegTrans::CRegTrans()
    : m_pendingPath(answer_file::DataFilePath(kPendingFile)),
      m_lastPendingPath(answer_file::DataFilePath(kLastPendingFile)),
      m_saveTime{},
      m_saveTimePath(answer_file::DataFilePath(kSaveTimeFile)) {}

CRegTrans::~CRegTrans() = default;

bool CRegTrans::IsStorageMissing() const { return !IsDataStorageUsable(); }

void CRegTrans::SaveRegistration(const CeString& text, const CeString& registerData) {
  Scoper scope("CRegTrans::SaveRegistration()");
  m_text = text;
  m_registerData = registerData;
  CAppSettings* settings = CAppSettings::Instance();
  settings->SetRegisterData(m_registerData, nullptr);
  settings->ActivateRegFlag();
  // The settings and the flag are already written at this point, so without storage only the time
  // stamp and the marker are skipped.
  if (IsStorageMissing()) return;

  GetSystemTime(&m_saveTime);
  const CeString record = CCsvObj::SystemTimeToCsv(m_saveTime);
  CFileMgr file;
  if (file.Open(m_saveTimePath, CFileMgr::kModeWrite, CFileMgr::kBinary) == CFileMgr::kOk) {
    // No terminator is written: 19 characters give 38 bytes, and ReadSaveTime stops at the end of
    // the file.
    file.Write(static_cast<const WCHAR*>(record), record.GetLength() * sizeof(WCHAR));
    file.Close();
  }
  // The submission finds the registration pending by this marker.
  CFileMgr marker;
  if (marker.Open(m_pendingPath, CFileMgr::kModeWrite, CFileMgr::kBinary) == CFileMgr::kOk) {
    marker.Write("1", 1);
    marker.Close();
  }
}

int CRegTrans::SubmitIfPending(ProgressListener* cancelSource) {
  Scoper scope("CRegTrans::SubmitIfPending()");
  if (IsStorageMissing()) return kUnavailable;
  if (CFileMgr::FileExists(m_pendingPath)) return Submit(cancelSource);
  if (CFileMgr::FileExists(m_lastPendingPath)) {
    // Submit deletes only the pending marker, so the last marker leads to another submission on
    // later calls until ClearPending removes both.
    CFileMgr::CopyFile(m_lastPendingPath, m_pendingPath);
    return Submit(cancelSource);
  }
  return kDone;
}

bool CRegTrans::LoadRegisterData() {
  // The buffer starts zeroed, so a read that fills nothing gives an empty string and the result
  // false.
  WCHAR buffer[CAppSettings::kRegisterDataBuffer] = {};
  CAppSettings::Instance()->GetRegisterData(buffer, nullptr);
  m_registerData = buffer;
  return !m_registerData.IsEmpty();
}

// Without storage or the file, m_saveTime keeps its value: zeros from the constructor, or the time
// set by SaveRegistration on this same object.
void CRegTrans::ReadSaveTime() {
  if (IsStorageMissing()) return;
  CFileMgr file;
  if (file.Open(m_saveTimePath, CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return;
  std::u16string text;
  WCHAR unit = 0;
  while (file.Read(&unit, sizeof unit) == sizeof unit && unit != 0) text.push_back(unit);
  file.Close();
  CeString line(text.c_str());
  CCsvObj::CsvToSystemTime(line, &m_saveTime);
}

int CRegTrans::Submit(ProgressListener* cancelSource) {
  Scoper scope("CRegTrans::Submit()");
  if (IsStorageMissing()) return kUnavailable;
  CUserID* userIds = CUserID::Instance();
  // The server is asked for an id only when LoadUID returns nonzero. If that fails too, the marker
  // is left in place for a later try.
  if (userIds->LoadUID() != 0 && userIds->RequestUID(cancelSource) != HttpRequest::kOk) {
    return kUnavailable;
  }
  m_userId = userIds->GetUID();
  if (!LoadRegisterData()) {
    if (!IsRegistrationStored()) return kDone;
    // A registration that is there but cannot be read back is not "nothing
    // to send": it stays marked for the sync and is reported as not sent.
    TraceLog::Log(u"CRegTrans::Submit() the stored registration cannot be read", 1);
    CErrorManager::Instance().ReportSyncResult(kReportItem, CeString());
    CFileMgr::DeleteFile(m_pendingPath);
    return kRefused;
  }

  CAppSettings* settings = CAppSettings::Instance();
  CeString url = settings->GetBaseURLRegistration();
  url += m_userId;

  CeString body(FormBody(m_registerData).c_str());
  // The stored text may or may not end in a separator: both a=1 and a=1& continue as
  // a=1&user[phone_type]=, and an empty text gets none.
  if (body.GetLength() > 0 && body[body.GetLength() - 1] != u'&') body += u"&";
  body += u"user[phone_type]=";
  body += Encoded(settings->GetPhoneType());
  body += u"&user[platform_type]=";
  body += Encoded(settings->GetPlatformType());
  body += u"&user[os_version]=";
  body += Encoded(settings->GetOsVersion());
  body += u"&user[sponsor_id]=";
  body += Encoded(settings->GetSponsorID());
  body += u"&user[phone_number]=";
  body += Encoded(settings->GetPhoneNumber());
  body += u"&";
  body += u"commit=Update";
  body += u"&save_time=";
  ReadSaveTime();
  CDateTime saveTime;
  saveTime.CopyFrom(m_saveTime);
  CeString date;
  saveTime.Format(date, CDateTime::kStyleDateTime);
  // The encoded text belongs to this function and is released with free; on null the save_time
  // field is sent without a value.
  if (WCHAR* encoded = UrlEncode(date)) {
    body += encoded;
    std::free(encoded);
  }

  std::unique_ptr<HttpRequest> request;
  try {
    request.reset(new HttpRequest(cancelSource));
  } catch (...) {
    return kRefused;
  }

  int result = kRefused;
  int httpResult = HttpRequest::kOk;
  bool stoppedByRefusal = false;
  CeString serverCode;
  try {
    // The second round is for server errors and kNotModified. Success, the code usr-3 and
    // transport errors leave the loop at once.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      char answer[kAnswerBytes] = {};
      DWORD answerSize = kAnswerBytes;
      httpResult = request->PutForm(url, body, answer, &answerSize, HttpRequest::kAcceptText);
      serverCode = request->GetServerErrorCode();
      if (httpResult == HttpRequest::kOk) {
        CeString email;
        CeString password;
        GetFormValue(m_registerData, u"user[email]", email);
        GetFormValue(m_registerData, u"user[password]", password);
        // The credentials come from the form text just accepted, so they match what the server now
        // holds.
        settings->SetCredential(email, password);
        break;
      }
      if (httpResult == HttpRequest::kServerError) {
        CeString code = serverCode;
        code.MakeLower();
        if (code == u"usr-2" || code == u"usr-5") {
          // Only a second answer of usr-2 or usr-5 makes the result kStillPending; other server
          // errors leave it at kRefused.
          if (attempt == 2) result = kStillPending;
          continue;
        }
        if (code == u"usr-3") {
          stoppedByRefusal = true;
          break;
        }
        continue;
      }
      if (httpResult == HttpRequest::kNotModified) continue;
      break;  // a transport error
    }
  } catch (...) {
    // An exception during the exchange is handled like a failed connection.
    httpResult = HttpRequest::kConnectFailed;
  }

  // A stop on usr-3 shows no error on screen, but it is still reported and logged below.
  if (httpResult != HttpRequest::kOk && !stoppedByRefusal) {
    if (const int errorId = HttpRequest::GetErrorIdOfResult(httpResult); errorId != 0) {
      CErrorManager::Instance().ShowError(errorId);
    }
  }
  if (httpResult != HttpRequest::kOk) {
    // This comes before the report, so that a transport error turns into kUnavailable and is not
    // reported as a refusal.
    if (HttpRequest::IsTransportError(httpResult)) result = kUnavailable;
    if (result == kRefused) CErrorManager::Instance().ReportSyncResult(kReportItem, serverCode);
    TraceLog::LogHttpError(httpResult, serverCode, serverCode, u"CRegTrans::Submit", 1);
  } else {
    result = kDone;
    // The stored session predates the new credentials; without it, the next request for a session
    // has to sign in again.
    settings->DeleteSessionId();
    settings->ClearRegFlag();
  }
  request.reset();
  // Of the results that get this far, only kStillPending keeps the marker, so that the next
  // SubmitIfPending sends again.
  if (result != kStillPending) CFileMgr::DeleteFile(m_pendingPath);
  return result;
}

bool CRegTrans::GetCredentials(CeString& email, CeString& password) {
  email.Empty();
  password.Empty();
  // A first read that comes back empty is tried once more. On a false result email may already be
  // filled, so callers should go by the return value.
  if (!LoadRegisterData() && !LoadRegisterData()) return false;
  if (!GetFormValue(m_registerData, u"user[email]", email)) return false;
  return GetFormValue(m_registerData, u"user[password]", password);
}

void CRegTrans::ClearPending() {
  CFileMgr::DeleteFile(answer_file::DataFilePath(kPendingFile));
  CFileMgr::DeleteFile(answer_file::DataFilePath(kLastPendingFile));
}
