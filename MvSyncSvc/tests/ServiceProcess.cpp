/*
 * Runs the sync service as a real process on the test device and talks to it as a client would. A
 * client object writes command texts to the shared incoming queue and reads XML answers from a
 * reply queue of its own, whose name travels in each command. The fixture copies the service
 * binary into place, starts copies of it, and judges their state from named mutexes and the
 * process list. Tests normally start the service, register with RegQueue, send a request and read
 * until the reply they want; tear-down ends whatever still runs.
 */
#include "ServiceProcess.h"

#include <tinyxml.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ce/tlhelp32.h"
#include "ce/windows.h"
#include "core/ObjectId.h"
#include "core/ProcessUtils.h"
#include "device/DeviceProfile.h"

namespace svctest {
namespace {

// MSGQUEUE_ALLOW_BROKEN lets one end exist without the other, so a client can be made before the
// service runs. The 256-byte message limit matches the buffers in Send and Read.
HANDLE OpenQueue(const std::u16string& name, bool read) {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.cbMaxMessage = 256;
  options.bReadAccess = read ? TRUE : FALSE;
  return CreateMsgQueue(name.c_str(), &options);
}

// Widens byte by byte, which is right only for ASCII such as the queue names built here.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// True when someone else holds the mutex. A zero wait that succeeds means it was free, and an
// abandoned one counts as free because its owner died; either way the probe now owns it and must
// release it.
bool Probe(const char16_t* name) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  const DWORD result = WaitForSingleObject(mutex, 0);
  const bool free = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  if (free) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return !free;
}

}  // namespace

ServiceClient::ServiceClient(DWORD clientId, DWORD number) : m_clientId(clientId) {
  char name[96];
  // Both numbers are in hex: process 0x1a2b with number 1 gives a name ending in "-1a2b-1".
  // Clients alive at the same time need different numbers, or they would share one queue.
  std::snprintf(name, sizeof(name), "Mirevo_SyncLibResponseQueue-%x-%x",
                static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(number));
  m_queueName = name;
  m_reply = OpenQueue(Wide(m_queueName), true);
  m_commands = OpenQueue(u"Mirevo_SyncProcessIncomingQueue", false);
  EXPECT_NE(m_reply, nullptr);
  EXPECT_NE(m_commands, nullptr);
}

ServiceClient::~ServiceClient() {
  if (m_reply) CloseMsgQueue(m_reply);
  if (m_commands) CloseMsgQueue(m_commands);
}

void ServiceClient::Send(const std::string& word, DWORD objectId) {
  char text[256];
  std::snprintf(text, sizeof(text),
                "<cmd>%s<objid>0x%x</objid><rspqueue>%s</rspqueue><clientid>%x</clientid></cmd>",
                word.c_str(), static_cast<unsigned>(objectId), m_queueName.c_str(),
                static_cast<unsigned>(m_clientId));
  // The extra byte sends the terminating zero as part of the message.
  EXPECT_TRUE(SendRaw(std::string(text, std::strlen(text) + 1))) << text;
}

bool ServiceClient::SendRaw(const std::string& bytes, DWORD flags) {
  // With a timeout of 0 a full queue makes the write fail at once instead of blocking the test.
  return WriteMsgQueue(m_commands, const_cast<char*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()), 0, flags) != FALSE;
}

bool ServiceClient::Read(std::string& reply, DWORD timeoutMs) {
  char buffer[256] = {};
  DWORD read = 0;
  DWORD flags = 0;
  if (!ReadMsgQueue(m_reply, buffer, sizeof(buffer), &read, timeoutMs, &flags)) return false;
  // Stops at the first zero or at the count read, so a message without a terminator is not read
  // past its end.
  reply.assign(buffer, strnlen(buffer, read));
  return true;
}

std::vector<std::string> ServiceClient::ReadUntil(
    const std::function<bool(const std::string&)>& done, int seconds) {
  std::vector<std::string> replies;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::string reply;
    // Short reads of 100 ms let the loop notice the deadline while the queue stays silent.
    if (!Read(reply, 100)) continue;
    replies.push_back(reply);
    if (done(reply)) break;
  }
  // On a timeout this holds whatever came, perhaps nothing, so callers must check the last reply
  // themselves.
  return replies;
}

std::string ServiceClient::AskIsSyncing(DWORD objectId) {
  Send("IsSyncing", objectId);
  const auto replies =
      ReadUntil([](const std::string& reply) { return ReplyKind(reply) == "Ack"; }, 10);
  // ReadUntil stops at the Ack, so everything before it is progress, which is set aside here and
  // will not be seen by a later ReadUntil.
  for (const std::string& reply : replies) {
    if (ReplyKind(reply) == "Ack") return ReplyField(reply, "status");
    m_pending.push_back(reply);
  }
  return "";
}

DWORD ServiceClient::ReplyWriters() const {
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  EXPECT_TRUE(GetMsgQueueInfo(m_reply, &info));
  return info.wNumWriters;
}

std::string ReplyField(const std::string& reply, const std::string& name) {
  TiXmlDocument document;
  document.Parse(reply.c_str());
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr) return "";
  const TiXmlElement* child = root->FirstChildElement(name.c_str());
  return child && child->GetText() ? child->GetText() : "";
}

