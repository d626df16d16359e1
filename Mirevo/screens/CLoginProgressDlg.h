// The login progress screen: has the sync service open a session and sync
// the user account (login mode), or ask the server to send the password
// (forgotten-password mode); follows the service every 100 ms with a bar,
// gives up when the service has not started within 10 seconds, lets the
// user cancel, and reports the outcome in words. A successful login offers
// the first-use wizard.
#pragma once

#include "Mirevo/screens/ScreenSyncClient.h"
#include "core/CeString.h"
#include "ui/CeDialog.h"
#include "ui/ProgressListener.h"

class CLoginProgressDlg : public CeDialog, public ProgressListener {
 public:
  static constexpr LONG kModeLogin = 1;
  static constexpr LONG kModeForgottenPassword = 2;
  // Outcomes.
  static constexpr LONG kLoggedIn = 100;
  static constexpr LONG kPasswordSent = 101;
  static constexpr LONG kFailed = 1;
  // Messages the dialog posts to itself.
  static constexpr UINT WM_LOGIN_START = WM_USER + 11;
  static constexpr UINT WM_LOGIN_DONE = WM_USER + 12;
  static constexpr UINT_PTR kPollTimer = 1;
  static constexpr UINT kPollMs = 100;
  static constexpr LONG kStartTimeoutMs = 10000;

  CLoginProgressDlg(LONG mode, const WCHAR* email);

  // Template 127: 1 after a successful login, 2 otherwise.
  INT_PTR DoModal(HWND parent);
  void OfferWizard();
  // Whether a successful login offers the wizard (it does unless told).
  void SetOfferWizard(bool offer) { m_offerWizard = offer; }

  // The listener; the dialog drives it from its own timer.
  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override {}
  void SetProgress2(LONG position, LONG range) override {}
  BOOL IsCancelled() override { return m_cancelRequested ? TRUE : FALSE; }

  BOOL OnInitDialog() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  LONG GetOutcome() const { return m_outcome; }
  const CeString& GetErrorText() const { return m_errorText; }

 private:
  void Start();
  void Finish(LONG outcome, UINT textId);
  void End(DWORD endReason, DWORD code, DWORD sysError);
  void Done();

  CeString m_email;
  LONG m_mode;
  bool m_cancelRequested = false;
  LONG m_outcome = kFailed;
  UINT_PTR m_timer = 0;
  HWND m_menuBar = nullptr;
  CeString m_errorText;
  bool m_startSeen = false;
  LONG m_waited = 0;
  // The session's end when the service stores none.
  UnfinishedSessionWatch m_unfinished;
  bool m_offerWizard = true;
};
