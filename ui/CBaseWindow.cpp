#include "ui/CBaseWindow.h"

#include <map>
#include <string>

#include "core/CErrorManager.h"
#include "core/DeviceInfo.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"
#include "sync/SyncService.h"
#include "sync/system_update.h"
#include "ui/CFontCache.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CMessageDlg.h"
#include "ui/CeModule.h"
#include "ui/DeclinedUpdate.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"
#include "ui/ToolkitResourceIds.h"

namespace {

class ProgramSyncClient : public SyncClientView {
 public:
  DWORD Sync(DWORD objectId) override { return SyncService::GetInstance().Sync(objectId); }
  void Update() override { SyncService::GetInstance().Update(); }
  bool IsSyncing() override { return SyncService::GetInstance().IsSyncing(); }
  DWORD GetInitObjId() override { return SyncService::GetInstance().GetInitObjId(); }
  DWORD GetSessionEnds() override { return SyncService::GetInstance().GetSessionEnds(); }
  bool IsServiceRunning() override { return SyncService::GetInstance().IsServiceRunning(); }
};

ProgramSyncClient g_programSyncClient;
SyncClientView* g_syncClient = nullptr;
WindowManager* g_windowManager = nullptr;
MainWindowDialogs g_dialogs;

// End reasons of the stored final result.
constexpr DWORD kEndReasonNone = 0;
constexpr DWORD kEndReasonFailure = 3;
constexpr DWORD kHttpUnauthorized = 401;
// The action of an entry of the server error table that asks for a new
// sign-in.
constexpr const WCHAR* kSignInAction = u"signin";

CeString ProductString(UINT id) {
  return CeString(reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(id)));
}

void AppendCodes(std::u16string& text, DWORD code, DWORD sysError) {
  std::u16string codes;
  text += FormatString(codes, u" (%d-%d)", code, sysError);
}

void ShowMessage(HWND owner, const WCHAR* text, UINT menuBar) {
  CMessageDlg dialog;
  dialog.DoModal(u"", text, u"", owner, menuBar);
}

}  // namespace

CBaseWindow::CBaseWindow() {
  m_windowManager = g_windowManager;
  m_fontCache = CFontCache::GetInstance();
  try {
    m_settings = CAppSettings::Instance();
  } catch (const MVException&) {
    m_settings = nullptr;
  }
  GetScreenSize(&m_screenWidth, &m_screenHeight);
}

CBaseWindow::~CBaseWindow() {
  delete m_navBar;
  m_navBar = nullptr;
  // A window that goes while it shows a widget must not keep the widget from
  // its next sync.
  if (m_readLock != nullptr) MirevoUserObject::ReadUnlock(m_readLock);
  m_readLock = nullptr;
}

void CBaseWindow::SetWindowManager(WindowManager* manager) { g_windowManager = manager; }

void CBaseWindow::SetDialogs(const MainWindowDialogs& dialogs) { g_dialogs = dialogs; }

void CBaseWindow::SetSyncClient(SyncClientView* client) { g_syncClient = client; }

SyncClientView& CBaseWindow::SyncClient() {
  return g_syncClient != nullptr ? *g_syncClient : g_programSyncClient;
}

bool CBaseWindow::Init() {
  CeString title;
  LoadAppTitle(title);
  return Create(nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, title,
                WS_VISIBLE, 0, 0, GetAppInstance());
}

void CBaseWindow::CreateMenuBar() {
  m_menuBar = CreateSoftKeyBar(m_hWnd, GetMenuBarID());
  if (m_menuBar != nullptr && IsSmartphone() && OverridesBackKey()) OverrideBackKey(m_menuBar);
}

void CBaseWindow::RecreateMenuBar() {
  if (m_menuBar != nullptr) ::DestroyWindow(m_menuBar);
  m_menuBar = nullptr;
  CreateMenuBar();
}

SHORT CBaseWindow::GetMenuBarHeight() {
  if (IsSmartphone() || m_menuBar == nullptr) return 0;
  RECT rect{};
  ::GetClientRect(m_menuBar, &rect);
  return static_cast<SHORT>(rect.bottom);
}

void CBaseWindow::RecalcLayout() {
  GetClientRect(&m_contentRect);
  m_contentRect.bottom -= GetMenuBarHeight();
  GetScreenSize(&m_screenWidth, &m_screenHeight);
}

