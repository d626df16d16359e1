// The settings object: built-in values, the settings file, the account
// values in the registry with their protected form, flags and deletions.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ModelTestDevice.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/StorageGuard.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "model/CAppSettings.h"
#include "model/ProtectedValue.h"

using namespace modeltest;

namespace {

// Drives the single CAppSettings instance from its built-in values through the settings file and
// the registry to the deletions. Making the instance loads the settings, so a test puts files and
// registry values in place before its first Settings() call. Reload drops the instance, and the
// next Settings() call starts anew from what is stored. GetRegType and protectedvalue::Read look
// past the instance at the registry itself. Session mode is reached by static calls, so tests
// whose settings file turns it off turn it on again at their end.
class SettingsTest : public ModelTest {
 protected:
  CAppSettings* Settings() { return CAppSettings::Instance(); }
  // Does not build a new instance itself. A pointer taken from Settings() earlier must not be used
  // after this call.
  void Reload() { CAppSettings::DestroyInstance(); }
  // Cuts each character to one byte, which is enough for the ASCII texts compared here.
  std::string Text(const CeString& text) {
    std::string out;
    for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
    return out;
  }
};

TEST_F(SettingsTest, BuiltInValuesWithoutSettingsFile) {
  CAppSettings* settings = Settings();
  // -1 reports that no settings were read; the built-in values stay in force.
  EXPECT_EQ(settings->Load(), -1);
  EXPECT_EQ(settings->GetSystemUpdateCheckFrequency(), 6);
  EXPECT_EQ(settings->GetAdPackageDownloadFrequency(), 7);
  EXPECT_EQ(Text(settings->GetVersion()), "0.95");
  // The other addresses are built from this root, which ends in "/", so parts such as "users/" are
  // joined without a separator.
  const std::string root = Text(settings->GetBaseURLWidgets());
  EXPECT_EQ(root.substr(0, 7), "http://");
  EXPECT_NE(root.find(":9000/"), std::string::npos);
  EXPECT_EQ(Text(settings->GetBaseURLAds()), root);
  EXPECT_EQ(Text(settings->GetBaseURLSystemUpdate()), root + "releases/current");
  EXPECT_EQ(Text(settings->GetBaseURLRegistration()), root + "users/");
  EXPECT_EQ(Text(settings->GetBaseURLViewLog()), root + "viewlogs/");
  EXPECT_TRUE(settings->GetShowPreferencesIcon());
  EXPECT_TRUE(settings->GetHideSIP());
  EXPECT_FALSE(settings->GetShowAdAsFirstRow());
  EXPECT_EQ(Text(settings->GetPreferencesIconLabel()), "Get More ");
  EXPECT_TRUE(settings->GetFallbackEmail().IsEmpty());
  EXPECT_TRUE(settings->GetFallbackPassword().IsEmpty());
  EXPECT_TRUE(CAppSettings::IsSessionMode());
}

TEST_F(SettingsTest, SettingsFileEntriesApplyInOrder) {
  // Must come before the first Settings() call, which already reads the file.
  WriteHostFile(ConfigFile("MVSettings.xml"), Fixture("MVSettings.xml"));
  CAppSettings* settings = Settings();
  EXPECT_EQ(Text(settings->GetBaseURLWidgets()), "http://first.example/");  // empty keeps
  EXPECT_EQ(Text(settings->GetBaseURLAds()), "http://ads.example/");
  EXPECT_EQ(Text(settings->GetBaseURLViewLog()), "http://logs.example/");  // any node counts
  EXPECT_TRUE(settings->GetShowAdAsFirstRow());     // a later FALSE changes nothing
  EXPECT_TRUE(settings->GetShowPreferencesIcon());  // only "FALSE" clears
  EXPECT_FALSE(settings->GetHideSIP());
  EXPECT_TRUE(settings->GetShowPrivilegedIcon());
  EXPECT_EQ(Text(settings->GetPrivilegedIconLabel()), "Top");
  EXPECT_EQ(settings->GetSystemUpdateCheckFrequency(), 12);
  EXPECT_EQ(settings->GetAdPackageDownloadFrequency(), 0);
  EXPECT_EQ(Text(settings->GetSponsorID()), "77");
  EXPECT_FALSE(CAppSettings::IsSessionMode());
  // The log level goes to the registry, so it is read there with a key of its own. Starting from 0
  // keeps a failed read from passing as 3.
  DWORD level = 0;
  EXPECT_TRUE(RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetDword(u"LOGLEVEL", &level));
  EXPECT_EQ(level, 3u);
  EXPECT_EQ(Text(settings->GetFallbackEmail()), "guest@mirevo.example");
  EXPECT_EQ(Text(settings->GetFallbackPassword()), "s3cret");
  // The settings file turned session mode off. BuiltInValuesWithoutSettingsFile expects it on, so
  // it may not stay that way.
  CAppSettings::SetSessionMode(true);
}

// The clear-text fallback password moves into a protected value and leaves
// the settings file; later starts read it from there.
TEST_F(SettingsTest, FallbackPasswordMovesIntoProtectedValue) {
  WriteHostFile(ConfigFile("MVSettings.xml"), Fixture("MVSettings.xml"));
  // Making the instance is enough to move the password; no save is asked for.
  Settings();
  const std::string file = ReadHostFile(ConfigFile("MVSettings.xml"));
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  // The password alone is taken out. The e-mail stays readable in the file, so the rewrite must
  // keep the other entries.
  EXPECT_NE(file.find("guest@mirevo.example"), std::string::npos);
  EXPECT_EQ(GetRegType(u"FallbackAccountPassword"), static_cast<DWORD>(REG_BINARY));

  // The file no longer holds the password, so this second start can get it from the protected
  // value alone.
  Reload();
  EXPECT_EQ(Text(Settings()->GetFallbackPassword()), "s3cret");
  CAppSettings::SetSessionMode(true);
}

TEST_F(SettingsTest, DamagedSettingsFileKeepsBuiltInValues) {
  const std::string full = Fixture("MVSettings.xml");
  // Cut in half, wrong root element, empty, and closing tags missing: four ways in which the file
  // is no settings document.
  const std::vector<std::string> damaged = {full.substr(0, full.size() / 2), "<other/>", "",
                                            "<veltra><setting><BaseURLAds>x</BaseURLAds>"};
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    WriteHostFile(ConfigFile("MVSettings.xml"), text);
    // Without a new instance the rows after the first would be checked against settings loaded for
    // an earlier row.
    Reload();
    EXPECT_EQ(Settings()->Load(), -1);
    // The undamaged file would give 0 here, so 7 shows the built-in value was not replaced.
    EXPECT_EQ(Settings()->GetAdPackageDownloadFrequency(), 7);
    EXPECT_TRUE(Settings()->GetFallbackPassword().IsEmpty());
  }
}

