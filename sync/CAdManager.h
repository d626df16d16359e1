// The process's sponsor content: the items of the installed ad package's
// index, the rotation of items per placement type, the download and
// installation of a new package when one is due, and the daily usage-log
// upload.
//
// The item list is replaced, never edited: by the reload trigger that the
// sync service raises after it installed a package, and by a package this
// manager installs itself. Callers keep the item pointers they were given
// (the page inserter, the home list, the category order), so the records of
// a replaced list stay alive until the manager goes. Every operation takes
// the manager's lock, so no item is picked while the list is replaced.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "sync/AdCursor.h"
#include "sync/CAdRecord.h"

class CAppSettings;
class ProgressListener;

class CAdManager {
 public:
  static constexpr const WCHAR* kLastAdSyncKey = u"Software\\VeltraGroup\\Mirevo\\LastAdSync";
  static constexpr const WCHAR* kLoadAdPackageValue = u"LoadAdPackage";
  static constexpr const WCHAR* kAdsFolder = u"ads";
  static constexpr const WCHAR* kAdIndexFile = u"ad_index.xml";
  static constexpr const WCHAR* kWorkFolder = u"Adtemp";
  static constexpr const WCHAR* kPackageFile = u"ad_package.zip";
  static constexpr const WCHAR* kSplashCursorFile = u"splad";
  static constexpr const WCHAR* kLogsFolder = u"logs";
  // The usage log while it is uploaded: the logging client starts a new
  // file meanwhile, so no line is lost between the upload and the delete.
  static constexpr const WCHAR* kUploadingLogFile = u"MVKeltoLog.upload";
  static constexpr const WCHAR* kUploadFieldName = u"user_file";
  static constexpr UINT kSyncingSponsorString = 410;
  static constexpr UINT kSplashTypeString = 337;

  static CAdManager* GetInstance();
  static void DestroyInstance();

  CAdManager(const CAdManager&) = delete;
  CAdManager& operator=(const CAdManager&) = delete;

  // 0, or -1 when the storage is unusable or the index does not load or has
  // no root "ads". Appends to the item list: callers clear it first.
  int LoadAdIndex();
  void ClearAds();
  void SetLocation(const CeString& location);
  CeString GetLocation();
  int GetAdCount();

  // 0 (installed, or not due) or -1.
  int SyncAdCache(ProgressListener* listener, CeString userId);
  // Unpacks every archive directly in folder into folder itself; true when
  // all unpacked and no cancel was seen.
  bool UnZipFiles(const CeString& folder, ProgressListener* listener);

  // The next item of a placement type, for a category when one is given;
  // null when none matches. With allowLanding false, items with a landing
  // address are never returned. The record stays valid while the manager
  // lives.
  CAdRecord* GetNextAd(const CeString& type, const CeString& category, bool allowLanding);
  CAdRecord* NextAdForCategory(const CeString& type, const CeString& category, bool allowLanding);
  CAdRecord* NextAdAnyCategory(const CeString& type, bool allowLanding);
  AdCursor* GetCursor(const CeString& type);
  CeString GetLastItemId();

  void LoadSplashCursor();
  void SaveSplashCursor();

  // 0 (uploaded, or not due) or -1.
  int UploadLog(ProgressListener* listener, const CeString& userId);

 private:
  CAdManager();
  ~CAdManager();

  template <typename Test>
  CAdRecord* NextAd(const CeString& type, Test test);
  void ApplyReloadTrigger();
  // Unpacks the downloaded archive with its landing archives and puts it in
  // place of the installed package; false, with the installed package kept,
  // when a step fails or the ads are in use.
  bool InstallPackage(const std::u16string& dataFolder, const std::u16string& archive,
                      ProgressListener* listener);
  // Settles a replacement of the ads that an ended program left cut off.
  static void SettleAdsFolder(const std::u16string& dataFolder);
  // Moves the usage log to the upload name, joining it to what an earlier
  // failed upload left.
  static void TakeUsageLog(const std::u16string& logsFolder, std::u16string& uploadPath);

  static bool StorageUsable();
  static bool DataFolder(std::u16string& out);

  SimpleArray<AdCursor*> m_cursors;
  CeString m_location;
  CeString m_lastItemId;
  SimpleArray<CAdRecord*> m_items;
  CAppSettings* m_settings = nullptr;
  std::vector<std::unique_ptr<CAdRecord>> m_retired;
  std::recursive_mutex m_lock;
};