LRESULT CBaseWindow::OnCreate(CREATESTRUCTW* create, bool* handled) {
  // Only the sessions that end from now on are this window's to show.
  m_sessionEndsSeen = SyncClient().GetSessionEnds();
  CreateMenuBar();
  RecalcLayout();
  SetTimer(kHousekeepingTimer, kHousekeepingMs);
  return 1;
}

LRESULT CBaseWindow::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case kCmdExit:
      // The quit is posted, yet the command goes on to the default procedure.
      PostQuitMessage(0);
      break;
    case kCmdSyncAccount:
      UserActivityLog("", "sync account", "", "", "");
      DoSync(OBJKIND_USER, true);
      *handled = true;
      break;
    case kCmdSyncAll:
      UserActivityLog("", "sync all", "", "", "");
      DoSync(OBJID_EVERYTHING, true);
      *handled = true;
      break;
    case kCmdSyncThisWidget:
      SyncThisSource();
      *handled = true;
      break;
    case kCmdSyncAllQuietly:
      UserActivityLog("", "sync all", "", "", "");
      DoSync(OBJID_EVERYTHING, false);
      *handled = true;
      break;
    case kCmdSyncThisCategory:
      SyncThisCategory();
      *handled = true;
      break;
    default:
      break;
  }
  return 0;
}