// The card is checked when the program runs from it, and only then: a
// program in main memory goes on without the card.
TEST_F(SettingsTest, StorageCheckFollowsProgramFolder) {
  struct Case {
    std::u16string folder;
    bool usesCard;
  };
  // "\Storage Cards2" begins with the same letters as the card's folder but is another folder. The
  // comparison has to take in the whole name, not just the beginning.
  const Case cases[] = {{u"\\Storage Card\\Program Files\\Mirevo", true},
                        {u"\\Storage Cards2\\Mirevo", false},
                        {u"\\Program Files\\Mirevo", false}};
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    // PATH and the folder it names are both set before Reload, so that the new instance starts
    // with this row's program folder.
    WriteHostFile(HostPath(c.folder) / "Mirevo.exe", "");
    SetRegString(u"PATH", c.folder.c_str());
    Reload();
    // The member and the free function answer the same question and must agree. Asking here also
    // makes the instance while the card is still in.
    EXPECT_EQ(Settings()->UsesStorageCard(), c.usesCard);
    EXPECT_EQ(UsesStorageCard(), c.usesCard);
    // The card taken out while the program runs.
    std::filesystem::remove_all(HostPath(u"\\Storage Card"));
    // With the card gone, the program that runs from it loses its storage, while the two in main
    // memory go on.
    EXPECT_EQ(Settings()->IsStorageSafe(), !c.usesCard);
    EXPECT_EQ(IsDataStorageUsable(), !c.usesCard);
  }
}

