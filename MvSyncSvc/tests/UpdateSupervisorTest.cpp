// The update check and the update supervisors against the sample server:
// the version query, the release list, the flags, and the staging of the
// packages, which are checked before anything of them is staged.
#include <gtest/gtest.h>
#include <sodium/crypto_hash_sha256.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/supervisors/SystemUpdateCheckSupervisor.h"
#include "MvSyncSvc/supervisors/SystemUpdateSupervisor.h"
#include "ServiceTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "sync/system_update.h"

namespace svctest {
namespace {

namespace fs = std::filesystem;

// Runs the update check and the staging against the sample server and compares the error code, the
// two registry flags and the folders on the device. A check stores the release list as
// versions.xml in the update folder and raises UPDATE_AVAILABLE; staging reads both, fetches and
// unpacks the packages, puts a fresh update folder in place, then lowers that flag and raises
// UPDATE_STAGED. A staging case therefore either runs the check first or writes the list and the
// flag itself. One case goes on through the installer's steps and checks again, to close the
// circle.
fs::path UpdateFile(const std::string& name) { return HostPath(kProductFolder) / "update" / name; }

DWORD Flag(const char16_t* name) {
  // Starts at a value that no case expects, so a read that stores nothing cannot pass for a 0 or a
  // 1.
  DWORD value = 0xFFFF;
  GetRegDword(kProductKey, name, &value);
  return value;
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte gives two digits, the high half first: 0x3f becomes "3" and then "f". The 32 bytes
  // of the digest make 64 lowercase characters.
  for (unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

class UpdateSupervisorTest : public ServiceTest {
 protected:
  // Each call makes its own supervisor, so repeated checks share only the registry, the files and
  // the server. Zero means that nothing was thrown, which includes an answer of "not modified".
  DWORD Check() {
    SystemUpdateCheckSupervisor check(m_factory);
    try {
      RunToEnd(check, OBJKIND_UPDATE_CHECK);
    } catch (const MVException& e) {
      return e.GetCode();
    }
    return 0;
  }

  // Works on whatever list and flag are on the device at the time. The log is needed only where
  // the progress is compared.
  DWORD Stage(ProgressLog* log = nullptr) {
    SystemUpdateSupervisor update(m_factory);
    try {
      RunToEnd(update, OBJKIND_UPDATE_DOWNLOAD, log);
    } catch (const MVException& e) {
      return e.GetCode();
    }
    return 0;
  }

  // A release list of its own, with packages the server answers with the
  // given bytes.
  void OfferPackages(const std::vector<std::pair<std::string, std::string>>& packages,
                     bool withDigests) {
    std::string list = "<mirevoversion>";
    for (const auto& [name, bytes] : packages) {
      AnswerWith(Server(), "GET", "/releases/pkg/" + name, 200, bytes);
      // The base address already ends in a slash, so the path is added without one.
      list += "<package name=\"" + name + "\" version=\"2\" url=\"" + Server().BaseUrl() +
              "releases/pkg/" + name + "\"";
      if (withDigests) list += " sha256=\"" + Sha256(bytes) + "\"";
      list += "/>";
    }
    // Takes the place of a check: staging needs both the list and the flag, and does nothing while
    // the flag is 0.
    WriteHostFile(UpdateFile("versions.xml"), list + "</mirevoversion>");
    SetRegDword(kProductKey, u"UPDATE_AVAILABLE", 1);
  }

  PlatformFactory m_factory;
};

TEST_F(UpdateSupervisorTest, CheckSendsTheInstalledVersionsAndKeepsANewList) {
  EXPECT_EQ(Check(), 0u);
  auto requests = RequestsTo(Server(), "/releases/system_update");
  ASSERT_EQ(requests.size(), 1u);
  // No versions recorded: the address ends in the path.
  EXPECT_EQ(requests[0].target, "/releases/system_update");
  EXPECT_NE(ReadHostFile(UpdateFile("versions.xml")).find("<mirevoversion>"), std::string::npos);
  EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), 1u);

  // With the current versions installed the server has nothing new.
  SetRegDword(kProductKey, u"UPDATE_AVAILABLE", 1);
  RegistryKey versions(u"Software\\VeltraGroup\\Mirevo\\Versions", HKEY_CURRENT_USER);
  versions.SetString(u"ReleaseNotes.txt", u".95.19.10.5000");
  // Stands in for the list, so that storing the empty answer of a 304 would show as a changed
  // file.
  WriteHostFile(UpdateFile("versions.xml"), "kept");
  EXPECT_EQ(Check(), 0u);
  requests = RequestsTo(Server(), "/releases/system_update");
  ASSERT_EQ(requests.size(), 2u);
  // Each recorded version becomes name=value followed by &, and the last one keeps its &.
  EXPECT_EQ(requests[1].target, "/releases/system_update?ReleaseNotes.txt=.95.19.10.5000&");
  EXPECT_EQ(requests[1].status, 304);
  EXPECT_EQ(ReadHostFile(UpdateFile("versions.xml")), "kept");
  // The flag was 1 before this check, so a server with nothing new actively lowers it.
  EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), 0u);
}

