// The product installed on a fresh device by the device tool, from the
// build, as a person installs it: the files the programs read from the
// program and data folders are laid down, and a removal takes them away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Mirevo/browser/CStrandListCtrl.h"
#include "TestDevice.h"
#include "ce/aygshell.h"
#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/ErrorTexts.h"
#include "core/SyncErrorStore.h"
#include "core/mvpath.h"
#include "crt/Utf16.h"
#include "model/CAppSettings.h"
#include "model/CSubScriptObj.h"
#include "sync/CStrandDef.h"
#include "tests/DeviceFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kFolder = u"\\Program Files\\Mirevo";

std::u16string In(const std::u16string& folder, const WCHAR* name) {
  return std::u16string(kFolder) + u"\\" + folder + u"\\" + name;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override { device_ = std::make_unique<ce::test::TestDevice>(); }

  // Runs the device tool on this device; its exit code and what it wrote.
  std::pair<int, std::string> Tool(const std::string& command) {
    const char* binDir = std::getenv("MV_BIN_DIR");
    const fs::path tool = fs::path(binDir != nullptr ? binDir : MIREVO_BIN_DIR) / "cedevice";
    const fs::path out = device_->root() / "tool.out";
    const int code = ce::test::ExitCodeOf(
        ce::test::SpawnWithOutput({tool.string(), command, device_->root().string()}, out));
    return {code, ReadAll(out)};
  }

  // Every file a program of the product reads from the program and data
  // folders, named as the programs name them.
  static std::vector<std::u16string> FilesTheProgramsRead() {
    const std::u16string graphics = std::u16string(u"support\\") + CStrandListCtrl::kGraphicsFolder;
    return {
        std::u16string(kFolder) + u"\\Mirevo.exe",
        In(u"config", CAppSettings::kSettingsFile),
        In(u"config", CErrorManager::kErrorIndexFile),
        In(u"config", CStrandDef::kPlaceholderPage),
        In(u"config", CSubScriptObj::kDefaultStatusFile),
        In(u"config", CSubScriptObj::kDefaultOrderFile),
        In(std::u16string(u"support\\") + CErrorManager::kErrorPictureFolder,
           CErrorManager::kDefaultErrorPicture),
        In(graphics, CStrandListCtrl::kPreferencesIcon),
        In(graphics, CStrandListCtrl::kDefaultIcon),
        In(u"data", mvpath::kDataMarker),
    };
  }

  std::unique_ptr<ce::test::TestDevice> device_;
};

TEST_F(InstallationTest, AFreshInstallLaysDownEveryFileTheProgramsRead) {
  const auto [code, out] = Tool("install");
  ASSERT_EQ(code, 0) << out;
  for (const std::u16string& file : FilesTheProgramsRead()) {
    EXPECT_TRUE(fs::is_regular_file(mvtest::HostPath(file))) << ce::crt::ToUtf8(file);
  }
  // The pictures are pictures the device shows.
  for (const std::u16string& picture :
       {FilesTheProgramsRead()[6], FilesTheProgramsRead()[7], FilesTheProgramsRead()[8]}) {
    HBITMAP bitmap = SHLoadImageFile(picture.c_str());
    EXPECT_NE(bitmap, nullptr) << ce::crt::ToUtf8(picture);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
  // Every code the server answers with reads as words, not as the bare code.
  for (const char* serverCode : {"usr-3", "usr-4", "usr-6", "usr-8", "sub-1", "sub-2", "sub-3",
                                 "sub-4", "sub-7", "prf-1", "ads-1", "ads-2", "wgt-5"}) {
    DWORD packed = 0, number = 0;
    ParseServerErrorCode(serverCode, &packed, &number);
    std::u16string text;
    GetErrorText(packed, number, text);
    const std::u16string prefix = u"(" + ce::crt::ToUtf16(serverCode) + u") ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << serverCode << ": " << ce::crt::ToUtf8(text);
    EXPECT_GT(text.size(), prefix.size() + 10) << serverCode;
  }
}

TEST_F(InstallationTest, AReinstallKeepsTheDeploymentsSettingsAndRemovalTakesThePackageAway) {
  ASSERT_EQ(Tool("install").first, 0);
  const fs::path settings = mvtest::HostPath(In(u"config", CAppSettings::kSettingsFile));
  const std::string deployment = "<veltra><setting><SponsorID>7</SponsorID></setting></veltra>";
  mvtest::WriteHostFile(settings, deployment);
  const fs::path errors = mvtest::HostPath(In(u"config", CErrorManager::kErrorIndexFile));
  mvtest::WriteHostFile(errors, "<errortable/>");

  ASSERT_EQ(Tool("install").first, 0);
  EXPECT_EQ(ReadAll(settings), deployment);
  EXPECT_NE(ReadAll(errors), "<errortable/>");  // the product's own file is renewed

  ASSERT_EQ(Tool("uninstall").first, 0);
  for (const std::u16string& file : FilesTheProgramsRead()) {
    if (file == In(u"config", CAppSettings::kSettingsFile)) continue;  // the deployment's
    EXPECT_FALSE(fs::exists(mvtest::HostPath(file))) << ce::crt::ToUtf8(file);
  }
  EXPECT_FALSE(fs::exists(mvtest::HostPath(std::u16string(kFolder) + u"\\support")));
}

}  // namespace
