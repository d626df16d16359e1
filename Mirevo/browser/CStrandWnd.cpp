// The home window: its two modes, taps and keys, launching the browser,
// and its answers to the sync lock, the sync service and the storage card.
#include "Mirevo/browser/CStrandWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Mirevo/browser/BrowserLaunchInfo.h"
#include "Mirevo/browser/BuildInfo.h"
#include "Mirevo/browser/CStrandIconCtrl.h"
#include "Mirevo/browser/CStrandListCtrl.h"
#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ResourceIds.h"
#include "core/CFileMgr.h"
#include "core/DeviceInfo.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/CMashupList.h"
#include "sync/CAdManager.h"
#include "sync/CAdRecord.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CSipButtonSkin.h"
#include "ui/CeModule.h"
#include "ui/NavBar.h"
#include "ui/QLVListCtrl.h"

namespace {

constexpr UINT IDS_CATALOGUE_NOT_FETCHED = 319;
constexpr UINT IDS_CATALOGUE_STILL_FETCHED = 320;
constexpr UINT IDS_CARD_UNREADABLE = 373;
constexpr UINT IDS_CARD_NOT_WRITABLE = 374;
constexpr UINT IDS_WIDGET_SYNCING = 375;
constexpr UINT IDS_CARD_NOT_READY = 376;
constexpr UINT IDS_WILL_CLOSE = 498;
// OnNotify and OnMessage tell the two lists apart by these ids. Create is given no id, so the
// values must equal the ones the control classes give their own windows; otherwise taps, keys and
// owner-draw messages would miss their list.
constexpr int kListControlId = 6;
constexpr int kIconControlId = 7;

CeString ProductString(UINT id) {
  CeString text;
  text.LoadString(id, GetAppInstance());
  return text;
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  WideToNarrow(out, text);
  return out;
}

// Missing settings count as storage present, as does a configuration that keeps nothing on a card.
// Only a configured card that is absent makes this true.
bool StorageGone(CAppSettings* settings) {
  return settings != nullptr && settings->UsesStorageCard() && !CFileMgr::IsStorageAvailable();
}

}  // namespace

CStrandWnd::CStrandWnd() {
  try {
    // The window can live without the sync lock: when GetInstance throws, the pointer stays null
    // and each later use tests it. What is lost is the lock's notifications, and with them the
    // header's sync animation.
    m_syncFlag = CSyncFlag::GetInstance();
    if (m_syncFlag != nullptr) m_syncFlag->AddListener(this);
  } catch (const MVException&) {
    m_syncFlag = nullptr;
  }
}

CStrandWnd::~CStrandWnd() {
  // The lock holds a pointer to this window, so it is taken off the listeners first. A status
  // reported after that would otherwise reach a destroyed object.
  if (m_syncFlag != nullptr) m_syncFlag->RemoveListener(this);
  delete m_iconView;
  delete m_list;
}

bool CStrandWnd::Init() {
  // A second call on an existing window succeeds without creating anything, so the lists and the
  // state they hold survive it.
  if (m_hWnd != nullptr) return true;
  return CBaseWindow::Init();
}

LRESULT CStrandWnd::OnCreate(CREATESTRUCTW* create, bool* handled) {
  Scoper scope("CStrandWnd::OnCreate()");
  // This first guess only decides which list is visible at creation. LoadWindow reads the launch
  // argument again and makes the real choice, including the check for an empty category.
  m_mode = GetLaunchArg() == 1 ? kWidgetMode : kCategoryMode;
  CBaseWindow::OnCreate(create, handled);
  ModifyStyle(0, WS_TABSTOP, 1);

  RECT client{};
  GetClientRect(&client);
  RECT strip = client;
  strip.bottom = strip.top + kHeaderHeight;
  auto* header = new NavBar(kHeaderImage, u"Mirevo", false);
  header->Create(GetAppInstance(), m_hWnd, strip);
  SetNavBar(header);

  // The lists take {x, y, width, height}.
  const RECT content{
      0, client.top + kHeaderHeight, client.right - client.left,
      client.bottom - kHeaderHeight - GetMenuBarHeight() - (client.top + kHeaderHeight)};
  // Both lists are created whatever the mode and live until the destructor. Switching modes later
  // only hides one and shows the other, so the mode switches can use both pointers without a null
  // test.
  if (m_iconView == nullptr) {
    m_iconView = new CStrandIconCtrl();
    m_iconView->Create(m_hWnd, GetAppInstance(), content);
  }
  if (m_list == nullptr) {
    m_list = new CStrandListCtrl();
    m_list->Create(m_hWnd, GetAppInstance(), content);
  }
  ShowWindow(m_list->GetWindow(), m_mode == kWidgetMode ? SW_SHOW : SW_HIDE);
  ShowWindow(m_iconView->GetWindow(), m_mode == kWidgetMode ? SW_HIDE : SW_SHOW);
  return 1;
}

