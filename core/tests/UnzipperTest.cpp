/*
 * Builds zip archives on the test device's file system, unpacks them through CUnzipper, and
 * compares the resulting tree and contents on the host side. Code under test gets device paths,
 * while the fixtures reach the same files through HostPath. Most cases call the static Unzip and
 * check its result, the last error and a listing of the destination. Others step through entries
 * by index, or go through MVFileWin to see a failed extraction surface as an exception. The last
 * case unpacks large archives and bounds the growth of the process's peak memory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CUnzipper.h"
#include "core/CeString.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "ui/ProgressListener.h"

using coretest::HostPath;
using coretest::HostTree;
using coretest::MakeZip;
using coretest::ReadHostFile;
using coretest::WriteHostFile;
using coretest::ZipMember;

namespace {

constexpr const char16_t* kArchive = u"\\Temp\\package.zip";
constexpr const char16_t* kDestination = u"\\Temp\\out";

// Cancels once it has been asked `allowed` times.
class CancelAfter : public ProgressListener {
 public:
  explicit CancelAfter(int allowed) : m_allowed(allowed) {}
  void SyncComplete(LONG) override {}
  void SetText1(CeString) override {}
  void SetProgress1(LONG, LONG) override {}
  void SetText2(CeString) override {}
  void SetProgress2(LONG, LONG) override {}
  // The count rises before the comparison, so with 0 allowed the first question already gives 1 >
  // 0 and cancels. It keeps rising afterwards, which lets Asked() show whether extraction went on
  // after a yes.
  BOOL IsCancelled() override { return ++m_asked > m_allowed; }
  int Asked() const { return m_asked; }

 private:
  int m_allowed;
  int m_asked = 0;
};

void MakeArchive(const std::vector<ZipMember>& members) { MakeZip(HostPath(kArchive), members); }

std::vector<std::string> Extracted() { return HostTree(HostPath(kDestination)); }

TEST(Unzipper, ExtractsEveryEntryInArchiveOrder) {
  // No folder entry exists for x/ or x/y/, so both must be made from the name of the file inside
  // them.
  MakeArchive({{"a/", "", true}, {"a/b.txt", "bee"}, {"c.txt", "sea"}, {"x/y/z.txt", "deep"}});
  ASSERT_TRUE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  EXPECT_EQ(Extracted(),
            (std::vector<std::string>{"a/", "a/b.txt", "c.txt", "x/", "x/y/", "x/y/z.txt"}));
  EXPECT_EQ(ReadHostFile(HostPath(kDestination) / "a" / "b.txt"), "bee");
  EXPECT_EQ(ReadHostFile(HostPath(kDestination) / "x" / "y" / "z.txt"), "deep");
}

TEST(Unzipper, EntryReplacesALongerFileWhole) {
  // The old file is 5000 bytes and the new one 3. Writing over it without truncating would leave
  // 4997 old bytes behind "new".
  WriteHostFile(HostPath(kDestination) / "c.txt", std::string(5000, 'o'));
  MakeArchive({{"c.txt", "new"}});
  ASSERT_TRUE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  EXPECT_EQ(ReadHostFile(HostPath(kDestination) / "c.txt"), "new");
}

TEST(Unzipper, EntryNamesAndFolderFlag) {
  MakeArchive({{"dir/", "", true}, {"dir/sub/file.txt", "x"}});
  CUnzipper unzipper(kArchive);
  ASSERT_EQ(unzipper.GetFileCount(), 2);
  UnzipFileInfo info;
  // Entry 1 is read before entry 0 with the same info object, so access goes by index and bFolder
  // must be written for files as well as folders.
  ASSERT_TRUE(unzipper.GetFileInfo(1, info));
  EXPECT_STREQ(info.szFileName, "dir\\sub\\file.txt");
  EXPECT_EQ(info.bFolder, 0);
  EXPECT_EQ(info.dwUncompressedSize, 1u);
  ASSERT_TRUE(unzipper.GetFileInfo(0, info));
  EXPECT_NE(info.bFolder, 0);
  // Two entries have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_FALSE(unzipper.GotoFile(2));
  EXPECT_FALSE(unzipper.GotoFile(-1));
}

TEST(Unzipper, CancelAfterTheFirstEntryKeepsOnlyIt) {
  MakeArchive({{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}});
  // With 0 allowed the first question cancels. Since one.txt is still extracted, the listener is
  // asked after an entry and not before it.
  CancelAfter listener(0);
  EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, &listener));
  EXPECT_EQ(listener.Asked(), 1);
  EXPECT_EQ(Extracted(), std::vector<std::string>{"one.txt"});
}

TEST(Unzipper, EmptyArchiveExtractsNothing) {
  MakeArchive({});
  // An archive without entries counts as a failure, not as a success with nothing to do.
  EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  EXPECT_TRUE(Extracted().empty());
}

TEST(Unzipper, ArchivesThatDoNotOpenCreateNothing) {
  EXPECT_FALSE(CUnzipper::Unzip(u"\\Temp\\missing.zip", kDestination, nullptr));
  EXPECT_FALSE(std::filesystem::exists(HostPath(kDestination)));

  WriteHostFile(HostPath(kArchive), "this is not a zip archive at all");
  EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, nullptr));

  // Cut in half: the directory at its end is gone.
  MakeArchive({{"a.txt", std::string(10000, 'a')}, {"b.txt", "b"}});
  const std::string whole = ReadHostFile(HostPath(kArchive));
  WriteHostFile(HostPath(kArchive), whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  // One check covers the last two failed opens, because nothing since the earlier check removes
  // the destination.
  EXPECT_FALSE(std::filesystem::exists(HostPath(kDestination)));
}

// A damaged entry fails the extraction; what came before it stays, the
// damaged entry leaves no trace, and a file it would have replaced is kept.
TEST(Unzipper, DamagedEntryLeavesTheDestinationAsItWas) {
  struct Case {
    const char* what;
    ZipMember damaged;
  };
  // Both damaged members carry the name of a file that already exists; the fourth value is set for
  // the checksum case, the fifth for the data that does not inflate.
  const Case cases[] = {
      {"wrong checksum", {"sub/keep.txt", "fresh content", false, true, false}},
      {"data that does not inflate", {"sub/keep.txt", std::string(64, '\xff'), false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(HostPath(kDestination));
    WriteHostFile(HostPath(kDestination) / "sub" / "keep.txt", "old content");
    MakeArchive({{"first.txt", "1"}, c.damaged, {"last.txt", "3"}});
    // Cleared so that the code checked below comes from this call and not from the previous case.
    SetLastError(0);
    EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // The whole tree is compared: last.txt is absent because extraction stops at the damage, and a
    // leftover temporary file would show up here.
    EXPECT_EQ(Extracted(), (std::vector<std::string>{"first.txt", "sub/", "sub/keep.txt"}));
    EXPECT_EQ(ReadHostFile(HostPath(kDestination) / "sub" / "keep.txt"), "old content");
  }
}

TEST(Unzipper, DamagedEntryRemovesTheFoldersMadeForIt) {
  // Unlike sub/ in the test above, new/ and new/deeper/ do not exist beforehand, so they have to
  // go again with the failed entry.
  MakeArchive({{"first.txt", "1"}, {"new/deeper/bad.txt", "data", false, true, false}});
  EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  EXPECT_EQ(Extracted(), std::vector<std::string>{"first.txt"});
}

// Names that would reach outside the destination, or that are too long to
// be read whole and would land under a cut name, fail the extraction before
// anything is written for them.
TEST(Unzipper, HostileNamesAreRefused) {
  // 150 times "a/" gives 300 characters and x.txt makes it 305, more than the 260 of MAX_PATH.
  std::string tooLong;
  while (tooLong.size() < 300) tooLong += "a/";
  tooLong += "x.txt";
  // Refusal goes by the form of the name, not only by where it ends up: "a/.." would resolve to
  // the destination itself and is still refused.
  const std::string names[] = {
      "../escape.txt", "a/../../escape.txt", "..",   "/rooted.txt", "\\rooted.txt",
      "c:escape.txt",  "a/b:c.txt",          "a/..", tooLong,
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Clears the previous archive and output together, so a file left by one name cannot affect
    // the next.
    std::filesystem::remove_all(HostPath(u"\\Temp"));
    MakeArchive({{"first.txt", "1"}, {name, "evil"}, {"last.txt", "3"}});
    // Taken after the archive is written, so the only differences allowed later are the
    // destination folder and first.txt, which are erased from the second listing before comparing.
    const auto before = HostTree(coretest::DeviceFileSystem());
    SetLastError(0);
    EXPECT_FALSE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(Extracted(), std::vector<std::string>{"first.txt"});
    EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\Temp\\escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\rooted.txt")));
    auto after = HostTree(coretest::DeviceFileSystem());
    std::erase(after, "Temp/out/");
    std::erase(after, "Temp/out/first.txt");
    EXPECT_EQ(after, before);
  }
}

TEST(Unzipper, UnpackageRaisesUnpackFailure) {
  MakeArchive({{"ok.txt", "1"}, {"../x.txt", "2"}});
  MVFileWin archive(kArchive, false);
  try {
    archive.Unpackage(kDestination);
    // FAIL records the failure and returns from the test; the handler below is not what ends it.
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_UNPACK);
    // The system error that Unzip leaves for a refused name must survive into the exception.
    EXPECT_EQ(e.GetSysError(), ERROR_INVALID_NAME);
  }
}

TEST(Unzipper, TargetThatCannotBeCreatedRaises) {
  // A folder stands where the archive has a file.
  std::filesystem::create_directories(HostPath(kDestination) / "taken.txt");
  MakeArchive({{"taken.txt", "x"}});
  try {
    // The result is ignored because a target that cannot be created is reported by exception, not
    // by returning false.
    CUnzipper::Unzip(kArchive, kDestination, nullptr);
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_FILE_CREATE);
  }
  EXPECT_TRUE(std::filesystem::is_directory(HostPath(kDestination) / "taken.txt"));
}

TEST(Unzipper, ExtractedFilesCarryTheEntryTime) {
  MakeArchive({{"dated.txt", "x"}});
  // A new file, then one that replaces it.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW(u"\\Temp\\out\\dated.txt", &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    for (const FILETIME& stamp : {entry.ftLastWriteTime, entry.ftCreationTime}) {
      FILETIME local = {};
      SYSTEMTIME time = {};
      // Zip entries store local time without a zone, so the stamps are turned back to local time
      // before comparing with 14:05.
      ASSERT_TRUE(FileTimeToLocalFileTime(&stamp, &local));
      ASSERT_TRUE(FileTimeToSystemTime(&local, &time));
      EXPECT_EQ(time.wYear, 2009);
      EXPECT_EQ(time.wMonth, 4);
      EXPECT_EQ(time.wDay, 16);
      EXPECT_EQ(time.wHour, 14);
      EXPECT_EQ(time.wMinute, 5);
    }
  }
}

// The peak never falls during a process's life, so only the difference between two readings says
// anything. Linux gives it in kilobytes.
long PeakMemoryKb() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Whether the process's peak memory follows what the code holds. Under
// AddressSanitizer it does not: freed blocks wait in quarantine (up to 256 MB)
// before they are used again, so the peak grows with everything freed since,
// and the bounds below would measure the sanitizer. There only the
// extraction itself is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakFollowsHeldMemory = false;
#else
constexpr bool kPeakFollowsHeldMemory = true;
#endif

// Large archives stream through: neither many entries nor a big member is
// held in memory.
TEST(Unzipper, ManyEntriesAndBigMembersStreamThrough) {
  constexpr long kSlackKb = 32 * 1024;
  std::vector<ZipMember> many;
  for (int i = 0; i < 10000; ++i) {
    // Dividing by 500 spreads the 10000 files over 20 folders, f0 to f19, so e9999 lies in f19.
    many.push_back(
        {"f" + std::to_string(i / 500) + "/e" + std::to_string(i) + ".txt", std::to_string(i)});
  }
  MakeArchive(many);
  // Read once the member list and the archive exist, so the memory spent on building them is not
  // charged to the extraction.
  long before = PeakMemoryKb();
  ASSERT_TRUE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  EXPECT_EQ(ReadHostFile(HostPath(kDestination) / "f19" / "e9999.txt"), "9999");
  if (kPeakFollowsHeldMemory) {
    EXPECT_LT(PeakMemoryKb() - before, kSlackKb);
  }

  std::filesystem::remove_all(HostPath(kDestination));
  constexpr int kMegabytes = 128;
  // The last value repeats the 1 MB block 128 times. Holding the unpacked member whole would take
  // 128 MB, four times the slack.
  MakeArchive({{"big.bin", std::string(1024 * 1024, 'z'), false, false, false, kMegabytes}});
  before = PeakMemoryKb();
  ASSERT_TRUE(CUnzipper::Unzip(kArchive, kDestination, nullptr));
  EXPECT_EQ(std::filesystem::file_size(HostPath(kDestination) / "big.bin"),
            static_cast<uintmax_t>(kMegabytes) * 1024 * 1024);
  if (kPeakFollowsHeldMemory) {
    EXPECT_LT(PeakMemoryKb() - before, kSlackKb);
  }
}

}  // namespace
