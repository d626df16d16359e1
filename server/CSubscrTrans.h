// Uploads the device's pending subscription changes with its complete
// subscription list, stores the server's list that comes back, and reacts
// to the server's subscription error codes: retry once, download the
// server's list, drop the local changes, or obtain a new user id.
#pragma once

#include "ce/types.h"
#include "core/CDateTime.h"
#include "core/CeString.h"
#include "model/SubscriptionUploadLink.h"

class CAppSettings;
class PendingChangesSnapshot;
class ProgressListener;

class CSubscrTrans : public SubscriptionUpload {
 public:
  // Results of Submit and Execute (SubscriptionUpload's, and the retry).
  static constexpr SHORT kRetry = 1;
  static constexpr DWORD kAnswerBytes = 16384;
  static constexpr const WCHAR* kReportItem = u"Subscription";

  CSubscrTrans();
  ~CSubscrTrans() override;

  SHORT Execute(const WCHAR* changesPath, const WCHAR* answerPath, bool* answerStored,
                bool* newUserId, ProgressListener* progress,
                PendingChangesSnapshot& snapshot) override;
  SHORT Submit(const CeString& url, const CeString& body, const CeString& answerPath,
               bool* answerStored, ProgressListener* progress);
  bool ReInitialize(const CeString& answerPath, bool* answerStored, ProgressListener* progress);
  void BuildBody(const CeString& changesPath, PendingChangesSnapshot& snapshot, CeString& body);
  // The file's text widened from the system code page; false when it
  // cannot be read.
  bool ReadChangesFile(const CeString& path, CeString& text);
  void WriteAnswer(const CeString& path, const char* text);
  // Fetches the catalogue and puts it in place when it is a whole one.
  void RefreshWidgetMaster();

  void MarkChanged();
  void ClearFiles();
  bool LoadTransDate();

  bool HasTransportError() const override;
  bool HadSubscriptionError() const override { return m_subscriptionError != 0; }
  SHORT GetLastHttpResult() const { return m_lastHttpResult; }

 private:
  void Report(const CeString& serverCode);

  CDateTime m_date;
  CAppSettings* m_settings;
  CeString m_userId;
  CeString m_profileId;
  LONG m_newUserRequested;
  LONG m_retried;
  SHORT m_lastHttpResult;
  LONG m_subscriptionError;
};

// Makes CSubscrTrans the subscription upload of the data model's change
// list; programs call it at start (the account sync does when none is set).
void InstallSubscriptionTransaction();
