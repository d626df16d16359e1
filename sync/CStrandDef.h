// One widget of the catalogue: the record the catalogue loader fills from a
// widget element of widgets.xml, and the worker that synchronises that
// widget's content in the program's own process.
//
// Its sync runs on a thread of its own (Run): the cross-process locks, then
// the steps of DoSync: the content folder, the account, the two manifests
// of a file-list widget, the content (one package swapped into place, or
// the changed files one by one), and for a sync of this widget alone the
// trailing jobs (sponsor content, usage log, catalogue file, update check).
// Every step reports an in-process sync result (sync/SyncResultCodes.h).
//
// The steps report their progress through the source's own progress slots,
// which keep the last text and position and forward them to the observer.
// The observer, the running request and the last text and position are
// shared with the user-interface thread and guarded by one lock; the
// observer is called only under that lock (its requests reach it through
// sync/ObserverCancelSource.h), so once SetObserver(none) returns the
// observer is not called any more and its owner may free it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "ce/types.h"
#include "core/CQueryThread.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "core/mvpath.h"
#include "model/CatalogueLink.h"
#include "sync/CFileListEntry.h"
#include "sync/ObserverCancelSource.h"
#include "ui/ProgressListener.h"

class CStrandDefList;
class CSyncFlag;
class CWidgetPrefs;
class HttpRequest;
class TiXmlElement;

class CStrandDef : public CQueryThread, public ProgressListener, public CatalogueWidget {
 public:
  // Subscription states.
  static constexpr LONG kNotSubscribed = 0;
  static constexpr LONG kUnsubscribed = 1;  // was subscribed until the last change
  static constexpr LONG kSubscribed = 2;
  static constexpr LONG kIdleMode = 3;

  static constexpr const WCHAR* kIconFile = u"icon.png";
  static constexpr const WCHAR* kIconFolder = u"icon";
  static constexpr const WCHAR* kIndexPage = u"index.html";
  static constexpr const WCHAR* kPlaceholderPage = u"placeholder.html";
  static constexpr const WCHAR* kTempFolder = u"temp";
  static constexpr const WCHAR* kDeviceManifest = u"file.list";
  static constexpr const WCHAR* kPackageSuffix = u".zip";
  static constexpr const WCHAR* kUnpackSuffix = u"_temp";
  static constexpr const WCHAR* kBackupSuffix = u"_backup";
  static constexpr const WCHAR* kAcceptAny = u"Accept: */*\r\n";
  static constexpr const char* kDateMarker = "index-date-updated";
  static constexpr const char* kCommentEnd = "-->";
  static constexpr size_t kDeviceManifestBytes = 5000;

  static constexpr UINT kSyncingString = 428;           // "Syncing "
  static constexpr UINT kCancellingString = 432;        // "Cancelling Sync. Please wait..."
  static constexpr UINT kConnectingString = 433;        // " : Connecting"
  static constexpr UINT kDeleteFailedString = 436;      // "Failed to delete file:"
  static constexpr UINT kCopyFailedString = 437;        // "Failed to copy file:"
  static constexpr UINT kCheckingVersionsString = 413;  // "Checking for new versions."

  CStrandDef();
  ~CStrandDef() override;

  // The catalogue record.
  CeString GetName() const { return m_name; }
  void SetName(const CeString& text) { m_name = text; }
  CeString GetId() const { return m_id; }
  void SetId(const CeString& text) { m_id = text; }
  CeString GetIconFile() const { return m_iconFile; }
  void SetIconFile(const CeString& text) { m_iconFile = text; }
  CeString GetCategoryName() const { return m_categoryName; }
  void SetCategoryName(const CeString& text) { m_categoryName = text; }
  CeString GetCategoryId() const { return m_categoryId; }
  void SetCategoryId(const CeString& text) { m_categoryId = text; }
  CeString GetIconAttribute() const { return m_iconAttribute; }
  void SetIconAttribute(const CeString& text) { m_iconAttribute = text; }
  CeString GetContentUrl() const { return m_contentUrl; }
  void SetContentUrl(const CeString& text) { m_contentUrl = text; }
  CeString GetDescription() const { return m_description; }
  void SetDescription(const CeString& text) { m_description = text; }
  double GetVersion() const { return m_version; }
  void SetVersion(double version) { m_version = version; }
  bool IsLive() const { return m_live != 0; }
  void SetLive(bool live) { m_live = live ? 1 : 0; }
  CeString GetMinVersion() const { return m_minVersion; }
  void SetMinVersion(const CeString& text) { m_minVersion = text; }
  CeString GetMaxVersion() const { return m_maxVersion; }
  void SetMaxVersion(const CeString& text) { m_maxVersion = text; }
  bool IsPackage() const { return m_package != 0; }
  void SetPackage() { m_package = 1; }
  void SetInList(bool inList) { m_inList = inList ? 1 : 0; }
  // The catalogue that loaded the source; the sync reaches it through this
  // rather than through the catalogue's instance, which waits while the
  // catalogue reloads (and so would wait for itself during a reload).
  void SetCatalogue(CStrandDefList* catalogue) { m_catalogue = catalogue; }

  // True: subscribed. False: unsubscribed when it was subscribed, else
  // never subscribed.
  void SetSubscribed(bool subscribed);
  bool IsSubscribed() const { return m_subscription == kSubscribed; }
  bool IsUnsubscribed() const { return m_subscription == kUnsubscribed; }

