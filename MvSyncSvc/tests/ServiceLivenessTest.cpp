// The sync service keeps serving its clients whatever they send: the
// protocol's commands in any order and number, damaged ones among them. A
// client that asks for a sync gets its session's end, from this copy or a
// fresh one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#include "ServiceProcess.h"
#include "ce/windows.h"
#include "core/ObjectId.h"
#include "device/DeviceProfile.h"

namespace svctest {
namespace {

constexpr DWORD kForgotten = OBJKIND_FORGOTTEN_PASSWORD;

std::string Hex(DWORD id) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(id));
  return text;
}

bool IsEnd(const std::string& reply) {
  const std::string status = ReplyField(reply, "status");
  return ReplyField(reply, "objid") == "0x00000000" &&
         (status == "Success" || status == "Canceled" || status == "Failure");
}

// The device's store has no room left while it lives.
class FullStore {
 public:
  FullStore() { EXPECT_TRUE(ce::device::SetProfileString("storage", "full", "1")); }
  ~FullStore() { Clear(); }
  void Clear() { ce::device::SetProfileString("storage", "full", "0"); }
};

class ServiceLivenessTest : public ServiceProcessTest {
 protected:
  // A new client asks for a quick sync and waits for its session's end:
  // true when its request was done and a session end followed. The command
  // is sent again while nothing comes, as a fresh copy may be taking over;
  // a service that is gone (Exit) is started as the programs' client does.
  bool ClientIsServed(int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (!ServiceRuns()) Start();
      if (!WaitFor([] { return ServiceRuns(); }, 5)) continue;
      ServiceClient probe(1, 0x9b0 + m_probes++);
      probe.Send("RegQueue");
      probe.Send("Sync", kForgotten);
      bool done = false;
      const auto replies = probe.ReadUntil(
          [&](const std::string& reply) {
            if (ReplyField(reply, "objid") == Hex(kForgotten) &&
                ReplyField(reply, "pctdone") == "100") {
              done = true;
            }
            return done && IsEnd(reply);
          },
          10);
      if (done && !replies.empty() && IsEnd(replies.back())) return true;
    }
    return false;
  }

  int m_probes = 0;
};

// Every client object sends CloseQueue when it goes; two of them in one
// session must not keep the session from ending.
TEST_F(ServiceLivenessTest, TwoCloseQueuesInOneSession) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_TRUE(Server().Faults().Add("POST /users/forgotten_password slow:1500 x1"));
  StartAndWait();
  const DWORD before = ServiceProcesses()[0];
  ServiceClient watcher(1, 1);
  watcher.Send("RegQueue");
  watcher.Send("Sync", kForgotten);
  ASSERT_TRUE(WaitFor([&] { return !Server().State().Requests().empty(); }));
  for (DWORD number : {2, 3}) {
    ServiceClient leaving(1, number);
    leaving.Send("RegQueue");
    leaving.Send("CloseQueue");
  }
  const auto replies = watcher.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_TRUE(IsEnd(replies.back())) << replies.back();
  EXPECT_TRUE(WaitForFreshCopy(before));
  EXPECT_TRUE(ClientIsServed());
}

// Command words are exact: padded ones are no command, and the service
// goes on answering.
TEST_F(ServiceLivenessTest, APaddedExitIsNoCommand) {
  StartAndWait();
  const std::vector<DWORD> running = ServiceProcesses();
  ServiceClient client(4, 1);
  client.Send(" Exit");
  client.Send("Exit ");
  EXPECT_EQ(client.AskIsSyncing(0), "Failure");
  EXPECT_EQ(ServiceProcesses(), running);
}

