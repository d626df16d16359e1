// The widget browser: window type 1 of the window manager, the 20-pixel
// header strip over the platform's HTML view control. It opens a synced
// widget, whose pages are local files read through file:// addresses, or
// the landing page of an ad.
//
// Before the control shows a widget page the browser reads the page file,
// finds the page in the widget's page tree, runs the page's action block
// and lets the ad inserter place sponsor blocks, and writes the page back.
// While a page is shown its script hands further actions over as requests
// for pictures whose address begins with "mirevo:". The browser keeps its
// own history for the Back key and pages through the page tree with the
// left and right keys.
//
// Page actions act only on the widget's own pages: a page outside the
// widget's content folder (the web, an ad's landing page, any other local
// file) is shown as it is, its file neither read nor rewritten and its
// "mirevo:" requests ignored; a file a page saves must land inside the
// widget's folder.
#pragma once

#include <string>
#include <vector>

#include "Mirevo/browser/BrowserLaunchInfo.h"
#include "Mirevo/browser/WidgetItemController.h"
#include "Mirevo/browser/WidgetItemHandler.h"
#include "Mirevo/browser/WidgetItemTree.h"
#include "core/CeString.h"
#include "sync/SyncLockListener.h"
#include "ui/CBaseWindow.h"

class CAdRecord;
class CStrandDef;
class CSyncFlag;
struct NM_HTMLVIEW;

class CBrowserWnd : public CBaseWindow, public SyncLockListener, public WidgetItemHandler {
 public:
  // Window messages the browser posts or sends to itself.
  static constexpr UINT WM_GO_HOME = WM_USER + 21;        // 1045: wParam the home argument
  static constexpr UINT WM_LOCK_STATUS = WM_USER + 22;    // 1046: state, reason
  static constexpr UINT WM_PAGE_TURN = WM_USER + 23;      // 1047: 1 next, 2 previous
  static constexpr UINT WM_RESTORE_FOCUS = WM_USER + 24;  // 1048
  static constexpr UINT kCardRemovedMessage = 0x8042;
  // Timers: 1 the wait cursor of a slow navigation.
  static constexpr UINT_PTR kWaitCursorTimer = 1;
  static constexpr UINT kWaitCursorMs = 500;
  static constexpr UINT_PTR kIgnoredTimer = 3;
  // The control's flag for the program's own pages.
  static constexpr WPARAM kNavigateFlags = 0x20;
  // Navigation states.
  static constexpr int kNavigating = 0;
  static constexpr int kNavigationComplete = 1;
  static constexpr int kIdle = 2;
  // Directions of NavigateTo.
  static constexpr int kStartPage = 0;
  static constexpr int kNextPage = 1;
  static constexpr int kPreviousPage = 2;
  static constexpr int kParentPage = 3;
  static constexpr int kHeaderHeight = 20;
  static constexpr WORD kHeaderImage = 132;
  // The longest widget name the Sync submenu shows whole.
  static constexpr int kMaxMenuName = 20;

  CBrowserWnd();
  // Leaves the sync lock's listeners.
  ~CBrowserWnd() override;

  // The record of the coming show; the window manager owns it.
  void SetLaunchRecord(const BrowserLaunchInfo* record) { m_launchRecord = record; }
  // The start page of the widget on screen (program-wide).
  static CeString& WidgetStartAddress();

  // Main-window slots.
  bool Init() override;
  void LoadWindow() override;
  void UnloadWindow() override;
  void ReloadContent() override;
  UINT GetMenuBarID() override;
  bool OverridesBackKey() override { return true; }
  void PrepareForSyncDialog() override;
  void SetContentAreaFocus(bool reload) override;

  // Navigation.
  void NavigateTo(const WCHAR* address);
  void NavigateTo(int direction);
  void ProcessBack();
  void ProcessNavComplete(const CeString& address);
  void GoToMainCategories(DWORD homeArgument);

  // Menus and commands.
  void UpdateMenuForNav();
  void ProcessMenuPopup(HMENU menu);
  // The page's permalink, null without one; title receives the page title.
  const WCHAR* CetCurrentPermalnk(CeString* title);
  void GoToPrefs();
  void GoToRegistration();
  void GoToAbout();

  // Page events.
  void ProcessWidgetItemXml(const std::string& contents);

  // The sync lock's listener (any thread) and its answer on this thread.
  void LockStatus(LONG state, SHORT reason) override;
  void ProcessLockStatus(LONG state);

