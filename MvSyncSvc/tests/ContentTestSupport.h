// Helpers of the tests of the content, ads, account and update supervisors:
// driving a supervisor to its end, recording its progress, building zip
// packages, and the account and catalogue a synced device starts from.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "MvSyncSvc/SyncStates.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "ce/types.h"
#include "devserver/DevServer.h"

class SyncSupervisor;

namespace svctest {

// The sample server's demo account.
constexpr unsigned kDemoUser = 1000;
constexpr unsigned kDemoProfile = 5000;

// The percentages a supervisor reports, in order.
class ProgressLog : public SyncStates {
 public:
  void ReportProgress(int percent, DWORD objectId) override { percents.push_back(percent); }
  std::vector<int> percents;
};

// The service's factory, except that a server that stops answering is
// given up after a second rather than a minute.
class QuickFactory : public PlatformFactory {
 public:
  std::unique_ptr<HTTPTransaction> CreateTransaction() override;
};

// Calls PerformNextPhase until the supervisor reports that it finished;
// the number of calls. Exceptions pass.
int RunToEnd(SyncSupervisor& supervisor, DWORD objectId, SyncStates* engine = nullptr,
             int maxCalls = 200);

// A zip archive of the entries (name, bytes), deflated.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// The device as the demo account left it after signing in: the account
// values, the sample catalogue, and the subscription status listing the
// widget numbers.
void SignInDemo(const std::vector<unsigned>& subscribedWidgets);

// Every file below folder (relative names, "/" separated) with its bytes.
std::vector<std::pair<std::string, std::string>> FolderFiles(const std::filesystem::path& folder);

// The end of the trace log, where the programs say what went wrong.
std::string TraceTail(size_t bytes = 4000);

// Removes a value of the product key.
void DeleteProductValue(const char16_t* name);

// One line per file below folder: its name, size and a hash of its bytes;
// names in skip are left out. Short to print when a comparison fails.
std::vector<std::string> Listing(const std::filesystem::path& folder,
                                 const std::vector<std::string>& skip = {});

// The sample server's own files of a widget.
std::filesystem::path SampleWidget(const std::string& id);

// A fault rule that answers a path with a status and body.
void AnswerWith(devserver::DevServer& server, const std::string& method, const std::string& path,
                int status, const std::string& body, int times = -1);

// The requests the server received whose target starts with prefix.
std::vector<devserver::RecordedRequest> RequestsTo(devserver::DevServer& server,
                                                   const std::string& prefix);

}  // namespace svctest
