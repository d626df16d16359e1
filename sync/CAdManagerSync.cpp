// The sponsor package download and installation, and the daily usage-log
// upload: the ad manager's work on a sync thread.
//
// A new package is downloaded into data\Adtemp, unpacked and put in place
// by the ads folder's one rule (AdsFolder.h), which the sync service follows
// too: a program ended meanwhile leaves one whole package, which the next
// load of the index, or the service, puts back in place when needed.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/CFileMgr.h"
#include "core/CUnzipper.h"
#include "core/LogFile.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "model/CAppSettings.h"
#include "model/StateFile.h"
#include "server/CAccountTrans.h"
#include "server/HttpRequest.h"
#include "sync/AdsFolder.h"
#include "sync/CAdManager.h"
#include "ui/ProgressListener.h"

namespace {

constexpr const WCHAR* kAcceptZip = u"Accept: application/zip\r\n";
// SyncAdCache can add one attempt after renewing the account, so at most three requests go out in
// one sync.
constexpr int kPackageAttempts = 2;

// Built again after an account sync, so that the address carries whatever userId holds by then.
// With the id 42 it ends in "ads.zip?user_id=42".
CeString PackageAddress(CAppSettings* settings, const CeString& userId) {
  CeString address = settings->GetBaseURLAds();
  address += u"ads.zip?user_id=";
  address += userId;
  return address;
}

// Works on a copy, so the argument keeps its case. Server error codes and archive names are
// matched in this form.
CeString LowerCase(const CeString& text) {
  CeString lower = text;
  lower.MakeLower();
  return lower;
}

bool IsFolder(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Returns 0 without touching the network when no package is due. The date stamp is written only
// after an installation, so a failed or cancelled sync stays due and the next call starts from an
// empty work folder. The method itself takes m_lock only for the change of the item list, so its
// long download and unpacking do not hold up the picking of items.
int CAdManager::SyncAdCache(ProgressListener* listener, CeString userId) {
  Scoper scope("CAdManager::SyncAdCache()");
  std::u16string data;
  if (!StorageUsable() || !DataFolder(data)) return -1;
  try {
    if (m_settings == nullptr) m_settings = CAppSettings::Instance();
    CDateStampFile stamp(CDateStampFile::kAdPackage);
    if (!stamp.IsDue(static_cast<short>(m_settings->GetAdPackageDownloadFrequency()))) return 0;
    if (listener != nullptr) {
      listener->SetText1(LoadText(kSyncingSponsorString));
      listener->SetProgress1(1, 3);
    }
    // The ads folder itself comes whole with the first package; an empty
    // one made here could stand in the way of a replacement under way.
    std::u16string work = data;
    JoinPath(work, kWorkFolder);
    // Clears what a run that ended early left behind, so that no old archive is in the folder when
    // the download starts.
    CFileMgr::DeleteFolder(work.c_str(), true);
    CFileMgr::CreateFolderPath(work.c_str());
    CeString address = PackageAddress(m_settings, userId);
    std::u16string archive = work;
    JoinPath(archive, kPackageFile);
    UserActivityLog("", "sync ads", "", "", "started");

    bool downloaded = false;
    HttpRequest* request = nullptr;
    try {
      request = new HttpRequest(listener);
    } catch (const MVException&) {
      request = nullptr;
    }
    if (request != nullptr) {
      int remaining = kPackageAttempts;
      bool retried = false;
      // Each failed pass costs one attempt. When both plain attempts end in "ads-1", the second
      // raises remaining from 1 to 2 after the account sync, the decrement below brings it back to
      // 1, and a third pass runs with the new address. The retried flag keeps this from happening
      // twice, so the loop ends even if the server goes on answering "ads-1".
      while (remaining >= 1) {
        const int http =
            request->GetToFile(address, archive.c_str(), m_settings->UsesStorageCard(), kAcceptZip);
        if (http == HttpRequest::kOk) {
          downloaded = true;
          break;
        }
        // A transport error ends the download at once, with the remaining attempts unused. The
        // next sync tries again, because no stamp is written.
        if (HttpRequest::IsTransportError(http)) break;
        const CeString code = LowerCase(request->GetServerErrorCode());
        if (http == HttpRequest::kServerError) {
          if (code == u"ads-1") {
            if (remaining == 1 && !retried) {
              retried = true;
              // The ad server does not know this user: a new identity, and
              // one more attempt under it.
              CAccountTrans account;
              if (account.SyncAccount(userId, listener)) {
                address = PackageAddress(m_settings, userId);
                ++remaining;
              }
            }
          } else if (code == u"ads-2" || code == u"ads-3") {
            // These two codes also end the loop early, and they skip the trace entry below. Any
            // other server error uses up an attempt and is logged.
            break;
          }
        }
        --remaining;
        std::u16string attempt;
        FormatString(attempt, u"Attempt %d to ad package Failed.", remaining == 1 ? 1 : 2);
        TraceLog::LogHttpError(http, code, attempt.c_str(), u"CAdManager::SyncAdCache", 1);
      }
      delete request;
    }
    if (listener != nullptr) listener->SetProgress1(2, 3);
    if (!downloaded) return -1;

    int result = -1;
    // A cancel that came during the download is honoured before the installed package is touched.
    if (listener != nullptr && listener->IsCancelled()) {
      CFileMgr::DeleteFile(archive.c_str());
      return -1;
    }
    if (InstallPackage(data, archive, listener)) result = 0;
    if (listener != nullptr) listener->SetProgress1(3, 3);
    if (result == 0) {
      UserActivityLog("", "sync ads", "", "", "succeeded");
      // Held over both calls, so no other thread can pick from the list between its clearing and
      // its reload. The mutex is recursive, so the two methods may take it again on this thread.
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      ClearAds();
      LoadAdIndex();
      stamp.Stamp();
    } else {
      UserActivityLog("", "sync ads", "", "", "failed");
    }
    // Runs after success and failure alike. When the installation failed early, this is what
    // removes the downloaded archive.
    CFileMgr::DeleteFolder(work.c_str(), true);
    if (listener != nullptr) listener->SetProgress1(0, 0);
    return result;
  } catch (const MVException&) {
    return -1;
  }
}

// Everything is unpacked into the temp folder first, and the installed ads change only in the
// final Swap. A failure or a cancel before that step costs only the temp folder. The lock lives
// until the method returns, so recovery, unpacking, swap and discard all happen under it.
bool CAdManager::InstallPackage(const std::u16string& dataFolder, const std::u16string& archive,
                                ProgressListener* listener) {
  Scoper scope("CAdManager::InstallPackage()");
  // The sync service may be replacing the ads this moment; the package
  // then waits for the next sync.
  AdsFolderLock lock;
  if (!lock.IsHeld()) {
    TraceLog::Log(u"CAdManager: the ads are in use; the package is not installed", 1);
    // Returns without discarding the temp folder, which may be in use by the holder of the lock.
    return false;
  }
  AdsFolder ads(dataFolder);
  try {
    // Settles a replacement that was cut off before a new one begins; only then is the temp folder
    // prepared.
    ads.Recover();
    ads.GetSwap().PrepareTemp();
  } catch (const MVException& e) {
    TraceLog::LogException(u"CAdManager: the ads folder could not be prepared",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
    return false;
  }
  bool unpacked = false;
  try {
    unpacked = CUnzipper::Unzip(archive.c_str(), ads.GetTemp().c_str(), listener);
  } catch (const MVException&) {
    unpacked = false;
  }
  bool installed = false;
  if (unpacked) {
    // The archive is no longer needed once unpacked, and deleting it frees its space before the
    // landing archives are unpacked.
    CFileMgr::DeleteFile(archive.c_str());
    // The package itself holds further archives, which UnZipFiles unpacks inside the temp folder.
    // It returns false on a cancel too, so a half-unpacked package never reaches Swap.
    if ((listener == nullptr || !listener->IsCancelled()) &&
        UnZipFiles(ads.GetTemp().c_str(), listener)) {
      try {
        ads.GetSwap().Swap();
        installed = true;
      } catch (const MVException& e) {
        TraceLog::LogException(u"CAdManager: the new ads could not be moved in",
                               static_cast<LONG>(e.GetCode()), e.GetSysError());
      }
    }
  }
  // Reached by a failed unpack, a cancel and a failed swap alike.
  if (!installed) ads.GetSwap().DiscardTemp();
  return installed;
}

// Works on one level only: folders are passed over, and an archive that comes out of another
// archive is not in the list of names and stays packed. A folder without archives counts as
// success. The first failure stops the work, and archives unpacked before it are already deleted,
// so the caller has to discard the folder rather than call again.
bool CAdManager::UnZipFiles(const CeString& folder, ProgressListener* listener) {
  Scoper scope("CAdManager::UnZipFiles()");
  if (!StorageUsable()) return false;
  std::u16string pattern = static_cast<const WCHAR*>(folder);
  if (pattern.empty() || pattern.back() != u'\\') pattern += u"\\";
  pattern += u"*";
  bool cancelled = listener != nullptr && listener->IsCancelled();
  // The names first: unpacking changes the folder being listed.
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = cancelled ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern.c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!IsFolder(entry)) names.push_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  bool ok = true;
  for (const std::u16string& name : names) {
    if (cancelled || !ok) break;
    // Asked again before each archive, so a cancel takes effect between two of them.
    if (listener != nullptr && listener->IsCancelled()) {
      cancelled = true;
      break;
    }
    // The lower-case name also serves as the path below, which works because Windows file names
    // ignore case.
    const CeString lower = LowerCase(name.c_str());
    if (lower.Find(u".zip") < 0) continue;
    CeString archive;
    CombinePath(archive, folder, lower);
    bool unpacked = false;
    try {
      unpacked = CUnzipper::Unzip(archive, folder, listener);
    } catch (const MVException&) {
      unpacked = false;
    }
    if (unpacked) {
      // Deleted only after a full unpack, so that the installed package does not carry the archive
      // beside its contents.
      CFileMgr::DeleteFile(archive);
    } else {
      TraceLog::LogHttpError(-1, u"Failed to Unzip File", archive, u"CAdManager::UnZipFiles", 1);
      ok = false;
    }
  }
  return ok && !cancelled;
}

// uploadPath is set before anything can fail. Without the mutex the log stays where it is, and the
// caller can still send what an earlier upload left under that path.
void CAdManager::TakeUsageLog(const std::u16string& logsFolder, std::u16string& uploadPath) {
  std::u16string log = logsFolder;
  JoinPath(log, UserActivityLog::kFileName);
  uploadPath = logsFolder;
  JoinPath(uploadPath, kUploadingLogFile);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kLogFileMutexName);
  if (mutex == nullptr) return;
  {
    // The named mutex is taken around the move, so a writer that holds it is not interrupted in
    // the middle of a line. The inner block ends the locker before the handle is closed.
    MutexLocker locker(mutex, kLogFileMutexWaitMs, u"CAdManager::UploadLog", kLogFileMutexName,
                       false, MutexLocker::kNoCode, MutexLocker::kNoCode);
    if (locker.IsLocked() && CFileMgr::FileExists(log.c_str())) {
      if (!CFileMgr::FileExists(uploadPath.c_str())) {
        MoveFileW(log.c_str(), uploadPath.c_str());
      } else {
        // An earlier upload failed: the new lines join the waiting ones.
        std::string waiting;
        std::string fresh;
        // The old lines go first, which keeps the log in time order. The fresh log is deleted only
        // after the joined file is written; if a read or the write fails, it stays and is joined
        // next time.
        if (statefile::ReadAll(uploadPath.c_str(), waiting) &&
            statefile::ReadAll(log.c_str(), fresh) &&
            statefile::Replace(uploadPath.c_str(), waiting + fresh)) {
          CFileMgr::DeleteFile(log.c_str());
        }
      }
    }
  }
  CloseHandle(mutex);
}

// Due at most once a day, counted from the last success. On a failure neither the stamp is written
// nor the upload file deleted, so the next call sends the same lines again, together with those
// logged since.
int CAdManager::UploadLog(ProgressListener* listener, const CeString& userId) {
  Scoper scope("CAdManager::UploadLog()");
  std::u16string data;
  if (!StorageUsable() || !DataFolder(data)) return -1;
  try {
    if (m_settings == nullptr) m_settings = CAppSettings::Instance();
    CDateStampFile stamp(CDateStampFile::kUsageLogUpload);
    if (!stamp.IsDue(1)) return 0;
    if (listener != nullptr) {
      listener->SetText1(LoadText(kSyncingSponsorString));
      listener->SetProgress1(1, 2);
    }
    std::u16string logs = data;
    JoinPath(logs, kLogsFolder);
    // The lines written from now on go to a new log, so none is lost
    // between the upload and the delete.
    std::u16string file;
    TakeUsageLog(logs, file);
    CeString address = m_settings->GetBaseURLViewLog();
    address += u"users/";
    address += userId;
    address += u"/save_log";

    int result = -1;
    HttpRequest* request = nullptr;
    try {
      request = new HttpRequest(listener);
    } catch (const MVException&) {
      request = nullptr;
    }
    if (request != nullptr) {
      const int http = request->PostFile(address, file.c_str(), kUploadFieldName);
      if (http == HttpRequest::kOk) {
        // The server has the lines now. If the file stayed, the next call would join the new log
        // to it and send them twice.
        CFileMgr::DeleteFile(file.c_str());
        result = 0;
      } else if (http == HttpRequest::kServerError) {
        TraceLog::LogHttpError(http, LowerCase(request->GetServerErrorCode()), u"upload log failed",
                               u"CAdManager::UploadLog", 1);
      }
      delete request;
    }
    if (listener != nullptr) listener->SetProgress1(2, 2);
    if (result == 0) stamp.Stamp();
    return result;
  } catch (const MVException&) {
    return -1;
  }
}
