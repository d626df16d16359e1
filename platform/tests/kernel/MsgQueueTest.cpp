// Message queues within one program; CrossProcessTest.cpp has the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "ce/thread.h"

namespace {

using ce::test::TestDevice;

// Each test runs against its own TestDevice and mostly opens a write end and a read end on one
// queue name, then checks what passes between them. The helpers fold a call's outcome into one
// comparable value, so a failed read shows up as text that holds its error code.
class Queues : public ::testing::Test {
 protected:
  // CreateMsgQueue sets the last error to 0 for a new queue and to ERROR_ALREADY_EXISTS for an
  // existing one. Tests read it right after Open, so no other call may come between.
  HANDLE Open(const WCHAR* name, bool read, DWORD maxMessages = 0, DWORD size = 64,
              DWORD flags = MSGQUEUE_ALLOW_BROKEN) {
    MSGQUEUEOPTIONS options{sizeof options, flags, maxMessages, size, read};
    return CreateMsgQueue(name, &options);
  }
  static BOOL Write(HANDLE q, const std::string& text, DWORD ms = 0, DWORD flags = 0) {
    // The length comes from the string and not from a terminator, so zero bytes inside a message
    // are sent too.
    return WriteMsgQueue(q, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), ms,
                         flags);
  }
  // The text read, or "!<error>".
  static std::string Read(HANDLE q, DWORD ms = 0, DWORD size = 64, DWORD* flags = nullptr) {
    // No caller may pass a size above 256. The API is told the size and not the buffer's real
    // length, which lets a test force a short read.
    char buffer[256];
    DWORD read = 0, f = 0;
    BOOL ok = ReadMsgQueue(q, buffer, size, &read, ms, &f);
    if (flags) *flags = f;
    std::string text(buffer, read);
    // Bytes that arrived in spite of a failure follow the colon, so a cut message can be checked
    // together with its error.
    return ok ? text : "!" + std::to_string(GetLastError()) + ":" + text;
  }
  static MSGQUEUEINFO Info(HANDLE q) {
    MSGQUEUEINFO info{};
    info.dwSize = sizeof info;
    EXPECT_TRUE(GetMsgQueueInfo(q, &info));
    return info;
  }
  TestDevice device_;
};

