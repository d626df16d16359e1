#include "sync/system_update.h"

#include <sodium.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "ce/shlobj.h"
#include "ce/sysinfo.h"
#include "ce/windows.h"
#include "core/CeString.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/ProcessUtils.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TextUtils.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "sync/InstallJournal.h"

namespace system_update {
namespace {

// What an old entry of the program folder is called while the new one
// takes its place.
constexpr const WCHAR* kBackupSuffix = u".mvbackup";
// The copy of the staged installer, beside the one it replaces.
constexpr const WCHAR* kNewCopySuffix = u".mvnew";

std::atomic<FinishWriteHook> g_finishWriteHook{nullptr};

void BeforeFinishWrite() {
  if (FinishWriteHook hook = g_finishWriteHook.load()) hook();
}

bool ReadFlag(RegistryKey& key, const WCHAR* name, const WCHAR* failure) {
  try {
    DWORD value = 0;
    if (!key.GetDword(name, &value)) return false;
    return value != 0;
  } catch (const MVException& e) {
    TraceLog::LogException(failure, static_cast<LONG>(e.GetCode()), e.GetSysError());
    return false;
  }
}

std::u16string WithoutSeparator(std::u16string path) {
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  return path;
}

bool Exists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name of an entry of a listing: its last path part.
std::u16string EntryName(const std::u16string& entry) {
  std::vector<std::u16string> parts;
  if (!SplitString(entry, u"\\", parts)) return entry;
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts.back();
}

void MoveEntry(const std::u16string& from, const std::u16string& to, bool folder) {
  if (folder) {
    MVFileWin::MoveDirectory(from.c_str(), to.c_str());
  } else {
    MVFileWin::MoveFile(from.c_str(), to.c_str());
  }
}

void DeleteEntry(const std::u16string& path, bool folder) {
  if (folder) {
    MVFileWin::DeleteDirectoryAndContents(path.c_str());
  } else {
    MVFileWin::DeleteFile(path.c_str());
  }
}

// Moves the staged entries in, writing each step down before making it.
class Installer {
 public:
  explicit Installer(InstallJournal& journal) : m_journal(journal) {}

  // Puts source in target's place, the old target aside.
  void Replace(const std::u16string& source, const std::u16string& target, bool folder) {
    const std::u16string backup = target + kBackupSuffix;
    if (Exists(backup)) {
      // Left by an install that had no record: it is the old entry when the
      // target is gone, else a leftover.
      if (Exists(target)) {
        DeleteEntry(backup, MVFileWin::IsDirectory(backup.c_str()));
      } else {
        MoveEntry(backup, target, MVFileWin::IsDirectory(backup.c_str()));
      }
    }
    if (Exists(target) && !folder && !MVFileWin::IsDirectory(target.c_str())) {
      // A file is never absent: the old one stays, copied aside, until the
      // new one replaces it in one step.
      m_journal.Append(InstallJournal::Kind::kCopied, target, backup);
      MVFileWin::CopyFile(target.c_str(), backup.c_str());
      m_journal.Append(InstallJournal::Kind::kIn, source, target);
      ReplaceFileInOneStep(target, source);
      return;
    }
    if (Exists(target)) {
      m_journal.Append(InstallJournal::Kind::kAside, target, backup);
      MoveEntry(target, backup, MVFileWin::IsDirectory(target.c_str()));
    }
    m_journal.Append(InstallJournal::Kind::kIn, source, target);
    MoveEntry(source, target, folder);
  }

  // Moves every file of the staged folder into the target folder, one by
  // one, so that what the target holds beside them stays.
  void Merge(const std::u16string& source, const std::u16string& target) {
    if (!MVFileWin::IsDirectory(target.c_str())) {
      if (Exists(target)) {
        Replace(source, target, true);
        return;
      }
      m_journal.Append(InstallJournal::Kind::kMade, target);
      MVFileWin::CreateDirectory(target.c_str());
    }
    for (const std::u16string& entry : MVFileWin::ListDirectoryContents(source.c_str(), false)) {
      std::u16string into = target;
      MVFileWin::AppendToPath(into, EntryName(entry).c_str());
      if (MVFileWin::IsDirectory(entry.c_str())) {
        Merge(WithoutSeparator(entry), into);
      } else {
        Replace(entry, into, false);
      }
    }
    m_journal.Append(InstallJournal::Kind::kEmptied, source);
  }