TEST_F(SettingsTest, FirstRunFollowsVerAndFirstLaunch) {
  struct Case {
    const char16_t* ver;          // null: missing
    const char16_t* firstLaunch;  // null: missing
    bool firstRun;
  };
  // A missing Ver means a first run whatever FirstLaunch says. With Ver present, even empty, "N"
  // or "Y" ends the first run. The letter's case counts: "n" does not.
  const Case cases[] = {{nullptr, nullptr, true},
                        {u"", u"N", false},
                        {u"", u"n", true},
                        {u"1.0", u"Y", false},
                        {nullptr, u"Y", true}};
  for (const Case& c : cases) {
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    CAppSettings::DestroyInstance();
    // Registry values outlive the instance, so those of the previous row are deleted before this
    // row's are written. The Reload further down then makes IsFirstRun answer from a fresh start.
    Settings()->DeleteKey(u"Ver");
    Settings()->DeleteKey(u"FirstLaunch");
    if (c.ver != nullptr) key.SetString(u"Ver", c.ver);
    if (c.firstLaunch != nullptr) key.SetString(u"FirstLaunch", c.firstLaunch);
    Reload();
    EXPECT_EQ(Settings()->IsFirstRun(), c.firstRun);
  }
  // A lower-case "y" does not count as set.
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(u"LocalRegChange", u"y");
  EXPECT_FALSE(Settings()->IsRegFlagSet());
  Settings()->ActivateRegFlag();
  EXPECT_TRUE(Settings()->IsRegFlagSet());
}

TEST_F(SettingsTest, CredentialsAreStoredProtected) {
  CAppSettings* settings = Settings();
  settings->SetSessionId(u"cookie");
  // True means that something stored has changed. New credentials also end the session, since its
  // cookie belonged to the account used before.
  EXPECT_TRUE(settings->SetCredential(u"ann@example.com", u"pw1"));
  EXPECT_EQ(GetRegType(u"PASSWD"), static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(GetRegType(u"SESSIONID"), static_cast<DWORD>(REG_NONE));  // the old session goes
  std::u16string stored;
  ASSERT_TRUE(protectedvalue::Read(u"PASSWD", 126, stored));
  EXPECT_EQ(stored, u"pw1");

  settings->SetSessionId(u"cookie");
  // The same pair again is no change: the answer is false and the session cookie stays, so signing
  // in with known values does not end a running session.
  EXPECT_FALSE(settings->SetCredential(u"ann@example.com", u"pw1"));  // nothing changed
  EXPECT_EQ(GetRegType(u"SESSIONID"), static_cast<DWORD>(REG_BINARY));
  ASSERT_TRUE(protectedvalue::Read(u"SESSIONID", 511, stored));
  EXPECT_EQ(stored, u"cookie");
  // An empty e-mail is refused, and "pw2" is not stored either.
  EXPECT_FALSE(settings->SetCredential(u"", u"pw2"));
  // An empty password means "keep the one stored", so the new e-mail goes with "pw1".
  EXPECT_TRUE(settings->SetCredential(u"bob@example.com", u""));  // e-mail alone
  ASSERT_TRUE(protectedvalue::Read(u"PASSWD", 126, stored));
  EXPECT_EQ(stored, u"pw1");

  // A new instance shows that the values come from the registry and not from memory.
  Reload();
  EXPECT_EQ(Text(Settings()->GetEmail()), "bob@example.com");
  EXPECT_EQ(Text(Settings()->GetPassword()), "pw1");
}

// A password left in clear text by an earlier installation is read, and the
// next write replaces it with the protected form.
TEST_F(SettingsTest, LegacyClearTextIsReadAndReplaced) {
  SetRegString(u"PASSWD", u"old");
  SetRegString(u"REGISTERDATA", u"user[email]=a&");
  EXPECT_EQ(Text(Settings()->GetPassword()), "old");
  std::vector<WCHAR> buffer(CAppSettings::kRegisterDataBuffer, 0);
  // A null name selects REGISTERDATA, as the write further down shows.
  EXPECT_TRUE(Settings()->GetRegisterData(buffer.data(), nullptr));
  EXPECT_EQ(std::u16string(buffer.data()), u"user[email]=a&");

  Settings()->SetRegisterData(u"user[email]=b&", nullptr);
  EXPECT_EQ(GetRegType(u"REGISTERDATA"), static_cast<DWORD>(REG_BINARY));
  EXPECT_TRUE(Settings()->SetCredential(u"a@b.c", u"new"));
  EXPECT_EQ(GetRegType(u"PASSWD"), static_cast<DWORD>(REG_BINARY));
}

// The session cookie opens the account as the password does: it rests
// protected, one kept in clear text before is read and replaced, and no
// cookie, current or replaced, can be found in the registry's files.
TEST_F(SettingsTest, TheSessionCookieRestsProtected) {
  SetRegString(u"SESSIONID", u"mvsession=clear0001");
  EXPECT_EQ(Text(Settings()->GetSessionId()), "mvsession=clear0001");
  Settings()->SetSessionId(u"mvsession=second0002");
  EXPECT_EQ(GetRegType(u"SESSIONID"), static_cast<DWORD>(REG_BINARY));
  // Replacing a protected cookie and then deleting its successor covers both ways in which old
  // bytes could stay behind in the files.
  Settings()->SetSessionId(u"mvsession=third00003");
  Reload();
  EXPECT_EQ(Text(Settings()->GetSessionId()), "mvsession=third00003");
  Settings()->DeleteSessionId();
  for (const char* cookie : {"clear0001", "second0002", "third00003"}) {
    std::string wide;
    // The registry keeps its texts as UTF-16, low byte first, so "c" is the byte "c" followed by
    // 0; a search for the plain text would find nothing. The braces matter: they make a string of
    // two characters, where parentheses would mean a count and a character.
    for (const char* c = cookie; *c != 0; ++c) wide += std::string{*c, 0};
    // The "-wal" file is SQLite's write-ahead log, where changed pages can rest before or after
    // they reach the database file. A cookie gone from one could still be in the other.
    for (const char* file : {"registry.db", "registry.db-wal"}) {
      const std::string bytes = ReadHostFile(ce::device::StatePath(file));
      EXPECT_EQ(bytes.find(wide), std::string::npos) << cookie << " in " << file;
    }
  }
}

TEST_F(SettingsTest, RegisterDataMissingOrTooLong) {
  std::vector<WCHAR> buffer(CAppSettings::kRegisterDataBuffer, 0);
  buffer[0] = u'x';
  // The answer is true although nothing is stored, so a caller can tell from the buffer alone and
  // has to preset it.
  EXPECT_TRUE(Settings()->GetRegisterData(buffer.data(), nullptr));
  EXPECT_EQ(buffer[0], u'x');  // untouched when missing

  // One character over the limit is the shortest text that does not fit. The buffer must stay as
  // it was and not receive a text cut short.
  Settings()->SetRegisterData(std::u16string(CAppSettings::kMaxRegisterData + 1, u'a').c_str(),
                              u"PREREGISTERDATA");
  EXPECT_TRUE(Settings()->GetRegisterData(buffer.data(), u"PREREGISTERDATA"));
  EXPECT_EQ(buffer[0], u'x');  // longer than the buffer holds: not read

  // A protected value that does not open counts as missing.
  const BYTE garbage[] = {1, 2, 3, 4};
  // Written with plain registry calls because SetRegisterData would store a valid protected form.
  // The type is right, REG_BINARY, but the four bytes are not.
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr);
  RegSetValueExW(key, u"REGISTERDATA", 0, REG_BINARY, garbage, sizeof garbage);
  RegCloseKey(key);
  EXPECT_TRUE(Settings()->GetRegisterData(buffer.data(), nullptr));
  EXPECT_EQ(buffer[0], u'x');
}

