// The sync lock and the status queues as seen from a program that is none
// of the known ones (this test program): with nobody else running, and
// with the test playing the main program's side of its channel.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SyncTestDevice.h"
#include "ce/windows.h"
#include "core/CMsgChannel.h"
#include "sync/CSyncFlag.h"
#include "sync/CSyncStatusQ.h"

namespace {

using namespace synctest;

// The owner's end of a channel, served on a thread: records every message
// and answers questions with the texts given.
class FakeOwner {
 public:
  FakeOwner(const WCHAR* tag, std::vector<std::pair<std::u16string, std::u16string>> answers)
      : m_channel(tag, true), m_answers(std::move(answers)) {
    // Started in the constructor's body, when the channel, the lock and the stop flag it uses are
    // already built.
    m_thread = std::thread([this] {
      while (!m_stop) {
        if (!m_channel.ReadMsg()) {
          Sleep(5);
          continue;
        }
        const std::u16string message = static_cast<const WCHAR*>(m_channel.GetLastMessage());
        {
          // Held only while the message is stored, so Messages can read while an answer is being
          // sent.
          std::lock_guard<std::mutex> guard(m_lock);
          m_messages.push_back(Narrow(message));
        }
        // The whole message must equal the question. Anything else is recorded and gets no answer.
        for (const auto& [question, answer] : m_answers) {
          if (message == question) m_channel.WriteMsg(answer.c_str());
        }
      }
    });
  }
  ~FakeOwner() {
    // The flag comes first, or the join would wait forever. The thread must be gone before the
    // members it uses are destroyed.
    m_stop = true;
    m_thread.join();
  }
  // The messages received once count have come (or after 5 s).
  std::vector<std::string> Messages(size_t count) {
    // 500 waits of 10 ms make the 5 s. Whatever has come by then is returned, be it more or less
    // than count, so a failed comparison shows the real messages.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_messages.size() >= count) break;
      }
      Sleep(10);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
  }

 private:
  CMsgChannel m_channel;
  std::vector<std::pair<std::u16string, std::u16string>> m_answers;
  std::mutex m_lock;
  std::vector<std::string> m_messages;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class SyncChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpProduct(); }
};

TEST_F(SyncChannelsTest, AloneTheLockIsFreeAndTakenOnce) {
  CSyncFlag flag;
  EXPECT_FALSE(flag.HasOwnChannel());
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_TRUE(flag.Lock());
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kHeldHere);
  // The lock does not nest: even its holder is refused a second time.
  EXPECT_FALSE(flag.Lock());
  EXPECT_TRUE(flag.Unlock(false));
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kFree);
  // Releasing a lock that is not held still counts as success.
  EXPECT_TRUE(flag.Unlock(false));

  EXPECT_TRUE(flag.LockSource(u"12"));
  EXPECT_TRUE(flag.IsSourceLocked(u"12"));
  EXPECT_FALSE(flag.LockSource(u"12"));
  // A source is released only by its own id; the wrong one is refused and leaves the lock on 12 in
  // place.
  EXPECT_FALSE(flag.UnlockSource(u"13"));
  EXPECT_TRUE(flag.IsSourceLocked(u"12"));
  EXPECT_TRUE(flag.UnlockSource(u"12"));
  EXPECT_FALSE(flag.IsSourceLocked(u"12"));
}

TEST_F(SyncChannelsTest, TheLockIsTakenOnlyOnceAcrossInstancesAndThreads) {
  // Two lock objects stand for two programs: the mutex lets one through.
  CSyncFlag first;
  CSyncFlag second;
  std::atomic<int> taken{0};
  std::thread a([&] { taken += first.Lock() ? 1 : 0; });
  std::thread b([&] { taken += second.Lock() ? 1 : 0; });
  a.join();
  b.join();
  EXPECT_EQ(taken, 1);
  // Either thread may win, so the holder is found by asking. Seen from the other object, the same
  // lock is held elsewhere.
  CSyncFlag& holder = first.IsSyncLocked() == CSyncFlag::kHeldHere ? first : second;
  CSyncFlag& other = &holder == &first ? second : first;
  EXPECT_EQ(other.IsSyncLocked(), CSyncFlag::kHeldElsewhere);
  // Released on another thread than the one that took it.
  std::thread([&] { holder.Unlock(false); }).join();
  // A Win32 mutex belongs to the thread that took it, so a free lock here shows that Unlock works
  // from a thread other than the taking one.
  EXPECT_EQ(other.IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_TRUE(other.Lock());
  other.Unlock(false);
}

// The main program is asked before the lock is taken and told when it is taken or released. Its
// answers say that the sync lock is free, source 7 is locked and source 8 is not.
TEST_F(SyncChannelsTest, TheMainProgramIsAskedAndTold) {
  FakeOwner main(u"MIREVO", {{u"<SYNCLOCK=ASK>", u"<SYNCLOCK=FALSE>"},
                             {u"<STRANDLOCK=7>", u"<STRANDLOCK=TRUE>"},
                             {u"<STRANDLOCK=8>", u"<STRANDLOCK=FALSE>"}});
  CSyncFlag flag;
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_TRUE(flag.Lock());
  EXPECT_TRUE(flag.Unlock(false));
  EXPECT_TRUE(flag.Unlock(false));  // not held: nothing is said
  EXPECT_TRUE(flag.Unlock(true));   // forced: said all the same
  EXPECT_TRUE(flag.IsSourceLocked(u"7"));
  EXPECT_FALSE(flag.LockSource(u"7"));
  EXPECT_TRUE(flag.LockSource(u"8"));
  // The first question is from IsSyncLocked. Lock asks again and announces TRUE, Unlock announces
  // FALSE, and the forced Unlock repeats it. The two questions about 7 are from IsSourceLocked and
  // LockSource, and the last is from LockSource for 8. Taking a source lock sends nothing beyond
  // its question.
  EXPECT_EQ(main.Messages(8), (std::vector<std::string>{
                                  "<SYNCLOCK=ASK>",
                                  "<SYNCLOCK=ASK>",
                                  "<SYNCLOCK=TRUE>",
                                  "<SYNCLOCK=FALSE>",
                                  "<SYNCLOCK=FALSE>",
                                  "<STRANDLOCK=7>",
                                  "<STRANDLOCK=7>",
                                  "<STRANDLOCK=8>",
                              }));
}

TEST_F(SyncChannelsTest, AProgramThatHoldsTheLockByItsMessagesKeepsItOut) {
  FakeOwner main(u"MIREVO", {{u"<SYNCLOCK=ASK>", u"<SYNCLOCK=TRUE>"}});
  CSyncFlag flag;
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kHeldElsewhere);
  EXPECT_FALSE(flag.Lock());
  // The refused attempt let go of the mutex as well.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, CSyncFlag::kLockMutexName);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // The successful wait took the mutex, so it is given back before the handle is closed.
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  // One question for each call and no <SYNCLOCK=TRUE>: a refused attempt announces nothing.
  EXPECT_EQ(main.Messages(2), (std::vector<std::string>{"<SYNCLOCK=ASK>", "<SYNCLOCK=ASK>"}));
}

