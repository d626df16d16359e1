#include "server/CSessionID.h"

#include <memory>
#include <mutex>
#include <new>

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "model/ProtectedValue.h"
#include "server/HttpRequest.h"

namespace {
std::mutex g_instanceMutex;
CSessionID* g_instance = nullptr;
}  // namespace

CSessionID* CSessionID::Instance() {
  // Request objects of several threads may ask first at once.
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) g_instance = new CSessionID();
  return g_instance;
}

void CSessionID::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

CSessionID::CSessionID() : m_settings(CAppSettings::Instance()), m_reset(false) {}

bool CSessionID::GetSessionID(CeString& sessionId, ProgressListener* cancelSource) {
  Scoper scope("CSessionID::GetSessionID()");
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_reset) {
      const CeString held = m_settings->GetSessionId();
      if (!held.IsEmpty()) {
        sessionId = held;
        return true;
      }
    }
  }
  // Signing in takes a round trip: other threads go on meanwhile.
  CeString fresh;
  if (!RequestSessionID(fresh, cancelSource)) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings->SetSessionId(fresh);
  m_reset = false;
  sessionId = fresh;
  return true;
}

CeString CSessionID::GetLoginBody(bool useFallback) {
  const bool stored = !m_settings->GetUserId().IsEmpty() && !m_settings->GetEmail().IsEmpty() &&
                      !m_settings->GetPassword().IsEmpty();
  CeString email;
  CeString password;
  if (stored && !useFallback) {
    email = m_settings->GetEmail();
    password = m_settings->GetPassword();
  } else {
    email = m_settings->GetFallbackEmail();
    password = m_settings->GetFallbackPassword();
  }
  std::u16string body(u"login=");
  body += EncodeFormValue(email);
  body += u"&password=";
  body += EncodeFormValue(password);
  return CeString(body.c_str());
}

bool CSessionID::RequestSessionID(CeString& sessionId, ProgressListener* cancelSource) {
  Scoper scope("CSessionID::RequestSessionID()");
  // A stored password that cannot be read is no missing account, and
  // neither is a known account whose password the server refused (the sync
  // service clears it then): signing in with the fallback account would
  // change whose content the device holds. The user signs in again.
  const bool refused = m_settings->GetPassword().IsEmpty() && !m_settings->GetUserId().IsEmpty();
  if (!m_settings->GetEmail().IsEmpty() &&
      (refused || protectedvalue::IsDamaged(CAppSettings::kPasswordValue))) {
    TraceLog::Log(
        u"CSessionID::RequestSessionID() the stored account has no password to sign in with", 1);
    CErrorManager::Instance().ReportSyncResult(kInvalidCredential, kInvalidCredential);
    return false;
  }
  CeString address = m_settings->GetBaseURLWidgets();
  address += kSessionsPath;
  const CeString body = GetLoginBody(false);

  std::unique_ptr<HttpRequest> request;
  try {
    request.reset(new HttpRequest(cancelSource));
  } catch (...) {
    return false;
  }

  bool obtained = false;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    request->SetNoSessionCookie(true);
    char answer[kAnswerBytes] = {};
    DWORD answerSize = kAnswerBytes;
    const int result =
        request->PostForm(address, body, answer, &answerSize, HttpRequest::kAcceptXml);
    if (result == HttpRequest::kOk) {
      // Only an answer that sets a cookie opens a session; the store would
      // otherwise hand back the session the server has just rejected.
      WCHAR cookie[HttpRequest::kSessionCookieChars] = {};
      if (request->AnswerSetCookie() && request->GetSessionCookie(cookie) && cookie[0] != 0) {
        sessionId = cookie;
        obtained = true;
      }
      break;
    }
    // The first re-login answer has reset any stored session; try once more.
    if (result == HttpRequest::kReloginNeeded && attempt == 1) continue;
    if (result == HttpRequest::kReloginNeeded) {
      CErrorManager::Instance().ReportSyncResult(kInvalidCredential, kInvalidCredential);
      break;
    }
    const CeString code = request->GetServerErrorCode();
    CErrorManager::Instance().ReportSyncResult(kReportItem, code);
    TraceLog::LogHttpError(result, code, request->GetErrorMessage(),
                           u"CSessionID::RequestSessionID", 1);
    break;
  }
  return obtained;
}

bool CSessionID::IsUserSignedIn(CeString* email) {
  std::u16string address;
  std::u16string userId;
  std::u16string password;
  std::u16string session;
  try {
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    key.GetString(CAppSettings::kEmailValue, address);
    key.GetString(CAppSettings::kUserIdValue, userId);
  } catch (const MVException&) {
    return false;
  }
  protectedvalue::Read(CAppSettings::kPasswordValue, CAppSettings::kMaxShortValue, password);
  protectedvalue::Read(CAppSettings::kSessionIdValue, CAppSettings::kMaxSessionId, session);
  if (email != nullptr) *email = address.c_str();
  return !session.empty() && !address.empty() && !userId.empty() && !password.empty();
}

void CSessionID::Reset() {
  Scoper scope("CSessionID::Reset()");
  std::lock_guard<std::mutex> guard(m_mutex);
  m_reset = true;
}
