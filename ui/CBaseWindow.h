// The base of the main program's top-level windows (browser, home, splash):
// window creation with the program's title, the soft-key bar, the content
// rectangle above it, a 500 ms housekeeping timer that follows the sync
// service (header animation, the report of a finished sync, the offer of a
// system update), the Sync commands, the message box, and the reaction to a
// removed storage card. The windows delete themselves when their window is
// destroyed.
#pragma once

#include <vector>

#include "core/CeString.h"
#include "ui/CeWindowImpl.h"
#include "ui/ProgressListener.h"

class CAppSettings;
class CBaseWindow;
class CFontCache;
class NavBar;
class WindowManager;

// The part of the sync client the main windows use: by default the
// program's one SyncService. Tests give their own.
class SyncClientView {
 public:
  virtual ~SyncClientView() = default;
  // 0 when the request reached the service, else an error code.
  virtual DWORD Sync(DWORD objectId) = 0;
  // Takes in the service's pending progress reports.
  virtual void Update() = 0;
  virtual bool IsSyncing() = 0;
  // The object that started the running sync.
  virtual DWORD GetInitObjId() = 0;
  // How many ends of a sync session the service has reported so far.
  virtual DWORD GetSessionEnds() = 0;
  // Whether a copy of the service is there at all.
  virtual bool IsServiceRunning() = 0;
};

// The dialogs of the account and sync screens that the base runs over a
// window; the main program provides them.
struct MainWindowDialogs {
  // The sync progress dialog, modal over the window.
  void (*runSyncProgress)(CBaseWindow* window) = nullptr;
  // The system update dialog in check mode, modal over the window.
  void (*checkForUpdates)(CBaseWindow* window) = nullptr;
  // The sign-in screen and the login, for a user whom the server no longer
  // knows by the account stored, modal over the window.
  void (*signInAgain)(CBaseWindow* window) = nullptr;
};

class CBaseWindow : public CeWindowImpl, public ProgressListener {
 public:
  // Window types, set by the window manager.
  static constexpr SHORT kTypeBrowser = 1;
  static constexpr SHORT kTypeHome = 2;
  static constexpr SHORT kTypeSplash = 5;

  static constexpr UINT_PTR kHousekeepingTimer = 5;
  static constexpr UINT kHousekeepingMs = 500;

  // Commands the base handles.
  static constexpr UINT kCmdExit = 40004;
  static constexpr UINT kCmdSyncAccount = 40028;
  static constexpr UINT kCmdSyncAll = 40029;
  static constexpr UINT kCmdSyncThisWidget = 40034;
  static constexpr UINT kCmdSyncAllQuietly = 40040;
  static constexpr UINT kCmdSyncThisCategory = 40049;

  // Strings of the base.
  static constexpr UINT IDS_CARD_REMOVED = 395;
  static constexpr UINT IDS_SYNC_COMPLETED_WITH_ERRORS = 456;
  static constexpr UINT IDS_SYNC_FAILED = 457;
  static constexpr UINT IDS_SYNC_ALSO_FAILED = 458;

  CBaseWindow();
  // Deletes the header strip.
  ~CBaseWindow() override;

  // Process-wide parts of the main program.
  static void SetWindowManager(WindowManager* manager);
  static void SetDialogs(const MainWindowDialogs& dialogs);
  // Null: the program's SyncService.
  static void SetSyncClient(SyncClientView* client);

  virtual bool Init();
  virtual void LoadWindow() {}
  virtual void UnloadWindow() {}
  virtual void ReloadContent() {}
  virtual void DoErrorNotify() {}
  // Tells the user and posts the quit message.
  virtual void OnCardRemoval();
  // The menu resource of the soft-key bar; 0 for an empty bar.
  virtual UINT GetMenuBarID() { return 0; }
  // The window wants the Back key on a Smartphone.
  virtual bool OverridesBackKey() { return false; }
  // The content rectangle: the client area above the soft-key bar.
  virtual void RecalcLayout();
  // Before a sync report or the sync progress dialog shows over the window.
  virtual void PrepareForSyncDialog() {}
  // After a message box or sync dialog closed; true after the sync progress
  // dialog (the content may have changed).
  virtual void SetContentAreaFocus(bool contentMayHaveChanged) {}
  // A sync session ended (whoever asked for it): called once the window is
  // in front, before the session's report, so that the window shows what
  // the session brought.
  virtual void SyncEnded() {}

