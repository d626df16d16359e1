// The in-process sync of many widgets on the catalogue's own thread: the
// account step, each widget's run one after the other, then the sponsor
// content, the usage log, the catalogue file and the update check. The
// catalogue is the observer of every widget run and relays what it hears.
#include <string>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/CErrorManager.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "server/CAccountTrans.h"
#include "server/CUserID.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/CSystemUpdateThread.h"
#include "sync/SyncResultCodes.h"

namespace {

bool AccountStepSucceeds(ProgressListener* listener) {
  try {
    CAccountTrans account;
    return account.SyncUserInfo(listener);
  } catch (const MVException& e) {
    // The account layer of this program offers no user-information step
    // and says so; that is no failure of the sync.
    if (e.GetCode() == MVERR_ACCOUNT_LAYER) return true;
    throw;
  }
}

}  // namespace

bool CStrandDefList::Begin(ProgressListener* observer, LONG type, LONG mode) {
  LONG idle = kIdle;
  if (!m_runType.compare_exchange_strong(idle, type)) return false;
  WaitForPreviousRun();
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_observer = observer;
  }
  m_cancel = 0;
  m_runMode = mode;
  Start(nullptr);
  if (GetHandle() != nullptr) return true;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_observer = nullptr;
  m_runMode = kIdleMode;
  m_runType = kIdle;
  return false;
}

bool CStrandDefList::SyncAll(ProgressListener* observer, LONG mode) {
  return Begin(observer, kAllWidgets, mode);
}

bool CStrandDefList::SyncCategory(ProgressListener* observer, const WCHAR* category, LONG mode) {
  if (m_runType != kIdle) return false;
  m_category = category;
  return Begin(observer, kCategory, mode);
}

bool CStrandDefList::SyncSources(ProgressListener* observer, const SimpleArray<CeString>& ids,
                                 LONG mode) {
  if (m_runType != kIdle) return false;
  m_ids.RemoveAll();
  for (int i = 0; i < ids.GetSize(); ++i) m_ids.Add(ids.GetAt(i));
  return Begin(observer, kWidgetList, mode);
}

bool CStrandDefList::SyncAccount(ProgressListener* observer, LONG mode) {
  return Begin(observer, kAccountOnly, mode);
}

void CStrandDefList::SetObserver(ProgressListener* observer) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_observer = observer;
}

void CStrandDefList::ReportStatus() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer == nullptr) return;
  m_observer->SetText1(m_text1);
  m_observer->SetProgress1(m_position1, m_range1);
  m_observer->SetText2(m_text2);
  m_observer->SetProgress2(m_position2, m_range2);
}

void CStrandDefList::Cancel() {
  m_cancel = 1;
  if (CStrandDef* running = m_runningSource.load()) running->Cancel();
  SetText1(kCancellingText);
}

void CStrandDefList::SyncComplete(LONG result) {
  if (result == SYNC_RC_IGNORED || result == SYNC_RC_CONTENT_REFUSED ||
      result == SYNC_RC_IS_LOCKED) {
    result = SYNC_RC_OK;
  }
  if (result == SYNC_RC_CANCELED) m_cancel = 1;
  m_result.store(result, std::memory_order_release);
  // Cleared after the result is stored: the run thread reads the result
  // once it sees the flag clear.
  m_waiting.store(0, std::memory_order_release);
  m_waiting.notify_all();
}

void CStrandDefList::SetText1(CeString text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetText1(text);
  m_text1 = text;
}

void CStrandDefList::SetProgress1(LONG position, LONG range) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetProgress1(position, range);
  m_position1 = position;
  m_range1 = range;
}

void CStrandDefList::SetText2(CeString text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetText2(text);
  m_text2 = text;
}

void CStrandDefList::SetProgress2(LONG position, LONG range) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetProgress2(position, range);
  m_position2 = position;
  m_range2 = range;
}

BOOL CStrandDefList::IsCancelled() { return m_cancel != 0 ? TRUE : FALSE; }

void CStrandDefList::RunWidget(CStrandDef* source) {
  m_waiting.store(1, std::memory_order_release);
  source->SetInList(true);
  if (source->StartSync(this, m_runMode) != 0) {
    // No thread, no end to wait for.
    m_result = SYNC_RC_TRANSPORT_ERROR;
    m_waiting = 0;
  }
  // Woken by the widget thread the moment it clears the flag, rather than
  // looking again after a fixed pause: a sync of many small widgets would
  // otherwise spend most of its time asleep between them.
  for (LONG waiting; (waiting = m_waiting.load(std::memory_order_acquire)) != 0;) {
    m_waiting.wait(waiting, std::memory_order_acquire);
  }
  source->SetInList(false);
}

void CStrandDefList::RunJobs() {
  const CeString userId = CUserID::Instance()->GetUID();
  auto go = [&] { return m_cancel == 0 && m_result != SYNC_RC_TRANSPORT_ERROR; };
  if (go()) CAdManager::GetInstance()->SyncAdCache(this, userId);
  if (go()) CAdManager::GetInstance()->UploadLog(this, userId);
  if (go()) RefreshWidgetMaster(this);
  if (go()) CheckForUpdates(this, 1);
}