void CStrandWnd::LoadWindow() {
  Scoper scope("CStrandWnd::LoadWindow()");
  m_savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  // A sync that ended while the browser was in front may have brought a
  // new catalogue; the lists are filled from it below.
  if (catalogue != nullptr) catalogue->RefreshFromFiles();
  // Argument 1 opens the widget list unconditionally. Argument 2 does so only if the category
  // still has a subscribed widget, and otherwise falls back to the home page. Any other value is a
  // fresh start on the home page, with the wizard first when it is active.
  switch (GetLaunchArg()) {
    case 1:
      // The Back guard starts counting at the load, so a Back press within the next 1200 ms is
      // dropped instead of leaving the list that has just appeared. The tap guard is cleared, so
      // the first tap counts at once.
      m_lastBackTime = GetTickCount();
      m_lastTapTime = 0;
      m_mode = kWidgetMode;
      SwitchToStrandMode();
      break;
    case 2:
      if (catalogue != nullptr && catalogue->HasSubscribedInCategory(m_currentCategory)) {
        m_mode = kWidgetMode;
        SwitchToStrandMode();
      } else {
        m_mode = kCategoryMode;
        // The catalogue's own flag for the category is lowered as well, so that it agrees with the
        // category having no subscribed widget left.
        if (catalogue != nullptr) catalogue->SetCategoryHasSubscribed(m_currentCategory, false);
        SwitchToCategoryMode();
      }
      break;
    default:
      m_mode = kCategoryMode;
      m_currentCategory.Empty();
      if (CAppSettings::IsWizardActive()) {
        // The wait cursor goes before the wizard, because its pages are modal and this call does
        // not return until they are answered. The chapters that follow the subscriptions page also
        // run inside this call, with m_notYetLoaded still true.
        SetCursor(nullptr);
        FetchCatalogueForWizard();
        ProcessSubscriptionWizardInstructions();
      } else {
        SwitchToCategoryMode();
      }
      break;
  }
  // Posted, not called: SetContentAreaFocus does nothing while m_notYetLoaded is true. OnCommand
  // normally gets the message once this method has returned, and the focus can then be set.
  PostMessage(WM_COMMAND, IDM_HOME_LOADED, 0);
  if (m_mode == kWidgetMode) m_list->EnsureVisible(m_savedRow);
  // LockStatus drops whatever the lock reports while another window type is current. Asking for
  // the status again at each load lets the header's animation catch up with what was missed.
  if (m_syncFlag != nullptr) m_syncFlag->NotifyLockStatus();
  m_notYetLoaded = false;
  SetCursor(nullptr);
}

void CStrandWnd::UnloadWindow() { CaptureCurrentRow(); }

UINT CStrandWnd::GetMenuBarID() {
  return m_mode == kWidgetMode ? IDM_HOME_WIDGETS : IDM_HOME_CATEGORIES;
}

void CStrandWnd::SwitchToCategoryMode() {
  std::u16string line;
  TraceLog::Log(FormatString(line, u"CStrandWnd::SwitchToCategoryMode() (build %hs rev %d)",
                             build_info::BuildLabel(), build_info::Revision()),
                2);
  // The mode has to be set before LoadList and RecreateMenuBar: AddItems adds icons only in
  // category mode, and GetMenuBarID picks the menu by it.
  m_mode = kCategoryMode;
  SetCurrentWidget(0);
  SetCurrentCategory(0);
  if (GetNavBar() != nullptr) GetNavBar()->PopToRoot();
  ShowWindow(m_list->GetWindow(), SW_HIDE);
  ShowWindow(m_iconView->GetWindow(), SW_SHOW);
  LoadList();
  m_iconView->SetFocus();
  RecreateMenuBar();
}

