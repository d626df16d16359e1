/*
 * Keeps the installer's record in the registry, makes and removes the items it lists, and calls
 * the hooks of a setup library. Lists of texts pass through WriteTexts and ReadTexts, which must
 * agree on where the terminators go. MakeDeviceFolders reports new folders outermost first, and
 * RemoveInstalledItems depends on that order when it walks them backwards. SetupLibrary owns one
 * module handle, and its hooks can be called with no library loaded.
 */
#include "InstalledApp.h"

#include <algorithm>

#include "ce/files.h"
#include "ce/lasterror.h"
#include "ce/libloader.h"
#include "ce/registry.h"

namespace cedevice {
namespace {

const std::u16string kAppKey = std::u16string(u"Software\\Apps\\") + kApplicationName;

constexpr const char16_t* kInstalledValue = u"Instl";
constexpr const char16_t* kInstallDirValue = u"InstlDir";
constexpr const char16_t* kSetupLibraryValue = u"SetupDll";
constexpr const char16_t* kFilesValue = u"Files";
constexpr const char16_t* kFoldersValue = u"Folders";
constexpr const char16_t* kShortcutsValue = u"Shortcuts";

// Queries twice: first without a buffer for the type and size, then for the bytes. A missing value
// and one of another type both give false, so callers treat them alike.
bool ReadValue(HKEY key, const char16_t* name, DWORD wantedType, std::vector<BYTE>& data) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != wantedType) {
    return false;
  }
  data.resize(size);
  return RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
}

// The text of a REG_SZ value, or the texts of a REG_MULTI_SZ one.
std::vector<std::u16string> ReadTexts(HKEY key, const char16_t* name, DWORD type) {
  std::vector<BYTE> data;
  std::vector<std::u16string> texts;
  if (!ReadValue(key, name, type, data)) return texts;
  // The size is in bytes and the string counts 16-bit units. The terminators are copied too, as
  // the loop below splits on them.
  std::u16string all(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
  std::size_t start = 0;
  while (start < all.size()) {
    // The min turns "not found" into the end of the data, so a last text without a terminator is
    // still taken. For "a\0bc\0\0" the passes give "a" (0 to 1) and "bc" (2 to 4), then stop at 5,
    // where start and end meet.
    const std::size_t end = std::min(all.find(u'\0', start), all.size());
    if (end == start) break;  // the list's closing terminator
    texts.push_back(all.substr(start, end - start));
    if (type == REG_SZ) break;
    start = end + 1;
  }
  return texts;
}

bool WriteTexts(HKEY key, const char16_t* name, DWORD type,
                const std::vector<std::u16string>& texts) {
  std::u16string all;
  for (const std::u16string& text : texts) {
    all += text;
    all.push_back(u'\0');
  }
  // A REG_MULTI_SZ list ends with one more terminator, so {"a", "bc"} becomes "a\0bc\0\0". An
  // empty list is stored as a single terminator, which ReadTexts gives back as no texts. An empty
  // text inside a list would end it early when read.
  if (type == REG_MULTI_SZ || all.empty()) all.push_back(u'\0');
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(all.data()),
                        static_cast<DWORD>(all.size() * 2)) == ERROR_SUCCESS;
}

// Answers null both without a module and without the export, so each caller needs just one test
// before it falls back to its default.
FARPROC Hook(HMODULE module, const char16_t* name) {
  return module != nullptr ? GetProcAddressW(module, name) : nullptr;
}

}  // namespace

bool ReadInstalledApp(InstalledApp& app) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppKey.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
  std::vector<BYTE> installed;
  bool found = ReadValue(key, kInstalledValue, REG_DWORD, installed) && installed.size() == 4 &&
               installed[0] != 0;
  if (found) {
    const auto dir = ReadTexts(key, kInstallDirValue, REG_SZ);
    const auto library = ReadTexts(key, kSetupLibraryValue, REG_SZ);
    // A record without an install folder counts as not installed, even with Instl set. The lists
    // are filled in regardless, so app is meaningful only when the result is true. A missing setup
    // library is no failure.
    found = !dir.empty();
    app.installDir = found ? dir.front() : u"";
    app.setupLibrary = library.empty() ? u"" : library.front();
    app.files = ReadTexts(key, kFilesValue, REG_MULTI_SZ);
    app.folders = ReadTexts(key, kFoldersValue, REG_MULTI_SZ);
    app.shortcuts = ReadTexts(key, kShortcutsValue, REG_MULTI_SZ);
  }
  RegCloseKey(key);
  return found;
}

