/*
 * Carries out a sign-in or password request in steps driven by posted messages and a timer, so the
 * message loop keeps running while the service works. The set-up posts the start message, Start
 * clears the stored result, makes the requests and sets the timer, and OnTimer then looks for an
 * end, a cancel or a missing start. Each of these endings stops the timer and goes through
 * SyncComplete, which posts the done message, and Done reports and closes. m_outcome and
 * m_errorText carry the result to Done.
 */
#include "Mirevo/screens/CLoginProgressDlg.h"

#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "Mirevo/screens/ScreenSyncClient.h"
#include "Mirevo/screens/WizardOffer.h"
#include "core/DeviceInfo.h"
#include "core/ErrorTexts.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "ui/CMessageDlg.h"
#include "ui/ToolkitResourceIds.h"

namespace {

constexpr UINT IDS_VERIFYING_ACCOUNT = 326;
constexpr UINT IDS_SIGN_IN_TITLE = 327;
constexpr UINT IDS_FORGOTTEN_PASSWORD_TITLE = 328;
constexpr UINT IDS_LOOKING_UP_ACCOUNT = 329;
constexpr UINT IDS_PASSWORD_SENT = 345;
constexpr UINT IDS_ACCOUNT_NOT_FOUND = 346;
constexpr UINT IDS_LOGIN_FAILED = 475;
constexpr UINT IDS_LOGIN_CANCELED = 476;
constexpr UINT IDS_LOGIN_TIMED_OUT = 482;

// An error value the dialog stores before a request: nothing recorded.
constexpr DWORD kNotRecorded = 0xFFFFFFFF;
constexpr DWORD kHttpUnauthorized = 401;
constexpr int kBarMargin = 10;

}  // namespace

CLoginProgressDlg::CLoginProgressDlg(LONG mode, const WCHAR* email)
    : CeDialog(IDD_LOGIN_PROGRESS), m_email(email), m_mode(mode) {}

INT_PTR CLoginProgressDlg::DoModal(HWND parent) {
  return CeDialog::DoModal(IDD_LOGIN_PROGRESS, parent);
}

// The leading :: reaches the free function, which the member of the same name would hide.
void CLoginProgressDlg::OfferWizard() { ::OfferWizard(m_hWnd); }

void CLoginProgressDlg::SyncComplete(LONG result) {
  m_outcome = result;
  m_cancelRequested = false;
  // Posted, not called, so that the timer tick which found the end returns before a message box
  // opens or the dialog closes.
  PostMessage(WM_LOGIN_DONE, 0, 0);
}

void CLoginProgressDlg::SetText1(CeString text) {
  SetDlgItemText(IDC_LOGIN_STATUS, text);
  InvalidateRect(nullptr, TRUE);
}

void CLoginProgressDlg::SetProgress1(LONG position, LONG range) {
  // A range of 0 would divide by zero, so the bar keeps its place; otherwise position 3 of 4 sets
  // it to 75.
  if (range == 0) return;
  SendDlgItemMessage(IDC_LOGIN_BAR, PBM_SETPOS, position * 100 / range, 0);
}

BOOL CLoginProgressDlg::OnInitDialog() {
  Scoper scope("CLoginProgressDlg::OnInitDialog()");
  InitScreen(*this);
  const bool login = m_mode == kModeLogin;
  SetWindowText(LoadText(login ? IDS_SIGN_IN_TITLE : IDS_FORGOTTEN_PASSWORD_TITLE));
  SetDlgItemText(IDC_LOGIN_STATUS,
                 LoadText(login ? IDS_VERIFYING_ACCOUNT : IDS_LOOKING_UP_ACCOUNT));

  HWND bar = GetDlgItem(IDC_LOGIN_BAR);
  SendDlgItemMessage(IDC_LOGIN_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  RECT client{};
  GetClientRect(&client);
  RECT barRect{};
  ::GetWindowRect(bar, &barRect);
  // MoveWindow takes a child's place in client coordinates, while GetWindowRect gives screen ones.
  // In a client area 240 wide the bar starts at 10 and is 220 wide.
  POINT topLeft{barRect.left, barRect.top};
  ::ScreenToClient(m_hWnd, &topLeft);
  ::MoveWindow(bar, kBarMargin, topLeft.y, client.right - 2 * kBarMargin,
               barRect.bottom - barRect.top, TRUE);

  PostMessage(WM_LOGIN_START, 0, 0);
  return FALSE;
}

void CLoginProgressDlg::Start() {
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_LOGIN_PROGRESS, true);
  InvalidateRect(nullptr, TRUE);
  // Any earlier final result would end the wait at once.
  StoreSetFinal(0, kEndReasonNone, kNotRecorded, kNotRecorded);
  ScreenSyncClient& client = ScreenSyncClient::Get();
  // A request that does not reach the service shows as the time-out.
  if (m_mode == kModeForgottenPassword) {
    TraceLog::Log(u"Forgot Password Sync Starting", 2);
    client.Sync(OBJKIND_FORGOTTEN_PASSWORD);
  } else {
    TraceLog::Log(u"Login Sync Starting", 2);
    client.Sync(OBJKIND_SESSION);
    client.Sync(OBJKIND_USER);
  }
  client.ReceiveAllNotifications();
  m_timer = SetTimer(kPollTimer, kPollMs);
}