namespace {

void SyncOne(CBaseWindow* window, DWORD objectId, const char* action) {
  if (objectId == 0) return;
  const DWORD index = GetObjIDIndex(objectId);
  if (index == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
  std::string number;
  UserActivityLog("", action, "", "", FormatStringA(number, "%lu", index));
  window->DoSync(objectId, true);
}

}  // namespace

void CBaseWindow::SyncThisSource() {
  Scoper scope("CBaseWindow::SyncThisSource()");
  SyncOne(this, m_currentWidget, "sync");
}

void CBaseWindow::SyncThisCategory() {
  Scoper scope("CBaseWindow::SyncThisCategory()");
  SyncOne(this, m_currentCategory, "sync cat");
}

void CBaseWindow::SyncSubscriptionChanges(const std::vector<CeString>& widgetIds) {
  UserActivityLog("", "sync sub changes", "", "", "");
  std::vector<DWORD> ids;
  ids.push_back(MakeObjID(0, OBJKIND_WIDGET_CONTENT));
  for (const CeString& id : widgetIds) {
    ids.push_back(MakeObjID(static_cast<DWORD>(id.ToLong()), OBJKIND_WIDGET));
  }
  DoSyncList(ids, true);
}

void CBaseWindow::DoSync(DWORD objectId, bool showProgress) {
  DoSyncList(std::vector<DWORD>{objectId}, showProgress);
}

void CBaseWindow::DoSyncList(const std::vector<DWORD>& objectIds, bool showProgress) {
  Scoper scope("Sync--> CBaseWindow::DoSyncList()");
  // The service must be able to write the widget on screen.
  if (m_readLock != nullptr) {
    MirevoUserObject::ReadUnlock(m_readLock);
    m_readLock = nullptr;
  }
  for (DWORD objectId : objectIds) {
    StoreSetFinal(objectId, 0, 0, 0);
    const DWORD error = SyncClient().Sync(objectId);
    if (error != 0) {
      SetCursor(nullptr);
      std::u16string text;
      GetErrorText(error, 0, text);
      ShowMessage(m_hWnd, text.c_str(), IDM_OK);
      return;
    }
  }
  m_awaitingResult = true;
  // The request reached a service that runs now; the sync screen that
  // follows holds the window's attention, so no tick of its own may see it.
  m_serviceSeen = SyncClient().IsServiceRunning();
  m_serviceGone = false;
  if (showProgress) ShowSyncProgress();
}

void CBaseWindow::ShowSyncProgress() {
  SetCursor(nullptr);
  PrepareForSyncDialog();
  if (g_dialogs.runSyncProgress != nullptr) g_dialogs.runSyncProgress(this);
  SetContentAreaFocus(true);
}

int CBaseWindow::ShowMessageBox(CeString text, UINT type, int okCommand) {
  SetCursor(nullptr);
  CMessageBoxDlg box(type);
  if (okCommand >= 0) box.SetOkCommand(static_cast<UINT>(okCommand));
  const int answer = box.DoModal(text, m_hWnd);
  SetContentAreaFocus(false);
  return answer;
}

void CBaseWindow::OnCardRemoval() {
  Scoper scope("CBaseWnd::OnCardRemoval()");
  ShowMessageBox(ProductString(IDS_CARD_REMOVED), CMessageBoxDlg::kTypeOk, -1);
  PostQuitMessage(0);
}

void CBaseWindow::OnTimer(UINT_PTR id, bool* handled) {
  if (!::IsWindow(m_hWnd) && (!m_badHandleReported || m_lastBadHandle != m_hWnd)) {
    std::u16string line;
    TraceLog::Log(FormatString(line, u"HWND bad: 0x%08x",
                               static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m_hWnd))),
                  1);
    m_badHandleReported = true;
    m_lastBadHandle = m_hWnd;
  }
  if (id != kHousekeepingTimer || m_navBar == nullptr) return;

  SyncClientView& client = SyncClient();
  client.Update();
  const bool syncing = client.IsSyncing();
  // A session is over when the service says so: a session too short for
  // any tick to see the service syncing ends like any other. A tick that
  // sees the service stop is taken for an end too, for a session whose
  // report does not reach this program; the report and the stop of one
  // session, seen at different ticks, count once.
  const DWORD ends = client.GetSessionEnds();
  DWORD reported = ends >= m_sessionEndsSeen ? ends - m_sessionEndsSeen : 0;
  m_sessionEndsSeen = ends;
  bool ended = false;
  if (syncing && !m_lastSyncing) {
    m_navBar->StartAnimation(NavBar::kSyncAnimation);
    m_stopAwaitsReport = false;
  }
  if (reported > 0 && m_stopAwaitsReport) {
    m_stopAwaitsReport = false;
    --reported;
  }
  if (reported > 0) {
    ended = true;
    m_reportAwaitsStop = syncing;
  }
  if (!syncing && m_lastSyncing) {
    m_navBar->StopAnimation();
    if (m_reportAwaitsStop) {
      m_reportAwaitsStop = false;
    } else if (!ended) {
      ended = true;
      m_stopAwaitsReport = true;
    }
  }
  m_lastSyncing = syncing;
  if (ended) {
    m_syncEndPending = true;
    m_reportPending = true;
    m_updateCheckPending = true;
  }

  if (m_awaitingResult) CheckServiceGone(syncing);

  // What the session brought, its report and the offer of an update wait
  // until the window is in front.
  if (m_syncEndPending && GetForegroundWindow() == m_hWnd) {
    m_syncEndPending = false;
    SyncEnded();
  }

  DWORD final[3] = {};  // object id, code, system error
  const DWORD endReason = StoreGetFinal(final);
  if ((endReason != 0 || m_reportPending) && GetForegroundWindow() == m_hWnd) {
    m_reportPending = false;
    if (endReason == kEndReasonFailure || StoreHasErrors() > 0) {
      const bool signIn = StoreNeedsSignIn(final[1], final[2]);
      ShowSyncReport(endReason, final[1], final[2]);
      StoreClear();
      // The account the device holds is no longer accepted: the user signs
      // in again rather than meet the same failure at every sync.
      if (signIn && g_dialogs.signInAgain != nullptr) {
        PrepareForSyncDialog();
        g_dialogs.signInAgain(this);
        SetContentAreaFocus(false);
      }
    }
  }

  if (m_updateCheckPending && GetForegroundWindow() == m_hWnd) {
    const DWORD running = client.GetInitObjId();
    if (running != OBJKIND_UPDATE_DOWNLOAD && running != OBJKIND_UPDATE_CHECK) {
      m_updateCheckPending = false;
      RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
      // A release the user declined is not offered again at every session
      // end; Check for Updates still offers it.
      if (system_update::IsUpdateAvailable(key) && !declined_update::IsDeclined() &&
          g_dialogs.checkForUpdates != nullptr) {
        g_dialogs.checkForUpdates(this);
      }
    }
  }
}

void CBaseWindow::CheckServiceGone(bool syncing) {
  DWORD final[3] = {};  // object id, code, system error
  if (StoreGetFinal(final) != kEndReasonNone) {
    m_awaitingResult = false;
    return;
  }
  if (syncing || SyncClient().IsServiceRunning()) {
    m_serviceSeen = true;
    m_serviceGone = false;
    return;
  }
  // Only a service seen since the request can have ended before its
  // session: one not there yet may still be starting on a busy device, and
  // a request it has not read stays in its queue. A copy that ends after
  // its session starts the next before it goes, so one seen and gone for
  // longer was ended from outside and will never say how the sync went.
  if (!m_serviceSeen) return;
  const DWORD now = GetTickCount();
  if (!m_serviceGone) {
    m_serviceGone = true;
    m_serviceGoneSince = now;
    return;
  }
  if (now - m_serviceGoneSince < SyncService::kServiceGoneMs) return;
  TraceLog::Log(u"CBaseWindow::CheckServiceGone() the sync service ended before its session", 1);
  m_awaitingResult = false;
  m_serviceSeen = false;
  m_serviceGone = false;
  StoreSetFinal(final[0], kEndReasonFailure, MVERR_SYNC_SERVICE_ENDED, 0);
  m_reportPending = true;
}

