// The sync service as a process on the test device: started from the
// product folder, driven through the command queue by test clients, and
// watched through its mutexes, the registry, the files and the sample
// server's record of what it was asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ServiceTestDevice.h"
#include "ce/types.h"

namespace svctest {

constexpr const char16_t* kServicePath = u"\\Program Files\\Mirevo\\MvSyncSvc.exe";

// One client of the protocol, as the programs have: its own reply queue,
// named after the test process and a number, and the write end of the
// command queue.
class ServiceClient {
 public:
  ServiceClient(DWORD clientId, DWORD number);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  void Send(const std::string& word, DWORD objectId = 0);
  // Any bytes, as another program could write them.
  bool SendRaw(const std::string& bytes, DWORD flags = 0);
  // The next reply, or false when none comes in time.
  bool Read(std::string& reply, DWORD timeoutMs);
  // Replies until one satisfies done (included) or the time is up.
  std::vector<std::string> ReadUntil(const std::function<bool(const std::string&)>& done,
                                     int seconds = 20);
  // Sends IsSyncing and returns the Ack's status; progress read meanwhile
  // is kept in Pending().
  std::string AskIsSyncing(DWORD objectId);
  std::vector<std::string>& Pending() { return m_pending; }
  // How many write handles of its reply queue are open: the service's.
  DWORD ReplyWriters() const;
  const std::string& QueueName() const { return m_queueName; }

 private:
  DWORD m_clientId;
  std::string m_queueName;
  HANDLE m_reply = nullptr;
  HANDLE m_commands = nullptr;
  std::vector<std::string> m_pending;
};

// The text of a reply's element, empty when it has none.
std::string ReplyField(const std::string& reply, const std::string& name);
// The reply's kind: "Ack" or "Progress".
std::string ReplyKind(const std::string& reply);

class ServiceProcessTest : public ServiceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a copy of the service; its process handle.
  HANDLE Start(const std::u16string& commandLine = u"");
  // Starts the service and waits until it holds its mutex.
  void StartAndWait();
  static bool ServiceRuns();
  static bool IsSyncingHeld();
  // The ids of the running copies.
  static std::vector<DWORD> ServiceProcesses();
  // Waits until no copy runs (or the time is up).
  static bool WaitForNoService(int seconds = 20);
  // Kills every copy of the service, also one started while the others die.
  static bool KillEveryService();
  // A different copy from before holds the mutex.
  static bool WaitForFreshCopy(DWORD before, int seconds = 20);
  static DWORD ExitCode(HANDLE process, int seconds = 20);
  // Starts the service, has the client register and sign in, the sign-in
  // taking ms, so that what the client sends next waits behind it; returns
  // once the sign-in runs.
  void BeginSlowSignIn(ServiceClient& client, int ms);
  // Moves the device's tick count on, for every program at once.
  void AdvanceTicks(long milliseconds);
  // The paths of the requests the sample server received, in order.
  std::vector<std::string> ServerTargets();

  std::vector<HANDLE> m_processes;
  long m_tickOffset = 0;
};

}  // namespace svctest
