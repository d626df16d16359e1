// A second program for the swap test: fetches one package widget's content
// and swaps it into place over and over until it is ended, counting the
// rounds under the product key's Test\Swap subkey.
//
//   SwapHelper.exe <widget id>
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  RegistryKey report(u"Software\\VeltraGroup\\Mirevo\\Test\\Swap\\", HKEY_CURRENT_USER);
  CAppSettings::Instance();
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
