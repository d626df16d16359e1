/*
 * Checks the stack of scope records that a thread keeps, and the text it sends to the logging
 * queue. A Scoper pushes a record with a name, a note and a number, and its destructor pops it;
 * building an MVException sends a line of its own and then a dump of the stack. The cases drain
 * the queue just before the step they test, so that what they read next comes from that step. The
 * threaded cases show when the shared mutex is needed and what happens to a thread that cannot get
 * it. A last case checks the limits of the error code ranges.
 */
#include "core/Scoper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"

namespace {

using coretest::LoggingQueueReader;

// Gives lower-case digits without prefix or leading zeros, as the dump header prints a thread id.
// A DWORD needs at most 8 digits, so 16 bytes are enough.
std::string Hex(DWORD value) {
  char text[16];
  snprintf(text, sizeof(text), "%x", value);
  return text;
}

std::string DumpHeader(DWORD threadId) {
  return "!!!!! Scoper stack dump for thread " + Hex(threadId) + ":\r\n";
}

class ScoperTest : public ::testing::Test {
 protected:
  // Messages still waiting from before the case would otherwise be read as its own.
  void SetUp() override { m_queue.Drain(); }
  void TearDown() override {
    // Tests that break the stack on purpose leave it clean for the next.
    if (ScopeStack* stack = Scoper::GetStack(0)) stack->clear();
  }
  LoggingQueueReader m_queue;
};

TEST_F(ScoperTest, ExceptionSendsItsLineAndTheStackInnermostFirst) {
  Scoper outer("Outer::Run()");
  Scoper middle("Middle::Step()");
  // The number goes to the record on top at this moment, Middle::Step(), and shows as 7 in the
  // dump. The other two keep the default of -1.
  Scoper::SetNumber(7);
  Scoper inner(u"Inner::Work()");
  Scoper::AddNote(u"file ");
  // A second note is added to the first, which gives "file a.txt".
  Scoper::AddNote(u"a.txt");
  m_queue.Drain();

  MVException error(47, 32);
  EXPECT_EQ(error.GetCode(), 47u);
  EXPECT_EQ(error.GetSysError(), 32);
  EXPECT_EQ(m_queue.DrainText(), "!!!!! MVException(47, 32)\r\n" +
                                     DumpHeader(GetCurrentThreadId()) +
                                     "Inner::Work(): file a.txt, -1\r\n"
                                     "Middle::Step(): , 7\r\n"
                                     "Outer::Run(): , -1\r\n"
                                     "\r\n"
                                     "***flush***\r\n");

  MVException copy(error);
  EXPECT_EQ(copy.GetCode(), 47u);
  EXPECT_TRUE(m_queue.Drain().empty()) << "a copy writes nothing";

  MVException timeout(0xFFFFFFFF, -5);
  // The code is printed as a signed number, so 0xFFFFFFFF reads -1. The front message is the whole
  // first line; the dump behind it is not looked at here.
  EXPECT_EQ(m_queue.Drain().front(), "!!!!! MVException(-1, -5)\r\n");
}

TEST_F(ScoperTest, DumpFieldsGoAsSeparateMessages) {
  Scoper scope("Only()");
  Scoper::AddNote(u"n");
  m_queue.Drain();
  Scoper::DumpStack(false, 0);
  const std::vector<std::string> messages = m_queue.Drain();
  // A record goes out as five messages: name, ": ", note, ", " and the number with its line end.
  // DrainText in the case above joins them and would hide a change in the split.
  const std::vector<std::string> expected = {DumpHeader(GetCurrentThreadId()),
                                             "Only()",
                                             ": ",
                                             "n",
                                             ", ",
                                             "-1\r\n",
                                             "\r\n",
                                             "***flush***\r\n"};
  EXPECT_EQ(messages, expected);
}

TEST_F(ScoperTest, MismatchedPopKeepsTheTopAndDumps) {
  // Objects on the heap can be destroyed in the wrong order, which nested scopes cannot do.
  auto* a = new Scoper("A()");
  auto* b = new Scoper("B()");
  m_queue.Drain();
  // The top record is B(), not A(), so the destructor reports both names, dumps the stack and
  // removes nothing.
  delete a;
  EXPECT_EQ(m_queue.DrainText(), "!!!!! Scoper::~Scoper(): mismatch between...\r\nA()\r\nB()\r\n" +
                                     DumpHeader(GetCurrentThreadId()) +
                                     "B(): , -1\r\nA(): , -1\r\n\r\n***flush***\r\n");
  EXPECT_EQ(Scoper::GetDepth(), 2);
  // Index 0 is the outermost record, so with two records index 1 is the top. Deleting b now
  // matches it and pops; the record of A() stays until TearDown clears the stack.
  EXPECT_EQ(Scoper::GetName(1), "B()");
  delete b;
  EXPECT_EQ(Scoper::GetDepth(), 1);
}

TEST_F(ScoperTest, PopOnAnEmptyStack) {
  auto* scope = new Scoper("Lost()");
  Scoper::GetStack(0)->clear();
  m_queue.Drain();
  // The record is gone, but the report can still name Lost(), because the object knows its own
  // name.
  delete scope;
  EXPECT_EQ(m_queue.DrainText(),
            "!!!!! Scoper::~Scoper(): stack already empty while trying to pop...\r\nLost()\r\n" +
                DumpHeader(GetCurrentThreadId()) + "\r\n***flush***\r\n");
}

TEST_F(ScoperTest, RecordAccessors) {
  EXPECT_EQ(Scoper::GetDepth(), 0);
  // An index without a record gives these stand-by values instead of failing.
  EXPECT_EQ(Scoper::GetName(0), "Scoper error");
  EXPECT_EQ(Scoper::GetNumber(0), -1);
  // 0x0141 keeps 0x41, which is 'A', and 0x263A keeps 0x3A, which is ':', so the name reads "Ab:".
  const WCHAR wide[] = {0x0141, u'b', 0x263A, 0};  // high bytes dropped
  Scoper scope(wide);
  Scoper::SetNumber(0x8042);
  EXPECT_EQ(Scoper::GetDepth(), 1);
  EXPECT_EQ(Scoper::GetName(0), "Ab:");
  EXPECT_EQ(Scoper::GetNumber(0), 0x8042);
  EXPECT_EQ(Scoper::GetNote(0), "");
}

TEST_F(ScoperTest, OnlyAThreadsFirstPushWaitsForTheMutex) {
  // This has to come before the holder takes the mutex; a first use after that would have to wait
  // for it.
  Scoper::GetDepth();  // this thread has its stack
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    WaitForSingleObject(Scoper::GetMutex(), INFINITE);
    holding = true;
    while (!release) Sleep(10);
    ReleaseMutex(Scoper::GetMutex());
  });
  while (!holding) Sleep(1);
  {
    // A thread with its stack goes to it without the mutex.
    Scoper traced("Traced()");
    EXPECT_EQ(Scoper::GetDepth(), 1);
  }
  // An empty queue shows that the push, the depth query and the pop ran without a mutex timeout.
  EXPECT_TRUE(m_queue.Drain().empty());
  // A new thread files its stack under the mutex: its push is skipped.
  std::string skipped;
  std::string popped;
  std::thread newcomer([&] {
    {
      Scoper scope("Skipped()");
      // The mutex is let go only after the constructor has given up. Joining the holder first then
      // lets GetDepth below get the mutex and file this thread's stack, which is empty.
      release = true;
      holder.join();
      skipped = m_queue.DrainText();
      EXPECT_EQ(Scoper::GetDepth(), 0);
    }
    // The destructor has run at the brace above, so this text belongs to the pop alone.
    popped = m_queue.DrainText();
  });
  newcomer.join();
  EXPECT_EQ(skipped,
            "!!!!! Scoper mutex timeout error\r\n"
            "!!!!! Scoper::Scoper() received NULL stack trying to push...\r\n"
            "Skipped()\r\n");
  // The pop finds nothing to pop.
  EXPECT_NE(popped.find("stack already empty"), std::string::npos);
}