  // The do-nothing listener the derived windows override where they need.
  void SyncComplete(LONG result) override {}
  void SetText1(CeString text) override {}
  void SetProgress1(LONG position, LONG range) override {}
  void SetText2(CeString text) override {}
  void SetProgress2(LONG position, LONG range) override {}
  BOOL IsCancelled() override { return FALSE; }

  void SetLaunchArg(DWORD value) { m_launchArg = value; }
  DWORD GetLaunchArg() const { return m_launchArg; }
  void SetWindowType(SHORT type) { m_windowType = type; }
  SHORT GetWindowType() const { return m_windowType; }

  void RecreateMenuBar();
  SHORT GetMenuBarHeight();
  HWND GetMenuBar() const { return m_menuBar; }
  const RECT& GetContentRect() const { return m_contentRect; }

  // The screens' message box over this window, with okCommand (when 0 or
  // more) as its OK command; the box's answer.
  int ShowMessageBox(CeString text, UINT type, int okCommand);
  void ShowSyncProgress();
  void DoSync(DWORD objectId, bool showProgress);
  void DoSyncList(const std::vector<DWORD>& objectIds, bool showProgress);
  void SyncSubscriptionChanges(const std::vector<CeString>& widgetIds);
  void SyncThisSource();
  void SyncThisCategory();

  // The report of a finished sync: texts grouped by error, with the codes
  // when detailed.
  static CeString BuildSyncReport(DWORD endReason, DWORD code, DWORD sysError, bool detailed);

  NavBar* GetNavBar() const { return m_navBar; }
  WindowManager* GetWindowManager() const { return m_windowManager; }
  void SetCurrentWidget(DWORD objectId) { m_currentWidget = objectId; }
  void SetCurrentCategory(DWORD objectId) { m_currentCategory = objectId; }
  DWORD GetCurrentWidget() const { return m_currentWidget; }
  DWORD GetCurrentCategory() const { return m_currentCategory; }
  void SetReadLock(HANDLE lock) { m_readLock = lock; }
  HANDLE GetReadLock() const { return m_readLock; }
  bool IsReportPending() const { return m_reportPending; }
  bool IsUpdateCheckPending() const { return m_updateCheckPending; }
  bool IsSyncEndPending() const { return m_syncEndPending; }

  // Whether a stored sync result says that the server no longer accepts the
  // account stored: a refused authorisation (HTTP 401), a stored account
  // that has no password to sign in with (85), or a server code whose entry
  // in the error table asks for a new sign-in.
  static bool NeedsSignIn(DWORD code, DWORD sysError);

  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  // The object deletes itself.
  void OnFinalMessage(HWND hwnd) override;

 protected:
  static SyncClientView& SyncClient();
  // The header strip the window made; deleted with it.
  void SetNavBar(NavBar* navBar) { m_navBar = navBar; }
  void CreateMenuBar();
  void ShowSyncReport(DWORD endReason, DWORD code, DWORD sysError);
  // Whether the stored result of the last sync asks for a new sign-in.
  static bool StoreNeedsSignIn(DWORD code, DWORD sysError);
  // Stores a failure for the sync this window asked for once the service
  // has been gone without storing its result.
  void CheckServiceGone(bool syncing);

  HWND m_menuBar = nullptr;
  WindowManager* m_windowManager = nullptr;
  CFontCache* m_fontCache = nullptr;
  DWORD m_launchArg = 0;
  RECT m_contentRect{};
  SHORT m_screenWidth = 0;
  SHORT m_screenHeight = 0;
  SHORT m_windowType = 0;
  NavBar* m_navBar = nullptr;
  bool m_lastSyncing = false;
  bool m_reportPending = false;
  bool m_updateCheckPending = false;
  // A session end the window has not shown yet, the count of ends seen,
  // and an end seen by its report or by the service's stop alone, whose
  // other sign is still to come.
  bool m_syncEndPending = false;
  DWORD m_sessionEndsSeen = 0;
  bool m_reportAwaitsStop = false;
  bool m_stopAwaitsReport = false;
  // A sync this window asked for whose result the service has not stored
  // yet, whether a copy of the service was there since the request, and
  // since when none has been (while m_serviceGone).
  bool m_awaitingResult = false;
  bool m_serviceSeen = false;
  bool m_serviceGone = false;
  DWORD m_serviceGoneSince = 0;
  CAppSettings* m_settings = nullptr;
  bool m_badHandleReported = false;
  HWND m_lastBadHandle = nullptr;
  DWORD m_currentWidget = 0;
  DWORD m_currentCategory = 0;
  HANDLE m_readLock = nullptr;
};