TEST_F(UpdateSupervisorTest, CheckThatFailsLeavesListAndFlag) {
  WriteHostFile(UpdateFile("versions.xml"), "kept");
  SetRegDword(kProductKey, u"UPDATE_AVAILABLE", 0);
  ASSERT_TRUE(Server().Faults().Add("GET /releases/system_update status:500 x1"));
  // A failed request must not look like "nothing new" or "something new": the code reports it, and
  // the list and flag stay as they were.
  EXPECT_EQ(Check(), MVERR_HTTP_STATUS);
  EXPECT_EQ(ReadHostFile(UpdateFile("versions.xml")), "kept");
  EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), 0u);
}

// The list is replaced only by a release list, and never under a staged
// update, whose packages it describes.
TEST_F(UpdateSupervisorTest, CheckKeepsAListItCannotReplace) {
  const std::string kept =
      "<mirevoversion><package name=\"old\" url=\"http://x/\"/></mirevoversion>";
  // In the last row the server offers its own list while an update is staged. The check then
  // succeeds and raises UPDATE_AVAILABLE, yet leaves the stored list alone, because that list
  // belongs to the staged packages.
  const struct {
    const char* name;
    const char* answer;  // null: the server's own list
    DWORD staged;
    DWORD code;
    DWORD available;
  } cases[] = {
      {"not XML", "Service Unavailable", 0, MVERR_XML_PARSE, 0},
      {"not a release list", "<releases/>", 0, MVERR_XML_MISSING_ELEMENT, 0},
      {"update staged", nullptr, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the answer set up for the row before; the last row relies on this to get the
    // server's own list.
    Server().Faults().Clear();
    if (c.answer != nullptr) AnswerWith(Server(), "GET", "/releases/system_update", 200, c.answer);
    WriteHostFile(UpdateFile("versions.xml"), kept);
    SetRegDword(kProductKey, u"UPDATE_AVAILABLE", 0);
    SetRegDword(kProductKey, u"UPDATE_STAGED", c.staged);
    EXPECT_EQ(Check(), c.code);
    EXPECT_EQ(ReadHostFile(UpdateFile("versions.xml")), kept);
    EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), c.available);
    EXPECT_EQ(Flag(u"UPDATE_STAGED"), c.staged);
  }
}

