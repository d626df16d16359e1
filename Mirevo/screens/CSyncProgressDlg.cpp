/*
 * Shows how a sync is getting on by polling ScreenSyncClient from a timer. OnInitDialog clears the
 * state, notes the report left by the last sync and starts the timer. Poll follows the sync
 * through its start, end or cancellation, closes the dialog when it is over, and hands the figures
 * to DrawReport once they belong to this sync. The Cancel command merely asks for the stop; Poll
 * waits for it and kills the service process if that takes too long.
 */
#include "Mirevo/screens/CSyncProgressDlg.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "Mirevo/screens/ScreenSyncClient.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/MirevoData.h"

namespace {

constexpr UINT IDS_SYNCING = 428;
constexpr UINT IDS_CANCELLING = 432;
constexpr UINT IDS_KIND_WIDGET = 446;
constexpr UINT IDS_WAITING = 447;
constexpr UINT IDS_KIND_CATEGORY = 451;
constexpr UINT IDS_KIND_USER = 452;
constexpr UINT IDS_KIND_ALL = 453;
constexpr UINT IDS_KIND_SESSION = 462;
constexpr UINT IDS_KIND_CATALOGUE = 463;
constexpr UINT IDS_KIND_ADS = 468;
constexpr UINT IDS_KIND_LOGS = 474;
constexpr UINT IDS_KIND_CONTENT = 495;

// A subscription shares the widget's text, and a kind not listed here falls back to the text for
// everything.
UINT KindTextId(DWORD objectId) {
  switch (GetObjectKind(objectId)) {
    case OBJKIND_USER:
      return IDS_KIND_USER;
    case OBJKIND_SUBSCRIPTION:
    case OBJKIND_WIDGET:
      return IDS_KIND_WIDGET;
    case OBJKIND_CATEGORY:
      return IDS_KIND_CATEGORY;
    case OBJKIND_WIDGET_CATALOGUE:
      return IDS_KIND_CATALOGUE;
    case OBJKIND_SESSION:
      return IDS_KIND_SESSION;
    case OBJKIND_USAGE_LOG:
      return IDS_KIND_LOGS;
    case OBJKIND_ADS:
      return IDS_KIND_ADS;
    case OBJKIND_WIDGET_CONTENT:
      return IDS_KIND_CONTENT;
    default:
      return IDS_KIND_ALL;
  }
}

// Tells which kinds get their own name beside the kind word. A subscription does not, although
// KindTextId gives it the widget's text.
bool IsNamedKind(DWORD objectId) {
  const DWORD kind = GetObjectKind(objectId);
  return kind == OBJKIND_WIDGET || kind == OBJKIND_CATEGORY;
}

}  // namespace

CSyncProgressDlg::CSyncProgressDlg() : CBaseSyncDlg(IDD_SYNC_PROGRESS) {
  try {
    m_data = std::make_unique<MirevoData>();
  } catch (const MVException&) {
    // Without the data model the names read "[name unknown]".
  }
}

CSyncProgressDlg::~CSyncProgressDlg() = default;

INT_PTR CSyncProgressDlg::ShowDialog(HWND parent) {
  return CeDialog::DoModal(IDD_SYNC_PROGRESS, parent);
}

BOOL CSyncProgressDlg::OnInitDialog() {
  Scoper scope("CSyncProgressDlg::OnInitDialog()");
  CBaseSyncDlg::OnInitDialog();
  CreateMenuBar(IDM_SYNC_PROGRESS);
  m_nInitTicks = GetTickCount();
  m_bSyncStarted = false;
  m_bCancelling = false;
  m_bCancelled = false;
  m_bSeenInSyncingClients = false;
  m_bWaitingToClose = false;
  m_nCancelPos = 0;
  ScreenSyncClient& client = ScreenSyncClient::Get();
  client.Update();
  // Taken right after Update and before the timer starts, these four values are what Poll compares
  // against to tell a new report from the last sync's.
  m_staleObjId = client.GetObjId();
  m_staleInitObjId = client.GetInitObjId();
  m_stalePctDone = client.GetPctDone();
  m_stalePctAll = client.GetPctAll();
  m_bReportOfThisSync = false;
  SetTimer(kPollTimer, kPollMs);
  return FALSE;
}