bool CBaseWindow::NeedsSignIn(DWORD code, DWORD sysError) {
  if (code == MVERR_HTTP_STATUS && sysError == kHttpUnauthorized) return true;
  // The service found the stored account without a password it can sign in
  // with, refused or unreadable, and signed in as no other account.
  if (code == MVERR_NO_ACCOUNT_DATA) return true;
  if (!IsServerErrorCode(code)) return false;
  std::string text;
  std::u16string wide;
  NarrowToWide(wide, FormatServerErrorCode(code, sysError, text));
  WCHAR message[CErrorManager::kMessageChars] = {};
  WCHAR picture[CErrorManager::kImagePathChars] = {};
  WCHAR action[CErrorManager::kActionChars] = {};
  CErrorManager::Instance().LookupServerError(CeString(wide.c_str()), message, picture, action);
  return std::u16string(action) == kSignInAction;
}

bool CBaseWindow::StoreNeedsSignIn(DWORD code, DWORD sysError) {
  if (NeedsSignIn(code, sysError)) return true;
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  for (const SyncErrorRecord& record : errors) {
    if (NeedsSignIn(record.code, record.sysError)) return true;
  }
  return false;
}

void CBaseWindow::ShowSyncReport(DWORD endReason, DWORD code, DWORD sysError) {
  SetCursor(nullptr);
  CeString summary = BuildSyncReport(endReason, code, sysError, false);
  PrepareForSyncDialog();
  CMessageDlg dialog;
  if (dialog.DoModal(u"", summary, u"", m_hWnd, IDM_OK_DETAILS) == CMessageDlg::kAnswerDetails) {
    CeString details = BuildSyncReport(endReason, code, sysError, true);
    ShowMessage(m_hWnd, details, IDM_OK);
  }
  SetContentAreaFocus(false);
}

CeString CBaseWindow::BuildSyncReport(DWORD endReason, DWORD code, DWORD sysError, bool detailed) {
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);

  std::u16string text;
  if (endReason == kEndReasonFailure) {
    text = ProductString(IDS_SYNC_FAILED);
    text += u"\r\n\r\n";
    std::u16string error;
    GetErrorText(code, sysError, error);
    text += error;
    if (detailed) AppendCodes(text, code, sysError);
    if (!errors.empty()) {
      text += u"\r\n__________\r\n\r\n";
      text += ProductString(IDS_SYNC_ALSO_FAILED);
    }
  } else {
    text = ProductString(IDS_SYNC_COMPLETED_WITH_ERRORS);
  }
  text += u"\r\n\r\n";

  LoadServerErrorTable();
  std::map<DWORD, std::u16string> names;
  try {
    std::map<DWORD, CeString> found;
    MirevoData().BuildNameMap(found);
    for (const auto& [id, name] : found) names[id] = static_cast<const WCHAR*>(name);
  } catch (const MVException&) {
    // Without the catalogue the objects are shown as unknown names.
  }

  // Grouped by their text, groups in ascending order of it, objects in the
  // store's order within a group.
  std::map<std::u16string, std::vector<SyncErrorRecord>> groups;
  for (const SyncErrorRecord& record : errors) {
    std::u16string error;
    GetErrorText(record.code, record.sysError, error);
    groups[error].push_back(record);
  }
  for (const auto& [error, records] : groups) {
    text += error;
    text += u"\r\n";
    for (const SyncErrorRecord& record : records) {
      std::u16string name;
      ConstructDescriptiveObjectName(record.objectId, false, names, name);
      text += u" - ";
      text += name;
      if (detailed) AppendCodes(text, record.code, record.sysError);
      text += u"\r\n";
    }
    text += u"\r\n";
  }
  return CeString(text.c_str());
}

void CBaseWindow::OnFinalMessage(HWND hwnd) { delete this; }
