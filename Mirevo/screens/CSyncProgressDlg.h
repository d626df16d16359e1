// The screen that follows a sync the sync service runs for the main program:
// it polls the sync client five times a second and shows what is being
// synced with two lines and two bars, lets the user cancel the sync or hide
// the screen, and closes itself shortly after the service has finished. It
// never starts a sync itself.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ui/CBaseSyncDlg.h"

class MirevoData;

class CSyncProgressDlg : public CBaseSyncDlg {
 public:
  static constexpr UINT_PTR kPollTimer = 2;
  static constexpr UINT kPollMs = 200;
  // No sync seen this long after opening: the service is stuck.
  static constexpr DWORD kStartTimeoutMs = 20000;
  // The screen stays this long after the end of the sync.
  static constexpr DWORD kCloseDelayMs = 1000;
  // While cancelling, the service is ended by force this often.
  static constexpr DWORD kCancelTimeoutMs = 20000;
  static constexpr LONG kCancelStep = 5;

  CSyncProgressDlg();
  ~CSyncProgressDlg() override;

  // Runs template 108 modally over parent.
  INT_PTR ShowDialog(HWND parent);

  // The first line's text for an object id: "All" for 0, else the object's
  // kind text or, for a widget or category, its name ("Syncing " before it
  // with withPrefix).
  void ConstructDescriptiveName(DWORD objectId, bool withPrefix, std::u16string& out);

  SHORT RunDialog(LPARAM argument) override { return 0; }
  void OnDialogShown() override {}
  BOOL OnInitDialog() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;

  bool IsCancelling() const { return m_bCancelling; }
  bool IsWaitingToClose() const { return m_bWaitingToClose; }
  LONG GetCancelPosition() const { return m_nCancelPos; }
  // How often the lines and bars were drawn from a report.
  int GetDrawCount() const { return m_drawCount; }

 private:
  void Poll();
  void BeginWaitingToClose();
  void DrawReport(bool syncing, LONG pctDone, LONG pctAll, DWORD objectId, DWORD initObjectId);

  DWORD m_nInitTicks = 0;
  bool m_bSyncStarted = false;
  bool m_bCancelling = false;
  bool m_bCancelled = false;
  LONG m_nCancelPos = 0;
  DWORD m_nCancelTicks = 0;
  bool m_bSeenInSyncingClients = false;
  bool m_bWaitingToClose = false;
  DWORD m_nEndTicks = 0;
  // The client's kept report as the screen opened: it belongs to an earlier
  // sync until a report differs from it, or until one came after the
  // client's request (the same first step of the same kind of sync is
  // alike, and may have come before the screen opened).
  DWORD m_staleObjId = 0;
  DWORD m_staleInitObjId = 0;
  LONG m_stalePctDone = 0;
  LONG m_stalePctAll = 0;
  bool m_bReportOfThisSync = false;
  // The last drawn state; values no report carries, so the first one draws.
  bool m_lastSyncing = false;
  LONG m_lastPctDone = -2;
  LONG m_lastPctAll = -3;
  DWORD m_lastObjId = 0xFFFFFFFF;
  DWORD m_lastInitObjId = 0xFFFFFFFF;
  std::map<DWORD, std::u16string> m_nameMap;
  bool m_namesLoaded = false;
  std::unique_ptr<MirevoData> m_data;
  int m_drawCount = 0;
};