LRESULT CSyncProgressDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case ID_SYNC_PROGRESS_CANCEL:
      *handled = true;
      ScreenSyncClient::Get().Cancel();
      // Neither key can be chosen again.
      CreateMenuBar(0);
      m_bCancelling = true;
      m_nCancelTicks = GetTickCount();
      break;
    case ID_SYNC_PROGRESS_HIDE:
      // The sync goes on in the service.
      *handled = true;
      OnCancel();
      break;
    default:
      break;
  }
  return 0;
}

void CSyncProgressDlg::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kPollTimer) {
    CBaseSyncDlg::OnTimer(id, handled);
    return;
  }
  *handled = true;
  Poll();
}

// The first sign of the end sets the clock and later ones are ignored. Setting m_nEndTicks again
// at each poll would keep the closing delay from running out.
void CSyncProgressDlg::BeginWaitingToClose() {
  if (m_bWaitingToClose) return;
  TraceLog::Log(u"CSyncProgressDlg::OnTimer() waiting to close", 2);
  m_bWaitingToClose = true;
  m_nEndTicks = GetTickCount();
}

void CSyncProgressDlg::Poll() {
  ScreenSyncClient& client = ScreenSyncClient::Get();
  client.Update();
  const bool syncing = client.IsSyncing();
  const DWORD endReason = syncing ? kEndReasonNone : StoreGetFinal(nullptr);

  if (syncing) {
    if (!m_bSyncStarted) {
      TraceLog::Log(u"CSyncProgressDlg::OnTimer() sync started", 2);
      // The progress of a sync another program started reaches us too.
      client.ReceiveAllNotifications();
    }
    m_bSyncStarted = true;
  } else if (m_bSyncStarted || endReason != kEndReasonNone) {
    // An end reason without a start seen here covers a sync that finished between two polls.
    BeginWaitingToClose();
  }
  if (m_bSyncStarted) {
    const bool inSyncingClients = client.IsClientSyncing();
    // Leaving the syncing clients counts as the end only after having been among them, since at
    // the start this client may not be listed yet.
    if (m_bSeenInSyncingClients && !inSyncingClients) BeginWaitingToClose();
    if (inSyncingClients) m_bSeenInSyncingClients = true;
    // A kept Canceled report counts only once this screen saw the sync: one
    // kept from an earlier sync must not close it before the new one starts.
    if (client.GetStatus() == kSyncStatusCanceled) m_bCancelled = true;
  }

  if (!syncing) {
    // Closes at once after a cancellation, after kStartTimeoutMs if no sync was seen to start, or
    // kCloseDelayMs after the end. The tick differences are unsigned, so they survive the
    // counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const DWORD now = GetTickCount();
    const bool startTimedOut = !m_bSyncStarted && now - m_nInitTicks > kStartTimeoutMs;
    if (m_bCancelled || startTimedOut || (m_bWaitingToClose && now - m_nEndTicks > kCloseDelayMs)) {
      KillTimer(kPollTimer);
      std::u16string line;
      TraceLog::Log(FormatString(line,
                                 u"CSyncProgressDlg::OnTimer() closing now due to (%ld), "
                                 u"m_nInitTicks(%ld), m_nEndTicks(%ld), m_bSyncStarted(%d), "
                                 u"m_bCancelled(%d), m_bWaitingToClose(%d)",
                                 now, m_nInitTicks, m_nEndTicks, m_bSyncStarted, m_bCancelled,
                                 m_bWaitingToClose),
                    2);
      // The service never took the request: it is stuck.
      if (startTimedOut) client.KillProcess();
      OnCancel();
      return;
    }
  }

  const LONG pctDone = client.GetPctDone();
  const LONG pctAll = client.GetPctAll();
  client.SetProgressFlag();
  const DWORD objectId = client.GetObjId();
  const DWORD initObjectId = client.GetInitObjId();

  // Once set, this stays set until the dialog is opened again. If the last sync left pctDone at
  // 100 and the new one reports 5, the difference is enough to accept the report, even with the
  // same object ids.
  if (!m_bReportOfThisSync && m_bSyncStarted &&
      (client.GetReportsSinceRequest() > 0 || objectId != m_staleObjId ||
       initObjectId != m_staleInitObjId || pctDone != m_stalePctDone || pctAll != m_stalePctAll)) {
    m_bReportOfThisSync = true;
  }
  // Until this sync reports, the kept report is the last sync's: the screen
  // waits rather than show it.
  if (!m_bSyncStarted || m_bCancelling || !m_bReportOfThisSync) {
    SetText1(LoadText(m_bCancelling ? IDS_CANCELLING : IDS_WAITING));
    if (m_bCancelling) {
      // No real progress is known while cancelling, so the bar just runs round within 0 to 99;
      // with a step of 10, 95 would go on to 5.
      m_nCancelPos = (m_nCancelPos + kCancelStep) % 100;
      SetProgress1(m_nCancelPos, 100);
      const DWORD now = GetTickCount();
      if (now - m_nCancelTicks > kCancelTimeoutMs) {
        // Forced again every period while the service still runs. The user
        // ended this sync: a service ended for it has not failed it.
        m_nCancelTicks = now;
        // The reason is stored before the process is killed, and one that is already there is not
        // overwritten.
        if (StoreGetFinal(nullptr) == kEndReasonNone) {
          StoreSetFinal(client.GetInitObjId(), kEndReasonCanceled, 0, 0);
        }
        client.KillProcess();
      }
    } else {
      SetProgress1(0, 100);
    }
    return;
  }
  DrawReport(syncing, pctDone, pctAll, objectId, initObjectId);
}