  // Reads the widget's preference definition from its "preferences" element.
  void SetPreferences(const TiXmlElement* preferences);
  CWidgetPrefs* GetWidgetPrefs() const override { return m_preferences; }
  // A definition with at least one field and a list view.
  bool HasPreferences() const;
  CeString GetWidgetId() const override { return m_id; }

  // Starts a sync on the source's own thread: 0, or -1 when the thread
  // could not be started.
  int StartSync(ProgressListener* observer, int mode);
  void Cancel();
  void SetObserver(ProgressListener* observer);
  // Sends the last text and position to the observer.
  void ReportStatus();
  int GetMode() const { return m_mode; }

  bool HasContentFolder();
  // The page script of the kept server manifest: 0 with the text, or -1.
  int GetPageScript(CeString& script);
  // The address inside openURL('...') of a page script.
  static bool ExtractOpenUrl(const CeString& text, CeString& url);

  // The progress slots through which the sync's steps report.
  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override;
  void SetProgress2(LONG position, LONG range) override;
  BOOL IsCancelled() override;

  // Manifests of a file-list widget.
  LONG LoadDeviceManifest();
  LONG GetCurrentServerManifest();
  LONG ParseServerManifest(const CeString& path);
  LONG DownloadNewIcon();
  void ReconcileManifests();

  // The content folder and the content.
  LONG PrepareContentFolder();
  LONG CreatePlaceholderPage();
  LONG ClearTempFolder();
  LONG CreateTempFolder();
  LONG DownloadContentToTemp();
  LONG ClearContent();
  LONG CopyContentFromTemp();
  LONG CopyFileFromTemp(const CeString& name);
  LONG StampIndexPage(const CeString& folder);
  // The position just after marker in text, two characters further for the
  // date marker; false when the marker is absent.
  static bool FindDateMarker(const char* text, const char* marker, const char** position);

  // The steps of one sync; the result of the first that failed.
  LONG DoSync();

  // What the manifest steps found, for the screens and the tests.
  const SimpleArray<CFileListEntry*>& GetServerFiles() const { return m_serverFiles; }
  const SimpleArray<CeString>& GetDeviceFiles() const { return m_deviceFiles; }
  const SimpleArray<CFileListEntry*>& GetFilesToFetch() const { return m_filesToFetch; }
  const SimpleArray<CeString>& GetFilesToDelete() const { return m_filesToDelete; }
  bool IsIconListed() const { return m_iconListed != 0; }
  const CFileListEntry* GetIconEntry() const { return m_iconEntry; }

  // Puts the old content back when a package swap was cut off between
  // moving it aside and moving the new one in; removes what is left of the
  // old content when the new one was in place.
  void RecoverContentFolder();

 protected:
  void Run(void* arg) override;

 private:
  // Folders of this widget under data\widgets.
  std::u16string WidgetsFolder() const;
  std::u16string ContentFolder() const;
  std::u16string SiblingPath(const WCHAR* suffix) const;
  std::u16string TempPath(const WCHAR* name) const;

  CStrandDefList* Catalogue() const;
  bool StorageSafe() const;
  bool StorageAvailable() const;
  ProgressListener* GetObserver();
  // Makes the step's request with the observer as its cancel source; false
  // (error 202 shown) when it cannot be made.
  bool CreateRequest();
  void DeleteRequest();
  // The result of a failed request: 9995 for a cancel, the error message of
  // the transport failure's group and 9989, else the server's refusal
  // (recorded when it named an error code) with refusedResult.
  LONG RequestFailure(int httpResult, LONG refusedResult);
  void ResetServerFiles();
  // notModified: the server answered that the installed package is current.
  LONG DownloadPackage(bool& notModified);
  LONG DownloadFiles();
  // Moves the unpacked package (<id>_temp) into the content folder: 0, 9991
  // or 9992.
  LONG SwapPackage(const CeString& entityTag);
  LONG SyncAccountStep();
  void RunTrailingJobs();
  void WaitForPreviousRun();

  mvpath m_folders;
  CeString m_name;
  CeString m_id;
  CeString m_iconFile;
  CeString m_categoryName;
  CeString m_categoryId;
  CeString m_iconAttribute;
  CeString m_contentUrl;
  std::atomic<LONG> m_subscription{kNotSubscribed};
  CeString m_description;
  double m_version = 0.0;
  std::atomic<LONG> m_cancel{0};
  LONG m_package = 0;
  ProgressListener* m_observer = nullptr;
  HttpRequest* m_request = nullptr;
  SimpleArray<CFileListEntry*> m_serverFiles;  // owns its entries
  SimpleArray<CeString> m_deviceFiles;
  SimpleArray<CFileListEntry*> m_filesToFetch;  // entries of the server files
  SimpleArray<CeString> m_filesToDelete;
  LONG m_iconListed = 0;
  CFileListEntry* m_iconEntry = nullptr;  // owned
  std::atomic<LONG> m_inList{0};
  std::atomic<int> m_mode{kIdleMode};
  CSyncFlag* m_syncLock;
  CWidgetPrefs* m_preferences = nullptr;
  CeString m_lastText;
  LONG m_lastPosition = 0;
  LONG m_lastRange = 0;
  LONG m_live = 0;
  CeString m_minVersion;
  CeString m_maxVersion;
  CStrandDefList* m_catalogue = nullptr;
  // Guards the observer, the request and the last text and position.
  std::recursive_mutex m_lock;
  // The cancel source of the sync's requests.
  ObserverCancelSource m_requestCancel{m_lock, m_observer};
};