TEST_F(UpdateSupervisorTest, PackagesAreStagedIntoAFreshUpdateFolder) {
  ASSERT_EQ(Check(), 0u);
  // What an earlier staging left: its installer stays, the rest goes.
  WriteHostFile(UpdateFile("MvInstall.exe"), "installer");
  WriteHostFile(UpdateFile("stale.txt"), "old");
  EXPECT_EQ(Stage(), 0u);
  // The three are ReleaseNotes.txt from the package, the installer kept from before, and
  // versions.xml. A surviving stale.txt would make four.
  EXPECT_EQ(Listing(HostPath(kProductFolder) / "update").size(), 3u);
  EXPECT_EQ(ReadHostFile(UpdateFile("ReleaseNotes.txt")),
            ReadHostFile(devserver::DefaultContentDir() / "releases" / "packages" / "notes" /
                         "ReleaseNotes.txt"));
  EXPECT_EQ(ReadHostFile(UpdateFile("MvInstall.exe")), "installer");
  EXPECT_TRUE(HostFileExists(UpdateFile("versions.xml")));
  // Staging works through these two folders beside the update folder; once it has succeeded
  // neither may remain, since a leftover backup is the sign of a staging that was cut off.
  EXPECT_FALSE(fs::exists(HostPath(kProductFolder) / "update_temp"));
  EXPECT_FALSE(fs::exists(HostPath(kProductFolder) / "update_backup"));
  EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), 0u);
  EXPECT_EQ(Flag(u"UPDATE_STAGED"), 1u);
}

TEST_F(UpdateSupervisorTest, ProgressRunsThroughFetchingAndUnpacking) {
  const std::string zip = MakeZip({{"a.txt", "a"}});
  OfferPackages({{"a.zip", zip}, {"b.zip", zip}, {"c.zip", zip}}, true);
  ProgressLog log;
  EXPECT_EQ(Stage(&log), 0u);
  // Three packages make six steps, a fetch and an unpack for each. From 10 every step adds 13, so
  // the last one reaches 10 + 6 * 13 = 88, and the end is reported as 100.
  EXPECT_EQ(log.percents, (std::vector<int>{10, 23, 36, 49, 62, 75, 88, 100}));
}

TEST_F(UpdateSupervisorTest, NothingIsFetchedWithoutANewList) {
  struct Case {
    const char* name;
    DWORD available;
    const char* list;
    DWORD code;
  };
  const Case cases[] = {
      {"no update available", 0, nullptr, 0},
      {"packages without addresses", 1,
       "<mirevoversion><package name=\"x\" version=\"1\"/><package url=\"\"/></mirevoversion>", 0},
      {"list missing", 1, nullptr, MVERR_XML_PARSE},
      {"not a release list", 1, "<releases/>", MVERR_XML_MISSING_ELEMENT},
  };
  for (const Case& c : cases) {
    // Clears the list of the row before; without this the "list missing" row would still find one.
    fs::remove_all(HostPath(kProductFolder) / "update");
    if (c.list != nullptr) WriteHostFile(UpdateFile("versions.xml"), c.list);
    SetRegDword(kProductKey, u"UPDATE_AVAILABLE", c.available);
    SetRegDword(kProductKey, u"UPDATE_STAGED", 0);
    EXPECT_EQ(Stage(), c.code) << c.name;
    EXPECT_TRUE(RequestsTo(Server(), "/releases/pkg/").empty()) << c.name;
    // The flag stays as it was in every row, even where a list without addresses ends with code 0:
    // having nothing to fetch does not count as having staged.
    EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), c.available) << c.name;
    EXPECT_EQ(Flag(u"UPDATE_STAGED"), 0u) << c.name;
  }
}

