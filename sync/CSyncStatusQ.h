// Carries the progress of a sync that another program runs to a window of
// this one, and questions and commands back: the reporting program sends
// status texts and progress numbers and asks whether the user cancelled;
// the displaying program answers, asks for a fresh copy of the status and
// sends a cancel.
//
// The listener and the cancel handler are called on the reader thread.
#pragma once

#include <mutex>

#include "ce/types.h"
#include "core/CeString.h"
#include "sync/CProgramChannels.h"

class ProgressListener;
class SyncCancelHandler;

class CSyncStatusQ : public CProgramChannels {
 public:
  static constexpr const WCHAR* kSyncCompleteKey = u"SYNCCOMPLETE";
  static constexpr const WCHAR* kStatusKey = u"UPDATESTAT";
  static constexpr const WCHAR* kSourceStatusKey = u"UPDATESRCSTAT";
  static constexpr const WCHAR* kProgressKey = u"UPDATEPROG";
  static constexpr const WCHAR* kSourceProgressKey = u"UPDATESRCPROG";
  static constexpr const WCHAR* kTotalKey = u"PROGTOT";
  static constexpr const WCHAR* kIsCancelledKey = u"ISCANCELLED";
  static constexpr const WCHAR* kCancelKey = u"CANCEL";
  static constexpr const WCHAR* kRefreshKey = u"REFRESHSTATUS";
  static constexpr const WCHAR* kAsk = u"ASK";
  static constexpr const WCHAR* kTrue = u"TRUE";
  static constexpr const WCHAR* kFalse = u"FALSE";

  CSyncStatusQ();
  ~CSyncStatusQ() override;

  // Once either returns, the one replaced is not called any more.
  void SetListener(ProgressListener* listener);
  void SetCancelHandler(SyncCancelHandler* handler);

  // Each returns whether a write reached another program.
  bool SendSyncComplete(LONG result);
  bool SendStatus(const CeString& text);
  bool SendSourceStatus(const CeString& text);
  bool SendProgress(LONG position, LONG total);
  bool SendSourceProgress(LONG position, LONG total);
  bool IsCancelled();
  bool SendCancel();
  bool SendRefreshStatus();
  // Sends the kept status, source status, progress and source progress
  // again, in that order.
  void ResendStatus();

 protected:
  void OnMessage(const CeString& message) override;

 private:
  bool Send(const CeString& message);

  CeString m_message;
  ProgressListener* m_listener = nullptr;
  SyncCancelHandler* m_cancelHandler = nullptr;
  CeString m_lastStatus;
  CeString m_lastSourceStatus;
  LONG m_lastPosition = 0;
  LONG m_lastTotal = 0;
  LONG m_lastSourcePosition = 0;
  LONG m_lastSourceTotal = 0;
  // The total of the last progress message read, for one that has none.
  LONG m_decodedTotal = 0;
  std::mutex m_keptLock;                // the kept values and the message
  std::recursive_mutex m_listenerLock;  // the listener and the handler, also while they run
};
