// One widget's sync on the source's own thread: the cross-process locks
// around the run, the steps in order, and the one result the observer hears.
#include <string>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "server/CAccountTrans.h"
#include "server/CUserID.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/SyncResultCodes.h"

namespace {

void Trace(const WCHAR* text) { TraceLog::Log(text, 1); }

}  // namespace

// In a list sync (m_inList non-zero) the sync lock is neither tested nor taken here, so
// tookSyncLock stays false and no Unlock follows. The source lock is handled in both cases. Each
// way out tells the observer, if there is one, a single result and leaves the mode at kIdleMode.
void CStrandDef::Run(void*) {
  Scoper scope("CStrandDef::Run()");
  const bool inList = m_inList != 0;
  bool tookSyncLock = false;
  if (!inList) {
    Trace(u"SyncStart");
    // The lock is taken only when nobody holds it; taking it can still fail
    // when another program was quicker.
    if (m_syncLock->IsSyncLocked() != CSyncFlag::kFree || !m_syncLock->Lock()) {
      {
        // The test for null and the call are made under one hold of m_lock. The mutex is
        // recursive, so an observer may call back on this thread into code that takes it again.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_observer != nullptr) {
          Trace(u"Sync Finish by SYNC_RC_IS_LOCKED");
          m_observer->SyncComplete(SYNC_RC_SYNC_LOCKED);
        }
      }
      DeleteRequest();
      SetObserver(nullptr);
      m_mode = kIdleMode;
      return;
    }
    tookSyncLock = true;
  }

  if (m_syncLock->IsSourceLocked(m_id)) {
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      if (m_observer != nullptr) {
        if (!inList) Trace(u"Sync Finish by SYNC_RC_IS_LOCKED");
        m_observer->SyncComplete(SYNC_RC_IS_LOCKED);
      }
    }
    // Given back only when this run took it. During a list sync an Unlock here would release a
    // lock that this run does not own.
    if (tookSyncLock) m_syncLock->Unlock(false);
    m_mode = kIdleMode;
    return;
  }
  m_syncLock->LockSource(m_id);
  CStrandDefList* catalogue = Catalogue();
  catalogue->SetSyncingSource(this);

  // DoSync assigns only when it returns, so this value is what the observer hears after an
  // exception.
  LONG result = SYNC_RC_TRANSPORT_ERROR;
  try {
    result = DoSync();
  } catch (...) {
    // The observer must hear the end whatever happened: a list sync waits
    // for it.
    TraceLog::Log(u"CStrandDef::Run(): the sync ended by an exception", 1);
  }
  // A cancel outranks the outcome of the steps: with m_cancel at 1, even SYNC_RC_OK is reported as
  // SYNC_RC_CANCELED. This also covers the widget that DoSync finds unsubscribed.
  if (m_cancel != 0) result = SYNC_RC_CANCELED;

  // Both locks are given up before the observer is told, so code that reacts to SyncComplete does
  // not find them still held by this run.
  if (tookSyncLock) m_syncLock->Unlock(false);
  m_syncLock->UnlockSource(m_id);
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_observer != nullptr) m_observer->SyncComplete(result);
  }
  DeleteRequest();
  SetObserver(nullptr);
  m_mode = kIdleMode;
  catalogue->ReleaseSyncingSource(this);
  Trace(u"SyncFinish");
}

LONG CStrandDef::SyncAccountStep() {
  try {
    CAccountTrans account;
    return account.SyncUserInfo(this) ? SYNC_RC_OK : SYNC_RC_TRANSPORT_ERROR;
  } catch (const MVException& e) {
    // The account layer of this program offers no user-information step
    // and says so; that is no failure of the sync.
    if (e.GetCode() == MVERR_ACCOUNT_LAYER) return SYNC_RC_OK;
    // DoSync catches this while its result is still SYNC_RC_OK and so turns it into
    // SYNC_RC_TRANSPORT_ERROR.
    throw;
  }
}

