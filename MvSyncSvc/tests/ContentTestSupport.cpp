#include "ContentTestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <functional>

#include "MvSyncSvc/http/HTTPTransactionWin.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ServiceTestDevice.h"
#include "ce/registry.h"
#include "core/RegistryKey.h"
#include "server/CWininetProcessor.h"
#include "server/HTTPConnection.h"

namespace svctest {

namespace {

class QuickConnection : public HTTPConnection {
 public:
  using HTTPConnection::HTTPConnection;
  BOOL SetOption(DWORD option, LPVOID buffer, DWORD length) override {
    if (option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
      return HTTPConnection::SetOption(option, buffer, length);
    }
    DWORD quick = 1000;
    return HTTPConnection::SetOption(option, &quick, sizeof quick);
  }
};

}  // namespace

std::unique_ptr<HTTPTransaction> QuickFactory::CreateTransaction() {
  return std::make_unique<HTTPTransactionWin>(
      new QuickConnection(new CWininetProcessor(CWininetProcessor::kRequestAbandonCode)));
}

int RunToEnd(SyncSupervisor& supervisor, DWORD objectId, SyncStates* engine, int maxCalls) {
  int calls = 0;
  while (supervisor.GetPhase() < SyncSupervisor::kPhaseFinished && calls < maxCalls) {
    supervisor.PerformNextPhase(engine, objectId, nullptr);
    ++calls;
  }
  EXPECT_LT(calls, maxCalls) << "the supervisor did not finish";
  return calls;
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("mvzip-" + std::to_string(getpid()) + ".zip");
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zip, nullptr);
  for (const auto& [name, data] : entries) {
    zip_fileinfo info = {};
    EXPECT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  std::string bytes = ReadHostFile(path);
  std::filesystem::remove(path);
  return bytes;
}

void SignInDemo(const std::vector<unsigned>& subscribedWidgets) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", kDemoUser, kDemoProfile);
  WriteHostFile(DataFile("widgets.xml"),
                ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
  std::string status = "\"" + std::to_string(subscribedWidgets.size()) + "\"";
  for (unsigned id : subscribedWidgets) status += ",\"" + std::to_string(id) + "\"";
  WriteHostFile(DataFile("Mirevo_SubStatus"), status);
}

std::vector<std::pair<std::string, std::string>> FolderFiles(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files.emplace_back(std::filesystem::relative(it->path(), folder).generic_string(),
                       ReadHostFile(it->path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Listing(const std::filesystem::path& folder,
                                 const std::vector<std::string>& skip) {
  std::vector<std::string> lines;
  for (const auto& [name, bytes] : FolderFiles(folder)) {
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    lines.push_back(name + " " + std::to_string(bytes.size()) + " " +
                    std::to_string(std::hash<std::string>{}(bytes)));
  }
  return lines;
}

std::string TraceTail(size_t bytes) {
  const std::string text = ReadHostFile(DataFile("logs") / "MVTraceLog.txt");
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

void DeleteProductValue(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

std::filesystem::path SampleWidget(const std::string& id) {
  return devserver::DefaultContentDir() / "widgets" / id;
}

void AnswerWith(devserver::DevServer& server, const std::string& method, const std::string& path,
                int status, const std::string& body, int times) {
  server.Faults().Answer(method, path, status, body, {}, times);
}

std::vector<devserver::RecordedRequest> RequestsTo(devserver::DevServer& server,
                                                   const std::string& prefix) {
  std::vector<devserver::RecordedRequest> found;
  for (const devserver::RecordedRequest& request : server.State().Requests()) {
    if (request.target.rfind(prefix, 0) == 0) found.push_back(request);
  }
  return found;
}

}  // namespace svctest