TEST_F(ScoperTest, DumpOfAnotherThreadWhileItTraces) {
  std::atomic<bool> stop{false};
  std::atomic<DWORD> workerId{0};
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    while (!stop) {
      Scoper a("Worker::A()");
      Scoper b("Worker::B()");
      Scoper::AddNote(u"some note text that makes the record longer");
      Scoper c("Worker::C()");
    }
  });
  while (workerId == 0) Sleep(1);
  // The dumps race with the worker's pushes and pops. How many records a dump finds is left open,
  // but a message must be one of the known texts in full; a half-written record would fail the
  // check.
  for (int i = 0; i < 200; ++i) {
    Scoper::DumpStack(false, workerId);
    for (const std::string& message : m_queue.Drain()) {
      const bool known = message.rfind("!!!!! Scoper stack dump", 0) == 0 ||
                         message.rfind("Worker::", 0) == 0 || message == ": " || message == ", " ||
                         message == "-1\r\n" || message == "\r\n" || message == "***flush***\r\n" ||
                         message == "some note text that makes the record longer";
      ASSERT_TRUE(known) << message;
    }
  }
  stop = true;
  worker.join();
}

TEST_F(ScoperTest, AnEndedThreadLeavesNoRecords) {
  std::atomic<DWORD> workerId{0};
  // Never popped: the thread ends inside the scope.
  alignas(Scoper) static unsigned char storage[sizeof(Scoper)];
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    // Placement new into static storage means that no destructor runs and that the object outlives
    // its thread. The dump must still find no record for that thread id.
    new (storage) Scoper("Left()");
  });
  worker.join();
  m_queue.Drain();
  Scoper::DumpStack(false, workerId);
  EXPECT_EQ(m_queue.DrainText(), DumpHeader(workerId) + "\r\n***flush***\r\n");
}

}  // namespace

namespace {

TEST(MVExceptionCodes, KnownAndServerCodes) {
  // Codes the error store and the error texts use without any raising site
  // are known codes too.
  for (DWORD code : {72u, 76u, 77u, 79u, 82u, 88u, 92u, 47u, 65u, 96u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(IsKnownErrorCode(code)) << code;
  }
  for (DWORD code : {0u, 41u, 74u, 87u, 89u, 97u, 257u}) {
    EXPECT_FALSE(IsKnownErrorCode(code)) << code;
  }
  // Server codes start just above 256. The two sets are not opposites: 257 is a server code but
  // not a known one, while 0xFFFFFFFF is both.
  EXPECT_FALSE(IsServerErrorCode(256));
  EXPECT_TRUE(IsServerErrorCode(257));
  EXPECT_TRUE(IsServerErrorCode(0xFFFFFFFF));
}

}  // namespace
