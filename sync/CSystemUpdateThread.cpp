/*
 * Checks for newer packages and stages them for the installer, one run at a time on a single
 * worker object. A check downloads the server's list, compares it with the installed one and, if
 * something is newer, keeps it as the found list in the data folder. An update takes the sync
 * lock, compares that found list again, then downloads, verifies and unpacks each needed package
 * and fetches the widget catalogue. The start methods only launch the thread; the outcome reaches
 * the listener through SyncComplete. Cancelling sets a flag that the steps and the downloads test.
 */
#include "sync/CSystemUpdateThread.h"

#include <mutex>
#include <string>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/CFileMgr.h"
#include "core/CUnzipper.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "server/HttpRequest.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/SyncResultCodes.h"
#include "sync/UpdatePackage.h"
#include "sync/system_update.h"
#include "ui/ProgressListener.h"

namespace {

// How long DestroyInstance waits for a run to notice its cancel.
constexpr DWORD kEndWaitMs = 10000;
// Attribute values are read up to this many characters.
constexpr size_t kMaxAttributeChars = 255;

// Guards the pointer and also the calls made through it in ReleaseListener, so the object cannot
// be deleted during such a call.
std::mutex g_instanceLock;
CSystemUpdateThread* g_instance = nullptr;

// Packages are matched by this bare name, so a server path and an installed path with different
// folders can still mean the same package. It also names the download in the staging folder.
CeString FileName(const CeString& file) {
  CeString folder;
  CeString name;
  SplitPath(file, folder, name);
  return name;
}

void LogUsage(const char* action, const char* result) {
  UserActivityLog("", action, "", "", result);
}

// The settings of the process; null when they cannot be made.
CAppSettings* Settings() {
  try {
    return CAppSettings::Instance();
  } catch (const MVException&) {
    return nullptr;
  }
}

}  // namespace

CSystemUpdateThread* CSystemUpdateThread::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) g_instance = new CSystemUpdateThread;
  return g_instance;
}

void CSystemUpdateThread::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) return;
  // The thread, not the run: a run counts as over once its listener is told,
  // a little before its thread has let go of the object.
  if (g_instance->GetHandle() != nullptr) {
    // The flag is set even if the run is over; the wait then returns as soon as the thread has
    // ended.
    g_instance->m_cancelled = true;
    if (WaitForSingleObject(g_instance->GetHandle(), kEndWaitMs) != WAIT_OBJECT_0) {
      TraceLog::Log(u"CSystemUpdateThread::DestroyInstance() the worker did not end", 1);
      // The object is not deleted, because its thread still uses it. Clearing the pointer lets the
      // next GetInstance make a fresh worker.
      g_instance = nullptr;
      return;
    }
  }
  delete g_instance;
  g_instance = nullptr;
}

// The cancel source refers back to this worker and is handed to each HttpRequest, so a download
// can be stopped from the worker's flag or by the listener.
CSystemUpdateThread::CSystemUpdateThread() : m_cancelSource(*this) {}

CSystemUpdateThread::~CSystemUpdateThread() {
  if (GetHandle() != nullptr) {
    m_cancelled = true;
    // The thread uses the members, so they must outlive it. After DestroyInstance has seen the
    // thread end, this returns at once.
    WaitForSingleObject(GetHandle(), INFINITE);
  }
  ClearLists();
}

void CSystemUpdateThread::ClearLists() {
  for (int i = 0; i < m_serverPackages.GetSize(); ++i) delete m_serverPackages.GetAt(i);
  for (int i = 0; i < m_installedPackages.GetSize(); ++i) delete m_installedPackages.GetAt(i);
  m_serverPackages.RemoveAll();
  m_installedPackages.RemoveAll();
  // These pointers are borrowed from m_serverPackages, whose objects were deleted above, so the
  // list is only emptied. Deleting through it as well would free each package twice.
  m_neededPackages.RemoveAll();
}

// Zero means that the thread was started, not that the run succeeded. The caller gets kFailed when
// a run is in progress or no thread could be made, and its listener is then not told anything by
// this call.
LONG CSystemUpdateThread::Start(ProgressListener* listener, LONG argument, int command) {
  // Two runs on the one worker would empty the lists and the staging folder
  // under each other.
  bool idle = false;
  // Test and set are one atomic step, so of two callers at the same moment only one gets through.
  // Listener, argument and cancel flag are changed after it, so a refused start does not disturb
  // the active run.
  if (!m_running.compare_exchange_strong(idle, true)) {
    TraceLog::Log(u"CSystemUpdateThread: a run is already in progress", 1);
    return kFailed;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    m_listener = listener;
  }
  m_argument = argument;
  m_cancelled = false;
  // The command travels inside the thread's pointer argument, and Run casts it back to an integer.
  CQueryThread::Start(reinterpret_cast<void*>(static_cast<intptr_t>(command)));
  if (GetHandle() == nullptr) {
    // No thread will run to clear the flag, and leaving it set would refuse every later start.
    m_running = false;
    return kFailed;
  }
  return 0;
}

