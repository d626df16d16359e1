// The C run time's streams on device paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "TestDevice.h"
#include "ce/crtfile.h"
#include "ce/files.h"

namespace fstest {
namespace {

class CrtFileTest : public TestDevice {
 protected:
  // Reads from the current position until fread returns nothing. The five-byte buffer makes longer
  // content take several reads, so joining the pieces is exercised too.
  static std::string ReadStream(FILE* file) {
    std::string text;
    char buffer[5];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
};

// Runs every mode against a file prepared afresh, then compares both what the stream reads and
// what the host file holds. For example, "r+b" on "old" writes "N" over the first byte and leaves
// "Nld", while "a+" adds "+more" at the end.
TEST_F(CrtFileTest, ModesOpenCreateTruncateAndAppend) {
  struct Case {
    const char16_t* mode;
    bool exists;
    const char* write;   // written after opening, or null
    const char* reads;   // read from the start after writing, or null
    const char* result;  // content afterwards; null when nothing opens
  };
  const Case cases[] = {
      {u"r", true, nullptr, "old", "old"},
      {u"r", false, nullptr, nullptr, nullptr},
      {u"rb", true, nullptr, "old", "old"},
      {u"w", true, "new", nullptr, "new"},
      {u"wb", false, "new", nullptr, "new"},
      {u"w+", true, "new", "new", "new"},
      {u"w+b", true, "", "", ""},
      {u"r+b", true, "N", "Nld", "Nld"},
      {u"a+", true, "+more", "old+more", "old+more"},
      {u"a", false, "first", nullptr, "first"},
      {u"wx", true, nullptr, nullptr, "old"},
  };
  for (const Case& c : cases) {
    // A string object lets the mode be compared by content below and narrowed for the trace, which
    // works because the modes are plain ASCII.
    const std::u16string mode = c.mode;
    SCOPED_TRACE(testing::Message()
                 << std::string(mode.begin(), mode.end()) << " exists " << c.exists);
    std::filesystem::remove(Host("f.txt"));
    if (c.exists) WriteHost("f.txt", "old");
    // One starting value serves both outcomes: a failed open has to change it, and a successful
    // round has to leave it at 0.
    SetLastError(0);
    FILE* file = _wfopen(u"\\f.txt", c.mode);
    // Two kinds of case stay closed: those with a null result, and "wx" on an existing file. The
    // latter still has the result "old", because the refused open must not touch the content.
    const bool opens = c.result && !(c.exists && mode == u"wx");
    ASSERT_EQ(file != nullptr, opens);
    if (!file) {
      EXPECT_NE(GetLastError(), 0u);
      if (c.result) {
        EXPECT_EQ(ReadHost("f.txt"), c.result);
      }
      continue;
    }
    if (c.write) {
      ASSERT_EQ(fwrite(c.write, 1, strlen(c.write), file), strlen(c.write));
    }
    if (c.reads) {
      // C requires a seek or flush between writing and reading on one stream. This one also
      // returns to the start. Cases without a write are already there.
      if (c.write) fseek(file, 0, SEEK_SET);
      EXPECT_EQ(ReadStream(file), c.reads);
    }
    EXPECT_EQ(fclose(file), 0);
    // Read after fclose, because written data may sit in the stream's buffer until then.
    EXPECT_EQ(ReadHost("f.txt"), c.result);
    EXPECT_EQ(GetLastError(), 0u);  // success leaves the last error alone
  }
}

// Shows that neither "w" nor "rt" turns line ends into other bytes. In UTF-16 that would damage
// characters: the units 0x010A and 0x0A0D at the end of the sample contain such bytes without
// being line ends. The length 10 is given because the text contains zeros.
TEST_F(CrtFileTest, BytesGoThroughUntranslated) {
  // UTF-16 text whose units hold 0x0A and 0x0D bytes that are not line ends.
  const std::string bytes("a\0\r\0\n\0\x0A\x01\x0D\x0A", 10);
  FILE* file = _wfopen(u"\\lines.txt", u"w");  // text mode
  ASSERT_NE(file, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  EXPECT_EQ(ReadHost("lines.txt"), bytes);
  file = _wfopen(u"\\lines.txt", u"rt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadStream(file), bytes);
  fclose(file);
}

TEST_F(CrtFileTest, SizeBySeekingToTheEndAndBack) {
  WriteHost("data.bin", std::string(1000, 'x'));
  FILE* file = _wfopen(u"\\data.bin", u"rb");
  ASSERT_NE(file, nullptr);
  // The usual way to get a file's size: seek to the end, ask for the position, then go back. The
  // fgetc afterwards proves that reading really restarts at the first byte.
  ASSERT_EQ(fseek(file, 0, SEEK_END), 0);
  EXPECT_EQ(ftell(file), 1000);
  ASSERT_EQ(fseek(file, 0, SEEK_SET), 0);
  EXPECT_EQ(ftell(file), 0);
  EXPECT_EQ(fgetc(file), 'x');
  fclose(file);

  file = _wfopen(u"\\data.bin", u"a+");
  ASSERT_NE(file, nullptr);
  fputs("yz", file);
  // Appending starts at the old end whatever the position was, so two more bytes give 1000 + 2.
  EXPECT_EQ(ftell(file), 1002);
  fclose(file);
}

// Checks the two error channels together, since they differ in detail: a missing file and a
// missing folder are both ENOENT, but have separate last errors. Bad modes, null arguments and
// paths with ".." are refused as invalid.
TEST_F(CrtFileTest, FailuresSetTheLastErrorAndErrno) {
  struct Case {
    const char16_t* path;
    const char16_t* mode;
    DWORD error;
    int err;
  };
  MakeFolder("dir");
  const Case cases[] = {
      {u"\\missing.txt", u"r", ERROR_FILE_NOT_FOUND, ENOENT},
      {u"\\no\\where.txt", u"w", ERROR_PATH_NOT_FOUND, ENOENT},
      {u"\\dir", u"r", ERROR_ACCESS_DENIED, EACCES},
      {u"\\a\\..\\b", u"w", ERROR_INVALID_NAME, EINVAL},
      {u"\\f", u"q", ERROR_INVALID_PARAMETER, EINVAL},
      {u"\\f", u"w, ccs=UTF-8", ERROR_INVALID_PARAMETER, EINVAL},
      {nullptr, u"r", ERROR_INVALID_PARAMETER, EINVAL},
      {u"\\f", nullptr, ERROR_INVALID_PARAMETER, EINVAL},
  };
  for (const Case& c : cases) {
    // Both are cleared for each case, so a value left by the previous one cannot pass the check.
    SetLastError(0);
    errno = 0;
    EXPECT_EQ(_wfopen(c.path, c.mode), nullptr);
    EXPECT_LAST_ERROR(c.error);
    EXPECT_EQ(errno, c.err);
  }
  EXPECT_EQ(ce_fopen(nullptr, "r"), nullptr);
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
}

// A stream behaves like a handle that shares reading and writing but not deletion. Opening with
// share mode 0 asks for sole use and is refused while the stream is open, and so is removing the
// file. After fclose the removal works.
TEST_F(CrtFileTest, StreamsHoldTheirFileLikeASharingHandle) {
  FILE* stream = _wfopen(u"\\state.dat", u"w");
  ASSERT_NE(stream, nullptr);
  // Another reader or writer that shares gets in; one that does not share fails.
  HANDLE sharing =
      CreateFileW(u"\\state.dat", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(sharing, INVALID_HANDLE_VALUE);
  CloseHandle(sharing);
  EXPECT_EQ(CreateFileW(u"\\state.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_EQ(_wremove(u"\\state.dat"), -1);
  EXPECT_LAST_ERROR(ERROR_SHARING_VIOLATION);
  fclose(stream);
  EXPECT_EQ(_wremove(u"\\state.dat"), 0);

  // And a handle without sharing keeps streams out.
  HANDLE exclusive = CreateFileW(u"\\log.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(_wfopen(u"\\log.txt", u"rb"), nullptr);
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  CloseHandle(exclusive);
}

TEST_F(CrtFileTest, ALostWriteShowsAtClose) {
  // A child with a file-size limit stands in for a full medium.
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal ends the process when a write passes the size limit. Ignoring it
    // makes the write fail with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 16 bytes and the line has 100, so it cannot be written whole. Limits belong to
    // a process, which is why this runs in a child.
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    FILE* file = _wfopen(u"\\status.csv", u"wb");
    if (!file) _exit(10);
    const std::string line(100, 'x');
    if (fwrite(line.data(), 1, line.size(), file) != line.size()) _exit(11);  // buffered
    // Cleared after the buffered fwrite, so the error read below comes from fclose.
    SetLastError(0);
    const int closed = fclose(file);
    // The exit code tells the parent which step went wrong: 10 for the open, 11 for the buffered
    // write, 12 when closing did not report a full disk.
    _exit(closed != 0 && GetLastError() == ERROR_DISK_FULL ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CrtFileTest, EightBitPathsAreInTheSystemCodePage) {
  MakeFolder("Données");
  // The literal is split after \xC9 because a hex escape takes in all hex digits that follow, and
  // the "E" of "ES" is one. The folder is found although its case differs, accented letter
  // included.
  FILE* file = ce_fopen(
      "\\DONN\xC9"
      "ES\\\xE9t\xE9.xml",
      "w");  // Windows-1252
  ASSERT_NE(file, nullptr);
  fputs("<a/>", file);
  fclose(file);
  // The new name reaches the host in UTF-8: each 0xE9 byte has become 0xC3 0xA9.
  EXPECT_EQ(ReadHost("Données/\xC3\xA9t\xC3\xA9.xml"), "<a/>");
}

TEST_F(CrtFileTest, RemoveAndRenameFollowTheFileCalls) {
  WriteHost("a", "a");
  WriteHost("b", "b");
  // Renaming does not overwrite: "b" exists, so the call fails and "a" stays available for the
  // next rename.
  EXPECT_EQ(_wrename(u"\\a", u"\\b"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(_wrename(u"\\a", u"\\c"), 0);
  EXPECT_EQ(ReadHost("c"), "a");
  EXPECT_EQ(_wremove(u"\\missing"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(_wremove(u"\\c"), 0);
  EXPECT_FALSE(HostExists("c"));
}

}  // namespace
}  // namespace fstest