TEST_F(SettingsTest, DeleteAllUserInfoAndSubscriptions) {
  CAppSettings* settings = Settings();
  settings->SetCredential(u"a@b.c", u"pw");
  settings->SetSystemId(u"12", u"34");
  settings->SetRegisterData(u"x", nullptr);
  // Set before the deletion and expected after it: the flag does not belong to the account.
  settings->SetFirstLaunchFlag();
  settings->DeleteAllUserInfo();
  for (const char16_t* name : {u"EMAIL", u"PASSWD", u"USERID", u"PROFILEID", u"REGISTERDATA"}) {
    EXPECT_EQ(GetRegType(name), static_cast<DWORD>(REG_NONE));
  }
  EXPECT_TRUE(settings->IsFirstLaunchFlagSet());
  // The values held in the instance go as well, not just those in the registry.
  EXPECT_TRUE(settings->GetEmail().IsEmpty());

  // The status file holds just "1" here and names no widget, so "101WP.dta" and "7WP.dta" have to
  // be found by the form of their names.
  const std::vector<std::string> files = {"Mirevo_SubStatus",
                                          "MVSubsChanges.xml",
                                          "MVSubsChangesServer.xml",
                                          "Mirevo_SubTransDate",
                                          "Mashup_Changed",
                                          "Subs_Changed",
                                          "mashupCatList",
                                          "Mirevo_Frequency",
                                          "user_save_time",
                                          "101WP.dta",
                                          "7WP.dta"};
  for (const std::string& name : files) WriteHostFile(DataFile(name), "1");
  // What a program ended during another account's sign-in left set aside.
  WriteHostFile(DataFile("HeldAccountSubscriptions/Mirevo_SubStatus"), "1");
  settings->DeleteSubscriptions();
  for (const std::string& name : files) EXPECT_FALSE(HostFileExists(DataFile(name))) << name;
  EXPECT_FALSE(HostFileExists(DataFile("HeldAccountSubscriptions")));
  // The catalogue file lies in the same folder but is no subscription data. A deletion that swept
  // the whole folder would take it too.
  EXPECT_TRUE(HostFileExists(DataFile("widgets.xml")));
  settings->DeleteSubscriptions();  // nothing left: no failure
}