  // Page actions.
  void Goto(const CeString& location, bool redirect) override;
  void SetPrefs(const CeString& tags) override;
  void DefineChildren(std::vector<std::unique_ptr<WidgetItem>>& items) override;
  void WriteFile(const std::string& fileName, const std::string& contents, bool done) override;
  void Log(int level, const std::string& text) override;

  void SubclassHTML();
  static LRESULT CALLBACK HtmlPieProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool ProcessKeyEvent(HWND field, WPARAM key);

  // Message handlers.
  void OnClose(bool* handled) override;
  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT OnNotify(int id, NMHDR* header, bool* handled) override;
  void OnPaint(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  // What the tests look at.
  HWND GetHtmlControl() const { return m_htmlControl; }
  HWND GetFocusChild() const { return m_focusChild; }
  const std::vector<CeString>& GetHistory() const { return m_history; }
  int GetNavigationState() const { return m_navState; }
  const CeString& GetCachedPage() const { return m_strCachedPage; }
  const CeString& GetRootPage() const { return m_rootPage; }
  const CeString& GetPageTitle() const { return m_pageTitle; }
  WidgetItem* GetCurrentItem() const { return m_currWidgetItem; }
  WidgetItem* GetLastItem() const { return m_lastWidgetItem; }
  WidgetItemTree& GetPageTree() { return m_pageTree; }
  WidgetItemController& GetPageController() { return m_pageController; }
  bool IsExited() const { return m_bExited != 0; }
  bool IsSyncIndicatorOn() const { return m_syncIndicator; }
  size_t GetHookedFieldCount() const { return m_editFields.size(); }

 private:
  // Gives the page's hooked windows back their own procedures.
  void UnsubclassHTML();
  void OnBeforeNavigate(const char* target);
  void OnInlineImage(const char* target);
  void OnNavigateComplete(const char* target);
  void OnDocumentComplete(const char* target);
  // Runs every action of the list until one fails.
  void RunActions(const WidgetItem::ActionList& actions, const char* failureText,
                  const char* unknownText);
  // Writes the page back for the control to read: beside it first, then
  // over it in one step, so the page is never left half written.
  void RewritePage(const CeString& path, const std::string& output);
  // The widget's content folder, with a separator at its end; empty when
  // no widget is on screen.
  std::u16string WidgetFolder() const;
  // Whether a device path lies inside the widget's content folder.
  bool IsWidgetPath(const WCHAR* path) const;
  // Leaves the browser for the home window.
  void LeaveBrowser();
  void Navigate(const CeString& target, WPARAM flags);
  // A dialog over the browser: the cursor goes, the focus is saved, and
  // afterwards the content is reloaded when needed and the focus restored.
  template <typename Body>
  void AroundDialog(Body body);
  void UnsubscribeCurrentWidget();
  void MarkWidgetSettingsChanged();
  void SendToFriend();
  CStrandDef* CurrentWidget() const;
  DWORD ElapsedSinceNavStart() const;

  const BrowserLaunchInfo* m_launchRecord = nullptr;

  BOOL m_bRenderPending = FALSE;
  HWND m_htmlControl = nullptr;
  HWND m_focusChild = nullptr;
  HWND m_savedFocus = nullptr;
  WNDPROC m_childProc = nullptr;
  CSyncFlag* m_syncFlag = nullptr;
  std::vector<CeString> m_history;
  BOOL m_bAddToHistory = TRUE;
  DWORD m_launchType = 0;
  DWORD m_returnMode = 0;
  BOOL m_bExited = FALSE;
  BOOL m_live = FALSE;
  std::vector<HWND> m_editFields;
  std::vector<WNDPROC> m_editProcs;
  BOOL m_leaving = FALSE;
  CeString m_currentTarget;
  CeString m_adCategoryTitle;
  CeString m_strCachedPage;
  CeString m_rootPage;
  CeString m_pageTitle;
  CeString m_permalink;
  WidgetItem* m_currWidgetItem = nullptr;
  WidgetItem* m_lastWidgetItem = nullptr;
  WidgetItemController m_pageController;
  WidgetItemTree m_pageTree;
  DWORD m_navStart = 0;
  int m_navState = kIdle;
  bool m_backPending = false;
  bool m_actionsRun = false;
  std::string m_adId;
  std::string m_widgetId;
  std::string m_spare;
  std::string m_landingId;
  std::string m_landingUrl;
  CAdRecord* m_ad = nullptr;
  bool m_followingLanding = false;
  // The sync-lock indicator of the header strip.
  bool m_syncIndicator = false;
};
