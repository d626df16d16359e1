/*
 * Exercises MVFileWin, which reports most failures by raising MVException instead of returning a
 * status. The first tests work on an object bound to one path: its reads, its cached text, and
 * closing and reopening. The later ones use static calls for joining paths, listing, and handling
 * folders and trees. CodeOf turns a raised exception into its code, so that a failure can be
 * compared like a value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"

using coretest::HostPath;
using coretest::ReadHostFile;
using coretest::WriteHostFile;

namespace {

// Returns 0 when nothing was raised. It takes a plain function pointer, so the lambdas passed in
// cannot capture. Other exception types pass through and fail the test.
DWORD CodeOf(void (*action)()) {
  try {
    action();
  } catch (const MVException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST(FileWrapper, OpensWithoutTruncatingAndCreatesMissingFiles) {
  WriteHostFile(HostPath(u"\\f\\old.txt"), "kept");
  {
    MVFileWin file(u"\\f\\old.txt", false);
    char buffer[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(file.Read(buffer, 4, &read));
    EXPECT_EQ(std::string(buffer, read), "kept");
  }
  { MVFileWin created(u"\\f\\new.txt", false); }
  EXPECT_EQ(ReadHostFile(HostPath(u"\\f\\new.txt")), "");
  // A missing file is created, but a missing parent folder is not.
  EXPECT_EQ(CodeOf([] { MVFileWin(u"\\missing\\folder\\x.txt", false); }), MVERR_FILE_CREATE);
}

TEST(FileWrapper, ToStringReadsOnceUntilTheObjectWrites) {
  // The length is given because a plain literal would end at the zero byte.
  WriteHostFile(HostPath(u"\\f\\t.txt"), std::string("ab\0cd", 5));
  MVFileWin file(u"\\f\\t.txt", false);
  // A zero byte ends its block's text.
  EXPECT_STREQ(file.ToString(), "ab");
  // Changed behind the object's back: the cached text stays.
  WriteHostFile(HostPath(u"\\f\\t.txt"), "other");
  EXPECT_STREQ(file.ToString(), "ab");
  // The object opens without truncating, so the write must be moved behind the 5 bytes of "other".
  // The write also drops the cached text, and the next ToString reads the file again.
  file.SetPointer(0, FILE_END);
  file.WriteString("!");
  EXPECT_STREQ(file.ToString(), "other!");
}

TEST(FileWrapper, BlocksEndAtTheirOwnZeroByte) {
  // The first block is exactly 4096 bytes and ends its text at offset 10; "tail" starts the second
  // block. The result has 10 + 4 = 14 characters. With smaller blocks, later runs of x would show
  // up in it.
  std::string content(4096, 'x');
  content[10] = '\0';
  content += "tail";
  WriteHostFile(HostPath(u"\\f\\z.txt"), content);
  MVFileWin file(u"\\f\\z.txt", false);
  EXPECT_EQ(std::string(file.ToString()), std::string(10, 'x') + "tail");
}

TEST(FileWrapper, CloseReopenCopyAndDelete) {
  std::filesystem::create_directories(HostPath(u"\\f"));
  MVFileWin file(u"\\f\\c.txt", false);
  file.WriteString("copy me");
  file.Copy(u"\\f\\copy.txt");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(ReadHostFile(HostPath(u"\\f\\copy.txt")), "copy me");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // No path is passed: the object remembers its own.
  file.Reopen();
  EXPECT_TRUE(file.IsOpen());
  file.Reopen();  // already open: nothing
  file.Delete();
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\f\\c.txt")));
}

TEST(FileWrapper, TruncateDropsWhatARewriteLeftBehind) {
  WriteHostFile(HostPath(u"\\f\\cache"), "a much longer old content");
  MVFileWin file(u"\\f\\cache", false);
  // Overwrites 3 of the 25 old bytes, and the other 22 would stay in the file. Truncate cuts at
  // the current position, so it has to follow the write.
  file.WriteString("new");
  file.Truncate();
  file.Close();
  EXPECT_EQ(ReadHostFile(HostPath(u"\\f\\cache")), "new");
}

TEST(FileWrapper, AppendToPath) {
  struct Case {
    std::u16string path;
    const char16_t* part;
    std::u16string expected;
  };
  // Exactly one backslash joins the two sides: it is added when both lack it and dropped once when
  // both have it.
  const Case cases[] = {
      {u"\\a\\", u"\\b", u"\\a\\b"},
      {u"\\a\\", u"b", u"\\a\\b"},
      {u"\\a", u"\\b", u"\\a\\b"},
      {u"\\a", u"b", u"\\a\\b"},
      {u"", u"b", u"\\b"},
      // Only a backslash separates; no part, or an empty one, ends a folder.
      {u"\\a", u"/b", u"\\a\\/b"},
      {u"\\a/", u"b", u"\\a/\\b"},
      {u"", u"\\", u"\\"},
      {u"", u"", u"\\"},
      {u"\\a", u"", u"\\a\\"},
      {u"\\a", nullptr, u"\\a\\"},
  };
  for (const Case& c : cases) {
    std::u16string path = c.path;
    EXPECT_EQ(std::u16string(MVFileWin::AppendToPath(path, c.part)), c.expected);
  }
}

TEST(FileWrapper, ListsFoldersWithTheirSubtreesBehindThem) {
  WriteHostFile(HostPath(u"\\t\\f"), "1");
  WriteHostFile(HostPath(u"\\t\\d\\g"), "2");
  auto all = MVFileWin::ListDirectoryContents(u"\\t", true);
  ASSERT_EQ(all.size(), 3u);
  // The order among siblings is not fixed, so entries are searched for. What is fixed is that a
  // folder, marked by its trailing backslash, comes directly before its content.
  const auto folder = std::find(all.begin(), all.end(), u"\\t\\d\\");
  ASSERT_NE(folder, all.end());
  // Guards the dereference below in case the folder is the last entry.
  ASSERT_NE(folder + 1, all.end());
  EXPECT_EQ(*(folder + 1), u"\\t\\d\\g");
  EXPECT_NE(std::find(all.begin(), all.end(), u"\\t\\f"), all.end());

  auto top = MVFileWin::ListDirectoryContents(u"\\t", false);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::u16string>{u"\\t\\d\\", u"\\t\\f"}));
  EXPECT_TRUE(MVFileWin::ListDirectoryContents(u"\\none", true).empty());
  // A null folder lists nothing; it is not the root.
  EXPECT_TRUE(MVFileWin::ListDirectoryContents(nullptr, true).empty());
}

TEST(FileWrapper, FolderOperations) {
  MVFileWin::CreateDirectory(u"\\made");
  MVFileWin::CreateDirectory(u"\\made");  // existing: fine
  EXPECT_TRUE(MVFileWin::IsDirectory(u"\\made"));
  // Makes one level at a time: the parent has to exist.
  EXPECT_EQ(CodeOf([] { MVFileWin::CreateDirectory(u"\\no\\parent"); }), MVERR_FILE_CREATE);

  MVFileWin::DeleteDirectory(u"\\not\\there");  // missing: fine
  WriteHostFile(HostPath(u"\\made\\x"), "x");
  // This call refuses a folder that still holds a file.
  EXPECT_EQ(CodeOf([] { MVFileWin::DeleteDirectory(u"\\made"); }), MVERR_FOLDER_DELETE);

  // The steps below build on this move: x now lies in \moved, and \made is gone, which makes the
  // second move fail.
  MVFileWin::MoveDirectory(u"\\made", u"\\moved");
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\moved\\x")));
  EXPECT_EQ(CodeOf([] { MVFileWin::MoveDirectory(u"\\made", u"\\elsewhere"); }), MVERR_FOLDER_MOVE);

  MVFileWin::CopyFile(u"\\moved\\x", u"\\moved\\y");
  MVFileWin::MoveFile(u"\\moved\\y", u"\\moved\\z");
  EXPECT_EQ(ReadHostFile(HostPath(u"\\moved\\z")), "x");
  // An existing target is not replaced; z is still there from the move above.
  EXPECT_EQ(CodeOf([] { MVFileWin::MoveFile(u"\\moved\\x", u"\\moved\\z"); }), MVERR_FILE_CREATE);
  EXPECT_EQ(CodeOf([] { MVFileWin::CopyFile(u"\\nothing", u"\\moved\\w"); }), MVERR_FILE_CREATE);
  MVFileWin::DeleteFile(u"\\nothing");  // only logged
}

TEST(FileWrapper, DeletesATreeAndFailsOnWhatStays) {
  WriteHostFile(HostPath(u"\\tree\\a\\b\\c.txt"), "c");
  WriteHostFile(HostPath(u"\\tree\\d.txt"), "d");
  MVFileWin::DeleteDirectoryAndContents(u"\\tree");
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\tree")));

  WriteHostFile(HostPath(u"\\tree\\a\\locked.txt"), "l");
  // The read-only file cannot be deleted, so its folders cannot be emptied and the call raises.
  ASSERT_TRUE(SetFileAttributesW(u"\\tree\\a\\locked.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CodeOf([] { MVFileWin::DeleteDirectoryAndContents(u"\\tree"); }), MVERR_FOLDER_DELETE);
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\tree\\a\\locked.txt")));
}

TEST(FileWrapper, CopiesAFolderTree) {
  WriteHostFile(HostPath(u"\\src\\one.txt"), "1");
  WriteHostFile(HostPath(u"\\src\\sub\\two.txt"), "2");
  // The target is not made beforehand, and the source may end in a backslash.
  MVFileWin::CopyDirectory(u"\\src\\", u"\\dst");
  EXPECT_EQ(ReadHostFile(HostPath(u"\\dst\\one.txt")), "1");
  EXPECT_EQ(ReadHostFile(HostPath(u"\\dst\\sub\\two.txt")), "2");
}

}  // namespace