// A package that cannot be trusted, or cannot be unpacked, stages nothing:
// an update staged before stays whole with its list and flags, and
// nothing lands outside the update folder.
TEST_F(UpdateSupervisorTest, UntrustedPackagesAreNotStaged) {
  // An empty listedBytes leaves the sha256 attribute out of the list, so those rows fail for their
  // own reason and not for a digest. The first row lists the digest of another archive and fails
  // although verified updates are not required: a digest that is given has to match.
  struct Case {
    const char* name;
    std::string bytes;
    std::string listedBytes;  // what the list's digest is taken of
    // Goes into the settings file as RequireVerifiedUpdates. When true, a package without a digest
    // is refused even if its archive is sound.
    bool requireVerified;
    int status;
    DWORD code;
  };
  // Holds a program of the same name as the staged and the installed one but with other content,
  // so an unpacked copy in either place would be noticed.
  const std::string good = MakeZip({{"Mirevo.exe", "new"}});
  const Case cases[] = {
      {"digest differs", good, MakeZip({{"Mirevo.exe", "other"}}), false, 200, MVERR_UNPACK},
      {"no digest, verified only", good, "", true, 200, MVERR_UNPACK},
      {"not modified", "", "", false, 304, MVERR_HTTP_STATUS},
      {"redirected", "", "", false, 302, MVERR_HTTP_STATUS},
      {"server error", "", "", false, 500, MVERR_HTTP_STATUS},
      {"not a zip", "junk", "", false, 200, MVERR_UNPACK},
      {"truncated", good.substr(0, good.size() / 2), "", false, 200, MVERR_UNPACK},
      {"hostile", MakeZip({{"..\\..\\Mirevo.exe", "evil"}}), "", false, 200, MVERR_UNPACK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(HostPath(kProductFolder) / "update");
    WriteHostFile(HostPath(kProductFolder) / "Mirevo.exe", "installed");
    Server().Faults().Clear();
    AnswerWith(Server(), "GET", "/releases/pkg/p.zip", c.status, c.bytes);
    std::string list = "<mirevoversion><package name=\"Mirevo.exe\" version=\"2\" url=\"" +
                       Server().BaseUrl() + "releases/pkg/p.zip\"";
    if (!c.listedBytes.empty()) list += " sha256=\"" + Sha256(c.listedBytes) + "\"";
    list += "/></mirevoversion>";
    // An update staged earlier, and a new list that the check found.
    WriteHostFile(UpdateFile("versions.xml"), list);
    WriteHostFile(UpdateFile("Mirevo.exe"), "staged");
    WriteHostFile(HostPath(kProductFolder) / "config" / "MVSettings.xml",
                  "<veltra><setting><BaseURLWidgets>" + Server().BaseUrl() +
                      "</BaseURLWidgets><RequireVerifiedUpdates>" +
                      (c.requireVerified ? "TRUE" : "FALSE") +
                      "</RequireVerifiedUpdates></setting></veltra>");
    // The settings file differs from row to row, so the settings object of the row before must not
    // be used again.
    CAppSettings::DestroyInstance();
    SetRegDword(kProductKey, u"UPDATE_AVAILABLE", 1);
    SetRegDword(kProductKey, u"UPDATE_STAGED", 1);

    EXPECT_EQ(Stage(), c.code);
    EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), 1u);
    EXPECT_EQ(Flag(u"UPDATE_STAGED"), 1u);
    // The staged program and its list must survive as a pair; replacing just one of them would
    // leave a list that describes other packages.
    EXPECT_EQ(ReadHostFile(UpdateFile("Mirevo.exe")), "staged");
    EXPECT_EQ(ReadHostFile(UpdateFile("versions.xml")), list);
    EXPECT_EQ(ReadHostFile(HostPath(kProductFolder) / "Mirevo.exe"), "installed");
    // Whatever was unpacked before the failure is removed again.
    EXPECT_FALSE(fs::exists(HostPath(kProductFolder) / "update_temp"));
  }
}

