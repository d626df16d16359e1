// How the device tool's installer calls a package's setup library: which
// hook when, with which arguments, and what it does with the answers. A
// fake setup library reports each call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ProductDevice.h"

namespace {

using namespace auxtest;
namespace fs = std::filesystem;

// Installs a small staged product whose setup library is the fake one, then compares the lines its
// hooks logged and the files left on the device. SetUp stages the library under the product's own
// library name, together with MvLogger.exe, the program the fake looks for to tell whether files
// are in place. A case picks the library's answers through environment variables before it calls
// Install.
class InstallerConventionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stage = device_.root() / "fake-stage";
    fs::create_directories(m_stage);
    fs::copy_file(fs::path(std::getenv("MV_BIN_DIR")) / "MvLogger.exe", m_stage / "MvLogger.exe");
    fs::copy_file(FAKE_SETUP_PATH, m_stage / "MirevoSetupDLL.dll");
    m_log = device_.root() / "hooks.log";
    setenv("FAKE_SETUP_LOG", m_log.c_str(), 1);
  }
  // The environment belongs to the whole test process, so an answer left set would also steer the
  // cases that follow.
  void TearDown() override {
    unsetenv("FAKE_SETUP_INIT");
    unsetenv("FAKE_SETUP_EXIT");
  }

  ToolResult Install() { return device_.Tool({"install"}, {"--from", m_stage.string()}); }

  // Reading also removes the log, so each call returns just the hooks run since the previous one;
  // with no log it returns an empty string.
  std::string Calls() {
    std::ifstream in(m_log);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(m_log);
    return text.str();
  }

  ProductDevice device_;
  fs::path m_stage;
  fs::path m_log;
};

TEST_F(InstallerConventionTest, HooksRunAroundTheFilesWithTheInstallersArguments) {
  ASSERT_EQ(Install().code, 0);
  EXPECT_EQ(Calls(),
            "Install_Init parent=0 first=1 previous=0 dir=\\Program Files\\Mirevo files=no\n"
            "Install_Exit dir=\\Program Files\\Mirevo failed=00000 files=yes\n");
  // Installing over an existing copy sets previous=1 and finds the files already there at
  // Install_Init, while first stays 1.
  ASSERT_EQ(Install().code, 0);
  EXPECT_EQ(Calls(),
            "Install_Init parent=0 first=1 previous=1 dir=\\Program Files\\Mirevo files=yes\n"
            "Install_Exit dir=\\Program Files\\Mirevo failed=00000 files=yes\n");
  ASSERT_EQ(device_.Tool({"uninstall"}).code, 0);
  EXPECT_EQ(Calls(),
            "Uninstall_Init dir=\\Program Files\\Mirevo files=yes\n"
            "Uninstall_Exit files=no\n");
}

TEST_F(InstallerConventionTest, ACancelledInstallCopiesNothing) {
  setenv("FAKE_SETUP_INIT", "cancel", 1);
  const ToolResult result = Install();
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.out.find("cancelled"), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(device_.Host(kMainMemoryFolder)));
  EXPECT_FALSE(fs::exists(device_.Host(u"\\Windows\\AppMgr\\MirevoSetupDLL.dll")));
  EXPECT_EQ(device_.Tool({"uninstall"}).code, 1);  // not installed
}

TEST_F(InstallerConventionTest, AnInstallTheLibraryRefusesIsTakenBackOut) {
  // Made beforehand so that the checks can tell the two folders apart: taking the install out must
  // remove Mirevo but leave a parent folder that was there before.
  fs::create_directories(device_.Host(u"\\Program Files"));
  setenv("FAKE_SETUP_EXIT", "uninstall", 1);
  EXPECT_EQ(Install().code, 1);
  EXPECT_FALSE(fs::exists(device_.Host(kMainMemoryFolder)));
  EXPECT_TRUE(fs::exists(device_.Host(u"\\Program Files")));
  EXPECT_FALSE(fs::exists(device_.Host(u"\\Windows\\AppMgr\\MirevoSetupDLL.dll")));
  EXPECT_EQ(device_.Tool({"uninstall"}).code, 1);  // not installed
}

// The product finds its data folder by the catalogue in it; a reinstall
// keeps the one the sync service has brought since.
TEST_F(InstallerConventionTest, TheEmptyCatalogueIsPlacedOnceAndAReinstallKeepsTheSyncedOne) {
  // The stage holds no widgets.xml, so the text expected after the first install comes from the
  // installer itself.
  const fs::path catalogue = device_.Host(kMainMemoryFolder) / "data" / "widgets.xml";
  ASSERT_EQ(Install().code, 0);
  std::ifstream placed(catalogue);
  std::string text((std::istreambuf_iterator<char>(placed)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<subscriptions/>\n");

  // The temporary stream closes at the end of this statement, so the new catalogue is fully
  // written before the second install runs.
  std::ofstream(catalogue) << "<subscriptions><category id=\"12\"/></subscriptions>";
  ASSERT_EQ(Install().code, 0);
  std::ifstream kept(catalogue);
  text.assign(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<subscriptions><category id=\"12\"/></subscriptions>");
}

}  // namespace