void CStrandWnd::SwitchToStrandMode() {
  std::u16string line;
  TraceLog::Log(FormatString(line, u"CStrandWnd::SwitchToStrandMode(%s) (build %hs rev %d)",
                             static_cast<const WCHAR*>(m_currentCategory), build_info::BuildLabel(),
                             build_info::Revision()),
                2);
  m_mode = kWidgetMode;
  // Both current objects are cleared first, so a category that the catalogue does not know leaves
  // 0 here and not the id of the category shown before.
  SetCurrentWidget(0);
  SetCurrentCategory(0);
  if (CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull()) {
    const CeString id = catalogue->GetCategoryIdByName(m_currentCategory);
    if (!id.IsEmpty())
      SetCurrentCategory(MakeObjID(static_cast<DWORD>(id.ToLong()), OBJKIND_CATEGORY));
  }
  if (GetNavBar() != nullptr) GetNavBar()->ShowCategory(m_currentCategory);
  ShowWindow(m_iconView->GetWindow(), SW_HIDE);
  ShowWindow(m_list->GetWindow(), SW_SHOW);
  // The list is filled by category name, so m_currentCategory must be set before this method is
  // called. OnNotify does that when an icon is clicked or opened with Enter.
  m_list->SwitchToSourceMode(m_currentCategory);
  m_list->SetFocus();
  RecreateMenuBar();
}

void CStrandWnd::LoadList() {
  m_iconView->DeleteAllItems();
  // The names go together with the icons, since an icon's item data is an index into this vector.
  // Clearing only one of them would make icons open the wrong category.
  m_iconCategories.clear();
  if (m_mode == kCategoryMode) m_iconView->SetIconSize(50, 50);
  AddItems();
}

void CStrandWnd::AddItems() {
  Scoper scope("CStrandWnd::AddItems()");
  // The home-page rows come from the catalogue, loaded on first use.
  CStrandDefList::GetInstanceOrNull();
  if (m_mode == kCategoryMode) {
    if (m_settings != nullptr && m_settings->GetShowPrivilegedIcon()) {
      CAdManager* ads = CAdManager::GetInstance();
      // SponsorAd() gives access to a slot shared with the widget list class. The record stored
      // here is the one that OnNodeSelected opens later when the sponsor icon is tapped.
      CStrandListCtrl::SponsorAd() =
          ads != nullptr ? ads->GetNextAd(u"microsite", u"", true) : nullptr;
      CAdRecord* sponsor = CStrandListCtrl::SponsorAd();
      UserActivityLog("main", "", sponsor != nullptr ? Narrow(sponsor->GetId()).c_str() : "", "",
                      "");
    } else {
      UserActivityLog("main", "", "", "", "");
    }
    CMashupList rows;
    CAdRecord* sponsor = CStrandListCtrl::SponsorAd();
    rows.Load(sponsor, false, true);
    for (int i = 0; i < rows.GetCount(); ++i) {
      MashupItem* row = rows.GetItem(static_cast<SHORT>(i));
      LPARAM data = kSponsorIcon;
      // Item data and icon position differ once a sponsor is present. With the rows sponsor, A, B
      // the positions are 0, 1, 2 but the data are -1, 0, 1, so A is found at index 0 of
      // m_iconCategories.
      if (row->GetId() != MashupItem::kSponsorRowId) {
        data = static_cast<LPARAM>(m_iconCategories.size());
        m_iconCategories.push_back(row->GetName());
      }
      m_iconView->InsertItem(i, row->GetName(), row->GetIconPath(true), data);
    }
    // This is an icon position, not item data, and stays -1 until an icon has been opened.
    // Returning to the home page thus selects the icon the user left from, and a first visit
    // selects the first one.
    if (m_selectedCategory != -1) {
      m_iconView->SelectItem(m_selectedCategory);
      m_iconView->EnsureVisible(m_selectedCategory);
    } else {
      m_iconView->SelectItem(0);
    }
  }
  // The card is checked once in the window's life, on the first fill with a card configured.
  // AddItems runs at every refill, so without the flag the user would get the same message each
  // time.
  if (!m_storageWarningShown && m_settings != nullptr && m_settings->UsesStorageCard()) {
    if (CFileMgr::IsStorageAvailable()) {
      if (!IsCardWritable()) ShowMessageBox(ProductString(IDS_CARD_NOT_WRITABLE), 1, -1);
    } else {
      ShowMessageBox(ProductString(IDS_CARD_UNREADABLE), 1, -1);
    }
    m_storageWarningShown = true;
  }
}