void CStrandDefList::PrepareRunCatalogue() {
  Scoper scope("CStrandDefList::PrepareRunCatalogue()");
  // The account step may have brought the account's subscriptions.
  if (GetCount() > 0) {
    LoadSubStatus();
    return;
  }
  // No widget source and no category exists that anyone could point at, so
  // the catalogue is read again on this thread. A file that another
  // program replaced is read as it is; otherwise it is fetched first.
  //
  // The reload fills the source and category arrays, which nothing locks,
  // so no other thread may read them meanwhile. None does: no program
  // starts an in-process run (the programs sync through the sync service;
  // only the tests start one, and wait for its end), and before this point
  // the run has started no widget run and no job. A program that starts
  // one must keep its screens off the catalogue until the run has ended.
  if (RefreshFromFiles() == kUnchanged || GetCount() == 0) {
    SetText1(LoadText(kCheckingVersionsString));
    const bool fetched = FetchWidgetMaster();
    CDateStampFile(CDateStampFile::kCatalogueRefresh).Stamp();
    if (!fetched) {
      m_result = SYNC_RC_MANIFEST_FAILED;
      return;
    }
    Reload();
  }
}

void CStrandDefList::CheckForUpdates(ProgressListener* listener, LONG argument) {
  if (CSystemUpdateThread* updates = CSystemUpdateThread::GetInstance()) {
    CDateStampFile stamp(CDateStampFile::kUpdateCheck);
    const auto days = static_cast<short>(CAppSettings::Instance()->GetSystemUpdateCheckFrequency());
    if (stamp.IsDue(days)) updates->StartCheck(listener, argument);
  }
}

void CStrandDefList::Run(void*) {
  Scoper scope("CStrandDefList::Run()");
  const LONG type = m_runType;
  {
    std::u16string text;
    FormatString(text, u"Sync Thread Start. Mode=%d, Type=%d", static_cast<int>(m_runMode),
                 static_cast<int>(type));
    TraceLog::Log(text.c_str(), 1);
  }
  CErrorManager::Instance().ClearSyncResults();

  // The lock is taken only when nobody holds it; taking it can still fail
  // when another program was quicker.
  if (m_syncLock->IsSyncLocked() != CSyncFlag::kFree || !m_syncLock->Lock()) {
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      if (m_observer != nullptr) {
        TraceLog::Log(u"Sync Complete by SYNC_LOCKED", 1);
        m_observer->SyncComplete(SYNC_RC_SYNC_LOCKED);
      }
      m_observer = nullptr;
    }
    m_runMode = kIdleMode;
    m_runType = kIdle;
    return;
  }

  m_result = SYNC_RC_OK;
  try {
    if (!CAppSettings::Instance()->IsStorageSafe()) m_result = SYNC_RC_STORAGE_ERROR;
    if (m_result == SYNC_RC_OK && !AccountStepSucceeds(this)) m_result = SYNC_RC_TRANSPORT_ERROR;
    if (m_result == SYNC_RC_OK && m_cancel == 0 && type != kAccountOnly) PrepareRunCatalogue();

    if (m_cancel == 0) {
      if (type == kAllWidgets || type == kWidgetList) {
        SetText2(LoadText(kSyncingContentString));
      } else if (type == kCategory) {
        CeString text = LoadText(kSyncingContentString);
        text += m_category;
        SetText2(text);
      }
      SetProgress1(0, 0);
    }

    auto go = [&] { return m_cancel == 0 && m_result != SYNC_RC_TRANSPORT_ERROR; };
    if (type == kWidgetList) {
      const SHORT n = static_cast<SHORT>(m_ids.GetSize());
      SHORT started = 0;
      for (SHORT i = 0; i < n && go(); ++i) {
        SetProgress2(started, n);
        CStrandDef* source = FindById(m_ids.GetAt(i));
        m_runningSource = source;
        if (source == nullptr || !source->IsSubscribed()) continue;
        ++started;
        RunWidget(source);
      }
    } else if (type == kAllWidgets || type == kCategory) {
      SHORT count = 0;
      SHORT total = 0;
      if (go()) {
        count = static_cast<SHORT>(GetCount());
        total = static_cast<SHORT>(CountToSync(static_cast<SHORT>(type), m_category));
      }
      m_waiting = 0;
      SHORT started = 0;
      for (SHORT i = 0; i < count && go(); ++i) {
        SetProgress2(started, total);
        CStrandDef* source = GetAt(i);
        m_runningSource = source;
        if (!source->IsSubscribed()) continue;
        if (type == kCategory && source->GetCategoryName() != m_category) continue;
        ++started;
        RunWidget(source);
      }
    }

    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      if (m_observer != nullptr && type != kAccountOnly) {
        SetText2(CeString());
        SetProgress2(0, 0);
      }
    }
    RunJobs();
  } catch (const MVException&) {
    if (m_result == SYNC_RC_OK) m_result = SYNC_RC_TRANSPORT_ERROR;
  }

  m_runningSource = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_observer != nullptr) {
      if (m_cancel != 0 && m_result == SYNC_RC_OK) {
        m_result = SYNC_RC_CANCELED;
        TraceLog::Log(u"Sync Complete by CANCELED", 1);
      }
      m_observer->SyncComplete(m_result);
    }
  }
  m_syncLock->Unlock(false);
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_observer = nullptr;
  }
  m_runMode = kIdleMode;
  m_runType = kIdle;
  TraceLog::Log(u"Sync Completed", 1);
}
