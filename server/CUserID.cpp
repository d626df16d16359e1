/*
 * Holds the current user id in memory for building addresses and trades the registration data for
 * a new user and profile id. Instance loads the stored id on first use. RequestUID posts the form,
 * ReadAnswer checks the ids in the answer and takes the user id into m_userId, and only then is
 * the pair stored and the profile made active. When the request fails, the id held before is put
 * back.
 */
#include "server/CUserID.h"

#include <memory>
#include <mutex>
#include <string>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "model/UserContext.h"
#include "server/AnswerFile.h"
#include "server/CUserProfiles.h"
#include "server/HttpRequest.h"

namespace {

std::mutex g_instanceMutex;
CUserID* g_instance = nullptr;

// The server's ids are decimal numbers; anything else in an answer is not
// taken into the addresses of later requests.
bool IsDecimal(const CeString& text) {
  // Accepts one to ten digits: "1234567890" passes, while an empty text, "12a4", "-5" and a number
  // of eleven digits do not.
  if (text.IsEmpty() || text.GetLength() > 10) return false;
  for (const WCHAR* c = text; *c != 0; ++c) {
    if (*c < u'0' || *c > u'9') return false;
  }
  return true;
}

}  // namespace

CUserID* CUserID::Instance() {
  // Request objects of several threads may ask first at once.
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) {
    g_instance = new CUserID();
    // Loaded before the lock is released, so another thread cannot receive the object without its
    // id.
    g_instance->LoadUID();
  }
  return g_instance;
}

// Pointers handed out earlier are invalid afterwards; the next Instance call makes a new object
// and loads the stored id again.
void CUserID::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

CUserID::CUserID() : m_settings(CAppSettings::Instance()), m_userContext(UserContext::Instance()) {}

LONG CUserID::LoadUID() {
  m_userContext->GetUserId(m_userId);
  // No record carries the number 0, so "0" is no user either.
  if (m_userId == u"0") m_userId.Empty();
  return m_userId.IsEmpty() ? -1 : 0;
}

LONG CUserID::ClearIds() {
  // Empties the stored pair only. The id in m_userId stays, so GetUID returns it until LoadUID or
  // a new request changes it.
  m_settings->SetSystemId(u"", u"");
  return 0;
}

void CUserID::SetIds(const WCHAR* userId, const WCHAR* profileId) {
  m_settings->SetSystemId(userId, profileId);
}

int CUserID::RenewUID(ProgressListener* cancelSource) { return RequestUID(cancelSource); }

CeString CUserID::GetAnswerFilePath() { return answer_file::PathFor(kAnswerFileName); }

// A missing profile id is accepted, but one that is not decimal makes the answer invalid. A bad
// user id does not: user_id "12a" with profile_id "7" returns true and leaves m_userId alone, and
// the caller notices that it is still empty.
bool CUserID::ReadAnswer(const char* answer, CeString& profileId) {
  Scoper scope("CUserID::ReadAnswer()");
  if (!IsDataStorageUsable()) return false;
  const CeString path = GetAnswerFilePath();
  if (path.IsEmpty()) return false;
  bool valid = false;
  TiXmlDocument document;
  if (answer_file::Load(answer, path, document)) {
    if (const TiXmlElement* user = document.FirstChildElement("user")) {
      const CeString userId = GetAttributeText(user, "user_id");
      profileId = GetAttributeText(user, "profile_id");
      valid = profileId.IsEmpty() || IsDecimal(profileId);
      if (valid && IsDecimal(userId)) m_userId = userId;
    }
  }
  return valid;
}

int CUserID::RequestUID(ProgressListener* cancelSource) {
  Scoper scope("CUserID::RequestUID()");
  WCHAR registerData[CAppSettings::kRegisterDataBuffer] = {};
  m_settings->GetRegisterData(registerData, nullptr);
  std::u16string body = FormBody(registerData);
  // Adds the separator only where it is needed: "a=1" and "a=1&" both become "a=1&commit=Create",
  // and an empty form becomes "commit=Create".
  if (!body.empty() && body.back() != u'&') body += u'&';
  body += u"commit=Create";
  CeString url = m_settings->GetBaseURLWidgets();
  url += kUsersPath;

  // The held id comes back when no new one arrives.
  const CeString previousUserId = m_userId;
  // Emptied so that the test after ReadAnswer can tell a new id from the old one.
  m_userId.Empty();
  int result = HttpRequest::kOk;
  CeString serverCode;
  try {
    std::unique_ptr<HttpRequest> request(new HttpRequest(cancelSource));
    // A second attempt follows only the retry code or a not-modified result. If that one ends the
    // same way, the loop runs out and its result is handled as a failure below.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      char answer[kAnswerBytes] = {};
      DWORD answerSize = kAnswerBytes;
      result = request->PostForm(url, body.c_str(), answer, &answerSize, HttpRequest::kAcceptXml);
      serverCode = request->GetServerErrorCode();
      if (result == HttpRequest::kOk) {
        CeString profileId;
        if (!ReadAnswer(answer, profileId)) {
          TraceLog::LogHttpError(0, CeString(answer, 0), u"UserID XML is invalid",
                                 u"CUserID::RequestUID", 1);
          // The request itself succeeded, so the result is replaced by an error; otherwise the
          // code below would not put the previous id back.
          result = HttpRequest::kPrepareUploadFailed;
        } else if (m_userId.IsEmpty()) {
          TraceLog::LogHttpError(0, serverCode, u"Failed to get user id", u"CUserID::RequestUID",
                                 1);
          result = HttpRequest::kPrepareUploadFailed;
        } else {
          CUserProfiles* profiles = CUserProfiles::Instance();
          // Activating the entry also stores its id as the current profile id. A null from
          // AddEntry is ignored by SetActiveEntry.
          profiles->SetActiveEntry(profiles->AddEntry(profileId));
          m_settings->ClearRegFlag();
          SetIds(m_userId, profileId);
        }
        break;
      }
      if (result == HttpRequest::kServerError) {
        CeString code = serverCode;
        code.MakeLower();
        if (code == kRetryCode) continue;
        break;
      }
      if (result == HttpRequest::kNotModified) continue;
      if (const int errorId = HttpRequest::GetErrorIdOfResult(result); errorId != 0) {
        CErrorManager::Instance().ShowError(errorId);
      }
      break;
    }
  } catch (...) {
    // Returns at once, so the session id is kept and nothing is reported or logged here.
    m_userId = previousUserId;
    return HttpRequest::kInternetOpenFailed;
  }

  if (result != HttpRequest::kOk) {
    m_userId = previousUserId;
    // The stored session goes too, so a later request has to sign in for a new one.
    m_settings->DeleteSessionId();
    // Transport errors are left to the ShowError call inside the loop.
    if (!HttpRequest::IsTransportError(result)) {
      CErrorManager::Instance().ReportSyncResult(kReportItem, serverCode);
    }
    TraceLog::LogHttpError(result, serverCode, u"Request Failed", u"CUserID::RequestUID", 1);
  }
  return result;
}
