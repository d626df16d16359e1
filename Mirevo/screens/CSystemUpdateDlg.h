// The system update screen: asks the sync service to look for a new release,
// offers it, has the service download and stage it, then starts the
// installer and ends the program. The service does the network work; the
// screen polls it every 100 ms and shows one line and a bar.
#pragma once

#include "Mirevo/screens/ScreenSyncClient.h"
#include "core/CeString.h"
#include "core/MVException.h"
#include "ui/CeDialog.h"
#include "ui/ProgressListener.h"

class CSystemUpdateDlg : public CeDialog, public ProgressListener {
 public:
  // Modes.
  static constexpr LONG kModeCheckAsked = 0;
  static constexpr LONG kModeChecking = 1;
  static constexpr LONG kModeDownloading = 2;
  // Messages and commands the screen sends itself.
  static constexpr UINT WM_UPDATE_CLOSE = WM_USER + 23;
  static constexpr UINT WM_UPDATE_CHECK = WM_USER + 24;
  static constexpr UINT WM_UPDATE_DOWNLOAD = WM_USER + 25;
  static constexpr UINT kCmdComplete = 1052;
  static constexpr UINT kCmdCancel = 1130;
  // Completion results.
  static constexpr LONG kResultDone = 0;
  static constexpr LONG kResultFailed = 1;
  static constexpr LONG kResultCancelled = 9995;
  // Failed: the service was ended from outside during the run.
  static constexpr LONG kResultServiceEnded = MVERR_SYNC_SERVICE_ENDED;
  static constexpr UINT_PTR kPollTimer = 6;
  static constexpr UINT kPollMs = 100;
  static constexpr LONG kStartTimeoutMs = 10000;
  static constexpr COLORREF kBarColour = RGB(0x40, 0x40, 0x40);

  CSystemUpdateDlg(bool checkOnly, bool askBeforeDownload);
  ~CSystemUpdateDlg() override;

  // Template 181 over parent.
  SHORT DoModal(HWND parent);
  // Check mode with the offer, OK ignored.
  static SHORT CheckForUpdates(HWND parent);

  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override {}
  void SetProgress2(LONG position, LONG range) override {}
  BOOL IsCancelled() override { return m_cancelRequested ? TRUE : FALSE; }

  void OnCancel() override;
  // Enter and OK never close this screen.
  void OnOK() override {}
  BOOL OnInitDialog() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnPaint(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  LONG GetMode() const { return m_mode; }
  const CeString& GetText() const { return m_text; }
  LONG GetBarPosition() const { return m_barPosition; }

 private:
  void StartCheck();
  void StartDownload();
  void StartRun(DWORD objectId, const WCHAR* logLine, UINT textId);
  // Ends the service's run with a completion result.
  void EndRun(LONG result);
  void Complete();
  void Offer();
  void Tell(UINT textId);
  const char* Action() const;
  void DrawBar(HDC hdc);

  LONG m_mode;
  bool m_askBeforeDownload;
  HWND m_menuBar = nullptr;
  CeString m_text;
  LONG m_barPosition = 0;
  LONG m_barRange = 0;
  bool m_cancelRequested = false;
  bool m_started = false;
  LONG m_startCounter = 0;
  // The run's end when the service stores none.
  UnfinishedSessionWatch m_unfinished;
  LONG m_result = 0;
  UINT_PTR m_timer = 0;
  HBITMAP m_logo = nullptr;
  HBITMAP m_barTile = nullptr;
  SIZE m_barTileSize{};
  HBITMAP m_extraImage = nullptr;
  HBRUSH m_barBrush = nullptr;
  RECT m_textRect{};
  RECT m_barRect{};
};
