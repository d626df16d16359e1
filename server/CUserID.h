// The device's identity on the server. A new account gets its user id and
// first profile id by posting the registration data to the users
// collection; CUserID stores the pair as USERID and PROFILEID, makes the
// profile the active one and marks the local registration as sent. It also
// hands out the current user id.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class CAppSettings;
class ProgressListener;
class UserContext;

class CUserID {
 public:
  static constexpr DWORD kAnswerBytes = 255;
  static constexpr const WCHAR* kUsersPath = u"users/";
  static constexpr const WCHAR* kAnswerFileName = u"uidtmp";
  static constexpr const WCHAR* kReportItem = u"Obtain UserID";
  static constexpr const WCHAR* kRetryCode = u"usr-1";

  static CUserID* Instance();
  static void DestroyInstance();

  // 0 when a user id is stored, -1 when none.
  LONG LoadUID();
  CeString GetUID() const { return m_userId; }
  LONG ClearIds();
  void SetIds(const WCHAR* userId, const WCHAR* profileId);
  // Asks the server for a new identity. The stored ids stay until a new pair
  // has arrived, so a failed request leaves the device as it was.
  int RenewUID(ProgressListener* cancelSource);
  // A result number of the request layer (13 for an answer that is not a
  // user document).
  int RequestUID(ProgressListener* cancelSource);

  // The data-folder path this thread writes its answer to.
  static CeString GetAnswerFilePath();

 private:
  CUserID();
  // Parses the answer; true with the held user id and profileId set when it
  // is a user document.
  bool ReadAnswer(const char* answer, CeString& profileId);

  CeString m_userId;
  CAppSettings* m_settings;
  UserContext* m_userContext;
};
