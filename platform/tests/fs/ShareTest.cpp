// Share modes between handles, within one program and between programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestDevice.h"
#include "ce/files.h"
#include "ce/handleapi.h"

namespace fstest {
namespace {

// Opens one file through two handles and checks which combinations of access and share mode are
// refused, first within this process and then against a forked one. Open creates the file if
// needed, so a test can start without preparing it. OtherProgram holds a handle in a child process
// until it is finished or killed, and its constructor returns only once the child has tried its
// open. A refused open reports access denied, while deleting or moving an entry in use reports a
// sharing violation.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE Open(const char16_t* path, DWORD access, DWORD share) {
  return CreateFileW(path, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Another program that holds a file open until it is told to go.
class OtherProgram {
 public:
  // Two pipes keep the processes in step: the child reports over ready whether its open succeeded,
  // then waits on go. Without the report the parent could test for a conflict before the file was
  // open.
  OtherProgram(const char16_t* path, DWORD access, DWORD share) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // A write end left open here would keep the child's own read on go from ever seeing the end
      // of the pipe.
      close(go[1]);
      HANDLE file = Open(path, access, share);
      const char opened = file != INVALID_HANDLE_VALUE ? 'y' : 'n';
      (void)!write(ready[1], &opened, 1);
      // No byte is ever sent. The read returns when the parent closes its end, by Finish or by
      // dying.
      char c;
      (void)!read(go[0], &c, 1);
      // Ends the child without running the test program's own cleanup; the handle goes with the
      // process.
      _exit(0);
    }
    // With this end closed, a child that dies before reporting makes the read below return 0
    // instead of blocking.
    close(ready[1]);
    close(go[0]);
    char opened = 0;
    EXPECT_EQ(read(ready[0], &opened, 1), 1);
    close(ready[0]);
    opened_ = opened == 'y';
    go_ = go[1];
  }
  ~OtherProgram() { Finish(); }

  bool opened() const { return opened_; }

  // Closing go lets the child leave, and waitpid makes sure that its handle is gone on return.
  // Setting pid_ to -1 turns a second call, such as the destructor's, into a no-op.
  void Finish() {
    if (pid_ <= 0) return;
    close(go_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    // SIGKILL cannot be caught, so the child gets no chance to close its handle. Waiting for it
    // ensures that it is really gone before the test goes on.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(go_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool opened_ = false;
};

class ShareTest : public TestDevice {};

TEST_F(ShareTest, AccessAndShareModesDecideWhetherASecondHandleOpens) {
  // Two handles fit together only if each one's share mode allows the other's access. In the
  // fourth row the first handle would let the reader in, but the reader shares only reading while
  // the first has write access, so the second open fails.
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  };
  const Case cases[] = {
      // The file wrapper's pattern: a second writer with read sharing fails.
      {kReadWrite, FILE_SHARE_READ, kReadWrite, FILE_SHARE_READ, false},
      {kReadWrite, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      // A reader that denies writing blocks a writer, and the other way round.
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
      // No sharing at all: nothing else opens, whatever it asks.
      {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, kReadWrite,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      // A handle without access conflicts with nobody's access.
      {0, FILE_SHARE_READ | FILE_SHARE_WRITE, kReadWrite, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                    << c.secondAccess << "/" << c.secondShare);
    HANDLE first = Open(u"\\shared.txt", c.firstAccess, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    HANDLE second = Open(u"\\shared.txt", c.secondAccess, c.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (!c.opens) {
      EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
    }
    // Both handles must be closed before the next row, which uses the same file and would
    // otherwise conflict with them.
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
  }
}

TEST_F(ShareTest, ClosingTheHandleEndsTheConflict) {
  HANDLE first = Open(u"\\f", kReadWrite, 0);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // \F is the same file as \f, so the conflict depends on the entry and not on the spelling.
  EXPECT_EQ(Open(u"\\F", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
  CloseHandle(first);
  HANDLE again = Open(u"\\f", kReadWrite, 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(ShareTest, ConflictsHoldBetweenPrograms) {
  WriteHost("MVTraceLog.txt", "log");
  OtherProgram logger(u"\\mvtracelog.txt", GENERIC_WRITE, 0);  // the logging program's open
  ASSERT_TRUE(logger.opened());

  // Neither a writer with read sharing nor a reader gets in, and the content
  // is not truncated by a refused open.
  SetLastError(0);
  EXPECT_EQ(Open(u"\\MVTraceLog.txt", kReadWrite, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  // CREATE_ALWAYS empties an existing file, so the conflict has to be found before anything is
  // cut; the content is checked right after.
  EXPECT_EQ(CreateFileW(u"\\MVTraceLog.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadHost("MVTraceLog.txt"), "log");
  // Nor can the file be deleted, renamed or copied over meanwhile.
  EXPECT_FALSE(DeleteFileW(u"\\MVTraceLog.txt"));
  EXPECT_LAST_ERROR(ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(u"\\MVTraceLog.txt", u"\\MirevoLogBackup.txt"));
  EXPECT_LAST_ERROR(ERROR_SHARING_VIOLATION);
  // A copy has to read its source, which a holder that shares nothing forbids, so the code is that
  // of a refused open.
  EXPECT_FALSE(CopyFileW(u"\\MVTraceLog.txt", u"\\copy.txt", FALSE));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);

  // Returns only after the child has ended, so the open below cannot run into a handle that is
  // still closing.
  logger.Finish();
  HANDLE file = Open(u"\\MVTraceLog.txt", kReadWrite, FILE_SHARE_READ);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(MoveFileW(u"\\MVTraceLog.txt", u"\\MirevoLogBackup.txt"));
}

TEST_F(ShareTest, ASecondProgramIsRefusedWhileTheFirstWrites) {
  HANDLE mine = Open(u"\\f", kReadWrite, FILE_SHARE_READ);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  // Refused because mine shares reading only. The reader below gets in, since it asks for no more
  // than that and itself allows mine to write.
  OtherProgram writer(u"\\f", kReadWrite, FILE_SHARE_READ);
  EXPECT_FALSE(writer.opened());
  // Declared last and so destroyed first, which matters: this child inherited the parent's end of
  // the writer's go pipe, and the writer cannot see that pipe close until this child has gone.
  OtherProgram reader(u"\\f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(reader.opened());
  CloseHandle(mine);
}

TEST_F(ShareTest, AProgramThatDiesLeavesNoLockBehind) {
  OtherProgram holder(u"\\f", kReadWrite, 0);
  ASSERT_TRUE(holder.opened());
  EXPECT_FALSE(DeleteFileW(u"\\f"));
  holder.Kill();
  // Deleting works at once after the kill, so a share mode must not outlive the process that set
  // it.
  EXPECT_TRUE(DeleteFileW(u"\\f"));
}

TEST_F(ShareTest, AFolderWithAnOpenFileCannotBeMoved) {
  WriteHost("data/w/index.html", "page");
  HANDLE page = Open(u"\\data\\w\\index.html", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(page, INVALID_HANDLE_VALUE);
  // A POSIX rename would move the folder in spite of the open file, so the layer has to look for
  // handles on entries below it.
  EXPECT_FALSE(MoveFileW(u"\\data\\w", u"\\data\\w_backup"));
  EXPECT_LAST_ERROR(ERROR_SHARING_VIOLATION);
  CloseHandle(page);
  EXPECT_TRUE(MoveFileW(u"\\data\\w", u"\\data\\w_backup"));
}

}  // namespace
}  // namespace fstest
