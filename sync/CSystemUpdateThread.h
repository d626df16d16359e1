// The main program's worker for system updates: a check fetches the
// server's package list and compares it with the installed one; an update
// downloads the newer packages, checks and unpacks them into the staging
// folder sysupd_temp of the data folder, and fetches a fresh widget
// catalogue beside them. Each run reports to a progress listener and ends
// with SyncComplete; one run at a time.
#pragma once

#include <atomic>
#include <mutex>

#include "ce/types.h"
#include "core/CQueryThread.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "ui/ProgressListener.h"

class UpdatePackage;

class CSystemUpdateThread : public CQueryThread {
 public:
  // Commands of a run.
  static constexpr int kCheck = 1;
  static constexpr int kUpdate = 2;
  // A step of this worker failed; also a start refused while a run goes on.
  static constexpr LONG kFailed = -1;

  static constexpr const WCHAR* kStagingFolder = u"sysupd_temp";
  static constexpr const WCHAR* kPackageList = u"mirevo_versions.xml";
  static constexpr const WCHAR* kFoundList = u"mirevo_versions_server.xml";
  static constexpr UINT kDownloadingText = 412;
  static constexpr UINT kCheckingText = 413;
  static constexpr UINT kCancellingText = 432;

  static CSystemUpdateThread* GetInstance();
  // Cancels a run that goes on and waits a while for its end; a worker that
  // does not end in time is left to the process's end rather than freed
  // under its thread.
  static void DestroyInstance();

  CSystemUpdateThread();
  ~CSystemUpdateThread() override;

  // 0, or kFailed (nothing started) while a run goes on.
  LONG StartCheck(ProgressListener* listener, LONG argument);
  LONG StartUpdate(ProgressListener* listener, LONG argument);
  void Cancel();
  bool IsRunning() const { return m_running.load(); }
  // Once these return, the worker does not call listener any more: a run
  // that goes on reports to nobody. For a listener that goes away before
  // its run has ended; the static form does nothing without a worker.
  static void ReleaseListener(ProgressListener* listener);
  void DetachListener(ProgressListener* listener);

  // Whether a check found an update that is still on offer.
  bool IsUpdateFound();
  void ClearFoundUpdate();
  void ClearTempFolder();
  bool IsStorageSafe();
  // Starts the program folder's installer, unless cancelled: 0, or kFailed.
  LONG StartInstaller();

  LONG DoCheck();
  LONG DoUpdate();
  LONG DownloadVersions();
  LONG ParsePackageList(const CeString& path, SimpleArray<UpdatePackage*>& list);
  LONG ComparePackages(const CeString& serverListPath);
  LONG DownloadPackage(const UpdatePackage& package);

  bool IsUpdateFlagSet() const { return m_updateFound; }
  const SimpleArray<UpdatePackage*>& GetNeededPackages() const { return m_neededPackages; }

 protected:
  void Run(void* arg) override;
  // The widget catalogue's download of widgets.xml into target: 0 or an
  // in-process sync result.
  virtual LONG FetchCatalogue(const CeString& target);

 private:
  // What the requests ask whether to stop: the worker's cancel, then the
  // listener's, for as long as there is one.
  class CancelSource : public ProgressListener {
   public:
    explicit CancelSource(CSystemUpdateThread& worker) : m_worker(worker) {}
    void SyncComplete(LONG) override {}
    void SetText1(CeString) override {}
    void SetProgress1(LONG, LONG) override {}
    void SetText2(CeString) override {}
    void SetProgress2(LONG, LONG) override {}
    BOOL IsCancelled() override;

   private:
    CSystemUpdateThread& m_worker;
  };

  LONG Start(ProgressListener* listener, LONG argument, int command);
  // Calls tell with the listener, when there is one, under its lock.
  template <typename Call>
  void Tell(Call tell) {
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    if (m_listener != nullptr) tell(m_listener);
  }
  void ClearLists();
  // A file or folder of the data folder; false when the folders are not
  // found.
  bool DataPath(const WCHAR* name, CeString& path);
  bool StagingPath(const WCHAR* name, CeString& path);

  SimpleArray<UpdatePackage*> m_serverPackages;
  SimpleArray<UpdatePackage*> m_installedPackages;
  SimpleArray<UpdatePackage*> m_neededPackages;
  bool m_updateFound = false;
  ProgressListener* m_listener = nullptr;
  LONG m_argument = 0;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_running{false};
  std::recursive_mutex m_listenerLock;  // the listener, also while it is called
  CancelSource m_cancelSource;
};
