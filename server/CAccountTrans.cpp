/*
 * Runs account operations in sequence and reports their progress to an optional listener.
 * SyncAccount goes through ObtainUserID, then the subscriptions, then the profile, and a failed
 * step keeps the later exchanges from running. Cancellation is polled between steps. A cancelled
 * ObtainUserID or SyncAccount returns true, so the caller has to ask the listener whether the work
 * was really finished.
 */
#include "server/CAccountTrans.h"

#include <memory>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"
#include "model/CSubscrSync.h"
#include "model/FormValue.h"
#include "model/SubscriptionUploadLink.h"
#include "server/CSubscrTrans.h"
#include "server/CUserID.h"
#include "server/CUserProfiles.h"
#include "server/HttpRequest.h"
#include "ui/ProgressListener.h"

namespace {

bool Cancelled(ProgressListener* listener) {
  return listener != nullptr && listener->IsCancelled();
}

}  // namespace

SHORT CAccountTrans::ForgottenPassword(const CeString& email, ProgressListener* listener) {
  Scoper scope("CAccountTrans::ForgottenPassword()");
  std::unique_ptr<HttpRequest> request;
  try {
    // The request gets no cancel source, so the listener can stop this operation only at the check
    // before the post.
    request.reset(new HttpRequest(nullptr));
  } catch (...) {
    return kPasswordFailed;
  }
  CeString url = CAppSettings::Instance()->GetBaseURLWidgets();
  url += u"users/forgotten_password";
  CeString body(u"email=");
  body += EncodeFormValue(email).c_str();
  if (Cancelled(listener)) return kPasswordCancelled;
  if (listener != nullptr) listener->SetProgress1(30, 100);

  char answer[kAnswerBytes] = {};
  DWORD answerSize = kAnswerBytes;
  const int result = request->PostForm(url, body, answer, &answerSize, HttpRequest::kAcceptXml);
  // Only a server error counts as a refusal; other results, such as a lost connection, end as
  // kPasswordFailed.
  if (result == HttpRequest::kOk) return kPasswordSent;
  if (result == HttpRequest::kServerError) return kPasswordRefused;
  return kPasswordFailed;
}

bool CAccountTrans::ObtainUserID(CeString& userId, ProgressListener* listener) {
  Scoper scope("CAccountTrans::ObtainUserID()");
  if (listener != nullptr) {
    listener->SetProgress1(1, 3);
    // The pointer carries the string number 439, not an address, so it must not be dereferenced.
    listener->SetText1(CeString(reinterpret_cast<const WCHAR*>(kSyncingAccountString)));
  }
  bool succeeded = false;
  CUserID* ids = CUserID::Instance();
  if (ids->RenewUID(listener) == HttpRequest::kOk) {
    userId = ids->GetUID();
    succeeded = true;
  }
  if (listener != nullptr) {
    // The result is true here even when RenewUID failed and userId was left untouched.
    if (listener->IsCancelled()) return true;
    listener->SetProgress1(2, 3);
    listener->SetProgress1(3, 3);
    Sleep(kStepPauseMs);
  }
  return succeeded;
}

bool CAccountTrans::SyncAccount(CeString& userId, ProgressListener* listener) {
  Scoper scope("CAccountTrans::SyncAccount()");
  bool ok = ObtainUserID(userId, listener);
  if (listener != nullptr) {
    // ObtainUserID also returns true when cancelled, so this check must come before ok is used.
    if (listener->IsCancelled()) return true;
    listener->SetProgress1(1, 3);
    listener->SetText1(CeString(reinterpret_cast<const WCHAR*>(kSyncingAccountString)));
  }
  if (ok) {
    if (!CreateSubscriptionUpload()) InstallSubscriptionTransaction();
    CSubscrSync changes;
    changes.RebuildFromSubStatus();
    // Only kFailed stops the sync; other results let the profile step go ahead.
    if (changes.SyncWithServer(listener) == CSubscrSync::kFailed) ok = false;
  }
  if (listener != nullptr) {
    if (listener->IsCancelled()) return true;
    listener->SetProgress1(2, 3);
    listener->SetText1(CeString(reinterpret_cast<const WCHAR*>(kSyncingAccountString)));
  }
  // The && skips the profile exchange once an earlier step has failed. No cancel check follows, so
  // from here the real outcome is returned.
  if (ok && CUserProfiles::Instance()->SyncProfile(listener) == CUserProfiles::kFailed) ok = false;
  if (listener != nullptr) {
    listener->SetProgress1(3, 3);
    Sleep(kStepPauseMs);
  }
  return ok;
}

bool CAccountTrans::SyncUserInfo(ProgressListener* listener) {
  throw MVException(MVERR_ACCOUNT_LAYER, 0);
}

void CAccountTrans::Login() { throw MVException(MVERR_ACCOUNT_LAYER, 0); }