// The kind is the bare text that comes first inside the root element; a reply that starts with a
// child element, or does not parse, gives an empty string.
std::string ReplyKind(const std::string& reply) {
  TiXmlDocument document;
  document.Parse(reply.c_str());
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || root->FirstChild() == nullptr || root->FirstChild()->ToText() == nullptr) {
    return "";
  }
  return root->FirstChild()->Value();
}

void ServiceProcessTest::SetUp() {
  ServiceTest::SetUp();
  std::filesystem::copy_file(MVSYNCSVC_BINARY, HostPath(kServicePath),
                             std::filesystem::copy_options::overwrite_existing);
}

void ServiceProcessTest::TearDown() {
  if (ServiceRuns()) {
    ServiceClient client(4, 0xe1);
    client.Send("Exit");
    WaitForNoService(10);
  }
  // A copy that did not go is ended, so that none outlives the test.
  KillEveryService();
  for (HANDLE process : m_processes) CloseHandle(process);
  if (m_tickOffset != 0) {
    ce::device::SetProfileString("clock", "tick_offset_ms", "0");
    m_tickOffset = 0;
  }
  ServiceTest::TearDown();
}

HANDLE ServiceProcessTest::Start(const std::u16string& commandLine) {
  // CreateProcessW may write to its command line, hence a local copy.
  std::u16string line = commandLine;
  PROCESS_INFORMATION info = {};
  EXPECT_TRUE(CreateProcessW(kServicePath, line.empty() ? nullptr : line.data(), nullptr, nullptr,
                             FALSE, 0, nullptr, nullptr, nullptr, &info));
  CloseHandle(info.hThread);
  // The fixture owns the process handle and closes it in TearDown; callers must not close it.
  m_processes.push_back(info.hProcess);
  return info.hProcess;
}

void ServiceProcessTest::StartAndWait() {
  Start();
  ASSERT_TRUE(WaitFor([] { return ServiceRuns(); }));
}

bool ServiceProcessTest::ServiceRuns() { return Probe(u"Mirevo_SyncProcessMutex"); }
bool ServiceProcessTest::IsSyncingHeld() { return Probe(u"Mirevo_IsSyncing_Mutex"); }

std::vector<DWORD> ServiceProcessTest::ServiceProcesses() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot looks the same as no running copy.
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (std::u16string(entry.szExeFile) == u"MvSyncSvc.exe") ids.push_back(entry.th32ProcessID);
  }
  CloseToolhelp32Snapshot(snapshot);
  return ids;
}

bool ServiceProcessTest::KillEveryService() {
  // A copy killed while it starts its fresh copy leaves that one running:
  // kill until none is left.
  for (int i = 0; i < 20 && !ServiceProcesses().empty(); ++i) {
    for (DWORD id : ServiceProcesses()) KillProcess(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return WaitForNoService(5);
}

bool ServiceProcessTest::WaitForNoService(int seconds) {
  // Both checks are needed: a copy that is starting or ending can be in the process list without
  // holding the mutex.
  return WaitFor([] { return !ServiceRuns() && ServiceProcesses().empty(); }, seconds);
}

bool ServiceProcessTest::WaitForFreshCopy(DWORD before, int seconds) {
  return WaitFor(
      [before] {
        const auto ids = ServiceProcesses();
        // Requiring exactly one copy rules out the handover, when the old and the new process may
        // both exist.
        return ServiceRuns() && ids.size() == 1 && ids[0] != before;
      },
      seconds);
}

DWORD ServiceProcessTest::ExitCode(HANDLE process, int seconds) {
  // STILL_ACTIVE stands for a process that did not end in time.
  if (WaitForSingleObject(process, seconds * 1000) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

void ServiceProcessTest::BeginSlowSignIn(ServiceClient& client, int ms) {
  // Set before the service starts, and limited by x1 to one request, so a later sign-in in the
  // same test is not slowed.
  ASSERT_TRUE(Server().Faults().Add("POST /sessions slow:" + std::to_string(ms) + " x1"));
  StartAndWait();
  client.Send("RegQueue");
  client.Send("Sync", OBJKIND_SESSION);
  client.ReadUntil([](const std::string& reply) { return ReplyKind(reply) == "Progress"; });
}

void ServiceProcessTest::AdvanceTicks(long milliseconds) {
  m_tickOffset += milliseconds;
  // Adds to the offset already stored: steps of 8000 and 3000 leave the clock 11000 ms ahead.
  const long now = ce::device::ProfileInt("clock", "tick_offset_ms", 0) + milliseconds;
  ASSERT_TRUE(ce::device::SetProfileString("clock", "tick_offset_ms", std::to_string(now)));
}

std::vector<std::string> ServiceProcessTest::ServerTargets() {
  std::vector<std::string> targets;
  for (const auto& request : Server().State().Requests()) {
    // Each entry is method and target, such as "GET /widgets.xml".
    targets.push_back(request.method + " " + request.target);
  }
  return targets;
}

}  // namespace svctest
