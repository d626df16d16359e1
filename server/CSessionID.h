// The process's session with the server. After a successful sign-in the
// server sets a cookie; every later request carries that cookie text back.
// CSessionID hands out the stored text, or signs in with the stored account
// (or the fallback account while none is stored) to get one; an answer that
// demands a new sign-in resets it, so the next request signs in again.
#pragma once

#include <mutex>

#include "ce/types.h"
#include "core/CeString.h"

class CAppSettings;
class ProgressListener;

class CSessionID {
 public:
  static constexpr DWORD kAnswerBytes = 255;
  static constexpr const WCHAR* kSessionsPath = u"sessions";
  static constexpr const WCHAR* kInvalidCredential = u"INVALID_CREDENTIAL";
  static constexpr const WCHAR* kReportItem = u"Obtain SessionID";

  static CSessionID* Instance();
  static void DestroyInstance();

  // The stored session id, or a new one from a sign-in (stored then).
  bool GetSessionID(CeString& sessionId, ProgressListener* cancelSource);
  // Signs in: up to two attempts, the second after a re-login answer.
  bool RequestSessionID(CeString& sessionId, ProgressListener* cancelSource);
  // login=...&password=... with the stored account, or the fallback account
  // when one of user id, e-mail and password is not stored (or when asked).
  CeString GetLoginBody(bool useFallback);
  // Forgets the session for this process; the stored value stays until a
  // new sign-in replaces it.
  void Reset();

  // Whether the device is signed in as its user: a session is stored and
  // the account is stored whole, so the session is the user's and not the
  // fallback account's. Read from the registry, which the sync service
  // changes behind this process's copies; email, when given, receives the
  // account's address.
  static bool IsUserSignedIn(CeString* email);

 private:
  CSessionID();

  CAppSettings* m_settings;
  // Request threads reset the session and sign in at once: the flag and the
  // settings' session id change together under this lock.
  std::mutex m_mutex;
  // The settings' copy of the session id is ignored once reset.
  bool m_reset;
};
