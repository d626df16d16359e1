// A second program for the swap tests: replaces content over and over until
// it is ended, counting the rounds under the product key's Test\Swap subkey.
//
//   SwapHelper.exe <widget id>   fetches one package widget's content and
//                                swaps it into place
//   SwapHelper.exe ads           fetches and installs the sponsor package
#include <string>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/CFileMgr.h"
#include "core/RegistryKey.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"

namespace {

int InstallAds(RegistryKey& report) {
  std::u16string stamp;
  mvpath().GetDataDir(stamp);
  stamp += u"\\";
  stamp += CDateStampFile::kAdPackage;
  for (DWORD round = 1;; ++round) {
    // Due again every round.
    CFileMgr::DeleteFile(stamp.c_str());
    if (CAdManager::GetInstance()->SyncAdCache(nullptr, u"1000") != 0) return 3;
    report.SetDword(u"Rounds", round);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  RegistryKey report(u"Software\\VeltraGroup\\Mirevo\\Test\\Swap\\", HKEY_CURRENT_USER);
  CAppSettings::Instance();
  if (std::u16string(commandLine) == u"ads") return InstallAds(report);
  CStrandDefList* catalogue = CStrandDefList::GetInstance();
  CStrandDef* widget = catalogue->FindById(commandLine);
  if (widget == nullptr || !widget->IsPackage()) return 2;
  for (DWORD round = 1;; ++round) {
    // Without the tag every round fetches and swaps the whole package.
    catalogue->ForgetETag(widget->GetId());
    widget->PrepareContentFolder();
    if (widget->DownloadContentToTemp() != 0) return 3;
    report.SetDword(u"Rounds", round);
  }
}
