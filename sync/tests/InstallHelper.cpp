// A second program for the install test: stages the next version of the
// product's files in the update folder and installs it, over and over until
// it is ended, counting the rounds under the product key's Test\Install
// subkey. Every file of version k holds "v<k> <its path>"; versions.xml
// gives each package the version k.
#include <cstdlib>
#include <string>

#include "InstallSet.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVFileWin.h"
#include "core/RegistryKey.h"
#include "sync/system_update.h"

namespace {

constexpr const WCHAR* kProduct = u"\\Program Files\\Mirevo";
constexpr const WCHAR* kUpdate = u"\\Program Files\\Mirevo\\update";

void Write(const std::u16string& path, const std::string& bytes) {
  const size_t slash = path.rfind(u'\\');
  CFileMgr::CreateFolderPath(CeString(path.substr(0, slash).c_str()));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

int InstalledVersion() {
  std::u16string path = kProduct;
  path += u"\\Mirevo.exe";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  char text[64] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
  CloseHandle(file);
  return text[0] == 'v' ? std::atoi(text + 1) : -1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  RegistryKey report(u"Software\\VeltraGroup\\Mirevo\\Test\\Install\\", HKEY_CURRENT_USER);
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  for (DWORD round = 1;; ++round) {
    const int next = InstalledVersion() + 1;
    if (next <= 0) return 2;
    if (MVFileWin::IsDirectory(kUpdate)) MVFileWin::DeleteDirectoryAndContents(kUpdate);
    for (const std::string& name : installset::Files()) {
      Write(std::u16string(kUpdate) + u"\\" + installset::Wide(name),
            installset::Content(next, name));
    }
    Write(std::u16string(kUpdate) + u"\\MvInstall.exe", installset::Content(next, "MvInstall.exe"));
    Write(std::u16string(kUpdate) + u"\\versions.xml", installset::VersionsXml(next));
    system_update::SetUpdateStaged(product, true);
    if (!system_update::InstallUpdates()) return 3;
    if (!system_update::RegisterVersions()) return 4;
    system_update::FinishInstall();
    report.SetDword(u"Rounds", round);
  }
}
