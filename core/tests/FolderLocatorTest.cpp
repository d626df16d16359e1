/*
 * Checks how constructing an mvpath settles where the product lives. The registry values PATH and
 * DATAPATH are each tested for a marker file, Mirevo.exe and data\widgets.xml; a value that fails
 * is replaced by a search of the inserted cards. The result is written back to the registry, and
 * if either half stays unfound the constructor raises and leaves the values alone. The tests
 * arrange registry, markers and cards first, since everything happens during construction.
 */
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/LogFolder.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/mvpath.h"
#include "device/DeviceProfile.h"

using coretest::HostPath;
using coretest::WriteHostFile;

namespace {

constexpr const char16_t* kMain = u"\\Program Files\\Mirevo";
constexpr const char16_t* kCardProduct = u"\\Storage Card\\Program Files\\Mirevo";

// A missing value reads as empty text, which the checks after DeleteTree rely on.
std::u16string Value(const char16_t* name) {
  std::u16string text;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(name, text);
  return text;
}

void SetValue(const char16_t* name, const char16_t* text) {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(name, text);
}

// Places each marker on its own, so a test can install half a product.
void PutProductOn(const std::u16string& folder, bool program, bool data) {
  if (program) WriteHostFile(HostPath(folder) / "Mirevo.exe", "x");
  if (data) WriteHostFile(HostPath(folder) / "data" / "widgets.xml", "x");
}

// Gives the code raised by the constructor, or 0 when it succeeds.
DWORD ConstructionCode() {
  try {
    mvpath paths;
  } catch (const MVException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST(FolderLocator, ValidValuesAreUsedAndWrittenBack) {
  coretest::InstallProductAt(kMain);
  coretest::InsertCard();
  // Both registry values are valid, so a complete product on a card must not win over them.
  PutProductOn(kCardProduct, true, true);  // never looked at
  mvpath paths;
  std::u16string out;
  EXPECT_EQ(std::u16string(paths.GetInstallDir(out)), kMain);
  EXPECT_EQ(std::u16string(paths.GetConfigDir(out)), u"\\Program Files\\Mirevo\\config");
  EXPECT_EQ(std::u16string(paths.GetSupportDir(out)), u"\\Program Files\\Mirevo\\support");
  EXPECT_EQ(std::u16string(paths.GetUpdateDir(out)), u"\\Program Files\\Mirevo\\update");
  EXPECT_EQ(std::u16string(paths.GetDataDir(out)), u"\\Program Files\\Mirevo\\data");
  EXPECT_EQ(std::u16string(paths.GetWidgetsDir(out)), u"\\Program Files\\Mirevo\\data\\widgets");
  EXPECT_EQ(std::u16string(paths.GetInstallPath()), kMain);
  EXPECT_EQ(Value(u"PATH"), kMain);
  EXPECT_EQ(Value(u"DATAPATH"), kMain);
}

TEST(FolderLocator, TrailingSeparatorIsNotDoubled) {
  coretest::InstallProductAt(u"\\Program Files\\Mirevo\\");
  mvpath paths;
  std::u16string out;
  EXPECT_EQ(std::u16string(paths.GetDataDir(out)), u"\\Program Files\\Mirevo\\data");
  // The stored value keeps its trailing backslash; just the joined paths avoid a second one.
  EXPECT_EQ(Value(u"PATH"), u"\\Program Files\\Mirevo\\");
}

TEST(FolderLocator, FindsTheProductOnACard) {
  coretest::InsertCard();
  PutProductOn(kCardProduct, true, true);
  // PATH is missing and DATAPATH is wrong, so both halves are taken from the card and both values
  // are rewritten.
  SetValue(u"DATAPATH", u"\\Elsewhere");  // no widgets.xml there
  mvpath paths;
  std::u16string out;
  EXPECT_EQ(std::u16string(paths.GetInstallDir(out)), kCardProduct);
  EXPECT_EQ(std::u16string(paths.GetDataDir(out)), u"\\Storage Card\\Program Files\\Mirevo\\data");
  EXPECT_EQ(Value(u"PATH"), kCardProduct);
  EXPECT_EQ(Value(u"DATAPATH"), kCardProduct);
}

TEST(FolderLocator, ProgramAndDataMayLieApart) {
  // The program half is valid through PATH and stays; the search supplies the data half alone.
  PutProductOn(kMain, true, false);
  SetValue(u"PATH", kMain);
  coretest::InsertCard();
  PutProductOn(kCardProduct, false, true);
  mvpath paths;
  std::u16string out;
  EXPECT_EQ(std::u16string(paths.GetInstallDir(out)), kMain);
  EXPECT_EQ(Value(u"DATAPATH"), kCardProduct);
}

TEST(FolderLocator, FirstCardOfTheListingWinsAndPlainFoldersAreNotCards) {
  // The profile names Storage Card first, yet Card2 is expected below, so the order of this list
  // does not decide.
  ce::device::SetProfileString("cards", "names", "Storage Card,Card2");
  // Makes the device take up the changed card names before the cards are inserted.
  ce::device::ReloadProfile();
  // A plain root folder with the product is no card.
  PutProductOn(u"\\Plain\\Program Files\\Mirevo", true, true);
  coretest::InsertCard("Card2");
  coretest::InsertCard("Storage Card");
  PutProductOn(u"\\Card2\\Program Files\\Mirevo", true, true);
  PutProductOn(kCardProduct, true, true);
  mvpath paths;
  EXPECT_EQ(std::u16string(paths.GetInstallPath()), u"\\Card2\\Program Files\\Mirevo");
}

TEST(FolderLocator, NothingFoundRaisesAndWritesNothing) {
  PutProductOn(kMain, true, false);
  SetValue(u"PATH", kMain);
  SetValue(u"DATAPATH", u"\\Gone");
  EXPECT_EQ(ConstructionCode(), MVERR_FOLDERS_NOT_FOUND);
  // The program was found, but one missing half is enough to fail, and the old value is kept
  // rather than half an answer stored.
  EXPECT_EQ(Value(u"DATAPATH"), u"\\Gone");

  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).DeleteTree();
  EXPECT_EQ(ConstructionCode(), MVERR_FOLDERS_NOT_FOUND);
  EXPECT_EQ(Value(u"PATH"), u"");
}

TEST(FolderLocator, AFolderNamedLikeTheMarkerCounts) {
  // The marker test asks whether the name exists, not whether it is a file.
  std::filesystem::create_directories(HostPath(kMain) / "Mirevo.exe");
  WriteHostFile(HostPath(kMain) / "data" / "widgets.xml", "x");
  SetValue(u"PATH", kMain);
  SetValue(u"DATAPATH", kMain);
  EXPECT_EQ(ConstructionCode(), 0u);
}

// The logging client keeps its logs in the locator's data folder.
TEST(FolderLocator, LoggingClientAsksTheLocator) {
  // Installed by the locator's file in every program; the test cases start
  // without it.
  SetDataFolderLookup(&mvpath::LogDataFolder);
  coretest::InsertCard();
  PutProductOn(kCardProduct, true, true);
  std::u16string folder;
  ASSERT_TRUE(LookupDataFolder(folder));
  EXPECT_EQ(folder, u"\\Storage Card\\Program Files\\Mirevo\\data");
  // The first lookup can have stored the card's folder, so the registry is cleared along with the
  // files. The lookup then answers false instead of letting the exception out.
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).DeleteTree();
  std::filesystem::remove_all(HostPath(u"\\Storage Card\\Program Files"));
  EXPECT_FALSE(LookupDataFolder(folder));
}

}  // namespace
