// cedevice install ROOT [--from FOLDER] [--to DEVICE-FOLDER]
//
// Installs the built product into a device as the device's installer
// installs its package: the setup library's Install_Init runs first and may
// cancel; then the programs are copied into the install folder under their
// device names ("\Program Files\Mirevo" unless DEVICE-FOLDER names another,
// such as "\Storage Card\Program Files\Mirevo"), the Start-menu shortcut is
// made and the installation is recorded; Install_Exit runs last, and when it
// asks for it, everything the installer put in place is taken out again.
// FOLDER is where the build put the files (by default this tool's folder);
// a file that is not built is left out. The card launcher, autorun.exe, goes
// into the install folder too: the setup library puts it on the card. The
// package also carries an empty catalogue, data\widgets.xml, by which the
// product knows its data folder until the first sync brings the real one,
// and the files the programs read beside them: the config and support
// folders as the build lays them out in FOLDER. The settings file among
// them is the deployment's once it is there, so it is laid down only where
// none is.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "InstalledApp.h"
#include "ce/files.h"
#include "ce/lasterror.h"
#include "ce/shlobj.h"
#include "crt/Utf16.h"
#include "fs/PathMap.h"

namespace cedevice {
namespace {

namespace fs = std::filesystem;
using ce::crt::ToUtf16;
using ce::crt::ToUtf8;

const char* const kProductFiles[] = {
    "Mirevo.exe", "MvSyncSvc.exe", "MvLogger.exe", "MvInstall.exe", "autorun.exe",
};
constexpr const char16_t* kMainProgram = u"Mirevo.exe";
constexpr const char16_t* kShortcutName = u"\\Mirevo.lnk";
constexpr const char16_t* kCatalogueFolder = u"\\data";
constexpr const char16_t* kCatalogueFile = u"\\widgets.xml";
constexpr char kEmptyCatalogue[] = "<subscriptions/>\n";
const char* const kPackageFolders[] = {"config", "support"};
constexpr const char* kDeploymentSettings = "config/MVSettings.xml";

// Copies beside the target and renames over it, so that an old program that
// is still running keeps its image and the new file is whole or absent.
bool CopyInto(const fs::path& source, const std::u16string& target, std::string& why) {
  const fs::path host = ce::fs::HostPath(target.c_str());
  if (host.empty()) {
    why = "no such device folder";
    return false;
  }
  const fs::path fresh = host.string() + ".new";
  std::error_code ec;
  if (fs::copy_file(source, fresh, fs::copy_options::overwrite_existing, ec)) {
    fs::rename(fresh, host, ec);
    if (!ec) return true;
  }
  why = ec ? ec.message() : "copy failed";
  fs::remove(fresh, ec);
  return false;
}

// Writes the empty catalogue unless the folder holds one: a catalogue that
// is there already is the user's. `made` tells whether this install wrote it.
bool PlaceEmptyCatalogue(const std::u16string& folder, bool& made) {
  made = false;
  const std::u16string path = folder + kCatalogueFile;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  DWORD written = 0;
  const DWORD size = sizeof kEmptyCatalogue - 1;
  const bool ok = WriteFile(file, kEmptyCatalogue, size, &written, nullptr) && written == size;
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(path.c_str());
    return false;
  }
  made = true;
  return true;
}

// Adds the items of `more` that `list` does not hold yet.
void Merge(std::vector<std::u16string>& list, const std::vector<std::u16string>& more) {
  for (const std::u16string& item : more) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }
}

// The device path under installDir of a path relative to the build folder.
std::u16string DevicePathOf(const std::u16string& installDir, const fs::path& relative) {
  std::u16string path = installDir;
  for (const fs::path& part : relative) path += u"\\" + ToUtf16(part.string());
  return path;
}