LONG CSystemUpdateThread::StartCheck(ProgressListener* listener, LONG argument) {
  const LONG result = Start(listener, argument, kCheck);
  if (result == 0) LogUsage("check system", "found");
  return result;
}

LONG CSystemUpdateThread::StartUpdate(ProgressListener* listener, LONG argument) {
  return Start(listener, argument, kUpdate);
}

// Does not wait: the run goes on until its next test of the flag, and the listener hears of the
// end through SyncComplete.
void CSystemUpdateThread::Cancel() {
  LogUsage("update system", "canceled");
  m_cancelled = true;
  Tell([](ProgressListener* listener) { listener->SetText1(LoadText(kCancellingText)); });
}

void CSystemUpdateThread::ReleaseListener(ProgressListener* listener) {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  // Reads the pointer directly instead of calling GetInstance, which would create a worker just to
  // detach from it.
  if (g_instance != nullptr) g_instance->DetachListener(listener);
}

void CSystemUpdateThread::DetachListener(ProgressListener* listener) {
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  // A listener that has already been replaced leaves its successor in place. The lock makes the
  // call wait while another thread is in the completion callback.
  if (m_listener == listener) m_listener = nullptr;
}

// The worker's own flag is tested first, without the lock. A cancel reported by the listener is
// only returned, not stored; the download methods set m_cancelled when the request ends as
// cancelled.
BOOL CSystemUpdateThread::CancelSource::IsCancelled() {
  if (m_worker.m_cancelled) return TRUE;
  std::lock_guard<std::recursive_mutex> guard(m_worker.m_listenerLock);
  return m_worker.m_listener != nullptr && m_worker.m_listener->IsCancelled();
}

// On failure path is left as it was, so callers must test the result before using it.
bool CSystemUpdateThread::DataPath(const WCHAR* name, CeString& path) {
  try {
    std::u16string folder;
    mvpath().GetDataDir(folder);
    JoinPath(folder, name);
    path = folder.c_str();
    return true;
  } catch (const MVException&) {
    return false;
  }
}

bool CSystemUpdateThread::StagingPath(const WCHAR* name, CeString& path) {
  if (!DataPath(kStagingFolder, path)) return false;
  // A null name asks for the staging folder itself.
  if (name == nullptr) return true;
  std::u16string joined = static_cast<const WCHAR*>(path);
  JoinPath(joined, name);
  path = joined.c_str();
  return true;
}

// The found list on disk is the only sign of a waiting update, so the answer outlives the worker
// and the process.
bool CSystemUpdateThread::IsUpdateFound() {
  CeString path;
  return DataPath(kFoundList, path) && CFileMgr::FileExists(path);
}

void CSystemUpdateThread::ClearFoundUpdate() {
  CeString path;
  if (DataPath(kFoundList, path)) CFileMgr::DeleteFile(path);
}

void CSystemUpdateThread::ClearTempFolder() {
  CeString path;
  if (!StagingPath(nullptr, path)) return;
  CFileMgr::DeleteFolder(path, true);
  // Made again at once, because the downloads are written straight into this folder.
  CFileMgr::CreateFolderPath(path);
}

bool CSystemUpdateThread::IsStorageSafe() {
  CAppSettings* settings = Settings();
  if (settings == nullptr) return false;
  // A storage card has to be present only when the settings say that it is used. Without settings
  // the answer is no.
  return !settings->UsesStorageCard() || CFileMgr::IsStorageAvailable();
}

LONG CSystemUpdateThread::StartInstaller() {
  // A cancelled worker starts nothing and still returns 0, so zero does not prove that the
  // installer is running.
  if (m_cancelled) return 0;
  try {
    std::u16string path;
    mvpath().GetInstallDir(path);
    JoinPath(path, system_update::kInstallerProgram);
    // CreateProcessW may write to its command line, so it gets a modifiable buffer and not a
    // literal.
    std::u16string commandLine;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &info)) {
      return kFailed;
    }
    // Closing the handles does not end the installer; it runs on independently and its exit is not
    // observed.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
  } catch (const MVException&) {
    return kFailed;
  }
}