CeString CStrandWnd::CategoryNameOf(LPARAM data) const {
  // The sponsor's -1 and any index past the end give an empty name, so callers need no range check
  // of their own. The sign is tested before the cast, which would turn -1 into a huge index.
  if (data < 0 || static_cast<size_t>(data) >= m_iconCategories.size()) return CeString();
  return m_iconCategories[static_cast<size_t>(data)];
}

void CStrandWnd::OnNodeSelected(LPARAM row) {
  // In category mode the row argument is ignored and the grid's selection decides. That is why
  // OnNotify may post item data for Enter and an icon position for a click.
  if (m_mode == kCategoryMode) {
    const int selection = m_iconView->GetSelection();
    if (selection < 0) return;
    m_selectedCategory = selection;
    if (m_iconView->GetItemData(selection) == kSponsorIcon) {
      CAdRecord* sponsor = CStrandListCtrl::SponsorAd();
      if (sponsor != nullptr && !sponsor->GetLandingUrl().IsEmpty()) LaunchBrowserAd(sponsor);
      return;
    }
    SwitchToStrandMode();
    return;
  }

  const DWORD now = GetTickCount();
  // A further tap within 2500 ms is dropped, so a double tap does not launch the browser twice.
  // After a tap at tick 10000, one at 12499 is ignored and one at 12500 counts. Zero means no tap
  // has been taken yet.
  if (m_lastTapTime != 0 && now < m_lastTapTime + kTapGuardMs) return;
  m_lastTapTime = now;
  const bool firstAd = m_list->IsHeaderAdRowOn();
  const bool lastAd = m_list->IsFooterAdRowOn();
  // A header ad takes row 0 and moves the widgets down by one: row 3 is then widget 2, while
  // without the ad it is widget 3. The footer ad and the preferences row are compared by list row,
  // so they need no shift.
  if (!firstAd || row != 0) {
    if (lastAd && row == m_list->GetFooterAdRow()) {
      CAdRecord* footer = CStrandListCtrl::FooterAd();
      if (footer != nullptr && !footer->GetLandingUrl().IsEmpty()) LaunchBrowserAd(footer);
      return;
    }
    if (row != m_list->GetPreferencesRow()) {
      LaunchBrowser(static_cast<int>(firstAd ? row - 1 : row));
    } else {
      GoToPrefs();
    }
    return;
  }
  CAdRecord* header = CStrandListCtrl::HeaderAd();
  if (header != nullptr && !header->GetLandingUrl().IsEmpty()) LaunchBrowserAd(header);
}

LRESULT CStrandWnd::OnNotify(int id, NMHDR* header, bool* handled) {
  if (header == nullptr) return 0;
  // The widget list turns its own taps into WM_LIST_CTRL_NODE_SEL.
  if (id == kListControlId && m_list != nullptr) {
    m_list->HandleParentMessage(m_hWnd, WM_NOTIFY, static_cast<WPARAM>(id),
                                reinterpret_cast<LPARAM>(header));
  }
  if (header->code == LVN_KEYDOWN) {
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
    // Enter follows the same path as a tap. The message is posted, so the lists are switched after
    // this notification has returned and not while the control that sent it is still inside its
    // key handling.
    if (key->wVKey == VK_RETURN) {
      if (m_mode == kCategoryMode) {
        const int selection = m_iconView->GetSelection();
        if (selection != -1) {
          const LPARAM data = m_iconView->GetItemData(selection);
          // The name is taken now because SwitchToStrandMode reads it from m_currentCategory when
          // the posted message arrives. The sponsor icon has no category, so the previous name is
          // kept.
          if (data != kSponsorIcon) m_currentCategory = CategoryNameOf(data);
          PostMessage(WM_LIST_CTRL_NODE_SEL, 0, data);
        }
      } else {
        const int selection = m_list->GetSelection();
        if (selection != -1) PostMessage(WM_LIST_CTRL_NODE_SEL, 0, selection);
      }
    } else if (key->wVKey >= VK_LEFT && key->wVKey <= VK_DOWN) {
      if (id != kIconControlId) {
        CAdRecord* headerAd = CStrandListCtrl::HeaderAd();
        CAdRecord* footerAd = CStrandListCtrl::FooterAd();
        // True when the ad row is on show but its ad has no landing page, so that there is nothing
        // to open on it. The list is told this for both ends when it handles the arrow key.
        const bool firstExtra =
            m_list->IsHeaderAdRowOn() && headerAd != nullptr && headerAd->GetLandingUrl().IsEmpty();
        const bool lastExtra =
            m_list->IsFooterAdRowOn() && footerAd != nullptr && footerAd->GetLandingUrl().IsEmpty();
        m_list->OnKeyDown(key->wVKey, firstExtra, lastExtra);
      } else {
        m_iconView->OnKeyDown(key->wVKey);
      }
    }
    // The selection moved here; the list leaves the key alone, or it would
    // move a second time.
    *handled = true;
    return 1;
  }
  if (header->code == NM_CLICK && id == kIconControlId) {
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    // A click beside the icons reports item -1 and opens nothing.
    if (click->iItem >= 0) {
      if (m_mode == kCategoryMode) {
        const LPARAM data = m_iconView->GetItemData(click->iItem);
        if (data != kSponsorIcon) m_currentCategory = CategoryNameOf(data);
      }
      PostMessage(WM_LIST_CTRL_NODE_SEL, 0, click->iItem);
    }
  }
  return 0;
}