void CLoginProgressDlg::Finish(LONG outcome, UINT textId) {
  KillTimer(kPollTimer);
  m_errorText = LoadText(textId);
  SyncComplete(outcome);
}

void CLoginProgressDlg::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kPollTimer) return;
  *handled = true;
  ScreenSyncClient& client = ScreenSyncClient::Get();
  DWORD final[3] = {};  // object id, code, system error
  const DWORD end = StoreGetFinal(final);
  const bool syncing = client.IsSyncing();
  // The first tick that sees the service at work only notes it. Without this flag the watch below
  // could not tell a session that has stopped from one not yet begun.
  if (syncing && !m_startSeen) {
    m_startSeen = true;
    return;
  }
  // Tested before the cancel request, so a sign-in that has already succeeded counts even when the
  // user cancelled just before this tick.
  if (end != kEndReasonNone) {
    End(end, final[1], final[2]);
    return;
  }
  // A service ended from outside is told of however early in the session.
  switch (m_unfinished.Look(client, m_startSeen && !syncing, kPollMs)) {
    case UnfinishedSessionWatch::kEndedUnrecorded:
      // end is still kEndReasonNone here, so End takes its failure path.
      End(end, final[1], final[2]);
      return;
    case UnfinishedSessionWatch::kServiceEnded:
      Finish(kFailed, IDS_ERR_SYNC_SERVICE_ENDED);
      return;
    case UnfinishedSessionWatch::kGoesOn:
      break;
  }
  if (m_cancelRequested) {
    KillTimer(kPollTimer);
    client.Cancel();
    m_errorText = LoadText(IDS_LOGIN_CANCELED);
    SyncComplete(kFailed);
    return;
  }
  // Counts ticks, not clock time: 100 ticks make 10000, which is not yet over the limit, and the
  // next one gives up.
  if (!m_startSeen) {
    m_waited += kPollMs;
    if (m_waited > kStartTimeoutMs) {
      Finish(kFailed, IDS_LOGIN_TIMED_OUT);
      return;
    }
  }
  client.Update();
  SetProgress1(client.GetPctAll(), 100);
}

void CLoginProgressDlg::End(DWORD endReason, DWORD code, DWORD sysError) {
  KillTimer(kPollTimer);
  TraceLog::Log(u"Login Sync Ending", 2);
  m_startSeen = false;
  if (endReason == kEndReasonSuccess) {
    SyncComplete(m_mode == kModeForgottenPassword ? kPasswordSent : kLoggedIn);
    return;
  }
  // Both values are still those Start stored, so there is no cause to show and the general text
  // must do.
  if (code == kNotRecorded && sysError == kNotRecorded) {
    m_errorText = LoadText(IDS_LOGIN_FAILED);
  } else if (sysError == kHttpUnauthorized) {
    m_errorText = LoadText(IDS_ACCOUNT_NOT_FOUND);
  } else {
    std::u16string text;
    ::GetErrorText(code, sysError, text);
    m_errorText = text.c_str();
  }
  // The next attempt starts clean.
  StoreClear();
  SyncComplete(kFailed);
}

void CLoginProgressDlg::Done() {
  if (m_outcome == kLoggedIn) {
    CAppSettings::Instance()->SetNewRegistration(false);
    // The wizard comes before OnOK because it is given this dialog's window, which must still be
    // open.
    if (m_offerWizard) OfferWizard();
    CeDialog::OnOK();
    return;
  }
  CMessageDlg message;
  if (m_outcome == kPasswordSent) {
    message.DoModal(u"", FormatText(IDS_PASSWORD_SENT, m_email), u"", m_hWnd, IDM_OK);
  } else {
    message.DoModal(u"", m_errorText, u"", m_hWnd, IDM_OK);
  }
  // A sent password closes this way too, so callers tell it from a failure by GetOutcome, not by
  // DoModal's result.
  CeDialog::OnCancel();
}

LRESULT CLoginProgressDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) == 0 && LOWORD(wParam) == ID_CANCEL_SCREEN) {
    // The next tick tells the service.
    m_cancelRequested = true;
    *handled = true;
  }
  return 0;
}

LRESULT CLoginProgressDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (msg == WM_LOGIN_START) {
    Start();
    *handled = true;
  } else if (msg == WM_LOGIN_DONE) {
    *handled = true;
    Done();
  }
  return 0;
}

LRESULT CLoginProgressDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HBRUSH brush = ScreenColours(msg, wParam)) {
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
  if (msg == WM_HOTKEY && IsSmartphone() && IsBackHotKey(lParam)) {
    // The Back key becomes the cancel command, so OnCommand stays the one place that sets the
    // cancel request.
    PostMessage(WM_COMMAND, MAKEWPARAM(ID_CANCEL_SCREEN, 0), 0);
    *handled = true;
    return 0;
  }
  return CeDialog::ProcessMessage(msg, wParam, lParam, handled);
}