void CSystemUpdateThread::Run(void* arg) {
  const int command = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  // A listener may start the next run as soon as it hears of this one's end:
  // the run counts as over from then on (only a trace line is left to do).
  struct EndOfRun {
    // Clears m_running on the ways out that do not pass through complete, such as an unknown
    // command. Once complete has run, over stops the destructor from clearing a flag that the next
    // run may already have set.
    std::atomic<bool>& running;
    bool over = false;
    ~EndOfRun() {
      if (!over) running = false;
    }
  } endOfRun{m_running};
  auto complete = [&](LONG result) {
    // Told under the listener's lock, and the run is over only after it:
    // a listener that starts the next run from here finds the lock its own.
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    endOfRun.over = true;
    // Cleared before the call, so that a Start made from inside SyncComplete is not refused.
    m_running = false;
    if (m_listener != nullptr) m_listener->SyncComplete(result);
  };

  if (command == kCheck) {
    TraceLog::Log(u";System Update Check started", 1);
    // Stays in force when DoCheck throws, so the listener still hears an end.
    LONG result = kFailed;
    try {
      result = DoCheck();
    } catch (const MVException& e) {
      TraceLog::LogException(u"CSystemUpdateThread::DoCheck() failed",
                             static_cast<LONG>(e.GetCode()), e.GetSysError());
    }
    complete(result);
    TraceLog::Log(result == 0 ? u";System Update Check completed successfully"
                              : u";System Update Check failed",
                  1);
    return;
  }
  // An unknown command ends without a SyncComplete.
  if (command != kUpdate) return;

  TraceLog::Log(u";System Update started", 1);
  CSyncFlag* flag = CSyncFlag::GetInstance();
  // Lock can still fail after the question: another program took the lock
  // in between.
  if (flag->IsSyncLocked() != CSyncFlag::kFree || !flag->Lock()) {
    TraceLog::Log(u";System Update aborted - system locked", 1);
    // Nothing has been taken at this point, so there is no Unlock. The found list is untouched and
    // the update can be started again later.
    complete(SYNC_RC_SYNC_LOCKED);
    return;
  }
  LONG result = kFailed;
  try {
    result = DoUpdate();
  } catch (const MVException& e) {
    TraceLog::LogException(u"CSystemUpdateThread::DoUpdate() failed",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
  // A cancel outranks the result, including a success or an exception that came first.
  if (m_cancelled) result = SYNC_RC_CANCELED;
  // Released before the listener is told, so an update started from its SyncComplete does not meet
  // this run's own lock.
  flag->Unlock(false);
  complete(result);
  TraceLog::Log(result == 0                  ? u";System Update completed successfully"
                : result == SYNC_RC_CANCELED ? u";System Update cancelled"
                                             : u";System Update aborted - download error",
                1);
}

// Progress is counted in three steps: 1 at the start, 2 once the list has been downloaded and 3 at
// the end, which is also shown after a failed download.
LONG CSystemUpdateThread::DoCheck() {
  Scoper scope("CSystemUpdateThread::DoCheck()");
  if (!IsStorageSafe()) return kFailed;
  if (m_cancelled) return SYNC_RC_CANCELED;
  m_updateFound = false;
  Tell([](ProgressListener* listener) {
    listener->SetProgress1(1, 3);
    listener->SetText1(LoadText(kCheckingText));
  });
  ClearTempFolder();
  // The earlier finding is dropped before the download, so a check that fails leaves no old list
  // for IsUpdateFound to report.
  ClearFoundUpdate();
  CeString downloaded;
  CeString found;
  if (!StagingPath(kPackageList, downloaded) || !DataPath(kFoundList, found)) return kFailed;

  LONG result = DownloadVersions();
  if (result == 0 && !m_cancelled) {
    Tell([](ProgressListener* listener) { listener->SetProgress1(2, 3); });
    result = ComparePackages(downloaded);
  } else {
    m_updateFound = false;
  }
  if (result == 0 && m_updateFound && !m_cancelled) {
    ClearFoundUpdate();
    // The staging folder is emptied by the next check, so the list has to be copied to the data
    // folder to last until the update.
    if (CFileMgr::CopyFile(downloaded, found) != CFileMgr::kOk) result = kFailed;
  }
  Tell([](ProgressListener* listener) { listener->SetProgress1(3, 3); });
  // Stamped after each check that ran to its end, whether or not it found an update; a failed or
  // cancelled one leaves the old stamp.
  if (result == 0 && !m_cancelled) CDateStampFile(CDateStampFile::kUpdateCheck).Stamp();
  return result;
}

LONG CSystemUpdateThread::DownloadVersions() {
  Scoper scope("CSystemUpdateThread::DownloadVersions()");
  if (m_cancelled) return SYNC_RC_CANCELED;
  CAppSettings* settings = Settings();
  CeString target;
  if (settings == nullptr || !StagingPath(kPackageList, target)) return kFailed;
  LONG result = kFailed;
  try {
    HttpRequest request(&m_cancelSource);
    const int http = request.GetToFile(settings->GetBaseURLSystemUpdate(), target,
                                       settings->UsesStorageCard(), HttpRequest::kAcceptAny);
    // The cancel may have come from the listener alone. Storing it here makes the later steps stop
    // as well.
    if (http == HttpRequest::kCancelled) m_cancelled = true;
    result = http == HttpRequest::kOk ? 0 : kFailed;
  } catch (const MVException& e) {
    // No data connection: the request could not even be made.
    TraceLog::LogException(u"CSystemUpdateThread::DownloadVersions() failed",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
  // A cancel hides the transfer's own result, even when the file arrived complete.
  return m_cancelled ? SYNC_RC_CANCELED : result;
}

// Appends to the list without emptying it. The new objects belong to the list and are deleted by
// ClearLists. A root without packages is valid and adds nothing, while an unreadable file or a
// missing root gives kFailed.
LONG CSystemUpdateThread::ParsePackageList(const CeString& path,
                                           SimpleArray<UpdatePackage*>& list) {
  if (m_cancelled) return SYNC_RC_CANCELED;
  TiXmlDocument document;
  if (!LoadXmlFile(document, path)) return kFailed;
  TiXmlNode* rootNode = document.FirstChild("mirevoversion");
  TiXmlElement* root = rootNode != nullptr ? rootNode->ToElement() : nullptr;
  if (root == nullptr) return kFailed;
  // From the first "package" on, every element is a package.
  for (TiXmlNode* node = root->FirstChild("package"); node != nullptr; node = node->NextSibling()) {
    TiXmlElement* package = node->ToElement();
    // Comments and text between the elements are nodes too and are passed over.
    if (package == nullptr) continue;
    list.Add(new UpdatePackage(GetAttributeText(package, "type", kMaxAttributeChars),
                               GetAttributeText(package, "v", kMaxAttributeChars),
                               GetAttributeText(package, "file", kMaxAttributeChars),
                               GetAttributeText(package, "sha256", kMaxAttributeChars)));
  }
  return 0;
}

LONG CSystemUpdateThread::ComparePackages(const CeString& serverListPath) {
  Scoper scope("CSystemUpdateThread::ComparePackages()");
  // The pointers in the three lists depend on each other, so they are emptied together before a
  // new comparison.
  ClearLists();
  const LONG result = ParsePackageList(serverListPath, m_serverPackages);
  if (result != 0) return result;
  CeString installedList;
  // The result is ignored on purpose of the comparison: with no readable installed list, every
  // package counts as not installed and is needed.
  if (DataPath(kPackageList, installedList)) ParsePackageList(installedList, m_installedPackages);

  for (int i = 0; i < m_serverPackages.GetSize(); ++i) {
    UpdatePackage* package = m_serverPackages.GetAt(i);
    const double version = wcstod(package->GetVersion(), nullptr);
    // wcstod gives 0 for text that does not begin with a number, so a missing version also lands
    // here. Such a package is fetched with each update but does not set m_updateFound, so it
    // cannot cause an update by itself.
    if (version == 0) {
      m_neededPackages.Add(package);
      continue;
    }
    const CeString name = FileName(package->GetFile());
    bool installed = false;
    bool older = false;
    // Ends at the first older entry. If the installed list names a file twice, as 2.0 and 1.0, and
    // the server offers 1.5, the first entry is not older but the second is, so the package is
    // needed.
    for (int j = 0; j < m_installedPackages.GetSize() && !older; ++j) {
      const UpdatePackage* have = m_installedPackages.GetAt(j);
      if (FileName(have->GetFile()) != name) continue;
      installed = true;
      older = wcstod(have->GetVersion(), nullptr) < version;
    }
    // An equal or newer installed version is left alone: with 1.5 on both sides nothing is added.
    if (!installed || older) {
      m_neededPackages.Add(package);
      m_updateFound = true;
    }
  }
  return 0;
}

LONG CSystemUpdateThread::DoUpdate() {
  Scoper scope("CSystemUpdateThread::DoUpdate()");
  LogUsage("update system", "started");
  // Returns before the clean-up at the end, so a missing storage card does not cost the found
  // list.
  if (!IsStorageSafe()) return kFailed;
  LONG result = 0;
  CeString found;
  CeString catalogue;
  if (m_cancelled) {
    result = SYNC_RC_CANCELED;
  } else if (!DataPath(kFoundList, found) || !StagingPath(u"data", catalogue)) {
    result = kFailed;
  } else {
    // Compared afresh with what is installed now, since the lists in memory may be gone or out of
    // date by the time the update starts.
    result = ComparePackages(found);
    const int count = m_neededPackages.GetSize();
    Tell([&](ProgressListener* listener) {
      // Two steps are added to the packages: with three packages the total is 5, the position is 1
      // before the first download, 2, 3 and 4 after each one, and 4 again when the catalogue is
      // fetched.
      listener->SetProgress1(0, count + 2);
      listener->SetText1(LoadText(kDownloadingText));
    });
    // Without a readable list of what to fetch there is nothing to stage.
    if (result == 0 && count > 0) {
      Tell([&](ProgressListener* listener) { listener->SetProgress1(1, count + 2); });
      // Stops at the first failure or cancel, because a partly staged update is not used: the
      // result then skips the catalogue and drops the found list.
      for (int i = 0; i < count && !m_cancelled && result == 0; ++i) {
        result = DownloadPackage(*m_neededPackages.GetAt(i));
        Tell([&](ProgressListener* listener) { listener->SetProgress1(i + 2, count + 2); });
      }
    }
    // Also reached when no package was needed, so the catalogue is still fetched.
    if (result == 0 && !m_cancelled) {
      CFileMgr::CreateFolderPath(catalogue);
      Tell([&](ProgressListener* listener) { listener->SetProgress1(count + 1, count + 2); });
      std::u16string target = static_cast<const WCHAR*>(catalogue);
      JoinPath(target, u"widgets.xml");
      result = FetchCatalogue(target.c_str());
    }
    if (m_cancelled) result = SYNC_RC_CANCELED;
  }
  if (result != 0) {
    // After a failure or a cancel the finding is withdrawn, and a new check has to succeed before
    // IsUpdateFound reports an update again.
    ClearFoundUpdate();
    LogUsage("update system", "failed");
  }
  return result;
}

LONG CSystemUpdateThread::DownloadPackage(const UpdatePackage& package) {
  Scoper scope("CSystemUpdateThread::DownloadPackage()");
  if (m_cancelled) return SYNC_RC_CANCELED;
  CAppSettings* settings = Settings();
  CeString target;
  CeString staging;
  // Only the bare file name is joined to the staging folder, so folders in the list's path do not
  // carry over to the target.
  if (settings == nullptr || !StagingPath(FileName(package.GetFile()), target) ||
      !StagingPath(nullptr, staging)) {
    return kFailed;
  }
  try {
    HttpRequest request(&m_cancelSource);
    const int http = request.GetToFile(package.GetFile(), target, settings->UsesStorageCard(),
                                       HttpRequest::kAcceptZip);
    if (http == HttpRequest::kCancelled) m_cancelled = true;
    // Any outcome other than kOk ends here, before the file is checked or unpacked. A cancel that
    // arrives during a failed transfer is reported as a cancel.
    if (http != HttpRequest::kOk) return m_cancelled ? SYNC_RC_CANCELED : kFailed;
  } catch (const MVException& e) {
    TraceLog::LogException(u"CSystemUpdateThread::DownloadPackage() failed",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
    return kFailed;
  }
  // Downloaded code is unpacked only once it is known to be what the list
  // names.
  if (!system_update::CheckPackage(target, package.GetDigest(),
                                   settings->GetRequireVerifiedUpdates())) {
    CFileMgr::DeleteFile(target);
    return kFailed;
  }
  try {
    // Unpacks into the staging folder itself, so the contents of all packages end up side by side.
    // A false return and an exception are both reported as kFailed.
    if (!CUnzipper::Unzip(target, staging, nullptr)) return kFailed;
  } catch (const MVException&) {
    return kFailed;
  }
  // Only the unpacked contents are meant to stay; the archive has served its purpose.
  CFileMgr::DeleteFile(target);
  return 0;
}

// The catalogue's result is passed on unchanged, and DoUpdate takes any value other than 0 as a
// failure of the whole update.
LONG CSystemUpdateThread::FetchCatalogue(const CeString& target) {
  CStrandDefList* catalogue = CStrandDefList::GetInstance();
  return catalogue != nullptr ? catalogue->GetServerWidgetMaster(target) : kFailed;
}