 private:
  InstallJournal& m_journal;
};

enum class VersionsResult {
  kRecorded,
  kUnreadable,  // versions.xml is not a list: nothing can be recorded from it
  kNotWritten,  // a file or registry failure: a later try may do it
};

// Records the versions.xml packages whose entries the install put in.
VersionsResult RecordVersions(const std::u16string& updateFolder,
                              const std::vector<std::u16string>& installed) {
  try {
    std::u16string path = updateFolder;
    MVFileWin::AppendToPath(path, kVersionsFile);
    std::string text;
    {
      MVFileWin file(path.c_str(), true);
      text = file.ToString();
    }
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) return VersionsResult::kUnreadable;

    BeforeFinishWrite();
    RegistryKey versions(kVersionsKeyPath, HKEY_CURRENT_USER);
    versions.Close(versions.Open(true));
    TiXmlElement* root = document.FirstChildElement("mirevoversion");
    if (root == nullptr) return VersionsResult::kRecorded;
    for (TiXmlElement* package = root->FirstChildElement("package"); package != nullptr;
         package = package->NextSiblingElement("package")) {
      const char* name = package->Attribute("name");
      const char* version = package->Attribute("version");
      if (name == nullptr || version == nullptr || name[0] == 0 || version[0] == 0) continue;
      std::u16string wideName;
      std::u16string wideVersion;
      NarrowToWide(wideName, name);
      // A package that was not put in place keeps the version of what is
      // really installed.
      bool wasInstalled = false;
      for (const std::u16string& entry : installed) {
        wasInstalled = wasInstalled || _wcsicmp(entry.c_str(), wideName.c_str()) == 0;
      }
      if (!wasInstalled) continue;
      BeforeFinishWrite();
      versions.SetString(wideName.c_str(), NarrowToWide(wideVersion, version));
    }
    return VersionsResult::kRecorded;
  } catch (const MVException&) {
    return VersionsResult::kNotWritten;
  }
}

// What became of the installer that an install staged.
enum class InstallerState {
  kNone,     // none was staged, or not the one verified: nothing goes in place
  kInPlace,  // the program folder's installer is the staged one
  kPending,  // this program runs from the file to replace: a later start does it
};

bool RunsFrom(const std::u16string& path) {
  WCHAR module[MAX_PATH] = {};
  return GetModuleFileNameW(nullptr, module, MAX_PATH) > 0 && _wcsicmp(module, path.c_str()) == 0;
}

bool SameContent(const std::u16string& a, const std::u16string& b) {
  CeString first;
  CeString second;
  return FileSha256(a.c_str(), first) && FileSha256(b.c_str(), second) &&
         first.CompareNoCase(second) == 0;
}

// An installer staged from verified packages runs only while it is what
// was verified; one that changed since does not go in place either.
bool MayPlaceInstaller(const std::u16string& staged) {
  try {
    std::u16string recorded;
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    if (!key.GetString(kStagedInstallerDigestValue, recorded) || recorded.empty()) return true;
  } catch (const MVException&) {
    return false;
  }
  return IsStagedInstallerVerified(staged.c_str());
}

// Puts a copy of the staged installer in place of the program folder's, so
// that the installer that runs next, from either folder, is the one whose
// version is recorded. The old one stays until the copy replaces it in one
// step; the update folder keeps its own. MVException when it cannot be done.
InstallerState PlaceInstaller(const InstallJournal& journal) {
  const InstallJournal::Record* record = journal.StagedInstaller();
  if (record == nullptr || !Exists(record->first)) return InstallerState::kNone;
  const std::u16string& staged = record->first;
  const std::u16string& target = record->second;
  const std::u16string copy = target + kNewCopySuffix;
  if (Exists(target) && SameContent(staged, target)) {
    if (Exists(copy)) DeleteFileW(copy.c_str());
    return InstallerState::kInPlace;
  }
  if (!MayPlaceInstaller(staged)) {
    TraceLog::Log(u"system_update: the staged installer is not the one verified; it stays out.", 1);
    return InstallerState::kNone;
  }
  // A running program's file cannot be replaced on the device.
  if (RunsFrom(target)) return InstallerState::kPending;
  BeforeFinishWrite();
  MVFileWin::CopyFile(staged.c_str(), copy.c_str());
  if (Exists(target)) {
    ReplaceFileInOneStep(target, copy);
  } else {
    MVFileWin::MoveFile(copy.c_str(), target.c_str());
  }
  return InstallerState::kInPlace;
}

// Whether a committed record's versions are recorded: the staged installer
// put in place first, so that its version is recorded with the rest.
struct Completion {
  InstallerState installer = InstallerState::kNone;
  VersionsResult versions = VersionsResult::kNotWritten;
};

Completion PlaceAndRecord(const InstallJournal& journal, const std::u16string& updateFolder) {
  Completion done;
  try {
    done.installer = PlaceInstaller(journal);
  } catch (const MVException& e) {
    TraceLog::LogException(u"system_update: the staged installer could not be put in place.",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
    return done;
  }
  std::vector<std::u16string> names = journal.InstalledNames();
  if (done.installer == InstallerState::kInPlace) names.push_back(kInstallerProgram);
  done.versions = RecordVersions(updateFolder, names);
  return done;
}

// The last promise of a record: no update waits any more. The record goes
// once the flag is written.
bool ClearFlagAndRemove(InstallJournal& journal) {
  try {
    BeforeFinishWrite();
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    SetUpdateStaged(key, false);
  } catch (const MVException& e) {
    TraceLog::LogException(u"system_update: UPDATE_STAGED could not be cleared.",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
    return false;
  }
  journal.Remove();
  return true;
}

std::u16string UpdateFolderOf(const std::u16string& programFolder) {
  std::u16string updateFolder = programFolder;
  MVFileWin::AppendToPath(updateFolder, u"update");
  return updateFolder;
}

// The program folder of the product, when it holds the record of an install.
bool FindJournalFolder(std::u16string& folder) {
  if (mvpath::CheckRegistryPath(mvpath::kInstallValue, nullptr, InstallJournal::kFileName,
                                folder)) {
    return true;
  }
  return mvpath::FindOnStorageCard(mvpath::kCardProductFolder, InstallJournal::kFileName, folder);
}

// With the install lock held: finishes a committed install, else undoes it.
void RecoverJournal(const std::u16string& programFolder) {
  InstallJournal journal(programFolder);
  if (!journal.Load()) {
    // Not a record this system wrote: it is not acted on.
    if (Exists(programFolder + u"\\" + InstallJournal::kFileName)) {
      TraceLog::Log(u"system_update::RecoverInstall() ignoring a damaged install record.", 1);
      journal.Remove();
    }
    return;
  }
  if (journal.IsCommitted()) {
    journal.DropOldEntries();
    // The record stays until everything it promises is written.
    const Completion done = PlaceAndRecord(journal, UpdateFolderOf(programFolder));
    if (done.installer == InstallerState::kPending ||
        done.versions == VersionsResult::kNotWritten) {
      TraceLog::Log(u"system_update::RecoverInstall() finishing an install at the next start.", 1);
      return;
    }
    if (done.versions == VersionsResult::kUnreadable) {
      TraceLog::Log(u"system_update::RecoverInstall() no versions to record for an install.", 1);
    }
    if (ClearFlagAndRemove(journal)) {
      TraceLog::Log(u"system_update::RecoverInstall() finished an install that was cut off.", 1);
    }
    return;
  }
  if (journal.Undo()) {
    journal.Remove();
    TraceLog::Log(u"system_update::RecoverInstall() undid an install that was cut off.", 1);
  } else {
    TraceLog::Log(
        u"system_update::RecoverInstall() could not undo an install; trying again at "
        u"the next start.",
        1);
  }
}

bool SameFolder(const std::u16string& a, const std::u16string& b) {
  return _wcsicmp(WithoutSeparator(a).c_str(), WithoutSeparator(b).c_str()) == 0;
}

bool CreateInstaller(const std::u16string& path) {
  std::u16string commandLine;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

bool IsUpdateAvailable(RegistryKey& key) {
  return ReadFlag(key, kUpdateAvailableValue, u"Error checking for update available key.");
}

void SetUpdateAvailable(RegistryKey& key, bool flag) {
  key.SetDword(kUpdateAvailableValue, flag ? 1 : 0);
}

bool IsUpdateStaged(RegistryKey& key) {
  return ReadFlag(key, kUpdateStagedValue, u"Error checking for update staged key.");
}

void SetUpdateStaged(RegistryKey& key, bool flag) {
  key.SetDword(kUpdateStagedValue, flag ? 1 : 0);
}

void LaunchInstaller() {
  Scoper scope("system_update::LaunchInstaller()");
  mvpath paths;
  std::u16string first;
  paths.GetUpdateDir(first);
  MVFileWin::AppendToPath(first, kInstallerProgram);
  std::u16string second;
  paths.GetInstallDir(second);
  MVFileWin::AppendToPath(second, kInstallerProgram);

  // Downloaded code runs only once it is known to be what was verified.
  if (IsStagedInstallerVerified(first.c_str())) {
    if (CreateInstaller(first)) return;
  } else if (Exists(first)) {
    TraceLog::Log(
        u"system_update::LaunchInstaller() the staged installer is not verified; "
        u"starting the installed one.",
        1);
  }
  SetLastError(0);
  if (CreateInstaller(second)) return;
  const DWORD error = GetLastError();
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Couldn't launch %s.", second.c_str()), 1);
  throw MVException(MVERR_INSTALLER_START, static_cast<LONG>(error));
}

bool ShutDownExes() {
  Scoper scope("system_update::ShutDownExes()");
  bool ok = true;
  for (const WCHAR* name : kProductPrograms) {
    const DWORD id = FindProcessByName(name);
    if (id == 0) continue;
    std::u16string line;
    // Opened before the kill, to see the program gone before its files are
    // replaced.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!KillProcess(id)) {
      TraceLog::Log(FormatString(line,
                                 u"Install-->CSplashWnd::ShutDownExes() Could not kill "
                                 u"process '%s'.",
                                 name),
                    1);
      ok = false;
    } else if (process != nullptr &&
               WaitForSingleObject(process, kProgramEndWaitMs) != WAIT_OBJECT_0) {
      TraceLog::Log(FormatString(line,
                                 u"Install-->CSplashWnd::ShutDownExes() Process '%s' did "
                                 u"not end.",
                                 name),
                    1);
      ok = false;
    }
    if (process != nullptr) CloseHandle(process);
  }
  return ok;
}

bool InstallUpdates() {
  Scoper scope("system_update::InstallUpdates()");
  InstallLock lock(InstallJournal::kInstallLockWaitMs);
  if (!lock.IsHeld()) {
    TraceLog::Log(u"system_update::InstallUpdates() another program is moving program files.", 1);
    return false;
  }
  std::unique_ptr<InstallJournal> journal;
  try {
    mvpath paths;
    std::u16string updateFolder;
    std::u16string programFolder;
    std::u16string dataFolder;
    paths.GetUpdateDir(updateFolder);
    paths.GetInstallDir(programFolder);
    paths.GetDataDir(dataFolder);
    // One that no program start has put right yet.
    RecoverJournal(programFolder);
    const std::vector<std::u16string> entries =
        MVFileWin::ListDirectoryContents(updateFolder.c_str(), false);
    TraceLog::Log(
        u"system_update::InstallUpdates() installing files.  Expect an exception from mvpath if "
        u"we install a new mirevo.",
        2);
    journal = std::make_unique<InstallJournal>(programFolder);
    journal->Begin();
    Installer installer(*journal);
    for (const std::u16string& entry : entries) {
      const std::u16string name = EntryName(entry);
      std::u16string target = programFolder;
      MVFileWin::AppendToPath(target, name.c_str());
      if (MVFileWin::IsDirectory(entry.c_str())) {
        // The user's data must survive an update that carries a data folder.
        if (SameFolder(target, dataFolder) || _wcsicmp(name.c_str(), mvpath::kDataFolder) == 0) {
          installer.Merge(WithoutSeparator(entry), target);
        } else {
          installer.Replace(WithoutSeparator(entry), target, true);
        }
        continue;
      }
      if (name == kInstallerProgram) {
        // It goes in once the install is committed, as a copy: the update
        // folder keeps its own, which may be the installer that runs now.
        journal->Append(InstallJournal::Kind::kInstaller, entry, target);
        continue;
      }
      if (name == kVersionsFile) continue;
      installer.Replace(entry, target, false);
    }
    journal->Append(InstallJournal::Kind::kCommit, u"");
  } catch (const MVException& e) {
    TraceLog::LogException(u"system_update::InstallUpdates() failed.",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
    if (journal != nullptr && journal->Undo()) journal->Remove();
    return false;
  }
  // The old entries go only once every new one is in place; the record
  // stays until the versions of what was installed are recorded.
  journal->DropOldEntries();
  return true;
}

bool RegisterVersions() {
  Scoper scope("system_update::RegisterVersions()");
  try {
    InstallLock lock(InstallJournal::kInstallLockWaitMs);
    mvpath paths;
    std::u16string updateFolder;
    std::u16string programFolder;
    paths.GetUpdateDir(updateFolder);
    paths.GetInstallDir(programFolder);
    // Without the lock the record cannot be read: nothing is known to be
    // recorded, and the record stays for the next start.
    if (!lock.IsHeld()) return false;
    InstallJournal journal(programFolder);
    if (!journal.Load() || !journal.IsCommitted()) {
      return RecordVersions(updateFolder, {}) == VersionsResult::kRecorded;
    }
    // The record stays: FinishInstall lets it go.
    return PlaceAndRecord(journal, updateFolder).versions == VersionsResult::kRecorded;
  } catch (const MVException&) {
    return false;
  }
}

void FinishInstall() {
  Scoper scope("system_update::FinishInstall()");
  InstallLock lock(InstallJournal::kInstallLockWaitMs);
  std::u16string programFolder;
  mvpath().GetInstallDir(programFolder);
  InstallJournal journal(programFolder);
  if (lock.IsHeld() && journal.Load() && journal.IsCommitted() &&
      PlaceInstaller(journal) == InstallerState::kPending) {
    // The update still waits for its installer, which the next start of
    // another program puts in place with its version.
    TraceLog::Log(u"system_update::FinishInstall() the installer goes in place at the next start.",
                  1);
    return;
  }
  BeforeFinishWrite();
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  SetUpdateStaged(key, false);
  if (lock.IsHeld() && journal.IsCommitted()) journal.Remove();
}

void RecoverInstall() {
  try {
    std::u16string programFolder;
    if (!FindJournalFolder(programFolder)) return;
    // Held: an install is under way, and it finishes or undoes itself.
    InstallLock lock(0);
    if (!lock.IsHeld()) return;
    RecoverJournal(programFolder);
  } catch (const MVException& e) {
    TraceLog::LogException(u"system_update::RecoverInstall() failed.",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
}

int CreateShortcuts(const WCHAR* mainProgramPath, const WCHAR* syncServicePath) {
  Scoper scope("system_update::CreateShortcuts()");
  WCHAR platform[100] = {};
  const bool smartphone =
      SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(platform), platform, 0) &&
      _wcsicmp(platform, u"Smartphone") == 0;
  WCHAR folder[MAX_PATH] = {};
  std::u16string menu;
  if (smartphone) {
    menu = SHGetSpecialFolderPath(nullptr, folder, CSIDL_STARTMENU, FALSE)
               ? folder
               : u"\\Windows\\Start Menu";
  } else {
    menu = SHGetSpecialFolderPath(nullptr, folder, CSIDL_PROGRAMS, FALSE)
               ? folder
               : u"\\Windows\\Start Menu\\Programs";
  }
  std::u16string startup = SHGetSpecialFolderPath(nullptr, folder, CSIDL_STARTUP, FALSE)
                               ? folder
                               : u"\\Windows\\Startup";
  SHCreateShortcut((menu + kMainShortcut).c_str(), mainProgramPath);
  SHCreateShortcut((startup + kSyncServiceShortcut).c_str(), syncServicePath);
  return 0;
}

bool RemoveShortcuts() {
  Scoper scope("system_update::RemoveShortcuts()");
  try {
    std::vector<std::u16string> entries;
    WCHAR folder[MAX_PATH] = {};
    for (int csidl : {CSIDL_STARTMENU, CSIDL_PROGRAMS}) {
      if (!SHGetSpecialFolderPath(nullptr, folder, csidl, FALSE)) continue;
      const std::vector<std::u16string> listed = MVFileWin::ListDirectoryContents(folder, false);
      entries.insert(entries.end(), listed.begin(), listed.end());
    }
    for (const std::u16string& entry : entries) {
      if (entry.find(u"Mirevo") != std::u16string::npos) MVFileWin::DeleteFile(entry.c_str());
    }
    return true;
  } catch (const MVException&) {
    return false;
  }
}

void SetFinishWriteHook(FinishWriteHook hook) { g_finishWriteHook = hook; }

bool FileSha256(const WCHAR* path, CeString& digest) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char block[8192];
  DWORD read = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, block, sizeof(block), &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    crypto_hash_sha256_update(&state, block, read);
  }
  CloseHandle(file);
  if (!ok) return false;
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, hash);
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
  digest = CeString(hex, 0);
  return true;
}

bool CheckPackage(const WCHAR* path, const WCHAR* expectedSha256, bool requireVerified) {
  std::u16string line;
  if (expectedSha256 == nullptr || expectedSha256[0] == 0) {
    if (requireVerified) {
      TraceLog::Log(FormatString(line, u"system_update: refusing unverified package '%s'.", path),
                    1);
      return false;
    }
    TraceLog::Log(
        FormatString(line, u"system_update: WARNING: installing unverified package '%s'.", path),
        1);
    return true;
  }
  CeString digest;
  if (!FileSha256(path, digest)) {
    TraceLog::LogError(FormatString(line, u"system_update: cannot read package '%s'.", path),
                       static_cast<LONG>(GetLastError()));
    return false;
  }
  if (digest.CompareNoCase(expectedSha256) != 0) {
    TraceLog::Log(
        FormatString(line, u"system_update: package '%s' does not match its digest.", path), 1);
    return false;
  }
  return true;
}

void RecordStagedInstaller(RegistryKey& key, bool verified) {
  std::u16string path;
  mvpath().GetUpdateDir(path);
  MVFileWin::AppendToPath(path, kInstallerProgram);
  CeString digest;
  if (verified && FileSha256(path.c_str(), digest)) {
    key.SetString(kStagedInstallerDigestValue, digest);
    return;
  }
  key.SetString(kStagedInstallerDigestValue, u"");
}

bool IsStagedInstallerVerified(const WCHAR* path) {
  try {
    std::u16string recorded;
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    if (!key.GetString(kStagedInstallerDigestValue, recorded) || recorded.empty()) return false;
    CeString digest;
    return FileSha256(path, digest) && digest.CompareNoCase(recorded.c_str()) == 0;
  } catch (const MVException&) {
    return false;
  }
}

}  // namespace system_update