TEST_F(Queues, WholeMessagesInWriteOrderWithTheirFlags) {
  HANDLE w = Open(u"fifo", false);
  HANDLE r = Open(u"fifo", true);
  EXPECT_TRUE(Write(w, "first"));
  EXPECT_TRUE(Write(w, "second, longer", 0, MSGQUEUE_MSGALERT));
  // The explicit length of 3 is needed: built from the literal alone, the string would end at the
  // zero byte.
  EXPECT_TRUE(Write(w, std::string("z\0z", 3)));
  DWORD flags = 9;
  EXPECT_EQ(Read(r, 0, 64, &flags), "first");
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(Read(r, 0, 64, &flags), "second, longer");
  EXPECT_EQ(flags, static_cast<DWORD>(MSGQUEUE_MSGALERT));
  EXPECT_EQ(Read(r), std::string("z\0z", 3));
  EXPECT_EQ(Read(r), "!1460:");  // ERROR_TIMEOUT at once for 0 ms
  EXPECT_EQ(Read(r, 30), "!1460:");

  // Clears the timeout error left by the reads above, so the code checked next must come from this
  // write.
  SetLastError(0);
  EXPECT_FALSE(Write(r, "wrong end"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read(w), "!5:");
  CloseMsgQueue(w);
  CloseMsgQueue(r);
}

TEST_F(Queues, SizesAreCheckedAndLongMessagesAreCut) {
  // The writer creates the queue, so its limit of 8 bytes holds and the reader's 64 does not: 9
  // bytes are refused, 8 pass.
  HANDLE w = Open(u"sizes", false, 0, 8);
  HANDLE r = Open(u"sizes", true);
  SetLastError(0);
  EXPECT_FALSE(Write(w, "123456789"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(Write(w, "12345678"));
  EXPECT_TRUE(Write(w, "next"));
  // Error 122 is ERROR_INSUFFICIENT_BUFFER. Five of the eight bytes arrive and "678" is dropped,
  // so the next read gets "next" and not the remainder.
  EXPECT_EQ(Read(r, 0, 5), "!122:12345");  // taken from the queue, cut
  EXPECT_EQ(Read(r), "next");
  CloseMsgQueue(w);
  CloseMsgQueue(r);
}

TEST_F(Queues, AFullQueueFailsAtOnceForZeroAndWaitsForRoomOtherwise) {
  HANDLE w = Open(u"full", false, 2);
  HANDLE r = Open(u"full", true);
  EXPECT_TRUE(Write(w, "a"));
  EXPECT_TRUE(Write(w, "b"));
  SetLastError(0);
  EXPECT_FALSE(Write(w, "c"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_FALSE(Write(w, "c", 20));
  // A write handle is signalled while there is room, the counterpart of a read handle and its
  // messages.
  EXPECT_EQ(WaitForSingleObject(w, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // no room

  std::atomic<BOOL> written{FALSE};
  // Two messages already fill the queue, so this write can end only after the read below takes
  // "a".
  std::thread writer([&] { written = Write(w, "c", INFINITE); });
  Sleep(20);
  EXPECT_EQ(Read(r), "a");
  // Joining first ensures that "c" is queued before the reads below, which do not wait.
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(Read(r), "b");
  EXPECT_EQ(Read(r), "c");
  // This is the highest number queued at one time: three messages passed through, but never more
  // than two together.
  EXPECT_EQ(Info(r).dwMaxQueueMessages, 2u);
  CloseMsgQueue(w);
  CloseMsgQueue(r);
}

TEST_F(Queues, TheFirstCreatorsOptionsGovernAndHandlesAreCounted) {
  HANDLE w = Open(u"opts", false, 5, 100);
  EXPECT_EQ(GetLastError(), 0u);
  // Limits 9 and 7 and flags 0 differ from the first creator's on purpose. The info read through
  // this handle must still show 5, 100 and the first flags.
  HANDLE r1 = Open(u"opts", true, 9, 7, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE r2 = Open(u"opts", true);
  MSGQUEUEINFO info = Info(r1);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MSGQUEUE_ALLOW_BROKEN));
  EXPECT_EQ(info.dwMaxMessages, 5u);
  EXPECT_EQ(info.cbMaxMessage, 100u);
  EXPECT_EQ(info.wNumReaders, 2);
  EXPECT_EQ(info.wNumWriters, 1);
  CloseMsgQueue(r2);
  EXPECT_EQ(Info(w).wNumReaders, 1);
  CloseMsgQueue(r1);
  CloseMsgQueue(w);
}

TEST_F(Queues, MessagesWaitForALaterReaderWhileTheQueueLives) {
  HANDLE w = Open(u"later", false);
  // MSGQUEUE_ALLOW_BROKEN, the default in Open, lets this write succeed with no reader.
  EXPECT_TRUE(Write(w, "kept"));
  HANDLE r = Open(u"later", true);
  EXPECT_EQ(Read(r), "kept");
  EXPECT_TRUE(Write(w, "lost"));
  CloseMsgQueue(r);
  CloseMsgQueue(w);  // the last handle: the queue and its message go
  HANDLE again = Open(u"later", true);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(Read(again), "!1460:");
  CloseMsgQueue(again);
}

TEST_F(Queues, TheReadHandleSignalIsTakenByTheWaitItEnds) {
  HANDLE w = Open(u"signal", false);
  HANDLE r = Open(u"signal", true);
  EXPECT_EQ(WaitForSingleObject(r, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Write(w, "one");
  Write(w, "two");
  // Two writes leave a single signal, and this wait uses it up.
  EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_OBJECT_0);
  // A message left unread does not make the next wait return at once...
  EXPECT_EQ(WaitForSingleObject(r, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // ...but a read that leaves messages behind signals again.
  EXPECT_EQ(Read(r), "one");
  EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Read(r), "two");
  EXPECT_EQ(WaitForSingleObject(r, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread reader([&] { result = WaitForSingleObject(r, INFINITE); });
  Sleep(20);
  // The queue is empty by now, so only this explicit set can end the reader's endless wait.
  EXPECT_TRUE(EventModify(r, EVENT_SET));
  reader.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(EventModify(w, EVENT_SET));  // only read handles
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseMsgQueue(w);
  CloseMsgQueue(r);
}

TEST_F(Queues, BadArgumentsAndAQueueWithoutBrokenLinks) {
  MSGQUEUEOPTIONS options{0, MSGQUEUE_ALLOW_BROKEN, 0, 10, TRUE};
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type. Each function spoils one field of otherwise valid options.
  for (auto change :
       {+[](MSGQUEUEOPTIONS& o) { o.dwSize = 12; }, +[](MSGQUEUEOPTIONS& o) { o.dwFlags = 8; },
        +[](MSGQUEUEOPTIONS& o) { o.cbMaxMessage = 0; }}) {
    MSGQUEUEOPTIONS bad = options;
    bad.dwSize = sizeof bad;
    change(bad);
    SetLastError(0);
    EXPECT_EQ(CreateMsgQueue(u"bad", &bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(CreateMsgQueue(u"bad", nullptr), nullptr);

  // Flags of 0 leave out MSGQUEUE_ALLOW_BROKEN, so a write needs an open reader.
  HANDLE w = Open(u"strict", false, 0, 10, 0);
  EXPECT_FALSE(Write(w, "nobody"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  HANDLE r = Open(u"strict", true);
  EXPECT_TRUE(Write(w, "somebody"));
  EXPECT_EQ(Read(r), "somebody");
  CloseMsgQueue(w);
  // Error 233 is ERROR_PIPE_NOT_CONNECTED: with the last writer gone and nothing queued, the read
  // reports the broken link instead of a timeout.
  EXPECT_EQ(Read(r), "!233:");
  CloseMsgQueue(r);
  EXPECT_FALSE(CloseMsgQueue(r));
}

}  // namespace
