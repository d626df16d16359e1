#include "MirevoSetupDLL/SetupLibrary.h"

#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/ProgramVersion.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "core/TextUtils.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "sync/system_update.h"

namespace {

const ProgramVersionRegistration g_version(kMirevoSetupDllVersion);

HMODULE g_module = nullptr;
// Kept from Install_Init; no hook shows anything.
HWND g_parentWindow = nullptr;

// The first folder below the root of an install folder ("Storage Card" for
// \Storage Card\Program Files\Mirevo); false when the folder has no such part.
bool FirstFolderBelowRoot(const WCHAR* installDir, std::u16string& folder) {
  std::vector<std::u16string> parts;
  if (installDir == nullptr || !SplitString(installDir, u"\\", parts) || parts.size() < 2) {
    return false;
  }
  folder = parts[1];
  return true;
}

// A product installed on a storage card gets the launcher as the card's
// autorun program. A failure leaves the card without it; the install goes on.
void PlaceCardLauncher(const WCHAR* installDir, const std::u16string& card) {
  try {
    std::u16string autorunFolder = u"\\" + card;
    MVFileWin::AppendToPath(autorunFolder, kAutorunFolder);
    MVFileWin::CreateDirectory(autorunFolder.c_str());
    std::u16string source = installDir;
    MVFileWin::AppendToPath(source, kAutorunProgram);
    std::u16string target = autorunFolder;
    MVFileWin::AppendToPath(target, kAutorunProgram);
    MVFileWin::CopyFile(source.c_str(), target.c_str());
  } catch (const MVException& e) {
    TraceLog::LogException(u"Failed to install autorun.", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  }
}

void RecordVersions() {
  std::u16string version;
  FormatString(version, u"%S.%S.%i", kMirevoSetupDllVersion.first, kMirevoSetupDllVersion.second,
               kMirevoSetupDllVersion.build);
  RegistryKey versions(system_update::kVersionsKeyPath, HKEY_CURRENT_USER);
  for (const WCHAR* package : kInstalledPackages) versions.SetString(package, version.c_str());
}

}  // namespace

HMODULE SetupLibraryModule() { return g_module; }

BOOL DllMain(HANDLE module, DWORD reason, LPVOID) {
  if (reason <= DLL_THREAD_DETACH) g_module = static_cast<HMODULE>(module);
  return TRUE;
}

codeINSTALL_INIT Install_Init(HWND parent, BOOL, BOOL, LPCWSTR) {
  g_parentWindow = parent;
  try {
    system_update::ShutDownExes();
    system_update::RecoverInstall();
    system_update::RemoveShortcuts();
  } catch (...) {
    // Both log their own failures; the install goes on.
  }
  return codeINSTALL_INIT_CONTINUE;
}

codeINSTALL_EXIT Install_Exit(HWND, LPCWSTR installDir, WORD, WORD, WORD, WORD, WORD) {
  std::u16string firstFolder;
  if (!FirstFolderBelowRoot(installDir, firstFolder)) {
    TraceLog::Log(u"Install_Exit() no install folder.", 1);
    return codeINSTALL_EXIT_UNINSTALL;
  }
  try {
    // Exact comparison: only the main memory's folder counts as main memory.
    if (firstFolder != kMainMemoryProgramFolder) PlaceCardLauncher(installDir, firstFolder);
    RecordVersions();
    RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
    product.SetString(mvpath::kInstallValue, installDir);
    product.SetString(mvpath::kDataValue, installDir);
    return codeINSTALL_EXIT_DONE;
  } catch (const MVException& e) {
    // Without its folder values the product cannot find itself: the
    // installer takes it back out.
    TraceLog::LogException(u"Install_Exit() failed.", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  } catch (...) {
    TraceLog::Log(u"Install_Exit() failed.", 1);
  }
  return codeINSTALL_EXIT_UNINSTALL;
}

codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR installDir) {
  if (installDir == nullptr || *installDir == 0) return codeUNINSTALL_INIT_CANCEL;
  try {
    system_update::ShutDownExes();
    MVFileWin::DeleteDirectoryAndContents(installDir);
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).DeleteTree();
    // The account's secrets go from the registry's files too.
    RegFlushKey(HKEY_CURRENT_USER);
  } catch (...) {
    // What is left of the product stays; the installer keeps its record.
    return codeUNINSTALL_INIT_CANCEL;
  }
  return codeUNINSTALL_INIT_CONTINUE;
}

codeUNINSTALL_EXIT Uninstall_Exit(HWND) { return codeUNINSTALL_EXIT_DONE; }