// The index counts widgets only; OnNodeSelected has already taken off the header ad row. Every
// check that can refuse the launch with a message comes before the widget is locked and made
// current.
void CStrandWnd::LaunchBrowser(int widgetIndex) {
  Scoper scope("CStrandWnd::LaunchBrowser()");
  if (!IsStorageOK()) return;
  CStrandDef* widget = m_list->GetWidgetAt(widgetIndex);
  if (widget == nullptr) return;
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue == nullptr) return;
  CStrandDef* syncing = catalogue->GetSyncingSource();
  // A widget whose content is being synced right now is not opened; the user gets a message
  // instead. Other widgets can be opened during the same sync.
  if (syncing != nullptr && syncing->GetId() == widget->GetId()) {
    ShowMessageBox(ProductString(IDS_WIDGET_SYNCING), 1, -1);
    return;
  }
  // The folder is tested again after the attempt to make it, and a failure ends the launch before
  // anything is locked.
  if (!widget->HasContentFolder()) {
    widget->PrepareContentFolder();
    if (!widget->HasContentFolder()) return;
  }
  std::u16string start;
  try {
    mvpath().GetWidgetsDir(start);
  } catch (const MVException&) {
    return;
  }
  JoinPath(start, widget->GetId());
  JoinPath(start, u"index.html");
  CFileMgr page;
  // Opening the file is only a test for its presence. A widget that has no start page yet gets a
  // placeholder, so the browser has something to show.
  if (page.Open(start.c_str(), CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) {
    widget->CreatePlaceholderPage();
  } else {
    page.Close();
  }
  if (m_syncFlag != nullptr) m_syncFlag->LockSource(widget->GetId());
  catalogue->SetCurrentSource(widget);

  // The record starts zeroed, and strncpy copies at most one byte less than the field holds, so
  // the address stays terminated even when it is cut. The pointer travels to the browser window as
  // the argument of Show and is not used here afterwards.
  auto* record = static_cast<BrowserLaunchInfo*>(std::calloc(1, sizeof(BrowserLaunchInfo)));
  if (record == nullptr) return;
  record->launchType = MVBROWSER_LAUNCHTYPE_STRAND;
  std::string address = "file://" + Narrow(start.c_str());
  std::strncpy(record->startAddress, address.c_str(), sizeof record->startAddress - 1);
  WindowManager::Instance()->Show(WindowManager::kBrowser, reinterpret_cast<DWORD_PTR>(record));
}

