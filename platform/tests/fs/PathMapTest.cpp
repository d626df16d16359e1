// Device paths: case, separators, the refused forms and the edges of the tree.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "TestDevice.h"
#include "ce/files.h"
#include "fs/Names.h"
#include "fs/PathMap.h"

namespace fstest {
namespace {

using ce::fs::MapPath;
using ce::fs::MappedPath;

// Checks how a device path becomes a host path. MapPath returns an error code, 0 for success, and
// fills a MappedPath with the host path, the name on disk and whether the entry exists; success
// with no entry means that the folder is there and the last name is free. File functions such as
// CreateFileW and GetFileAttributesW show the same lookup from the caller's side, with the code in
// the last error. The remaining tests cover the way back from host to device path, name comparison
// and wildcard patterns.
class PathMapTest : public TestDevice {};

TEST_F(PathMapTest, ResolvesEachComponentWithoutRegardToCase) {
  WriteHost("Program Files/Mirevo/Mirevo.exe", "x");
  MappedPath mapped;
  ASSERT_EQ(MapPath(u"\\PROGRAM FILES\\mirevo/MIREVO.EXE", mapped), 0u);
  EXPECT_TRUE(mapped.IsFile());
  EXPECT_EQ(mapped.host, Host("Program Files/Mirevo/Mirevo.exe"));
  EXPECT_EQ(mapped.diskName, u"Mirevo.exe");
  // The device path keeps the caller's letter case and only has its separators made uniform, while
  // host and diskName carry the spelling on disk.
  EXPECT_EQ(mapped.cePath, u"\\PROGRAM FILES\\mirevo\\MIREVO.EXE");

  // Forward slashes, doubled separators, "." and a missing leading separator
  // all name the same entry.
  for (const char16_t* path :
       {u"/program files/mirevo/mirevo.exe", u"\\Program Files\\\\.\\Mirevo\\mirevo.exe",
        u"Program Files\\Mirevo\\Mirevo.exe"}) {
    ASSERT_EQ(MapPath(path, mapped), 0u);
    EXPECT_EQ(mapped.host, Host("Program Files/Mirevo/Mirevo.exe"));
  }

  // Letters beyond ASCII are found in another case too; a name that is only
  // the start of an entry's name is not that entry.
  WriteHost("Program Files/\xc3\x84rger.txt", "y");
  // The file on disk begins with U+00C4, written above as two UTF-8 bytes, and is asked for with
  // its small form U+00E4.
  ASSERT_EQ(MapPath(u"\\program files\\\u00e4RGER.TXT", mapped), 0u);
  EXPECT_TRUE(mapped.IsFile());
  EXPECT_EQ(mapped.diskName, u"\u00c4rger.txt");
  // The folder exists, so this is no error; with no entry to take the name from, diskName is the
  // caller's own spelling.
  ASSERT_EQ(MapPath(u"\\program files\\mirevo\\MIREVO.EX", mapped), 0u);
  EXPECT_FALSE(mapped.exists);
  EXPECT_EQ(mapped.diskName, u"MIREVO.EX");
}

TEST_F(PathMapTest, NewEntriesKeepTheCallersCaseUnderTheExistingFolders) {
  MakeFolder("Data");
  // \DATA resolves to the existing Data, so no second folder appears beside it; only the new last
  // name takes the caller's case.
  ASSERT_TRUE(CreateDirectoryW(u"\\DATA\\Widgets", nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(Host("Data/Widgets")));
  HANDLE file = CreateFileW(u"\\data\\WIDGETS\\New File.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(HostExists("Data/Widgets/New File.TXT"));
  // The existing entry answers to any case afterwards.
  EXPECT_EQ(GetFileAttributesW(u"\\data\\widgets\\new file.txt"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(PathMapTest, FoldsLettersBeyondAscii) {
  // Folding maps one letter to one letter, so ß never equals the two letters SS.
  EXPECT_TRUE(ce::fs::NamesEqual(u"Größe Ärger", u"GRÖSSE ärger") == false);  // no ß expansion
  EXPECT_TRUE(ce::fs::NamesEqual(u"ÄÖÜ éç", u"äöü ÉÇ"));
  EXPECT_TRUE(ce::fs::NamesEqual(u"Łódź", u"łÓDŹ"));
  EXPECT_TRUE(ce::fs::NamesEqual(u"Москва", u"МОСКВА"));
  EXPECT_FALSE(ce::fs::NamesEqual(u"a", u"b"));
}

TEST_F(PathMapTest, RefusesFormsThatLeaveOrDoNotBelongToTheTree) {
  MakeFolder("a/b");
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // Each round adds 21 characters. With MAX_PATH at 260 the loop stops at 273, enough to cut both
  // lengths needed from it.
  std::u16string deep;
  while (deep.size() <= MAX_PATH) deep += u"\\" + std::u16string(20, u'x');
  // MAX_PATH characters leave no room for the terminator, so this is the shortest path that is too
  // long. It needs a name because the table keeps a pointer into it.
  const std::u16string tooLong = deep.substr(0, MAX_PATH);
  // \a\b exists, so its rows fail for their form alone. \a\b\.. is refused although it would stay
  // inside the tree, and two separators at the start are refused although they are accepted
  // further in.
  const Case cases[] = {
      {u"\\a\\..\\b", ERROR_INVALID_NAME},
      {u"..", ERROR_INVALID_NAME},
      {u"\\a\\b\\..", ERROR_INVALID_NAME},
      {u"\\\\server\\share", ERROR_INVALID_NAME},
      {u"//a", ERROR_INVALID_NAME},
      {u"C:\\a", ERROR_INVALID_NAME},
      {u"\\a\\b<c", ERROR_INVALID_NAME},
      {u"\\a\\b*", ERROR_INVALID_NAME},
      {u"\\a\\\x01", ERROR_INVALID_NAME},
      {u"", ERROR_PATH_NOT_FOUND},
      {u"\\missing\\file", ERROR_PATH_NOT_FOUND},
      {tooLong.c_str(), ERROR_FILENAME_EXCED_RANGE},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    MappedPath mapped;
    EXPECT_EQ(MapPath(c.path, mapped), c.error)
        << (c.path ? std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path))
                   : std::string("null"));
  }
  // The longest path that still fits MAX_PATH with its terminator is looked up.
  MappedPath mapped;
  // One character shorter passes the length check, and the lookup then fails at the first missing
  // folder instead.
  EXPECT_EQ(MapPath(deep.substr(0, MAX_PATH - 1).c_str(), mapped),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(PathMapTest, AFileOnTheWayIsAMissingPath) {
  WriteHost("a", "file");
  MappedPath mapped;
  // A file cannot hold entries, so the code is the one for a missing folder, not for a missing
  // file.
  EXPECT_EQ(MapPath(u"\\a\\b", mapped), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(PathMapTest, SymbolicLinksOutOfTheTreeAreNotFollowed) {
  // The device tree is the folder fs under root_, so a sibling of it lies outside.
  const std::filesystem::path outside = root_ / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  std::filesystem::create_directory_symlink(outside, Host("link"));
  std::filesystem::create_symlink(outside / "secret.txt", Host("secret.txt"));

  MappedPath mapped;
  // Here the link is a folder in the middle of the path; the open below meets one as the last
  // component.
  EXPECT_EQ(MapPath(u"\\link\\secret.txt", mapped), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileW(u"\\secret.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  WIN32_FIND_DATAW data;
  // Both entries of the root are links that lead out, so the listing has nothing to show and the
  // search fails from the start.
  EXPECT_EQ(FindFirstFileW(u"\\*", &data), INVALID_HANDLE_VALUE);
}

TEST_F(PathMapTest, ADeviceWithoutItsFileSystemIsNotReady) {
  ce::device::SetRoot(root_ / "nowhere");
  MappedPath mapped;
  // A missing root has its own code, so a caller can tell it from a missing folder on a working
  // device.
  EXPECT_EQ(MapPath(u"\\a", mapped), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(GetFileAttributesW(u"\\a"), INVALID_FILE_ATTRIBUTES);
  EXPECT_LAST_ERROR(ERROR_NOT_READY);
}

// A path is looked up through what this process learnt of its folders; what
// another program changes meanwhile must show at the next lookup.
TEST_F(PathMapTest, AnotherProgramsRenamesAndNewEntriesShowAtOnce) {
  // The child works on its own copy of this process's memory, so whatever it changes on disk is
  // news to the parent. _exit ends it without running the exit handlers and buffers inherited from
  // the test program; its status tells whether the change succeeded.
  auto inAnotherProgram = [](const std::function<bool()>& change) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(change() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  auto lookup = [](const char16_t* path, MappedPath& mapped) {
    // Starts from an empty result, so fields left by an earlier lookup cannot pass for those of
    // this one.
    mapped = MappedPath();
    return MapPath(path, mapped);
  };
  WriteHost("Data/Widgets/a.txt", "a");
  MappedPath mapped;
  // Lets this process learn the folders under their old names before the other program renames
  // one.
  ASSERT_EQ(lookup(u"\\data\\widgets\\a.txt", mapped), 0u);
  ASSERT_TRUE(mapped.IsFile());

  inAnotherProgram([] { return MoveFileW(u"\\Data\\Widgets", u"\\Data\\Old") != FALSE; });
  EXPECT_EQ(lookup(u"\\data\\widgets\\a.txt", mapped), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_EQ(lookup(u"\\data\\old\\a.txt", mapped), 0u);
  EXPECT_TRUE(mapped.IsFile());

  // A name looked for in another case, then made by the other program. (The
  // folder's time is set back, so that its listing is not read again merely
  // for being young.)
  std::filesystem::last_write_time(
      Host("Data/Old"), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // Makes this process look for the name and miss it, so that the later lookup would fail if that
  // miss were simply remembered.
  ASSERT_EQ(lookup(u"\\data\\old\\NEW.TXT", mapped), 0u);
  EXPECT_FALSE(mapped.exists);
  inAnotherProgram([] {
    HANDLE file =
        CreateFileW(u"\\Data\\Old\\New.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    return file != INVALID_HANDLE_VALUE && CloseHandle(file);
  });
  ASSERT_EQ(lookup(u"\\data\\old\\NEW.TXT", mapped), 0u);
  EXPECT_TRUE(mapped.IsFile());
  EXPECT_EQ(mapped.diskName, u"New.txt");

  // A folder given another letter case, and a folder put where a file was.
  inAnotherProgram([] { return MoveFileW(u"\\Data", u"\\DATA") != FALSE; });
  ASSERT_EQ(lookup(u"\\data\\old\\a.txt", mapped), 0u);
  // The host path must follow the new spelling of a folder higher up, not the one learnt earlier.
  EXPECT_EQ(mapped.host, Host("DATA/Old/a.txt"));
  inAnotherProgram([] {
    return DeleteFileW(u"\\data\\old\\a.txt") && CreateDirectoryW(u"\\data\\old\\A.TXT", nullptr);
  });
  // What was a file a moment ago is now a folder in another case, so both the kind and the
  // spelling have to be read afresh.
  ASSERT_EQ(lookup(u"\\data\\old\\a.txt", mapped), 0u);
  EXPECT_TRUE(mapped.IsFolder());
  EXPECT_EQ(mapped.diskName, u"A.TXT");

  // This program's own changes keep what it knows current.
  HANDLE file =
      CreateFileW(u"\\DATA\\OLD\\Made.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_EQ(lookup(u"\\data\\old\\MADE.TXT", mapped), 0u);
  EXPECT_EQ(mapped.diskName, u"Made.txt");
  ASSERT_TRUE(DeleteFileW(u"\\data\\old\\made.txt"));
  ASSERT_EQ(lookup(u"\\data\\old\\MADE.TXT", mapped), 0u);
  // Had the name learnt when the file was made outlived its deletion, this lookup would still
  // report an entry.
  EXPECT_FALSE(mapped.exists);
}

TEST_F(PathMapTest, HostPathsMapBackToDevicePaths) {
  EXPECT_EQ(ce::fs::CePathOf(Host("Windows/Start Menu/x.lnk")), u"\\Windows\\Start Menu\\x.lnk");
  EXPECT_EQ(ce::fs::CePathOf(root_ / "fs"), u"\\");
  // A host path outside the tree has no device path and gives an empty string, whereas the tree's
  // own root gives a single separator.
  EXPECT_EQ(ce::fs::CePathOf(root_ / "state" / "device.ini"), u"");
}

TEST(PatternTest, MatchesAsTheDeviceDoes) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
  };
  // "*.*" also takes names without a dot and "file.*" takes plain "file", but not "files". "?"
  // stands for exactly one character. In a*b*c against aXbYbZc the second star covers YbZ, so a
  // match must not settle on the nearest ending.
  const Case cases[] = {
      {u"*.*", u"noextension", true},  {u"*", u"a.b.c", true},       {u"*.txt", u"A.TXT", true},
      {u"*.txt", u"a.txt.bak", false}, {u"?.txt", u"ab.txt", false}, {u"??.txt", u"ab.txt", true},
      {u"mv_*", u"MV_1A2B.tmp", true}, {u"a*b*c", u"aXbYbZc", true}, {u"a*b*c", u"aXbYbZ", false},
      {u"file.*", u"file", true},      {u"file.*", u"file.x", true}, {u"file.*", u"files", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ce::fs::MatchesPattern(c.pattern, c.name), c.matches);
  }
}

}  // namespace
}  // namespace fstest
