// The account-level exchanges: the forgotten-password request, the user-id
// step (a new server identity), and the account sync (a new identity, then
// the subscriptions, then the profile). It keeps no state; callers make one
// on the stack for one operation.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class ProgressListener;

class CAccountTrans {
 public:
  // Results of ForgottenPassword.
  static constexpr SHORT kPasswordSent = 101;
  static constexpr SHORT kPasswordRefused = 102;
  static constexpr SHORT kPasswordFailed = 103;
  static constexpr SHORT kPasswordCancelled = 106;

  static constexpr DWORD kAnswerBytes = 255;
  static constexpr UINT kSyncingAccountString = 439;
  static constexpr DWORD kStepPauseMs = 200;

  SHORT ForgottenPassword(const CeString& email, ProgressListener* listener);
  bool ObtainUserID(CeString& userId, ProgressListener* listener);
  bool SyncAccount(CeString& userId, ProgressListener* listener);
  // These two raise MVException 96: the account layer's own sign-in is not
  // part of this program.
  bool SyncUserInfo(ProgressListener* listener);
  void Login();
};