// With no owner at the other end, every send reports failure. IsCancelled then gives false, so
// silence does not stop a sync.
TEST_F(SyncChannelsTest, StatusQueuesAloneReachNobody) {
  CSyncStatusQ queues;
  EXPECT_FALSE(queues.SendSyncComplete(0));
  EXPECT_FALSE(queues.SendStatus(u"Syncing"));
  EXPECT_FALSE(queues.SendSourceStatus(u"News"));
  EXPECT_FALSE(queues.SendProgress(1, 2));
  EXPECT_FALSE(queues.SendSourceProgress(1, 2));
  EXPECT_FALSE(queues.SendCancel());
  EXPECT_FALSE(queues.SendRefreshStatus());
  EXPECT_FALSE(queues.IsCancelled());
}

TEST_F(SyncChannelsTest, StatusMessagesAreTheProtocolsTexts) {
  FakeOwner main(u"MIREVO_STATUS", {{u"<ISCANCELLED=ASK>", u"<ISCANCELLED=TRUE>"}});
  CSyncStatusQ queues;
  EXPECT_TRUE(queues.SendSyncComplete(-1));
  EXPECT_TRUE(queues.SendStatus(u"Getting news"));
  EXPECT_TRUE(queues.SendSourceStatus(u"News"));
  EXPECT_TRUE(queues.SendProgress(3, 10));
  EXPECT_TRUE(queues.SendSourceProgress(1, 2));
  EXPECT_TRUE(queues.SendCancel());
  EXPECT_TRUE(queues.SendRefreshStatus());
  EXPECT_TRUE(queues.IsCancelled());
  // A text longer than a message holds does not go out cut.
  EXPECT_FALSE(queues.SendStatus(u"A status text of thirty-eight characters"));
  queues.ResendStatus();
  // Seven sends, the cancel question and three repeated messages make eleven; the overlong text
  // adds none. The repeats are the source text and both progress pairs, with no <UPDATESTAT> among
  // them.
  EXPECT_EQ(main.Messages(11), (std::vector<std::string>{
                                   "<SYNCCOMPLETE=-1>",
                                   "<UPDATESTAT=Getting news>",
                                   "<UPDATESRCSTAT=News>",
                                   "<UPDATEPROG=3><PROGTOT=10>",
                                   "<UPDATESRCPROG=1><PROGTOT=2>",
                                   "<CANCEL=TRUE>",
                                   "<REFRESHSTATUS=TRUE>",
                                   "<ISCANCELLED=ASK>",
                                   "<UPDATESRCSTAT=News>",
                                   "<UPDATEPROG=3><PROGTOT=10>",
                                   "<UPDATESRCPROG=1><PROGTOT=2>",
                               }));
}

TEST(ChannelTagTest, OnlyTheWholeKeyFollowedByEqualsMatches) {
  CeString value;
  // UPDATESRCSTAT comes first but is a different key, so it is passed over and the value is b, up
  // to the closing bracket.
  EXPECT_TRUE(CProgramChannels::FindTag(u"<UPDATESRCSTAT=a><UPDATESTAT=b>", u"UPDATESTAT", value));
  EXPECT_EQ(std::u16string(value), u"b");
  EXPECT_FALSE(CProgramChannels::FindTag(u"<UPDATESTATX=a>", u"UPDATESTAT", value));
  // A key without an equals sign has no value and does not match.
  EXPECT_FALSE(CProgramChannels::FindTag(u"<CANCEL>", u"CANCEL", value));
  // Without a closing bracket the value runs to the end of the text.
  EXPECT_TRUE(CProgramChannels::FindTag(u"<UPDATEPROG=4", u"UPDATEPROG", value));
  EXPECT_EQ(std::u16string(value), u"4");
}

}  // namespace