bool WriteInstalledApp(const InstalledApp& app) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Opens the key when it exists already, so installing again overwrites the values in place.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppKey.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD installed = 1;
  bool ok =
      RegSetValueExW(key, kInstalledValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&installed),
                     sizeof installed) == ERROR_SUCCESS;
  // The write stands left of the && so that it runs even after an earlier one failed. The other
  // values are still stored, and the result stays false.
  ok = WriteTexts(key, kInstallDirValue, REG_SZ, {app.installDir}) && ok;
  ok = WriteTexts(key, kSetupLibraryValue, REG_SZ, {app.setupLibrary}) && ok;
  ok = WriteTexts(key, kFilesValue, REG_MULTI_SZ, app.files) && ok;
  ok = WriteTexts(key, kFoldersValue, REG_MULTI_SZ, app.folders) && ok;
  ok = WriteTexts(key, kShortcutsValue, REG_MULTI_SZ, app.shortcuts) && ok;
  RegCloseKey(key);
  return ok;
}

void DeleteInstalledApp() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppKey.c_str()); }

bool MakeDeviceFolders(const std::u16string& folder, std::vector<std::u16string>* made) {
  // The search starts at 1 to pass over the leading backslash. For "\Windows\AppMgr" the first
  // level ends at 8, giving "\Windows"; the next search finds nothing, so the level is the whole
  // path and the loop returns.
  for (std::size_t end = folder.find(u'\\', 1);; end = folder.find(u'\\', end + 1)) {
    const std::u16string level = folder.substr(0, end);
    const DWORD attributes = GetFileAttributesW(level.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryW(level.c_str(), nullptr)) return false;
      // Recorded as soon as it is made, so after a failure further down the list still names the
      // folders that now exist.
      if (made) made->push_back(level);
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // The attribute query succeeded, so it left no error for this case; callers print
      // GetLastError when this function fails.
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    if (end == std::u16string::npos) return true;
  }
}

void RemoveInstalledItems(const InstalledApp& app) {
  // Shortcuts and files go first because RemoveDirectoryW takes only empty folders.
  for (const std::u16string& shortcut : app.shortcuts) DeleteFileW(shortcut.c_str());
  for (const std::u16string& file : app.files) DeleteFileW(file.c_str());
  for (auto it = app.folders.rbegin(); it != app.folders.rend(); ++it) {
    RemoveDirectoryW(it->c_str());  // fails, and stays, when something is left in it
  }
}

bool SetupLibrary::Load(const std::u16string& devicePath) {
  // Releases a library loaded before, whose handle would otherwise be lost. After a failed load
  // the object holds none.
  Unload();
  m_module = LoadLibraryW(devicePath.c_str());
  return m_module != nullptr;
}

void SetupLibrary::Unload() {
  if (m_module != nullptr) FreeLibrary(m_module);
  // Makes a second Unload harmless, such as the destructor's after an explicit call.
  m_module = nullptr;
}

codeINSTALL_INIT SetupLibrary::InstallInit(bool previouslyInstalled,
                                           const std::u16string& installDir) {
  // The hook is looked up on each call, so no function pointer outlives the module.
  auto hook = reinterpret_cast<pfnINSTALL_INIT>(Hook(m_module, INSTALL_INIT_EXPORT));
  return hook ? hook(nullptr, TRUE, previouslyInstalled ? TRUE : FALSE, installDir.c_str())
              : codeINSTALL_INIT_CONTINUE;
}

codeINSTALL_EXIT SetupLibrary::InstallExit(const std::u16string& installDir, WORD failedDirs,
                                           WORD failedFiles, WORD failedRegKeys,
                                           WORD failedRegValues, WORD failedShortcuts) {
  // Without the export the answer is "done", so failed counts alone never make the caller take the
  // install out again.
  auto hook = reinterpret_cast<pfnINSTALL_EXIT>(Hook(m_module, INSTALL_EXIT_EXPORT));
  return hook ? hook(nullptr, installDir.c_str(), failedDirs, failedFiles, failedRegKeys,
                     failedRegValues, failedShortcuts)
              : codeINSTALL_EXIT_DONE;
}

codeUNINSTALL_INIT SetupLibrary::UninstallInit(const std::u16string& installDir) {
  // Without a library, or without this export, nothing can cancel the removal.
  auto hook = reinterpret_cast<pfnUNINSTALL_INIT>(Hook(m_module, UNINSTALL_INIT_EXPORT));
  return hook ? hook(nullptr, installDir.c_str()) : codeUNINSTALL_INIT_CONTINUE;
}

codeUNINSTALL_EXIT SetupLibrary::UninstallExit() {
  auto hook = reinterpret_cast<pfnUNINSTALL_EXIT>(Hook(m_module, UNINSTALL_EXIT_EXPORT));
  return hook ? hook(nullptr) : codeUNINSTALL_EXIT_DONE;
}

}  // namespace cedevice