// A store with no room left during a sync fails the request that needed
// room, and the clients hear of it; what cannot be stored is only logged.
// The session ends as sessions do, and the next one runs once there is room.
TEST_F(ServiceLivenessTest, AFullStoreDuringASyncIsReportedNotAnExit) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_TRUE(Server().Faults().Add("GET /widgets.xml slow:3000 x1"));
  HANDLE first = Start();
  ASSERT_TRUE(WaitFor([] { return ServiceRuns(); }));
  ServiceClient watcher(1, 1);
  watcher.Send("RegQueue");
  watcher.Send("Sync", OBJKIND_WIDGET_CATALOGUE);
  ASSERT_TRUE(WaitFor([&] { return !Server().State().Requests().empty(); }));
  FullStore full;
  const auto replies = watcher.ReadUntil(IsEnd, 30);
  ASSERT_FALSE(replies.empty());
  EXPECT_TRUE(IsEnd(replies.back())) << replies.back();
  bool failureReported = false;
  for (const std::string& reply : replies) {
    if (ReplyField(reply, "status") == "Failure" &&
        ReplyField(reply, "objid") == Hex(OBJKIND_WIDGET_CATALOGUE)) {
      failureReported = true;
      EXPECT_EQ(ReplyField(reply, "mverr"), "46") << reply;  // the file write
    }
  }
  EXPECT_TRUE(failureReported);
  // A session's end, not a crash: the copy hands over to a fresh one.
  EXPECT_EQ(ExitCode(first), 0u);
  full.Clear();
  EXPECT_TRUE(ClientIsServed());
}

// Random commands, well-formed and not, from several clients at random
// pauses. A seed stands for one sequence; each is bounded in number and time.
class CommandQueueFuzzTest : public ServiceLivenessTest,
                             public ::testing::WithParamInterface<unsigned> {};

TEST_P(CommandQueueFuzzTest, TheServiceStillServesAClient) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  StartAndWait();
  std::mt19937 random(GetParam());
  std::vector<std::unique_ptr<ServiceClient>> clients;
  for (DWORD number = 1; number <= 3; ++number) {
    clients.push_back(std::make_unique<ServiceClient>(number == 3 ? 4 : 1, 0x70 + number));
  }
  const DWORD objects[] = {kForgotten,
                           OBJKIND_WIDGET_CATALOGUE,
                           OBJKIND_SESSION,
                           OBJKIND_USAGE_LOG,
                           OBJKIND_USER,
                           OBJKIND_SUBSCRIPTION | 3,
                           OBJKIND_CATEGORY | 13,
                           OBJKIND_WIDGET_CONTENT,
                           OBJKIND_UPDATE_CHECK,
                           0x00000005,
                           OBJID_REMOVE_REPLY_QUEUE,
                           0};
  const char* words[] = {"Sync", "IsSyncing", "Stop", "RegQueue", "CloseQueue"};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  for (int i = 0; i < 40 && std::chrono::steady_clock::now() < until; ++i) {
    ServiceClient& client = *clients[random() % clients.size()];
    const DWORD object = objects[random() % std::size(objects)];
    const unsigned pick = random() % 100;
    if (pick < 80) {
      client.Send(words[random() % std::size(words)], object);
    } else if (pick < 83) {
      client.Send("Exit");
    } else if (pick < 88) {
      client.Send(" Sync", object);
    } else if (pick < 92) {
      client.SendRaw("<cmd>Sync<objid>0x" + std::to_string(random()) + "</objid>\0",
                     random() % 2 ? MSGQUEUE_MSGALERT : 0);
    } else if (pick < 96) {
      // A queue that is no client's.
      client.SendRaw(
          "<cmd>Stop<objid>0x2000000</objid><rspqueue>Mirevo_Other</rspqueue>"
          "</cmd>");
    } else {
      std::string bytes(1 + random() % 255, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      client.SendRaw(bytes);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
  }
  EXPECT_TRUE(ClientIsServed()) << "seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, CommandQueueFuzzTest,
                         ::testing::Values(11u, 14u, 22u, 39u, 41u, 53u, 54u));

}  // namespace
}  // namespace svctest