// After an install, the check names what runs: against a server that
// compares every package it lists, the release just installed, the
// installer among its programs, is not offered again.
TEST_F(UpdateSupervisorTest, TheReleaseJustInstalledIsNotOfferedAgain) {
  const char* const programs[] = {"Mirevo.exe", "MvInstall.exe", "MvSyncSvc.exe"};
  std::string build = (fs::temp_directory_path() / "mv-release-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so it needs the writable buffer,
  // and build holds the real path afterwards.
  ASSERT_NE(mkdtemp(build.data()), nullptr);
  for (const char* name : programs) {
    // The content carries both the age and the program's name, so the final comparison shows each
    // file replaced, and by its own new copy.
    WriteHostFile(fs::path(build) / name, std::string("new ") + name);
    WriteHostFile(HostPath(kProductFolder) / name, std::string("old ") + name);
  }
  m_server->Stop();
  // The new server has its own address, so the settings are written again below and the loaded
  // ones dropped; otherwise the supervisors would keep calling the stopped server.
  m_server = std::make_unique<devserver::DevServer>(
      devserver::Options{.contentDir = devserver::DefaultContentDir(),
                         .sessions = devserver::SessionPolicy::kNone,
                         .releasePrograms = build,
                         .releaseVersion = ".95.20.01.6000"});
  std::string error;
  ASSERT_TRUE(m_server->Start(&error)) << error;
  // Can go as soon as the server has started: the packages staged later still hold the new
  // programs.
  fs::remove_all(build);
  WriteSettings(m_server->BaseUrl());
  CAppSettings::DestroyInstance();
  // What the setup library records for the build it installs.
  RegistryKey versions(system_update::kVersionsKeyPath, HKEY_CURRENT_USER);
  // All are recorded with one version, older than the .95.20.01.6000 the server releases, so the
  // first check finds an update.
  for (const char16_t* name : {u"autorun.exe", u"Mirevo.exe", u"MvInstall.exe", u"MvSyncSvc.exe",
                               u"MvLogger.exe", u"config", u"support"}) {
    versions.SetString(name, u".95.19.08.4904");
  }

  ASSERT_EQ(Check(), 0u);
  ASSERT_EQ(Flag(u"UPDATE_AVAILABLE"), 1u);
  ASSERT_EQ(Stage(), 0u);
  ASSERT_EQ(Flag(u"UPDATE_STAGED"), 1u);
  // The installer's steps.
  ASSERT_TRUE(system_update::InstallUpdates());
  // Records the versions now installed. The next check sends them, and without them it would name
  // the old build and be offered the same release again.
  ASSERT_TRUE(system_update::RegisterVersions());
  system_update::FinishInstall();
  for (const char* name : programs) {
    EXPECT_EQ(ReadHostFile(HostPath(kProductFolder) / name), std::string("new ") + name);
  }

  EXPECT_EQ(Check(), 0u);
  const auto requests = RequestsTo(Server(), "/releases/system_update");
  ASSERT_EQ(requests.size(), 2u);
  // The request's target is printed on failure, since it shows which version the device named.
  EXPECT_EQ(requests[1].status, 304) << requests[1].target;
  EXPECT_EQ(Flag(u"UPDATE_AVAILABLE"), 0u);
  // A check leaves this flag as it finds it, so the installer's steps must have lowered it.
  EXPECT_EQ(Flag(u"UPDATE_STAGED"), 0u);
}

TEST_F(UpdateSupervisorTest, StagingCutOffBetweenItsRenamesIsUndone) {
  OfferPackages({{"a.zip", MakeZip({{"a.txt", "a"}})}}, true);
  const auto before = Listing(HostPath(kProductFolder) / "update");
  // Builds the state between the two renames: the old folder already moved to its backup, the new
  // one still under its temporary name, and no update folder at all.
  fs::rename(HostPath(kProductFolder) / "update", HostPath(kProductFolder) / "update_backup");
  WriteHostFile(HostPath(kProductFolder) / "update_temp" / "a.txt", "half");
  // The list to stage from lies in the backup at this point, so success means that the backup was
  // first put back.
  EXPECT_EQ(Stage(), 0u);
  // The content is "a" from the package, not the "half" left in the temporary folder, so the
  // leftovers were not taken for finished work.
  EXPECT_EQ(ReadHostFile(UpdateFile("a.txt")), "a");
  EXPECT_FALSE(fs::exists(HostPath(kProductFolder) / "update_backup"));
  // The one entry is versions.xml, which confirms that the backup held the list and nothing
  // staged.
  EXPECT_EQ(before.size(), 1u);
}

}  // namespace
}  // namespace svctest