// The subscription data set aside while another account signs in comes
// back as it was over what a failed login wrote; nothing set aside, the
// data folder keeps its files.
TEST_F(SettingsTest, SubscriptionsSetAsideComeBackOverWhatAFailedLoginWrote) {
  CAppSettings* settings = Settings();
  // One file of several kinds: status, order line, pending changes, change marker and a widget's
  // values.
  const std::map<std::string, std::string> held = {{"Mirevo_SubStatus", "\"1\",\"101\""},
                                                   {"mashupCatList", "\"2\",\"-1\",\"12\""},
                                                   {"MVSubsChanges.xml", "<subs></subs>"},
                                                   {"Subs_Changed", "1"},
                                                   {"101WP.dta", "<zip=1>"}};
  for (const auto& [name, bytes] : held) WriteHostFile(DataFile(name), bytes);
  // Nothing is set aside yet. A version that first cleared the data folder would lose the files
  // for good.
  settings->PutSubscriptionsBack();
  for (const auto& [name, bytes] : held) EXPECT_EQ(ReadHostFile(DataFile(name)), bytes) << name;

  // The files are moved, not copied, so the next account starts without them.
  settings->SetSubscriptionsAside();
  for (const auto& [name, bytes] : held) EXPECT_FALSE(HostFileExists(DataFile(name))) << name;
  // A failed login leaves two files under names that are also set aside and one, "105WP.dta", that
  // is not.
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"1\",\"105\"");
  WriteHostFile(DataFile("mashupCatList"), "\"0\"");
  WriteHostFile(DataFile("105WP.dta"), "<zip=2>");
  settings->PutSubscriptionsBack();
  for (const auto& [name, bytes] : held) EXPECT_EQ(ReadHostFile(DataFile(name)), bytes) << name;
  // Overwriting files of the same name would not be enough: values of a widget from the failed
  // login would remain among the restored ones.
  EXPECT_FALSE(HostFileExists(DataFile("105WP.dta")));
  // The folder is gone once its files are back, so a later call finds nothing set aside and cannot
  // bring old data over new.
  EXPECT_FALSE(HostFileExists(DataFile("HeldAccountSubscriptions")));
  EXPECT_TRUE(HostFileExists(DataFile("widgets.xml")));
}

TEST_F(SettingsTest, PhoneNumberFromCellularLine) {
  struct Case {
    std::string number;
    std::string lineName;
    std::string expected;
  };
  // A number counts only on the line named "Cellular Line". The last one has 28 digits and is cut
  // to the first 24.
  const Case cases[] = {
      {"", "Cellular Line", ""},
      {"+15551234567", "Cellular Line", "+15551234567"},
      {"+15551234567", "Other Line", ""},
      {"1234567890123456789012345678", "Cellular Line", "123456789012345678901234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + " " + c.lineName);
    // The profile changes between rows but the instance does not, so the number has to be read at
    // each call and may not be kept.
    ce::device::SetProfileString("phone", "number", c.number);
    ce::device::SetProfileString("phone", "line_name", c.lineName);
    EXPECT_EQ(Text(Settings()->GetPhoneNumber()), c.expected);
  }
}

TEST_F(SettingsTest, DeviceTextsReplaceUnknown) {
  EXPECT_EQ(Text(Settings()->GetPhoneType()), ce::device::Platform().oem);
  // Just the first three characters are fixed; the rest of the version text may differ.
  EXPECT_EQ(Text(Settings()->GetOsVersion()).substr(0, 3), "5.1");
}

}  // namespace
