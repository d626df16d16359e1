/*
 * Drives CFileMgr through device paths and checks the outcome on the host side through HostPath,
 * so a wrong result cannot hide behind the class's own answers. The first tests follow one stream
 * object through open, transfer and close; the later ones call static operations on files and
 * whole folders. Failures come back as status codes, not exceptions. The last two tests cover the
 * free functions that split and join paths.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"

using coretest::HostPath;
using coretest::ReadHostFile;
using coretest::WriteHostFile;

namespace {

// Write mode replaces the old content, read mode needs an existing file, and read-write mode
// creates a missing one. The object is reused after each close.
TEST(FileManager, OpenModes) {
  WriteHostFile(HostPath(u"\\m\\f.txt"), "old");
  CFileMgr file;
  ASSERT_EQ(file.Open(u"\\m\\f.txt", CFileMgr::kModeWrite, CFileMgr::kBinary), CFileMgr::kOk);
  EXPECT_EQ(file.Write("new", 3), CFileMgr::kOk);
  EXPECT_EQ(file.Close(), CFileMgr::kOk);
  EXPECT_EQ(ReadHostFile(HostPath(u"\\m\\f.txt")), "new");

  ASSERT_EQ(file.Open(u"\\m\\f.txt", CFileMgr::kModeRead, 0), CFileMgr::kOk);
  char buffer[8] = {};
  // Asking for 8 bytes of a 3-byte file is no error: the result is the count that was read.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 3u);
  file.Close();

  ASSERT_EQ(file.Open(u"\\m\\g.txt", CFileMgr::kModeReadWrite, 0), CFileMgr::kOk);
  file.Write("rw", 2);
  file.Close();
  EXPECT_EQ(ReadHostFile(HostPath(u"\\m\\g.txt")), "rw");

  EXPECT_EQ(file.Open(u"\\m\\missing.txt", CFileMgr::kModeRead, 0), CFileMgr::kOpenFailed);
  // A failed open leaves the object closed, so Close and Write both answer kNotOpen.
  EXPECT_EQ(file.Close(), CFileMgr::kNotOpen);
  EXPECT_EQ(file.Write("x", 1), CFileMgr::kNotOpen);
}

TEST(FileManager, SizeLeavesThePositionAtTheStart) {
  WriteHostFile(HostPath(u"\\m\\s.txt"), "12345");
  CFileMgr file;
  ASSERT_EQ(file.Open(u"\\m\\s.txt", CFileMgr::kModeRead, CFileMgr::kBinary), CFileMgr::kOk);
  EXPECT_EQ(file.GetSize(), 5);
  // Reading '1' after GetSize shows that measuring did not leave the position at the end.
  char first = 0;
  file.Read(&first, 1);
  EXPECT_EQ(first, '1');
  file.Close();
  DWORD size = 99;
  EXPECT_EQ(CFileMgr::GetFileSize(u"\\m\\s.txt", &size), CFileMgr::kOk);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(CFileMgr::GetFileSize(u"\\m\\none", &size), CFileMgr::kNotOpen);
  // The failed call has to clear the 5 left by the call before it, so a caller that ignores the
  // status sees no stale size.
  EXPECT_EQ(size, 0u);
}

// Buffered bytes that cannot be written out when the stream closes make the
// close fail, so that the caller does not take a cut file for a whole one.
TEST(FileManager, CloseReportsBytesItCouldNotWrite) {
  std::filesystem::create_directories(HostPath(u"\\m"));
  CFileMgr file;
  ASSERT_EQ(file.Open(u"\\m\\full.txt", CFileMgr::kModeWrite, CFileMgr::kBinary), CFileMgr::kOk);
  const std::string data(3000, 'd');
  // The limit is not yet set and the 3000 bytes are accepted here; the failure has to surface in
  // Close.
  ASSERT_EQ(file.Write(data.data(), data.size()), CFileMgr::kOk);

  // The medium takes no more than 1000 bytes of any file.
  std::signal(SIGXFSZ, SIG_IGN);
  // Without the ignored signal, passing the limit would end the test process instead of failing
  // the write. Just the soft limit is lowered, since an unprivileged process could not raise a
  // lowered hard limit again.
  rlimit old = {};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const short closed = file.Close();
  // The limit holds for the whole process, so it is lifted before the checks, which may write
  // output of their own.
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_EQ(closed, CFileMgr::kShortWrite);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileManager, CopyMoveAndDeleteFiles) {
  WriteHostFile(HostPath(u"\\m\\a.txt"), "a");
  EXPECT_EQ(CFileMgr::CopyFile(u"\\m\\a.txt", u"\\m\\b.txt"), CFileMgr::kOk);
  EXPECT_EQ(CFileMgr::MoveFile(u"\\m\\b.txt", u"\\m\\c.txt"), CFileMgr::kOk);
  EXPECT_FALSE(CFileMgr::FileExists(u"\\m\\b.txt"));
  EXPECT_TRUE(CFileMgr::FileExists(u"\\m\\c.txt"));
  EXPECT_TRUE(CFileMgr::PathExists(u"\\m"));
  // FileExists is false for a folder, while PathExists accepts one.
  EXPECT_FALSE(CFileMgr::FileExists(u"\\m"));

  // The copy cannot be made: the source stays.
  EXPECT_EQ(CFileMgr::MoveFile(u"\\m\\a.txt", u"\\nowhere\\a.txt"), CFileMgr::kMoveCopyFailed);
  EXPECT_TRUE(CFileMgr::FileExists(u"\\m\\a.txt"));
  EXPECT_EQ(CFileMgr::CopyFile(u"\\m\\none", u"\\m\\d.txt"), CFileMgr::kCopyFailed);
  EXPECT_EQ(CFileMgr::DeleteFile(u"\\m\\none"), CFileMgr::kDeleteFailed);
  EXPECT_EQ(CFileMgr::DeleteFile(u"\\m\\a.txt"), CFileMgr::kOk);
}

TEST(FileManager, CopyFolder) {
  WriteHostFile(HostPath(u"\\src\\top.txt"), "t");
  WriteHostFile(HostPath(u"\\src\\sub\\deep.txt"), "d");
  std::filesystem::create_directories(HostPath(u"\\flat"));
  // Without recursion the files directly in the source are copied and sub is left out. The target
  // has to exist already, which is why \flat is made first.
  EXPECT_EQ(CFileMgr::CopyFolder(u"\\src", u"\\flat", false), CFileMgr::kOk);
  EXPECT_EQ(coretest::HostTree(HostPath(u"\\flat")), std::vector<std::string>{"top.txt"});

  // The recursive copy makes its target \all itself and accepts a source that ends in a backslash.
  EXPECT_EQ(CFileMgr::CopyFolder(u"\\src\\", u"\\all", true), CFileMgr::kOk);
  EXPECT_EQ(ReadHostFile(HostPath(u"\\all\\sub\\deep.txt")), "d");

  // The target folder is missing: the first copy fails and ends the walk.
  EXPECT_EQ(CFileMgr::CopyFolder(u"\\src", u"\\missing", false), CFileMgr::kCopyFailed);
  // A missing source has nothing to copy and counts as success, unlike a missing target.
  EXPECT_EQ(CFileMgr::CopyFolder(u"\\nothing", u"\\all", true), CFileMgr::kOk);
}

TEST(FileManager, DeleteFolderRemovesATree) {
  WriteHostFile(HostPath(u"\\d\\x.txt"), "x");
  WriteHostFile(HostPath(u"\\d\\e\\f\\y.txt"), "y");
  // The result is 0 on success. The recursive form removes the folder itself too.
  EXPECT_EQ(CFileMgr::DeleteFolder(u"\\d", true), 0u);
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\d")));
  EXPECT_EQ(CFileMgr::DeleteFolder(u"\\d", true), 0u);  // missing: nothing to do

  WriteHostFile(HostPath(u"\\n\\x.txt"), "x");
  WriteHostFile(HostPath(u"\\n\\sub\\y.txt"), "y");
  // Without recursion the files directly inside go, but the folder and its subfolder with all
  // content stay.
  EXPECT_EQ(CFileMgr::DeleteFolder(u"\\n", false), 0u);
  EXPECT_EQ(coretest::HostTree(HostPath(u"\\n")), (std::vector<std::string>{"sub/", "sub/y.txt"}));
}

// A file held open deep in the tree keeps its folders; the result says so,
// wherever in the tree it sits.
TEST(FileManager, DeleteFolderFailsWhileAnythingStays) {
  for (const char16_t* locked : {u"\\d\\held.txt", u"\\d\\e\\f\\held.txt"}) {
    WriteHostFile(HostPath(u"\\d\\x.txt"), "x");
    WriteHostFile(HostPath(locked), "held");
    // Share mode 0 denies others access to the file, deletion included, for as long as the handle
    // is open.
    HANDLE file = CreateFileW(locked, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(CFileMgr::DeleteFolder(u"\\d", true), 0u);
    EXPECT_TRUE(std::filesystem::exists(HostPath(locked)));
    CloseHandle(file);
    // With the handle closed the same call succeeds, which also clears \d for the next round of
    // the loop.
    EXPECT_EQ(CFileMgr::DeleteFolder(u"\\d", true), 0u);
  }
}

TEST(FileManager, DeleteFilesContaining) {
  WriteHostFile(HostPath(u"\\p\\keep.txt"), "");
  WriteHostFile(HostPath(u"\\p\\old_part1"), "");
  WriteHostFile(HostPath(u"\\p\\old_part2"), "");
  std::filesystem::create_directories(HostPath(u"\\p\\old_folder"));
  // The text may stand anywhere in the name and selects files alone: old_folder matches too, yet
  // it stays.
  EXPECT_EQ(CFileMgr::DeleteFilesContaining(u"\\p", u"old_"), CFileMgr::kOk);
  EXPECT_EQ(coretest::HostTree(HostPath(u"\\p")),
            (std::vector<std::string>{"keep.txt", "old_folder/"}));
  EXPECT_EQ(CFileMgr::DeleteFilesContaining(u"\\none", u"x"), CFileMgr::kOk);
}

TEST(FileManager, CreateFolderPathReplacesAFileInTheWay) {
  WriteHostFile(HostPath(u"\\a"), "a file");
  // The file \a has to give way to a folder before b can be made in it. A trailing backslash,
  // forward slashes and an empty path are accepted as well.
  EXPECT_EQ(CFileMgr::CreateFolderPath(u"\\a\\b\\"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(HostPath(u"\\a\\b")));
  EXPECT_EQ(CFileMgr::CreateFolderPath(u"/x/y"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(HostPath(u"\\x\\y")));
  EXPECT_EQ(CFileMgr::CreateFolderPath(u""), 0);
}

TEST(FileManager, StorageCheckByProgram) {
  EXPECT_TRUE(CFileMgr::IsStorageAvailable());
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  EXPECT_FALSE(CFileMgr::IsStorageAvailable());
  coretest::InsertCard();
  EXPECT_TRUE(CFileMgr::IsStorageAvailable());
  // The check is static state that outlives this test, so it is put back to the value that needs
  // no card.
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kAlways);
}

TEST(FileManager, SplitPath) {
  struct Case {
    const char16_t* path;
    bool result;
    const char16_t* folder;
    const char16_t* name;
  };
  const Case cases[] = {
      {u"\\a\\b.txt", true, u"\\a\\", u"b.txt"},
      {u"name.txt", true, u"", u"name.txt"},
      {u"a/b", true, u"a/", u"b"},
      {u"", false, u"", u""},
  };
  for (const Case& c : cases) {
    // Starting from old text shows that both outputs are overwritten, even when an empty path
    // returns false.
    CeString folder(u"stale");
    CeString name(u"stale");
    EXPECT_EQ(SplitPath(c.path, folder, name), c.result);
    EXPECT_TRUE(folder == c.folder);
    EXPECT_TRUE(name == c.name);
  }
}

TEST(FileManager, CombinePath) {
  CeString out;
  // Makes a string of the returned pointer, so that texts are compared and not addresses.
  auto text = [](const WCHAR* t) { return std::u16string(t); };
  // One backslash ends up between two parts, whichever side brings it, and a null part is skipped.
  EXPECT_EQ(text(CombinePath(out, u"\\a\\", u"b")), u"\\a\\b");
  EXPECT_EQ(text(CombinePath(out, u"\\a", u"\\b")), u"\\a\\b");
  EXPECT_EQ(text(CombinePath(out, u"\\a", nullptr, u"b")), u"\\a\\b");
  EXPECT_EQ(text(CombinePath(out, u"\\a", u"b", u"c", u"d", u"e", u"f", u"g", u"h")),
            u"\\a\\b\\c\\d\\e\\f\\g\\h");
  EXPECT_TRUE(out == u"\\a\\b\\c\\d\\e\\f\\g\\h");
}

}  // namespace
