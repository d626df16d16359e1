// A user registration made on the device: the registration screen saves the
// form text (REGISTERDATA), marks it as a local change and stamps its time;
// a later submission sends it to the server as a PUT on the user's resource
// and, once the server has taken it, makes its e-mail and password the
// account's credentials.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class ProgressListener;

class CRegTrans {
 public:
  // Results of Submit and SubmitIfPending.
  static constexpr int kDone = 0;
  static constexpr int kRefused = 1;
  static constexpr int kUnavailable = 2;
  static constexpr int kStillPending = 3;

  static constexpr DWORD kAnswerBytes = 255;
  static constexpr const WCHAR* kPendingFile = u"registration_Transaction";
  static constexpr const WCHAR* kLastPendingFile = u"last_registration_Transaction";
  static constexpr const WCHAR* kSaveTimeFile = u"user_save_time";
  static constexpr const WCHAR* kReportItem = u"User Registration";

  CRegTrans();
  ~CRegTrans();

  // Stores the registration, marks it for the sync and as pending here,
  // and stamps the time of the change.
  void SaveRegistration(const CeString& text, const CeString& registerData);
  int SubmitIfPending(ProgressListener* cancelSource);
  int Submit(ProgressListener* cancelSource);
  // The e-mail and password of the stored registration; true when both are
  // there.
  bool GetCredentials(CeString& email, CeString& password);
  // No registration waits to be sent any more: it has reached the server,
  // whichever program sent it, or its account was signed out. The pending
  // marker and its copy go, so that SubmitIfPending sends nothing again.
  static void ClearPending();

 private:
  bool IsStorageMissing() const;
  bool LoadRegisterData();
  void ReadSaveTime();

  CeString m_text;
  CeString m_registerData;
  CeString m_userId;
  CeString m_pendingPath;
  CeString m_lastPendingPath;
  SYSTEMTIME m_saveTime;
  CeString m_saveTimePath;
};
