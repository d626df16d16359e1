// A second program for the tests that end a sync by force, installed on the
// test device as ContentSwapHelper.exe. It repeats one kind of content
// replacement until it is ended, and counts the rounds done under the
// product key's Test\Swap subkey ("Rounds"; "Error" and "SysError" when a
// failure ended it).
//
//   versions <name> <files>    swap in a folder of the data folder whose
//                              files all name the round, a new round each time
//   widget <number>            sync the widget again and again (its cache
//                              dropped each round, so the package comes whole)
//   ads                        refresh the ads again and again
//   update                     stage the offered update again and again
#include <cstdlib>
#include <string>
#include <vector>

#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/supervisors/AdsSupervisor.h"
#include "MvSyncSvc/supervisors/SubscribedContentSupervisor.h"
#include "MvSyncSvc/supervisors/SystemUpdateSupervisor.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "model/MirevoData.h"
#include "model/StateFile.h"
#include "sync/FolderSwap.h"

namespace {

constexpr const WCHAR* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Swap\\";
constexpr const WCHAR* kProductKey = u"Software\\VeltraGroup\\Mirevo";

std::vector<std::string> Words(const WCHAR* commandLine) {
  std::string line;
  WideToNarrow(line, commandLine);
  std::vector<std::string> words;
  size_t start = 0;
  while (start < line.size()) {
    const size_t end = line.find(' ', start);
    const size_t stop = end == std::string::npos ? line.size() : end;
    if (stop > start) words.push_back(line.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

void CountRound(DWORD round) {
  RegistryKey(kHelperKey, HKEY_CURRENT_USER).SetDword(u"Rounds", round);
}

void RunToEnd(SyncSupervisor& supervisor, DWORD objectId) {
  while (supervisor.GetPhase() < SyncSupervisor::kPhaseFinished) {
    supervisor.PerformNextPhase(nullptr, objectId, nullptr);
  }
}

int Versions(const std::string& name, int files) {
  std::u16string data;
  mvpath().GetDataDir(data);
  std::u16string wideName;
  NarrowToWide(wideName, name.c_str());
  std::u16string live;
  mvpath::Join(data.c_str(), wideName.c_str(), live);
  // Each file carries the round and enough bytes that writing takes a while.
  const std::string filler(20000, 'x');
  for (DWORD round = 1;; ++round) {
    FolderSwap swap(live.c_str());
    swap.Recover();
    swap.PrepareTemp();
    for (int i = 0; i < files; ++i) {
      std::u16string path;
      FormatString(path, u"%s\\file%d.txt", swap.GetTemp().c_str(), i);
      statefile::Replace(path.c_str(), "round " + std::to_string(round) + "\n" + filler);
    }
    swap.Swap();
    CountRound(round);
  }
}

int SyncWidget(unsigned number) {
  PlatformFactory factory;
  for (DWORD round = 1;; ++round) {
    MirevoData data;
    SubscribedContentSupervisor supervisor(MakeObjID(number, OBJKIND_SUBSCRIPTION), data, factory);
    std::u16string cache;
    mvpath().GetWidgetsDir(cache);
    FormatString(cache, u"%s\\%u\\cache_db", std::u16string(cache).c_str(), number);
    statefile::Remove(cache.c_str());
    RunToEnd(supervisor, MakeObjID(number, OBJKIND_WIDGET));
    CountRound(round);
  }
}

int Ads() {
  PlatformFactory factory;
  for (DWORD round = 1;; ++round) {
    RegistryKey(u"Software\\VeltraGroup\\Mirevo\\LastAdSync", HKEY_CURRENT_USER).DeleteTree();
    MirevoData data;
    AdContentSyncSupervisor supervisor(OBJKIND_USER, data, factory);
    RunToEnd(supervisor, OBJKIND_ADS);
    CountRound(round);
  }
}

int Update() {
  PlatformFactory factory;
  for (DWORD round = 1;; ++round) {
    RegistryKey(kProductKey, HKEY_CURRENT_USER).SetDword(u"UPDATE_AVAILABLE", 1);
    SystemUpdateSupervisor supervisor(factory);
    RunToEnd(supervisor, OBJKIND_UPDATE_DOWNLOAD);
    CountRound(round);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  const std::vector<std::string> words = Words(commandLine);
  if (words.empty()) return 2;
  try {
    if (words[0] == "versions" && words.size() == 3) {
      return Versions(words[1], std::atoi(words[2].c_str()));
    }
    if (words[0] == "widget" && words.size() == 2) {
      return SyncWidget(static_cast<unsigned>(std::atoi(words[1].c_str())));
    }
    if (words[0] == "ads") return Ads();
    if (words[0] == "update") return Update();
  } catch (const MVException& e) {
    RegistryKey key(kHelperKey, HKEY_CURRENT_USER);
    key.SetDword(u"Error", e.GetCode());
    key.SetDword(u"SysError", static_cast<DWORD>(e.GetSysError()));
    return 4;
  }
  return 2;
}
