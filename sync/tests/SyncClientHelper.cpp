// The main program's sync client in a program of its own, for the tests
// that need its one static instance: made before WinMain and destroyed
// after it. Reports through values under the product key's Test\Client
// subkey.
//
//   (none)        only start and end
//   sync <id hex> Sync(id), report Result
//   kill          KillProcess, report Done
//   issyncing     report IsSyncing and IsClientSyncing
//   watch         report the kept values (Before), wait for Go, Update,
//                 report them again (After) and the pending flag twice (Flags)
#include <cstdlib>
#include <string>

#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "sync/SyncService.h"

namespace {

constexpr const WCHAR* kClientKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Client\\";

RegistryKey& Report() {
  static RegistryKey key(kClientKey, HKEY_CURRENT_USER);
  return key;
}

void WaitFor(const WCHAR* name) {
  DWORD value = 0;
  for (int i = 0; i < 2000 && !(Report().GetDword(name, &value) && value != 0); ++i) Sleep(10);
}

std::u16string KeptValues() {
  SyncService& sync = SyncService::GetInstance();
  std::u16string text;
  return FormatString(text, u"0x%08lx,0x%08lx,%d,%d,%d", sync.GetObjId(), sync.GetInitObjId(),
                      sync.GetStatus(), sync.GetPctDone(), sync.GetPctAll());
}

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  std::string line;
  WideToNarrow(line, commandLine);
  SyncService& sync = SyncService::GetInstance();
  if (line.rfind("sync ", 0) == 0) {
    Report().SetDword(u"Result",
                      sync.Sync(static_cast<DWORD>(std::strtoul(line.c_str() + 5, nullptr, 16))));
  } else if (line == "kill") {
    sync.KillProcess();
    Report().SetDword(u"Done", 1);
  } else if (line == "issyncing") {
    Report().SetDword(u"IsSyncing", sync.IsSyncing() ? 1 : 0);
    Report().SetDword(u"IsClientSyncing", sync.IsClientSyncing() ? 1 : 0);
  } else if (line == "watch") {
    Report().SetString(u"Before", KeptValues().c_str());
    WaitFor(u"Go");
    sync.Update();
    Report().SetString(u"After", KeptValues().c_str());
    sync.SetProgressFlag();
    const bool first = sync.TakePendingFlag();
    const bool second = sync.TakePendingFlag();
    Report().SetString(u"Flags", first && !second ? u"1,0" : u"wrong");
  }
  return 0;
}