void CStrandWnd::LaunchBrowserAd(CAdRecord* ad) {
  if (ad == nullptr) return;
  // A landing page stored on the device must open for reading, or the tap does nothing. One that
  // is not local goes to the browser unchecked.
  if (ad->IsLandingLocal()) {
    std::u16string data;
    try {
      mvpath().GetDataDir(data);
    } catch (const MVException&) {
      return;
    }
    CeString path;
    CombinePath(path, data.c_str(), u"ads", ad->GetLandingId(), ad->GetLandingPage());
    CFileMgr page;
    if (page.Open(path, CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return;
    page.Close();
  }
  auto* record = static_cast<BrowserLaunchInfo*>(std::calloc(1, sizeof(BrowserLaunchInfo)));
  if (record == nullptr) return;
  record->launchType = MVBROWSER_LAUNCHTYPE_AD;
  record->returnMode = m_mode == kCategoryMode ? 1 : 2;
  record->ad = ad;
  if (m_mode == kWidgetMode) {
    // The name is cut to the title's capacity less one character; copy_n writes no terminator, and
    // the zero left by calloc serves as one. In category mode the title stays empty.
    const size_t length = std::min<size_t>(static_cast<size_t>(m_currentCategory.GetLength()),
                                           sizeof record->title / sizeof(WCHAR) - 1);
    std::copy_n(static_cast<const WCHAR*>(m_currentCategory), length, record->title);
  }
  WindowManager::Instance()->Show(WindowManager::kBrowser, reinterpret_cast<DWORD_PTR>(record));
}

void CStrandWnd::ReloadContent() {
  Scoper scope("CStrandWnd::ReloadContent()");
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue != nullptr) {
    catalogue->RefreshFromFiles();
    catalogue->LoadSubStatus();
  }
  if (m_mode == kCategoryMode) {
    // While the wizard is active a reload means its next step, not a refill: first the organize
    // chapter until that is marked done, then the schedule chapter. GoToPrefs and ShowMashupDlg
    // end in this method, and that is how the chapters follow one another.
    if (CAppSettings::IsWizardActive() && !CAppSettings::IsWizardOrganizeDone()) {
      ProcessMashupWizardInsrtructions();
      return;
    }
    if (CAppSettings::IsWizardActive()) {
      ProcessUpdateWizardInsrtructions();
      // Asked again because leaving the schedule chapter through Exit switches the wizard off, and
      // the final page must not appear then.
      if (CAppSettings::IsWizardActive()) ProcessFinalWizardInsrtructions();
      return;
    }
    LoadList();
    // The argument has to be false here: with true, SetContentAreaFocus would call this method
    // again and the two would never stop.
    SetContentAreaFocus(false);
    return;
  }
  if (catalogue != nullptr && catalogue->HasSubscribedInCategory(m_currentCategory)) {
    m_list->SwitchToSourceMode(m_currentCategory);
    m_list->ResetSelectionToFirstStrand();
  } else {
    m_mode = kCategoryMode;
    if (catalogue != nullptr) catalogue->SetCategoryHasSubscribed(m_currentCategory, false);
    SwitchToCategoryMode();
    SetContentAreaFocus(false);
  }
}

void CStrandWnd::SetContentAreaFocus(bool reload) {
  if (m_notYetLoaded) return;
  if (reload) ReloadContent();
  if (m_mode == kCategoryMode) {
    // Reaching this point with the wizard still active means the home page is being shown for use,
    // so the wizard is ended and the grid is filled, which the wizard path through ReloadContent
    // does not do itself.
    if (CAppSettings::IsWizardActive()) {
      CAppSettings::SetWizardActive(false);
      LoadList();
    }
    m_iconView->SetFocus();
  } else {
    m_list->SetFocus();
    m_list->SelectItem(m_savedRow);
  }
}

void CStrandWnd::RefreshCatalogue() {
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue == nullptr) return;
  // The first-use wizard runs before the window's first list is drawn: the
  // screens it opens still read what the sync service brought meanwhile.
  if (catalogue->RefreshFromFiles() != CStrandDefList::kReloaded || m_notYetLoaded) return;
  if (m_mode == kCategoryMode) {
    LoadList();
  } else {
    m_list->SwitchToSourceMode(m_currentCategory);
  }
}

void CStrandWnd::SyncEnded() {
  Scoper scope("CStrandWnd::SyncEnded()");
  if (m_notYetLoaded) return;
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue == nullptr) return;
  catalogue->RefreshFromFiles();
  if (m_mode == kCategoryMode) {
    LoadList();
    m_iconView->SetFocus();
  } else if (catalogue->HasSubscribedInCategory(m_currentCategory)) {
    // The row is saved before the refill and selected again after it, so a sync ending in the
    // background does not move the user's place in the list.
    CaptureCurrentRow();
    m_list->SwitchToSourceMode(m_currentCategory);
    m_list->SelectItem(m_savedRow);
  } else {
    // The category's last widget went with the sync.
    catalogue->SetCategoryHasSubscribed(m_currentCategory, false);
    SwitchToCategoryMode();
  }
}

