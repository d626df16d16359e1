// The WinInet worker: calls run on the worker and come back with the
// worker's result and last error; the lost-connection watchdog gives a call
// up only after the server has been out of reach for more than 13 s.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServerTestDevice.h"
#include "ce/windows.h"
#include "device/DeviceProfile.h"
#include "server/CWininetProcessor.h"
#include "server/WininetWatchdog.h"
#include "time/Clock.h"

namespace servertest {
namespace {

using Verdict = WininetWatchdog::Verdict;

// Each row: the tick count of a poll, whether a check made then finds the
// server, and what the watchdog does (no check when it is not due).
struct Poll {
  DWORD now;
  bool reachable;
  bool checked;
  Verdict verdict;
};

void RunPolls(DWORD start, const std::vector<Poll>& polls) {
  WininetWatchdog watchdog(start);
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.now);
    ASSERT_EQ(watchdog.IsCheckDue(poll.now), poll.checked);
    if (poll.checked) {
      EXPECT_EQ(watchdog.OnCheck(poll.now, poll.reachable), poll.verdict);
    }
  }
}

TEST(WininetWatchdog, ServerGoneFromTheStartIsGivenUpAtTheEighthCheck) {
  // First check after 4000 ms, then every 2000 ms; the eighth check is the
  // first one more than 13000 ms after the first failure.
  RunPolls(0, {{3999, false, false, {}},
               {4000, false, true, Verdict::kLost},
               {5999, false, false, {}},
               {6000, false, true, Verdict::kStillLost},
               {8000, false, true, Verdict::kStillLost},
               {10000, false, true, Verdict::kStillLost},
               {12000, false, true, Verdict::kStillLost},
               {14000, false, true, Verdict::kStillLost},
               {16000, false, true, Verdict::kStillLost},
               {18000, false, true, Verdict::kAbandon}});
}

TEST(WininetWatchdog, ExactlyThirteenSecondsOfLossIsNotYetAnAbandon) {
  RunPolls(0, {{4000, false, true, Verdict::kLost},
               {17000, false, true, Verdict::kStillLost},
               {19000, false, true, Verdict::kAbandon}});
}

TEST(WininetWatchdog, ASuccessfulCheckStartsANewWindow) {
  RunPolls(0, {{4000, false, true, Verdict::kLost},
               {12000, true, true, Verdict::kReachable},
               {14000, false, true, Verdict::kLost},
               {20000, false, true, Verdict::kStillLost},
               {27000, false, true, Verdict::kStillLost},
               {27001, false, false, {}},
               {29000, false, true, Verdict::kAbandon}});
}

TEST(WininetWatchdog, CountsAcrossTheTickCountWrap) {
  RunPolls(0xFFFFF000u, {{0xFFFFF000u + 4000, false, true, Verdict::kLost},
                         {0xFFFFF000u + 18000, false, true, Verdict::kAbandon}});
}

// The worker against the sample server.
class WininetWorkerTest : public SampleServerTest {
 protected:
  void TearDown() override {
    ce::time::ClearTestClock();
    ce::device::SetProfileString("network", "online", "1");
    SampleServerTest::TearDown();
  }

