// A second program for the data-model tests that span programs, installed
// on the test device as ModelHelper.exe. It reports "Ready" under the
// product key's Test\Helper subkey once its work has begun.
//
//   addchanges <first id> <count>   save count subscribe changes, one save each
//   upload <rounds>                 upload the pending changes rounds times; each
//                                   upload appends what it sent to data\uploaded.log
//   savestatus                      save the status file over and over, alternating
//                                   a short and a long list, until ended
#include <cstdlib>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/CeString.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "model/CSubScriptObj.h"
#include "model/CSubscrSync.h"
#include "model/CatalogueLink.h"
#include "model/SubChanges.h"
#include "model/SubscriptionUploadLink.h"

namespace {

constexpr const WCHAR* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\";
// Long enough that writing the file takes many writes.
constexpr int kLongStatusIds = 4000;
constexpr const WCHAR* kLongStatusId = u"4242424242424242424242424242424242424242";

void ReportReady() { RegistryKey(kHelperKey, HKEY_CURRENT_USER).SetDword(u"Ready", 1); }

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

class Widget : public CatalogueWidget {
 public:
  explicit Widget(const CeString& id) : m_id(id) {}
  CeString GetWidgetId() const override { return m_id; }
  CWidgetPrefs* GetWidgetPrefs() const override { return nullptr; }

 private:
  CeString m_id;
};

// Sends nothing: it notes what it would send and lets time pass, as a
// request on the network would.
class LoggingUpload : public SubscriptionUpload {
 public:
  SHORT Execute(const WCHAR*, const WCHAR*, bool* answerStored, bool* newUserId, ProgressListener*,
                PendingChangesSnapshot& snapshot) override {
    *answerStored = false;
    *newUserId = false;
    const std::string sent = snapshot.GetContent(subchanges::kChangesFile).value_or("") + "\n";
    HANDLE log = CreateFileW(u"\\Program Files\\Mirevo\\data\\uploaded.log", GENERIC_WRITE, 0,
                             nullptr, OPEN_ALWAYS, 0, nullptr);
    SetFilePointer(log, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(log, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr);
    CloseHandle(log);
    Sleep(15);
    return kAccepted;
  }
  bool HasTransportError() const override { return false; }
  bool HadSubscriptionError() const override { return false; }
};

int AddChanges(int first, int count) {
  ReportReady();
  for (int i = 0; i < count; ++i) {
    std::u16string id;
    FormatString(id, u"%d", first + i);
    Widget widget(id.c_str());
    CSubscrSync sync;
    sync.LoadChangesLocal();
    sync.AddChange(&widget, CSubscrSync::kInsert);
    if (sync.StoreChangesLocal() != 0) return 3;
  }
  return 0;
}

int Upload(int rounds) {
  SetSubscriptionUploadFactory(
      []() -> std::unique_ptr<SubscriptionUpload> { return std::make_unique<LoggingUpload>(); });
  ReportReady();
  for (int i = 0; i < rounds; ++i) {
    CSubscrSync sync;
    if (sync.SyncWithServer(nullptr) != 0) return 3;
  }
  return 0;
}

int SaveStatus() {
  const CeString data(u"\\Program Files\\Mirevo\\data");
  CSubScriptObj shortList(data);
  shortList.Add(u"4242");
  CSubScriptObj longList(data);
  for (int i = 0; i < kLongStatusIds; ++i) longList.Add(kLongStatusId);
  ReportReady();
  for (int round = 0;; ++round) (round % 2 == 0 ? shortList : longList).Save();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  const std::vector<std::string> words = Words(commandLine);
  if (words.empty()) return 2;
  try {
    if (words[0] == "addchanges" && words.size() == 3) {
      return AddChanges(std::atoi(words[1].c_str()), std::atoi(words[2].c_str()));
    }
    if (words[0] == "upload" && words.size() == 2) return Upload(std::atoi(words[1].c_str()));
    if (words[0] == "savestatus") return SaveStatus();
  } catch (...) {
    return 4;
  }
  return 2;
}