void CStrandWnd::FetchCatalogueForWizard() {
  Scoper scope("CStrandWnd::FetchCatalogueForWizard()");
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue == nullptr) return;
  // The files are read before the count is trusted, so a catalogue already on the device avoids a
  // fetch. After a fetch there are three outcomes: entries have arrived and nothing is said, the
  // fetch still runs, or it ended without bringing any.
  catalogue->RefreshFromFiles();
  // The installation's catalogue is empty: nothing could be chosen.
  if (catalogue->GetCount() > 0) return;
  DoSync(MakeObjID(0, OBJKIND_WIDGET_CATALOGUE), true);
  // A fetch goes on while the service stored no end reason for it and is
  // still there; taken before the files are read again, so that a fetch that
  // ends in between has brought the catalogue or is told of as ended.
  const bool goesOn =
      StoreGetFinal(nullptr) == 0 && (SyncClient().IsSyncing() || SyncClient().IsServiceRunning());
  catalogue->RefreshFromFiles();
  if (catalogue->GetCount() > 0) return;
  if (goesOn) {
    // The user hid the sync screen: the catalogue may still come, and the
    // subscriptions chapter lists it then. How the fetch ends is reported
    // as any sync's end is.
    ShowMessageBox(ProductString(IDS_CATALOGUE_STILL_FETCHED), CMessageBoxDlg::kTypeOk, -1);
    return;
  }
  // Said here in words; the sync's own report would only repeat it later,
  // or a service ended meanwhile would be told of again.
  StoreClear();
  m_awaitingResult = false;
  ShowMessageBox(ProductString(IDS_CATALOGUE_NOT_FETCHED), CMessageBoxDlg::kTypeOk, -1);
}

void CStrandWnd::CaptureCurrentRow() {
  // The row is kept only in widget mode, since the grid remembers its place in m_selectedCategory.
  // The null test covers a call made before OnCreate has built the list.
  if (m_mode == kWidgetMode && m_list != nullptr) m_savedRow = m_list->GetSelection();
}

void CStrandWnd::SyncComplete(LONG result) {
  // The result is not looked at: the widget list is refilled whatever the outcome. In category
  // mode, or while the window is hidden, nothing is done.
  if (!IsWindowVisible() || m_mode != kWidgetMode) return;
  m_list->SwitchToSourceMode(m_currentCategory);
  SetContentAreaFocus(false);
}

void CStrandWnd::LockStatus(LONG state, SHORT reason) {
  // This can run on any thread, so it touches no control and only posts. ProcessLockStatus then
  // changes the header on the window's own thread.
  if (WindowManager::CurrentType() != WindowManager::kHome) return;
  ::PostMessageW(m_hWnd, WM_PROCESS_LOCK_STATUS, static_cast<WPARAM>(state),
                 static_cast<LPARAM>(static_cast<SHORT>(reason)));
}

void CStrandWnd::ProcessLockStatus(LONG state) {
  NavBar* header = GetNavBar();
  // The flag lets only changes through, so the states 1, 1, 0 start the animation once and stop it
  // once. It is kept up to date even without a header.
  if (state != 0 && !m_syncIndicator) {
    if (header != nullptr) header->StartAnimation(NavBar::kSyncAnimation);
    m_syncIndicator = true;
  } else if (state == 0 && m_syncIndicator) {
    m_syncIndicator = false;
    if (header != nullptr) header->StopAnimation();
  }
}

bool CStrandWnd::IsStorageOK() {
  if (!StorageGone(m_settings)) return true;
  ShowMessageBox(ProductString(IDS_CARD_NOT_READY), 1, -1);
  return false;
}

