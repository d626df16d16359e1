// The program's widget catalogue in memory: every widget source and category
// of widgets.xml with the user's subscription state, the entity tag of each
// widget's installed package (Etags.dat), the downloads of widgets.xml and
// of the category icons, and the in-process sync of many widgets that runs
// on the catalogue's own thread.
//
// One instance per program, created and loaded on first use. The data model
// reaches it through its catalogue interface, which the instance installs
// for as long as it lives.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CQueryThread.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "model/CatalogueLink.h"
#include "model/StateFile.h"
#include "sync/CCategoryDef.h"
#include "sync/CStrandDef.h"
#include "sync/ObserverCancelSource.h"
#include "ui/ProgressListener.h"

class CSyncFlag;

class CStrandDefList : public CQueryThread, public ProgressListener, public WidgetCatalogue {
 public:
  // Run types.
  static constexpr LONG kIdle = -1;
  static constexpr LONG kAllWidgets = 0;
  static constexpr LONG kCategory = 2;
  static constexpr LONG kWidgetList = 3;
  static constexpr LONG kAccountOnly = 4;
  static constexpr LONG kIdleMode = 3;

  static constexpr const WCHAR* kCatalogueFile = u"widgets.xml";
  static constexpr const WCHAR* kETagFile = u"Etags.dat";
  static constexpr const WCHAR* kDownloadFolder = u"Temp";
  static constexpr const WCHAR* kCategoryIconsZip = u"categories.zip";
  static constexpr const WCHAR* kMasterReportName = u"Widget Master File Download";
  static constexpr const WCHAR* kIconsReportName = u"Download Category Icons";
  static constexpr const WCHAR* kCancellingText = u"Cancelling Update, please wait...";
  static constexpr size_t kETagFileBytes = 4096;
  static constexpr size_t kMaxETagKey = 31;
  static constexpr size_t kMaxETagValue = 63;
  static constexpr size_t kMinETag = 3;
  static constexpr DWORD kLoadingPollMs = 500;
  static constexpr UINT kSyncingContentString = 440;    // "Syncing Widget Content"
  static constexpr UINT kCheckingVersionsString = 413;  // "Checking for new versions."

  // The catalogue, created and loaded on first use; waits while a reload
  // goes on.
  static CStrandDefList* GetInstance();
  // The same, or null where the catalogue cannot be had (no program folder):
  // for screens that then show without it.
  static CStrandDefList* GetInstanceOrNull();
  static void DestroyInstance();

  ~CStrandDefList() override;
  CStrandDefList(const CStrandDefList&) = delete;
  CStrandDefList& operator=(const CStrandDefList&) = delete;

  int GetCount() const { return m_sources.GetSize(); }
  CStrandDef* GetAt(int i) const { return m_sources.GetAt(i); }
  CStrandDef* FindById(const WCHAR* id) const;
  int GetCategoryCount() const { return m_categories.GetSize(); }
  CCategoryDef* GetCategoryAt(int i) const { return m_categories.GetAt(i); }
  int FindCategory(const WCHAR* name) const;
  int GetCategories(SimpleArray<CCategoryDef*>& out, bool onlySubscribed) const;
  CeString GetCategoryIdByName(const WCHAR* name) const;
  void SetCategoryHasSubscribed(const WCHAR* name, bool flag);
  bool HasSubscribedInCategory(const WCHAR* name) const;
  int CountSubscribedInCategory(const WCHAR* name) const;
  int CountInCategory(const WCHAR* name) const;
  // How many widget runs a run of that type starts.
  int CountToSync(SHORT type, const WCHAR* category) const;

  CStrandDef* GetCurrentSource() const { return m_currentSource; }
  void SetCurrentSource(CStrandDef* source) { m_currentSource = source; }
  CStrandDef* GetSyncingSource() const { return m_syncingSource.load(); }
  void SetSyncingSource(CStrandDef* source) { m_syncingSource = source; }
  // Clears the syncing source only while it still names source.
  void ReleaseSyncingSource(CStrandDef* source);
  bool IsSourceRemoved() const { return m_sourceRemoved != 0; }
  void ClearSourceRemoved() { m_sourceRemoved = 0; }
  bool IsReloaded() const { return m_reloaded != 0; }
  void ClearReloaded() { m_reloaded = 0; }

  // 0, 9994 (storage), or -1 (widgets.xml missing, unreadable or rootless).
  int LoadWidgetMaster();
  int Reload();
  int ClearLists();

  // What RefreshFromFiles did.
  static constexpr int kUnchanged = 0;
  static constexpr int kStatusApplied = 1;
  static constexpr int kReloaded = 2;
  // Brings the catalogue up to its files, which the sync service replaces
  // while the program runs: reloads it whole when widgets.xml changed since
  // it was read (every widget source and category object is then a new
  // one: a caller rebuilds what points at the old ones), else applies the
  // subscription status again when that file changed.
  int RefreshFromFiles();
  // Whether widgets.xml and the subscription status are those the catalogue
  // was built from: a list built from it may then be saved.
  bool IsCurrent() const override;