// Copies one package folder of the build with everything in it, in name
// order; the folders it makes and the files it writes join the record.
// Answers the number of files that could not be put in place.
WORD CopyPackageFolder(const fs::path& from, const char* folder, const std::u16string& installDir,
                       InstalledApp& app) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::recursive_directory_iterator it(from / folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  WORD failed = 0;
  for (const fs::path& entry : entries) {
    const fs::path relative = entry.lexically_relative(from);
    const std::u16string target = DevicePathOf(installDir, relative);
    if (fs::is_directory(entry, ec)) {
      std::vector<std::u16string> made;
      if (!MakeDeviceFolders(target, &made)) {
        std::fprintf(stderr, "cedevice install: cannot make %s (error %u)\n",
                     ToUtf8(target).c_str(), GetLastError());
      }
      Merge(app.folders, made);
      continue;
    }
    if (relative.generic_string() == kDeploymentSettings &&
        GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    std::string why;
    if (!CopyInto(entry, target, why)) {
      std::fprintf(stderr, "cedevice install: cannot copy %s: %s\n",
                   relative.generic_string().c_str(), why.c_str());
      ++failed;
      continue;
    }
    std::printf("%s\n", ToUtf8(target).c_str());
    Merge(app.files, {target});
  }
  return failed;
}

int Install(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: cedevice install ROOT [--from FOLDER] [--to DEVICE-FOLDER]\n");
    return 2;
  }
  std::error_code ec;
  fs::path from = fs::read_symlink("/proc/self/exe", ec).parent_path();
  std::u16string installDir = kDefaultInstallDir;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--from" && i + 1 < args.size()) {
      from = args[++i];
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      installDir = ToUtf16(args[++i]);
    } else {
      std::fprintf(stderr, "cedevice install: unknown argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  while (installDir.size() > 1 && installDir.back() == u'\\') installDir.pop_back();
  if (installDir.size() < 2 || installDir.front() != u'\\') {
    std::fprintf(stderr, "cedevice install: the install folder must be a full device path\n");
    return 2;
  }
  if (!OpenDevice(args[0])) return 1;

  std::vector<const char*> built;
  for (const char* name : kProductFiles) {
    if (fs::is_regular_file(from / name, ec)) {
      built.push_back(name);
    } else {
      std::fprintf(stderr, "cedevice install: %s is not built, left out\n", name);
    }
  }
  if (built.empty()) {
    std::fprintf(stderr, "cedevice install: nothing to install in %s\n", from.c_str());
    return 1;
  }

  InstalledApp previous;
  const bool previouslyInstalled = ReadInstalledApp(previous);
  InstalledApp app;
  app.installDir = installDir;
  if (previouslyInstalled) {
    app.files = previous.files;
    app.folders = previous.folders;
    app.shortcuts = previous.shortcuts;
  }

  // The setup library is kept for the removal, and loaded from there.
  SetupLibrary setup;
  const fs::path librarySource = from / ToUtf8(kSetupLibraryFile);
  if (fs::is_regular_file(librarySource, ec)) {
    app.setupLibrary = std::u16string(kKeptLibraryFolder) + u"\\" + kSetupLibraryFile;
    std::string why;
    if (!MakeDeviceFolders(kKeptLibraryFolder, nullptr) ||
        !CopyInto(librarySource, app.setupLibrary, why) || !setup.Load(app.setupLibrary)) {
      std::fprintf(stderr, "cedevice install: cannot load the setup library (error %u)\n",
                   GetLastError());
      return 1;
    }
  }
  // An install that stops before anything is in place leaves no library
  // behind, unless an earlier installation still needs it.
  auto dropKeptLibrary = [&] {
    setup.Unload();
    if (!previouslyInstalled && !app.setupLibrary.empty()) DeleteFileW(app.setupLibrary.c_str());
  };
  if (setup.InstallInit(previouslyInstalled, installDir) != codeINSTALL_INIT_CONTINUE) {
    std::fprintf(stderr, "cedevice install: the setup library cancelled the install\n");
    dropKeptLibrary();
    return 1;
  }

  std::vector<std::u16string> madeFolders;
  if (!MakeDeviceFolders(installDir, &madeFolders)) {
    // Nothing is in place yet: the install stops here.
    std::fprintf(stderr, "cedevice install: cannot make %s (error %u)\n",
                 ToUtf8(installDir).c_str(), GetLastError());
    dropKeptLibrary();
    return 1;
  }
  Merge(app.folders, madeFolders);
  WORD failedFiles = 0, failedRegKeys = 0, failedShortcuts = 0;
  bool mainProgramInstalled = false;
  for (const char* name : built) {
    const std::u16string target = installDir + u"\\" + ToUtf16(name);
    std::string why;
    if (!CopyInto(from / name, target, why)) {
      std::fprintf(stderr, "cedevice install: cannot copy %s: %s\n", name, why.c_str());
      ++failedFiles;
      continue;
    }
    std::printf("%s\n", ToUtf8(target).c_str());
    Merge(app.files, {target});
    if (ToUtf16(name) == kMainProgram) mainProgramInstalled = true;
  }

  for (const char* folder : kPackageFolders) {
    if (fs::is_directory(from / folder, ec)) {
      std::vector<std::u16string> made;
      if (MakeDeviceFolders(installDir + u"\\" + ToUtf16(folder), &made)) {
        Merge(app.folders, made);
        failedFiles += CopyPackageFolder(from, folder, installDir, app);
      } else {
        std::fprintf(stderr, "cedevice install: cannot make the %s folder (error %u)\n", folder,
                     GetLastError());
        ++failedFiles;
      }
    } else {
      std::fprintf(stderr, "cedevice install: %s is not built, left out\n", folder);
    }
  }

  {
    const std::u16string dataFolder = installDir + kCatalogueFolder;
    std::vector<std::u16string> madeDataFolders;
    bool made = false;
    if (MakeDeviceFolders(dataFolder, &madeDataFolders) && PlaceEmptyCatalogue(dataFolder, made)) {
      if (made) Merge(app.files, {dataFolder + kCatalogueFile});
    } else {
      std::fprintf(stderr, "cedevice install: cannot place the catalogue (error %u)\n",
                   GetLastError());
      ++failedFiles;
    }
    Merge(app.folders, madeDataFolders);
  }

  if (mainProgramInstalled) {
    WCHAR programs[MAX_PATH] = {};
    bool made = false;
    if (SHGetSpecialFolderPath(nullptr, programs, CSIDL_PROGRAMS, TRUE)) {
      const std::u16string shortcut = std::u16string(programs) + kShortcutName;
      const std::u16string target = u"\"" + installDir + u"\\" + kMainProgram + u"\"";
      DeleteFileW(shortcut.c_str());  // an older one, when the setup library left it
      made = SHCreateShortcut(shortcut.c_str(), target.c_str()) != FALSE;
      if (made) Merge(app.shortcuts, {shortcut});
    }
    if (!made) ++failedShortcuts;
  }

  if (!WriteInstalledApp(app)) ++failedRegKeys;

  if (setup.InstallExit(installDir, 0, failedFiles, failedRegKeys, 0, failedShortcuts) ==
      codeINSTALL_EXIT_UNINSTALL) {
    RemoveInstalledItems(app);
    DeleteInstalledApp();
    setup.Unload();
    if (!app.setupLibrary.empty()) DeleteFileW(app.setupLibrary.c_str());
    std::fprintf(stderr, "cedevice install: the setup library failed; the install was taken out\n");
    return 1;
  }
  return failedFiles + failedRegKeys + failedShortcuts == 0 ? 0 : 1;
}

const CommandRegistration kInstall({"install", "ROOT [--from FOLDER] [--to DEVICE-FOLDER]",
                                    Install});

}  // namespace
}  // namespace cedevice