bool CStrandWnd::IsCardWritable() {
  if (m_settings == nullptr || !m_settings->UsesStorageCard()) return true;
  std::u16string path;
  try {
    mvpath().GetDataDir(path);
  } catch (const MVException&) {
    return false;
  }
  JoinPath(path, kWriteTestFile);
  std::string narrow = Narrow(path.c_str());
  if (narrow.size() > 255) narrow.resize(255);
  // Being able to create the file is the whole test: mode "w" makes it or empties it, and nothing
  // is written. A card that is locked or full may show up here although it can be read.
  FILE* file = ce_fopen(narrow.c_str(), "w");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

void CStrandWnd::OnClose(bool* handled) {
  TraceLog::Log(u"CStrandWnd::OnClose Begin", 1);
  TraceLog::Log(u"CStrandWnd::OnClose 1", 1);
  // The box is modal, so the quit message is posted only after the user has closed it.
  ShowMessageBox(ProductString(IDS_WILL_CLOSE), 1, -1);
  TraceLog::Log(u"CStrandWnd::OnClose 2", 1);
  PostQuitMessage(0);
  TraceLog::Log(u"CStrandWnd::OnClose End", 1);
  *handled = true;
}

void CStrandWnd::OnDestroy(bool* handled) {
  // The input-panel button the splash window froze comes back.
  CSipButtonSkin::DestroyInstance();
}

void CStrandWnd::OnTimer(UINT_PTR id, bool* handled) {
  if (id == kIgnoredTimer) return;
  CBaseWindow::OnTimer(id, handled);
}

LRESULT CStrandWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  // The widget list measures and paints its own rows.
  if ((msg == WM_MEASUREITEM || msg == WM_DRAWITEM) && wParam == kListControlId &&
      m_list != nullptr) {
    *handled = true;
    // Owner-draw messages go to the parent window, so they are passed back to the list, whose
    // return value becomes the answer.
    return m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_LIST_CTRL_NODE_SEL:
      OnNodeSelected(lParam);
      *handled = true;
      return 0;
    case NavBar::MM_NAV_SELECTED:
      if (IsWindowVisible()) {
        if (wParam == NavBar::kZoneRoot && m_mode == kWidgetMode) SwitchToCategoryMode();
        if (wParam == NavBar::kZoneAnimation) ShowSyncProgress();
      }
      *handled = true;
      return 0;
    case WM_PROCESS_LOCK_STATUS:
      ProcessLockStatus(static_cast<LONG>(wParam));
      *handled = true;
      return 0;
    case kCardRemovedMessage:
      OnCardRemoval();
      *handled = true;
      return 0;
    case WM_ACTIVATE:
      if (m_settings != nullptr && m_settings->IsNewRegistration()) {
        m_settings->SetNewRegistration(false);
      }
      // A low word of zero means the window is being deactivated. During the first load the focus
      // is left alone, because the lists may not be filled yet and the wizard's dialogs come and
      // go above the window.
      if (LOWORD(wParam) != 0 && !m_notYetLoaded) {
        TraceLog::Log(u"StrandWnd Activate TRUE :", 1);
        if (m_mode == kWidgetMode) {
          m_list->SetFocus();
          m_list->SelectItem(m_savedRow);
        } else {
          m_iconView->SetFocus();
        }
        *handled = true;
      }
      return 0;
    case WM_INITMENUPOPUP:
      ProcessMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_HOTKEY: {
      // For WM_HOTKEY the high word of lParam holds the key and the low word its modifiers. On
      // other devices, and for other keys, the message is left unhandled.
      if (!IsSmartphone() || HIWORD(lParam) != VK_ESCAPE) return 0;
      // Only a press counts. The release of a press that closed a dialog
      // over this window (About, Subscriptions, Sync Schedule) comes here
      // once the dialog is gone, however long the key was held.
      const bool pressed = (LOWORD(lParam) & MOD_KEYUP) == 0;
      if (pressed && IsWindowVisible()) {
        const DWORD now = GetTickCount();
        // The tick count returns to zero after about 49.7 days. A stored time later than now is
        // therefore pulled back to now; that one press is dropped and the next can count after
        // 1200 ms.
        if (now < m_lastBackTime) m_lastBackTime = now;
        if (m_lastBackTime + kBackGuardMs < now) {
          m_lastBackTime = now;
          if (m_mode == kWidgetMode) {
            SwitchToCategoryMode();
          } else {
            // Back on the home page leaves the program, as its close does.
            PostMessage(WM_CLOSE, 0, 0);
          }
        }
      }
      *handled = true;
      return 0;
    }
    default:
      return 0;
  }
}