  // Opens a GET of path through the processor, up to the open request.
  HINTERNET OpenGet(CWininetProcessor& processor, const std::string& path) {
    m_internet =
        processor.InternetOpen(u"MIREVO", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    EXPECT_NE(m_internet, nullptr);
    m_connection = processor.InternetConnect(m_internet, Host().c_str(), Server().Port(), nullptr,
                                             nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_NE(m_connection, nullptr);
    const std::u16string object(path.begin(), path.end());
    HINTERNET request = processor.HttpOpenRequest(m_connection, u"GET", object.c_str(), u"HTTP/1.0",
                                                  u"", nullptr, 0, 0);
    EXPECT_NE(request, nullptr);
    return request;
  }

  HINTERNET m_internet = nullptr;
  HINTERNET m_connection = nullptr;
};

TEST_F(WininetWorkerTest, RunsAWholeExchangeOnTheWorker) {
  CWininetProcessor processor(CWininetProcessor::kRequestAbandonCode);
  const auto before = CWininetProcessor::GetTimingData();
  HINTERNET request = OpenGet(processor, "/widgets.xml");
  ASSERT_TRUE(processor.HttpSendRequest(request, nullptr, 0, nullptr, 0));
  WCHAR status[32] = {};
  DWORD length = sizeof status;
  ASSERT_TRUE(processor.HttpQueryInfo(request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr));
  EXPECT_EQ(std::u16string(status), u"200");
  char body[256] = {};
  DWORD read = 0;
  ASSERT_TRUE(processor.InternetReadFile(request, body, sizeof body - 1, &read));
  EXPECT_NE(std::string(body).find("<subscriptions"), std::string::npos);
  EXPECT_TRUE(processor.InternetCloseHandle(m_internet));

  // Every call was counted once, at once or after polling.
  const auto after = CWininetProcessor::GetTimingData();
  EXPECT_EQ((after.doneAtOnce + after.polled) - (before.doneAtOnce + before.polled), 7);
}

TEST_F(WininetWorkerTest, HandsBackTheWorkersLastError) {
  CWininetProcessor processor(CWininetProcessor::kRequestAbandonCode);
  SetLastError(0);
  EXPECT_EQ(processor.InternetConnect(reinterpret_cast<HINTERNET>(0x1234), u"x", 80, nullptr,
                                      nullptr, INTERNET_SERVICE_HTTP, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(processor.HasWorker());
}

TEST_F(WininetWorkerTest, ASlowServerThatCanBeReachedIsWaitedFor) {
  // Real time: the first reachability check falls inside this answer's
  // delay and must find the server on its own port.
  Server().Faults().Add("GET /widgets.xml slow:4500 x1");
  CWininetProcessor processor(CWininetProcessor::kRequestAbandonCode);
  HINTERNET request = OpenGet(processor, "/widgets.xml");
  EXPECT_TRUE(processor.HttpSendRequest(request, nullptr, 0, nullptr, 0));
  EXPECT_FALSE(TraceHas("detected lost connection"));
  processor.InternetCloseHandle(m_internet);
}

TEST_F(WininetWorkerTest, GivesUpACallWhenTheServerStaysOutOfReach) {
  Server().Faults().Add("GET /widgets.xml hang");
  CWininetProcessor processor(CWininetProcessor::kRequestAbandonCode);
  HINTERNET request = OpenGet(processor, "/widgets.xml");

  // Once the request hangs, the network goes away and the test clock runs
  // ahead of real time, so the watchdog's 18 seconds pass in moments.
  ce::time::SetTestTickCount(1000);
  std::atomic<bool> done{false};
  std::thread clock([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ce::device::SetProfileString("network", "online", "0");
    while (!done) {
      ce::time::AdvanceTestClock(200);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  SetLastError(0);
  const BOOL sent = processor.HttpSendRequest(request, nullptr, 0, nullptr, 0);
  const DWORD error = GetLastError();
  const DWORD elapsed = GetTickCount() - 1000;
  done = true;
  clock.join();

  EXPECT_FALSE(sent);
  EXPECT_EQ(error, 12030u);
  EXPECT_GT(elapsed, WininetWatchdog::kFirstCheckMs + WininetWatchdog::kAbandonAfterMs);
  EXPECT_FALSE(processor.HasWorker());
  EXPECT_TRUE(TraceHas("CWininetProcessor::ExecuteWininetFunction(): detected lost connection"));
  EXPECT_TRUE(TraceHas("CWininetProcessor::ExecuteWininetFunction(): killing thread"));

  // Without a worker every call fails at once, closing included; the
  // connection handle stays open until closed directly.
  SetLastError(0);
  EXPECT_EQ(processor.InternetOpen(u"MIREVO", 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), 12030u);
  EXPECT_FALSE(processor.InternetCloseHandle(m_connection));
  EXPECT_EQ(GetLastError(), 12030u);
  EXPECT_TRUE(InternetCloseHandle(m_connection));
  // The request the worker was blocked on was released with it.
  EXPECT_FALSE(InternetCloseHandle(request));
  InternetCloseHandle(m_internet);
}

// A thread that is stopped while its call hangs leaves the call at once:
// the worker and the request it is blocked on go with it.
struct HangingOwner {
  CWininetProcessor* processor = nullptr;
  HINTERNET request = nullptr;
  BOOL sent = TRUE;
  DWORD error = 0;
};

DWORD WINAPI SendAndWait(LPVOID parameter) {
  auto* owner = static_cast<HangingOwner*>(parameter);
  owner->sent = owner->processor->HttpSendRequest(owner->request, nullptr, 0, nullptr, 0);
  owner->error = GetLastError();
  return 0;
}

TEST_F(WininetWorkerTest, StoppingTheOwnerGivesUpItsCallAtOnce) {
  Server().Faults().Add("GET /widgets.xml hang");
  CWininetProcessor processor(CWininetProcessor::kRequestAbandonCode);
  HangingOwner owner;
  owner.processor = &processor;
  owner.request = OpenGet(processor, "/widgets.xml");
  HANDLE thread = CreateThread(nullptr, 0, SendAndWait, &owner, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  for (int i = 0; i < 500 && Server().State().Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(Server().State().Requests().empty());
  ASSERT_TRUE(TerminateThread(thread, 0));
  // Far less than the watchdog's 17 s, which would end the call otherwise.
  EXPECT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(thread);
  EXPECT_FALSE(owner.sent);
  EXPECT_EQ(owner.error, 12030u);
  EXPECT_FALSE(processor.HasWorker());
  EXPECT_FALSE(InternetCloseHandle(owner.request));
  InternetCloseHandle(m_internet);
}

}  // namespace
}  // namespace servertest
