// Entries by path: attributes, folders, delete, move, copy, temporary names.
#include <gtest/gtest.h>

#include <set>

#include "TestDevice.h"
#include "ce/files.h"
#include "ce/handleapi.h"

namespace fstest {
namespace {

// Calls the path-based file functions with device paths and checks each from two sides: the result
// and last error the caller sees, and the entries then found in the host folder behind the device
// tree. WriteHost and MakeFolder prepare entries by host path; the calls under test then name them
// by device path, sometimes in another letter case. The steps of a test build on one another,
// since an entry moved, deleted or made read-only by one call is what a later one relies on, so
// their order matters.
class FolderTest : public TestDevice {};

TEST_F(FolderTest, AttributesOfFilesFoldersAndMissingEntries) {
  WriteHost("a/file.txt", "x");
  EXPECT_EQ(GetFileAttributesW(u"\\a"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\a\\file.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(u"\\a\\missing"), INVALID_FILE_ATTRIBUTES);
  // The error tells a missing entry from a missing folder: \a exists, so \a\missing is a file not
  // found, while \b does not, so \b\missing is a path not found.
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"\\b\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);

  // 77 is only a marker. The successful calls below must leave the last error alone, so the same
  // value has to be there when it is checked.
  SetLastError(77);
  ASSERT_TRUE(SetFileAttributesW(u"\\a\\file.txt", FILE_ATTRIBUTE_READONLY));
  // The archive bit survives a set that does not name it, and FILE_ATTRIBUTE_NORMAL later takes
  // away only the read-only bit.
  EXPECT_EQ(GetFileAttributesW(u"\\a\\file.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesW(u"\\a\\file.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\a\\file.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_LAST_ERROR(77);
  EXPECT_FALSE(SetFileAttributesW(u"\\a\\missing", FILE_ATTRIBUTE_NORMAL));
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
}

TEST_F(FolderTest, CreateDirectoryMakesOneLevel) {
  WriteHost("file", "x");
  EXPECT_TRUE(CreateDirectoryW(u"\\new", nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(Host("new")));

  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // None of these may create anything. \a does not exist here, so \a\b shows that parents are not
  // made on the way, and \a\..\b shows that the form of a path is judged before its folders are
  // looked up.
  const Case cases[] = {
      {u"\\NEW", ERROR_ALREADY_EXISTS},   // an existing folder, any case
      {u"\\file", ERROR_ALREADY_EXISTS},  // an existing file
      {u"\\a\\b", ERROR_PATH_NOT_FOUND},  // missing parent
      {u"\\a\\..\\b", ERROR_INVALID_NAME},
      {u"\\Storage Card", ERROR_ACCESS_DENIED},  // a card folder comes only with the card
  };
  for (const Case& c : cases) {
    // Rows in sequence can expect the same error, so a code left by the row before must not be
    // able to satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(c.path, nullptr));
    EXPECT_LAST_ERROR(c.error);
  }
}

TEST_F(FolderTest, RemoveDirectoryOnlyRemovesEmptyFolders) {
  WriteHost("full/f", "x");
  MakeFolder("empty");
  EXPECT_FALSE(RemoveDirectoryW(u"\\full"));
  EXPECT_LAST_ERROR(ERROR_DIR_NOT_EMPTY);
  // The entry exists but is no folder, which has an error of its own, apart from the two for a
  // missing entry and a missing parent.
  EXPECT_FALSE(RemoveDirectoryW(u"\\full\\f"));
  EXPECT_LAST_ERROR(ERROR_DIRECTORY);
  EXPECT_FALSE(RemoveDirectoryW(u"\\missing"));
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RemoveDirectoryW(u"\\missing\\deeper"));
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RemoveDirectoryW(u"\\EMPTY"));
  EXPECT_FALSE(HostExists("empty"));
}

TEST_F(FolderTest, RemoveDirectoryDropsThePartFileOfACutOffCopy) {
  // What a program ended in the middle of CopyFileW leaves behind.
  WriteHost("cut/.cecopy-12345", "half");
  // The host cannot remove a folder that still holds an entry, so the call has to delete the part
  // file first and treat the folder as empty.
  EXPECT_TRUE(RemoveDirectoryW(u"\\cut"));
  EXPECT_FALSE(HostExists("cut"));
  WriteHost("full/.cecopy-6789", "half");
  WriteHost("full/f", "x");
  // One ordinary file beside the part file is enough to make the folder count as full.
  EXPECT_FALSE(RemoveDirectoryW(u"\\full"));
  EXPECT_LAST_ERROR(ERROR_DIR_NOT_EMPTY);
}

TEST_F(FolderTest, DeleteFileRefusesReadOnlyFilesAndFolders) {
  WriteHost("ro.txt", "x");
  MakeFolder("dir");
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // On a POSIX host the right to unlink a file comes from its folder, not from the file, so this
  // refusal depends on the layer checking the attribute itself.
  EXPECT_FALSE(DeleteFileW(u"\\ro.txt"));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(HostExists("ro.txt"));
  EXPECT_FALSE(DeleteFileW(u"\\dir"));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(u"\\missing.txt"));
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);

  // With the attribute cleared the same file can go, which shows that nothing else was holding it.
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  SetLastError(0);
  EXPECT_TRUE(DeleteFileW(u"\\RO.TXT"));
  EXPECT_LAST_ERROR(0);
  EXPECT_FALSE(HostExists("ro.txt"));
}

TEST_F(FolderTest, MoveFileNeverReplacesAnExistingTarget) {
  WriteHost("a.txt", "a");
  WriteHost("b.txt", "b");
  MakeFolder("dir");
  // A plain POSIX rename would silently replace b.txt, so the target has to be looked for before
  // the move.
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\b.txt"));
  EXPECT_LAST_ERROR(ERROR_ALREADY_EXISTS);
  // The target is compared without regard to case: \DIR is the existing folder dir.
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\DIR"));
  EXPECT_LAST_ERROR(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadHost("a.txt"), "a");
  EXPECT_EQ(ReadHost("b.txt"), "b");

  EXPECT_FALSE(MoveFileW(u"\\missing", u"\\c.txt"));
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\nowhere\\c.txt"));
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(MoveFileW(u"\\a.txt", u"\\dir\\c.txt"));
  EXPECT_EQ(ReadHost("dir/c.txt"), "a");
  // Changing only the letter case renames the entry itself.
  EXPECT_TRUE(MoveFileW(u"\\dir\\c.txt", u"\\dir\\C.TXT"));
  // A lookup that ignores case finds the source itself under the new name, so this rename must be
  // exempt from the rule against existing targets.
  EXPECT_TRUE(HostExists("dir/C.TXT"));
  EXPECT_FALSE(HostExists("dir/c.txt"));
}

TEST_F(FolderTest, DeleteAndRenameFileReplacesAFileInOneStep) {
  WriteHost("state", "old");
  WriteHost("state.new", "new");
  // Not while another handle holds the file.
  HANDLE reader = CreateFileW(u"\\state", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The target comes first and the source second, the reverse of MoveFileW. The reader shares both
  // reading and writing, and the replacement is refused all the same.
  EXPECT_FALSE(DeleteAndRenameFile(u"\\state", u"\\state.new"));
  EXPECT_LAST_ERROR(ERROR_SHARING_VIOLATION);
  CloseHandle(reader);
  ASSERT_TRUE(DeleteAndRenameFile(u"\\STATE", u"\\state.new"));
  // The target was named \STATE, yet the entry keeps the spelling it had on disk.
  EXPECT_EQ(ReadHost("state"), "new");
  EXPECT_FALSE(HostExists("state.new"));

  WriteHost("other", "x");
  MakeFolder("dir");
  struct Case {
    const char16_t* dest;
    const char16_t* source;
    DWORD error;
  };
  // By now state holds "new" and state.new is gone. A missing entry on either side gives file not
  // found and a folder on either side gives access denied; the contents are checked once more at
  // the end.
  const Case cases[] = {
      {u"\\missing", u"\\other", ERROR_FILE_NOT_FOUND},
      {u"\\state", u"\\missing", ERROR_FILE_NOT_FOUND},
      {u"\\dir", u"\\other", ERROR_ACCESS_DENIED},
      {u"\\state", u"\\dir", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DeleteAndRenameFile(c.dest, c.source));
    EXPECT_LAST_ERROR(c.error);
  }
  // A read-only target is protected here just as it is from DeleteFileW.
  ASSERT_TRUE(SetFileAttributesW(u"\\state", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteAndRenameFile(u"\\state", u"\\other"));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadHost("state"), "new");
  EXPECT_EQ(ReadHost("other"), "x");
}

TEST_F(FolderTest, MoveFileMovesWholeFolders) {
  WriteHost("data/w_temp/index.html", "new");
  WriteHost("data/w_temp/img/a.png", "png");
  MakeFolder("data/w");
  EXPECT_FALSE(MoveFileW(u"\\data\\w_temp", u"\\data\\w"));  // even an empty target stays
  EXPECT_LAST_ERROR(ERROR_ALREADY_EXISTS);
  // The target name has to be free, so a caller that swaps a folder in must remove the old one
  // first.
  ASSERT_TRUE(RemoveDirectoryW(u"\\data\\w"));
  EXPECT_TRUE(MoveFileW(u"\\data\\w_temp", u"\\data\\w"));
  EXPECT_EQ(ReadHost("data/w/img/a.png"), "png");
  EXPECT_FALSE(HostExists("data/w_temp"));
  // Never into itself.
  EXPECT_FALSE(MoveFileW(u"\\data", u"\\data\\w\\inner"));
  // The refused move must leave the folder where it was, with its content.
  EXPECT_TRUE(HostExists("data/w/index.html"));
}

TEST_F(FolderTest, CopyFileCopiesContentTimeAndReadOnly) {
  WriteHost("src.txt", "content");
  HANDLE file = CreateFileW(u"\\src.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // A fixed time, so that a copy stamped with the moment of copying would fail the comparison
  // below.
  const FILETIME past{0x49070000u, 0x01C9BE26u};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &past));
  CloseHandle(file);
  ASSERT_TRUE(SetFileAttributesW(u"\\src.txt", FILE_ATTRIBUTE_READONLY));

  // TRUE means fail if the target exists. There is none yet, so the copy is made and takes the
  // caller's spelling, Copy.txt.
  ASSERT_TRUE(CopyFileW(u"\\src.txt", u"\\Copy.txt", TRUE));
  EXPECT_EQ(ReadHost("Copy.txt"), "content");
  EXPECT_EQ(GetFileAttributesW(u"\\copy.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(u"\\copy.txt", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, past.dwLowDateTime);
  // "content" is seven bytes long.
  EXPECT_EQ(data.nFileSizeLow, 7u);
  FindClose(find);

  // A read-only target is not replaced; a writable one is, and only whole.
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\copy.txt", FALSE));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  // These 22 bytes are longer than the 7 copied over them, so a copy that wrote in place without
  // cutting the file would leave a tail behind.
  WriteHost("other.txt", "old and longer content");
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\other.txt", TRUE));
  EXPECT_LAST_ERROR(ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\OTHER.txt", FALSE));
  EXPECT_EQ(ReadHost("other.txt"), "content");
  // No leftovers from the copies.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("")), {}), 3);
}

TEST_F(FolderTest, CopyFileFailsOnFoldersAndMissingSources) {
  MakeFolder("dir");
  WriteHost("f", "x");
  EXPECT_FALSE(CopyFileW(u"\\dir", u"\\dir2", FALSE));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  // FALSE allows a file to be replaced, but never a folder.
  EXPECT_FALSE(CopyFileW(u"\\f", u"\\dir", FALSE));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(u"\\missing", u"\\g", FALSE));
  EXPECT_LAST_ERROR(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(u"\\f", u"\\missing\\g", FALSE));
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);
}

TEST_F(FolderTest, TempFileNamesAreNewEmptyFiles) {
  MakeFolder("data");
  std::set<std::u16string> names;
  // With the number 0 the call picks one itself and creates the file. That keeps the name taken,
  // so three calls must give three different names.
  for (int i = 0; i < 3; ++i) {
    WCHAR name[MAX_PATH];
    const UINT number = GetTempFileNameW(u"\\data", u"mv_", 0, name);
    ASSERT_NE(number, 0u);
    const std::u16string text(name);
    ASSERT_EQ(text.size(), std::u16string(u"\\data\\mv_0000.tmp").size());
    // "\data\" is six characters and "mv_" three, so the four digits fill positions 9 to 12 and
    // ".tmp" starts at 13.
    EXPECT_EQ(text.substr(0, 9), u"\\data\\mv_");
    EXPECT_EQ(text.substr(13), u".tmp");
    EXPECT_EQ(GetFileAttributesW(name), FILE_ATTRIBUTE_ARCHIVE);
    names.insert(text);
  }
  EXPECT_EQ(names.size(), 3u);

  WCHAR name[MAX_PATH];
  // A number other than 0 is used as given and no file is made. The prefix is cut to three
  // letters, the trailing separator is not doubled, and 0x1A2B becomes the digits 1A2B.
  EXPECT_EQ(GetTempFileNameW(u"\\data\\", u"prefix", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"\\data\\pre1A2B.tmp");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // only named

  // 0 is the failure result, which is why a generated number can never be 0.
  EXPECT_EQ(GetTempFileNameW(u"\\missing", u"mv_", 0, name), 0u);
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetTempFileNameW(nullptr, u"mv_", 0, name), 0u);
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace fstest