  void LoadSubStatus();
  // Writes the subscribed widgets to the status file; ids of the stored
  // status that the catalogue does not hold stay in it.
  void SaveSubStatus();
  // Applies the stored status again, then the changes given (widget id,
  // subscribed) over it: a save then keeps what another program stored
  // since the status was applied, and what the user changed.
  void ApplyStoredStatus(const std::vector<std::pair<CeString, bool>>& changes);
  void ClearUnSubscribedDirs();
  void RemoveContentFolder(const WCHAR* id);
  int PrepareSubscribedFolders();

  void LoadETags();
  // Empty when none of at least three characters is stored.
  CeString GetETag(const WCHAR* id);
  void SetETag(const WCHAR* id, const WCHAR* entityTag);
  // Forgets the tag of a widget whose installed package is gone, so that
  // its next sync fetches the package instead of hearing it is current.
  void ForgetETag(const WCHAR* id);

  // Downloads widgets.xml into target: 0 or an in-process sync result.
  LONG GetServerWidgetMaster(const WCHAR* target);
  LONG DownloadCategoryIcons();
  // The daily refresh of data\widgets.xml that ends a sync: the download
  // replaces the file only when it is a catalogue. progress shows the text.
  void RefreshWidgetMaster(ProgressListener* progress);
  // Downloads widgets.xml and puts it in place of data\widgets.xml when it
  // is a catalogue; true when it was put in place.
  bool FetchWidgetMaster();
  // Starts the update worker's check when the update-check period has
  // passed; the sync does not wait for it.
  void CheckForUpdates(ProgressListener* listener, LONG argument);

  // Starters of the in-process sync; false when a run goes on or the
  // thread cannot be started. No program starts one: the first run of a
  // new device reads the catalogue anew on the run's thread, while nothing
  // else may read it (see PrepareRunCatalogue).
  bool SyncAll(ProgressListener* observer, LONG mode);
  bool SyncCategory(ProgressListener* observer, const WCHAR* category, LONG mode);
  bool SyncSources(ProgressListener* observer, const SimpleArray<CeString>& ids, LONG mode);
  bool SyncAccount(ProgressListener* observer, LONG mode);
  LONG GetRunType() const { return m_runType.load(); }
  LONG GetResult() const { return m_result.load(); }
  void SetObserver(ProgressListener* observer);
  void ReportStatus();
  void Cancel();

  // The progress of the widget runs and jobs of a run.
  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override;
  void SetProgress2(LONG position, LONG range) override;
  BOOL IsCancelled() override;

  // The data model's view.
  CatalogueWidget* FindWidget(const WCHAR* widgetId) override;
  int GetCatalogueCategories(std::vector<CatalogueCategory*>& categories,
                             bool subscribedOnly) override;
  void ApplySubscriptionStatus() override;
  void RemoveUnsubscribedContent() override;

 protected:
  void Run(void* arg) override;

 private:
  CStrandDefList();

  bool Begin(ProgressListener* observer, LONG type, LONG mode);
  void WaitForPreviousRun();
  // Starts one widget's run in the list and waits for its end.
  void RunWidget(CStrandDef* source);
  void RunJobs();
  // Before the widgets of a run: a catalogue with no widget (a new device's)
  // is fetched and read; the subscription status is applied again.
  void PrepareRunCatalogue();
  void WriteETags();
  static bool DataFolder(std::u16string& out);

  SimpleArray<CeString> m_etagKeys;
  SimpleArray<CeString> m_etagValues;
  SimpleArray<CStrandDef*> m_sources;
  SimpleArray<CCategoryDef*> m_categories;
  CStrandDef* m_currentSource = nullptr;
  std::atomic<CStrandDef*> m_runningSource{nullptr};
  ProgressListener* m_observer = nullptr;
  std::atomic<CStrandDef*> m_syncingSource{nullptr};
  CeString m_text1;
  CeString m_text2;
  LONG m_position1 = 0;
  LONG m_range1 = 0;
  LONG m_position2 = 0;
  LONG m_range2 = 0;
  std::atomic<LONG> m_cancel{0};
  std::atomic<LONG> m_waiting{0};
  std::atomic<LONG> m_result{0};
  std::atomic<LONG> m_runType{kIdle};
  std::atomic<LONG> m_runMode{kIdleMode};
  CeString m_category;
  CSyncFlag* m_syncLock;
  SimpleArray<CeString> m_ids;
  LONG m_reloaded = 0;
  std::atomic<LONG> m_loading{0};
  LONG m_sourceRemoved = 0;
  // The files as they were when last read.
  statefile::Stamp m_catalogueStamp;
  statefile::Stamp m_statusStamp;
  // Guards the observer and the status texts and positions; the observer is
  // called only under it.
  std::recursive_mutex m_lock;
  // The cancel source of the catalogue's own downloads.
  ObserverCancelSource m_requestCancel{m_lock, m_observer};
  std::mutex m_etagLock;
};
