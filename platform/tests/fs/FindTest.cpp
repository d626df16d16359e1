// Folder listings and storage cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/files.h"
#include "fs/Cards.h"

namespace fstest {
namespace {

// Copies of the two fields the tests compare. The search data itself is overwritten by each
// further FindNextFileW.
struct Found {
  std::u16string name;
  DWORD attributes;
};

class FindTest : public TestDevice {
 protected:
  // Every entry a search returns, in order; empty when FindFirstFileW fails.
  static std::vector<Found> FindAll(const char16_t* pattern) {
    std::vector<Found> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    // The first entry comes from FindFirstFileW, so it is stored before the next one is asked for.
    do {
      found.push_back({data.cFileName, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    // The loop also ends on a real failure, so this confirms that the search stopped because
    // nothing was left.
    EXPECT_LAST_ERROR(ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return found;
  }
  static std::vector<std::u16string> Names(const char16_t* pattern) {
    std::vector<std::u16string> names;
    for (const Found& f : FindAll(pattern)) names.push_back(f.name);
    return names;
  }
};

using NameList = std::vector<std::u16string>;

// The order ignores case: "A.TXT" comes before "b.txt", and "Sub" is last although capitals sort
// first by character code. Patterns ignore case too and accept forward slashes. "*.*" also matches
// "noext", which has no dot, while "?.*" takes names with a single character before the dot.
TEST_F(FindTest, ListsMatchingEntriesInNameOrderWithoutDotEntries) {
  WriteHost("d/b.txt", "bb");
  WriteHost("d/A.TXT", "a");
  WriteHost("d/c.xml", "");
  WriteHost("d/noext", "");
  MakeFolder("d/Sub");

  struct Case {
    const char16_t* pattern;
    NameList names;
  };
  const Case cases[] = {
      {u"\\d\\*.*", {u"A.TXT", u"b.txt", u"c.xml", u"noext", u"Sub"}},
      {u"\\d\\*", {u"A.TXT", u"b.txt", u"c.xml", u"noext", u"Sub"}},
      {u"/D/*.txt", {u"A.TXT", u"b.txt"}},
      {u"\\d\\?.*", {u"A.TXT", u"b.txt", u"c.xml"}},
      {u"\\d\\s*", {u"Sub"}},
      {u"\\d\\*.none", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(c.pattern), c.names);
  }
  const std::vector<Found> all = FindAll(u"\\d\\*.*");
  ASSERT_EQ(all.size(), 5u);
  // Index 4 is the folder "Sub" and index 0 the file "A.TXT", following the order checked above.
  EXPECT_EQ(all[4].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(all[0].attributes, FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FindTest, AnExactPathFindsTheEntryItself) {
  WriteHost("Data/Widgets.xml", "12345");
  MakeFolder("Data/Content");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(u"\\data\\widgets.XML", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"Widgets.xml");  // the name as stored
  EXPECT_EQ(data.nFileSizeLow, 5u);
  // A path without wildcards gives a single entry, so the second step must already report the end.
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_LAST_ERROR(ERROR_NO_MORE_FILES);
  FindClose(find);
  // Naming a folder finds the folder itself, not what it contains.
  EXPECT_EQ(Names(u"\\DATA\\content"), NameList{u"Content"});
}

// An existing folder with no match and a missing folder give different errors, so a caller can
// tell them apart. The empty folder also shows that no dot entries are returned. Wildcards are
// allowed in the last part of the path alone, so "\\e*\\x" is an invalid name, as is a path with
// "..".
TEST_F(FindTest, FailuresSayWhatWasMissing) {
  MakeFolder("empty");
  WIN32_FIND_DATAW data;
  struct Case {
    const char16_t* pattern;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\empty\\*.*", ERROR_FILE_NOT_FOUND},   {u"\\empty\\file", ERROR_FILE_NOT_FOUND},
      {u"\\missing\\*.*", ERROR_PATH_NOT_FOUND}, {u"\\e*\\x", ERROR_INVALID_NAME},
      {u"\\..\\*", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindFirstFileW(c.pattern, &data), INVALID_HANDLE_VALUE);
    EXPECT_LAST_ERROR(c.error);
  }
  EXPECT_EQ(FindFirstFileW(u"\\*", nullptr), INVALID_HANDLE_VALUE);
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
  EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(nullptr));
  EXPECT_LAST_ERROR(ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, CardsAreTemporaryFoldersAtTheRoot) {
  // The profile decides which root folders count as cards. The names are separated by commas and
  // may contain spaces.
  WriteProfile("[cards]\nnames = Storage Card, SD Card\n");
  MakeFolder("Program Files");
  MakeFolder("Storage Card/Program Files/Mirevo");
  MakeFolder("SD Card");
  MakeFolder("Program Files/Storage Card");  // only root folders are cards

  // A card is told from an ordinary folder by the temporary attribute, so both bits are expected
  // together.
  const DWORD card = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  const std::vector<Found> root = FindAll(u"\\*.*");
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0].name, u"Program Files");
  EXPECT_EQ(root[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(root[1].name, u"SD Card");  // listing order decides which card comes first
  EXPECT_EQ(root[1].attributes, card);
  EXPECT_EQ(root[2].name, u"Storage Card");
  EXPECT_EQ(root[2].attributes, card);

  EXPECT_EQ(GetFileAttributesW(u"\\storage card"), card);
  // An exact search must report the same attributes as the listing and GetFileAttributesW.
  EXPECT_EQ(FindAll(u"\\Storage Card").at(0).attributes, card);
  EXPECT_EQ(GetFileAttributesW(u"\\Program Files\\Storage Card"), FILE_ATTRIBUTE_DIRECTORY);
  // A card's folder is not the program's to remove or rename.
  EXPECT_FALSE(RemoveDirectoryW(u"\\SD Card"));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileW(u"\\SD Card", u"\\Other"));
  EXPECT_LAST_ERROR(ERROR_ACCESS_DENIED);
}

TEST_F(FindTest, RemovingACardHidesItsFilesUntilItComesBack) {
  WriteHost("Storage Card/Program Files/Mirevo/Mirevo.exe", "program");
  // Card names are compared without regard to case, here and in InsertCard below.
  ASSERT_TRUE(ce::fs::IsCardInserted(u"storage card"));

  // The card functions return 0 for success and an error code otherwise, not a BOOL.
  ASSERT_EQ(ce::fs::RemoveCard(), 0u);
  EXPECT_FALSE(ce::fs::IsCardInserted(u"Storage Card"));
  EXPECT_EQ(Names(u"\\*.*"), NameList{});
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\Program Files\\Mirevo\\Mirevo.exe"),
            INVALID_FILE_ATTRIBUTES);
  // The path error, not the file error: with the card out, the folders leading to the file are
  // missing as well.
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"\\Storage Card", &data), INVALID_HANDLE_VALUE);
  // Nothing makes the card's folder in its absence.
  EXPECT_FALSE(CreateDirectoryW(u"\\Storage Card", nullptr));
  // A file may not take the card's name either, or it would stand in the way when the card
  // returns.
  EXPECT_EQ(CreateFileW(u"\\storage card", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(ce::fs::RemoveCard(), 0u);  // already out

  ASSERT_EQ(ce::fs::InsertCard(u"STORAGE CARD"), 0u);
  // The content survived the removal, so taking a card out hides its files and does not delete
  // them.
  EXPECT_EQ(ReadHost("Storage Card/Program Files/Mirevo/Mirevo.exe"), "program");
  EXPECT_EQ(ce::fs::InsertCard(), 0u);  // already in
  EXPECT_EQ(ce::fs::InsertCard(u"Not A Card"), static_cast<DWORD>(ERROR_INVALID_NAME));
}

// Here nothing prepares the card's folder, so it counts as not inserted. InsertCard then makes the
// folder, and it already carries the card's attributes and lists as empty.
TEST_F(FindTest, AFirstInsertMakesAnEmptyCard) {
  EXPECT_FALSE(ce::fs::IsCardInserted(u"Storage Card"));
  ASSERT_EQ(ce::fs::InsertCard(), 0u);
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
  EXPECT_EQ(Names(u"\\Storage Card\\*.*"), NameList{});
}

}  // namespace
}  // namespace fstest