// The steps share m_cancel and result: once either is set, the later content steps are skipped
// while control still runs down to the clearing of the temp folder. A package has no temp folder
// and no manifest steps here; it goes from the preparation to DownloadContentToTemp.
LONG CStrandDef::DoSync() {
  Scoper scope("CStrandDef::DoSync()");
  const bool inList = m_inList != 0;
  const bool package = IsPackage();
  LONG result = SYNC_RC_OK;
  try {
    if (GetObserver() != nullptr) {
      CeString text;
      if (!inList) text = LoadText(kSyncingString);
      text += m_name;
      text += LoadText(kConnectingString);
      SetText1(text);
    }

    if (m_cancel == 0) {
      result = PrepareContentFolder();
      if (!package) {
        result = ClearTempFolder();
        result = CreateTempFolder();
      }
      Trace(u"EndOfPreparingSync-Checking Folders and clear files");
    }

    if (m_cancel == 0 && !inList && result == SYNC_RC_OK) {
      result = SyncAccountStep();
      // A widget unsubscribed meanwhile is not fetched.
      if (!IsSubscribed()) m_cancel = 1;
      Trace(u"EndOfUserInfoSync");
    }

    if (GetObserver() != nullptr && m_cancel == 0) {
      SetText1(m_name);
      SetProgress1(0, 0);
    }

    // Captures by reference, so each call tests the present values. A cancel that arrives during
    // one step stops the run before the next.
    auto manifestStep = [&] { return m_cancel == 0 && result == SYNC_RC_OK && !package; };
    if (manifestStep()) {
      std::u16string text;
      FormatString(text, u"Before Content Update Start for Widget %s %s",
                   static_cast<const WCHAR*>(m_id), static_cast<const WCHAR*>(m_name));
      Trace(text.c_str());
      LoadDeviceManifest();
      Trace(u"Device Manifest Load Complete");
    }
    if (manifestStep()) {
      result = GetCurrentServerManifest();
      Trace(u"Server Manifest Download Complete");
    }
    if (manifestStep()) {
      if (m_iconListed != 0) {
        DownloadNewIcon();
        Trace(u"Widget Icon Download Complete");
      }
      ReconcileManifests();
      Trace(u"Server and Device Manifests Reconciled (includes directory scan)");
    }

    // Not guarded by manifestStep, because packages are downloaded here too.
    if (m_cancel == 0 && result == SYNC_RC_OK) {
      result = DownloadContentToTemp();
      if (!package) Trace(u"Download of Widget Content Complete");
    }
    if (manifestStep()) {
      result = ClearContent();
      Trace(u"Clear content complete");
      Trace(result != SYNC_RC_OK ? u"ClearContent failed" : u"ClearContent OK");
      result = CopyContentFromTemp();
      Trace(result != SYNC_RC_OK ? u"CopyContentFromTemp failed" : u"CopyContentFromTemp OK");
    }
    Trace(u"Content Update complete");

    const bool trailing = m_cancel == 0 && !inList && result == SYNC_RC_OK;
    if (trailing) RunTrailingJobs();

    // Neither the cancel nor the result is tested, so the temp folder is also emptied after a
    // failed or cancelled sync.
    if (!package) {
      ClearTempFolder();
      Trace(u"Clear temp folder complete");
    }

    if (m_cancel == 0 && !inList && result == SYNC_RC_OK) {
      Catalogue()->CheckForUpdates(this, 0);
      Trace(u"SystemUpdateCheck complete");
    }

    if (result == SYNC_RC_OK && m_cancel == 0) SetText1(CeString());
  } catch (const MVException&) {
    // A failure code that was already set is kept. Other exception types are not caught here and
    // reach the handler in Run.
    if (result == SYNC_RC_OK) result = SYNC_RC_TRANSPORT_ERROR;
  }
  return result;
}

// The jobs hand no result back to DoSync, but an MVException from one of them reaches its handler
// and makes the sync end with SYNC_RC_TRANSPORT_ERROR. The cancel is tested again before the
// second and the third job.
void CStrandDef::RunTrailingJobs() {
  const CeString userId = CUserID::Instance()->GetUID();
  CAdManager::GetInstance()->SyncAdCache(this, userId);
  Trace(u"SyncAd complete");
  if (m_cancel == 0) {
    CAdManager::GetInstance()->UploadLog(this, userId);
    Trace(u"Ad log sync complete");
  }
  if (m_cancel == 0) {
    Catalogue()->RefreshWidgetMaster(this);
  }
}
