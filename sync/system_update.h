// The steps of a system update that the programs share: the registry flags
// that say whether a newer release was found and whether one waits in the
// update folder, starting the installer, ending the product's programs,
// moving the staged files into the program folder, recording the installed
// versions, the Start-menu shortcuts, and the checks a downloaded package
// passes before it may be staged.
#pragma once

#include "ce/types.h"

class CeString;
class RegistryKey;

namespace system_update {

constexpr const WCHAR* kUpdateAvailableValue = u"UPDATE_AVAILABLE";
constexpr const WCHAR* kUpdateStagedValue = u"UPDATE_STAGED";
// The digest of the staged installer, recorded once the packages it came
// from were verified; without it the program folder's installer runs.
constexpr const WCHAR* kStagedInstallerDigestValue = u"UPDATE_INSTALLER_SHA256";
constexpr const WCHAR* kVersionsKeyPath = u"Software\\VeltraGroup\\Mirevo\\Versions";
constexpr const WCHAR* kVersionsFile = u"versions.xml";
constexpr const WCHAR* kInstallerProgram = u"MvInstall.exe";
// Ended before an install, in this order.
constexpr const WCHAR* kProductPrograms[] = {u"MvLogger.exe", u"MvSyncSvc.exe", u"MvBkSync.exe",
                                             u"Mirevo.exe"};
// How long an ended program is given to be gone before the install goes on.
constexpr DWORD kProgramEndWaitMs = 5000;
constexpr const WCHAR* kMainShortcut = u"\\Mirevo.lnk";
constexpr const WCHAR* kSyncServiceShortcut = u"\\MvSyncSvc.lnk";

// A missing value reads false, any other than 0 true.
bool IsUpdateAvailable(RegistryKey& key);
void SetUpdateAvailable(RegistryKey& key, bool flag);
bool IsUpdateStaged(RegistryKey& key);
void SetUpdateStaged(RegistryKey& key, bool flag);

// Starts the update folder's installer when it is the verified one that
// was staged, else the program folder's; MVException 95 when neither starts.
void LaunchInstaller();
// Ends every product program that runs and waits for each to be gone;
// false when one could not be ended.
bool ShutDownExes();
// Moves the update folder's entries into the program folder, each old
// folder moved aside first and each old file copied aside and then replaced
// in one step, so that no program file is ever missing; on a failure
// everything moved goes back. The data folder is merged file by file, never
// replaced. Each move is written down first, so that an install cut off
// anywhere is put right by RecoverInstall.
bool InstallUpdates();
// Puts the installer that the last install staged in place (a copy: the
// update folder keeps its own; unless this program runs from the file it
// would replace), then records, from the update folder's versions.xml, the
// versions of the packages that install put in place; false when
// versions.xml cannot be read or a version cannot be written. The install's
// record stays until FinishInstall.
bool RegisterVersions();
// After RegisterVersions: clears UPDATE_STAGED and lets the install's
// record go. While the staged installer waits to go in place, both stay
// for the next start of another program. MVException from the registry.
void FinishInstall();
// Called early by every program of the product: an install that was cut
// off is finished when all its new entries were in place, else undone. A
// finished install's record stays until the installer is in place, its
// versions are recorded and UPDATE_STAGED is cleared.
void RecoverInstall();
// A test can fill the device's storage at any of the writes that finish an
// install: the hook runs before each.
using FinishWriteHook = void (*)();
void SetFinishWriteHook(FinishWriteHook hook);
int CreateShortcuts(const WCHAR* mainProgramPath, const WCHAR* syncServicePath);
bool RemoveShortcuts();

// The SHA-256 of a device file as 64 lower-case hexadecimal digits; false
// when the file cannot be read.
bool FileSha256(const WCHAR* path, CeString& digest);
// Whether a downloaded package may be staged: with an expected digest it
// must match; without one it may only when verified packages are not
// required (and a warning is logged).
bool CheckPackage(const WCHAR* path, const WCHAR* expectedSha256, bool requireVerified);
// Records (or, unverified, removes) the digest of the update folder's
// installer, after its packages were staged.
void RecordStagedInstaller(RegistryKey& key, bool verified);
// Whether path is the installer whose digest was recorded.
bool IsStagedInstallerVerified(const WCHAR* path);

}  // namespace system_update
