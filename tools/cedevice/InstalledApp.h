// What the device's installer keeps about an installed package, and the
// package's setup library, for `cedevice install` and `cedevice uninstall`.
//
// The record lives in the device's registry, as the installer keeps it:
//   HKLM\Software\Apps\<application>
//     Instl      DWORD 1 while installed
//     InstlDir   the install folder
//     SetupDll   the kept copy of the setup library (empty without one)
//     Files, Folders, Shortcuts (REG_MULTI_SZ) what the installer put in
//                place; Folders only those it made, outermost first
// The setup library is kept in \Windows\AppMgr, outside the install folder,
// so that the removal can still call it.
//
// Nothing here talks to the device server: the setup library brings its own
// copy of the device layer, and a process may hold only one server link.
#pragma once

#include <string>
#include <vector>

#include "ce/setuphooks.h"
#include "ce/types.h"

namespace cedevice {

constexpr const char16_t* kApplicationName = u"VeltraGroup Mirevo";
constexpr const char16_t* kDefaultInstallDir = u"\\Program Files\\Mirevo";
constexpr const char16_t* kSetupLibraryFile = u"MirevoSetupDLL.dll";
constexpr const char16_t* kKeptLibraryFolder = u"\\Windows\\AppMgr";

struct InstalledApp {
  std::u16string installDir;
  std::u16string setupLibrary;
  std::vector<std::u16string> files;
  std::vector<std::u16string> folders;
  std::vector<std::u16string> shortcuts;
};

// False when the application is not installed.
bool ReadInstalledApp(InstalledApp& app);
bool WriteInstalledApp(const InstalledApp& app);
void DeleteInstalledApp();

// Makes every missing folder of a device path, adding the ones it made to
// `made` (outermost first); false when one cannot be made.
bool MakeDeviceFolders(const std::u16string& folder, std::vector<std::u16string>* made);

// Takes out what the installer put in place: the shortcuts and files (those
// already gone are fine), then the folders it made, innermost first, when
// they are empty.
void RemoveInstalledItems(const InstalledApp& app);

// A loaded setup library; each hook is called when the library exports it,
// and otherwise answers "go on".
class SetupLibrary {
 public:
  SetupLibrary() = default;
  ~SetupLibrary() { Unload(); }
  SetupLibrary(const SetupLibrary&) = delete;
  SetupLibrary& operator=(const SetupLibrary&) = delete;

  // False (with the device's error) when the library does not load.
  bool Load(const std::u16string& devicePath);
  void Unload();

  codeINSTALL_INIT InstallInit(bool previouslyInstalled, const std::u16string& installDir);
  codeINSTALL_EXIT InstallExit(const std::u16string& installDir, WORD failedDirs, WORD failedFiles,
                               WORD failedRegKeys, WORD failedRegValues, WORD failedShortcuts);
  codeUNINSTALL_INIT UninstallInit(const std::u16string& installDir);
  codeUNINSTALL_EXIT UninstallExit();

 private:
  HMODULE m_module = nullptr;
};

}  // namespace cedevice