// Returns early when nothing changed since the last drawing, so that polling does not rewrite the
// same texts. The first line and bar show the object in progress, the second the object the sync
// began with and the overall percentage.
void CSyncProgressDlg::DrawReport(bool syncing, LONG pctDone, LONG pctAll, DWORD objectId,
                                  DWORD initObjectId) {
  if (syncing == m_lastSyncing && pctDone == m_lastPctDone && pctAll == m_lastPctAll &&
      objectId == m_lastObjId && initObjectId == m_lastInitObjId) {
    return;
  }
  m_lastSyncing = syncing;
  m_lastPctDone = pctDone;
  m_lastPctAll = pctAll;
  m_lastObjId = objectId;
  m_lastInitObjId = initObjectId;
  ++m_drawCount;

  std::u16string firstLine;
  ConstructDescriptiveName(objectId, true, firstLine);
  std::u16string kind = static_cast<const WCHAR*>(LoadText(KindTextId(initObjectId)));
  if (IsNamedKind(initObjectId)) {
    // Asked for without the prefix, because the kind word already stands before the name.
    std::u16string name;
    ConstructDescriptiveName(initObjectId, false, name);
    kind += u" ";
    kind += name;
  }
  SetText1(firstLine.c_str());
  SetProgress1(pctDone, 100);
  std::u16string secondLine;
  FormatString(secondLine, u"%s%s...", static_cast<const WCHAR*>(LoadText(IDS_SYNCING)),
               kind.c_str());
  SetText2(secondLine.c_str());
  SetProgress2(pctAll, 100);
}

void CSyncProgressDlg::ConstructDescriptiveName(DWORD objectId, bool withPrefix,
                                                std::u16string& out) {
  if (objectId == 0) {
    out = static_cast<const WCHAR*>(LoadText(IDS_KIND_ALL));
    return;
  }
  if (IsNamedKind(objectId) && !m_namesLoaded) {
    // Set before the attempt, so the names are read at most once, when a widget or category first
    // needs one. A failure is not retried, and a partly filled map is dropped.
    m_namesLoaded = true;
    if (m_data) {
      std::map<DWORD, CeString> names;
      try {
        m_data->BuildNameMap(names);
      } catch (const MVException&) {
        names.clear();
      }
      for (const auto& [id, name] : names) m_nameMap[id] = static_cast<const WCHAR*>(name);
    }
  }
  ::ConstructDescriptiveObjectName(objectId, withPrefix, m_nameMap, out);
}
