// Special folders and shortcut files.
#include <gtest/gtest.h>

#include "TestDevice.h"
#include "ce/files.h"
#include "ce/shlobj.h"

namespace fstest {
namespace {

// Checks special folder lookup and shortcut creation through the device API, then confirms the
// result on the host side. TestDevice gives each test an empty device, so a folder exists only
// once the test has made it. Both tests read GetLastError after the calls, clearing it first where
// a leftover code could mislead.
class ShellTest : public TestDevice {};

TEST_F(ShellTest, SpecialFoldersAreTheDevicesStandardFolders) {
  struct Case {
    int csidl;
    const char16_t* path;
  };
  const Case cases[] = {
      {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
      {CSIDL_STARTUP, u"\\Windows\\Startup"},
      {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
  };
  WCHAR path[MAX_PATH];
  for (const Case& c : cases) {
    // Cleared on each turn, so a nonzero code must come from this lookup and not from the one
    // before it.
    SetLastError(0);
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, c.csidl, FALSE));  // not made yet
    EXPECT_NE(GetLastError(), 0u);
  }
  for (const Case& c : cases) {
    SetLastError(0);
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.csidl, TRUE));
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_EQ(GetFileAttributesW(c.path), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_LAST_ERROR(0);
  }
  EXPECT_TRUE(HostExists("Windows/Start Menu/Programs"));
  // The create flag does not rescue an unknown folder number.
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7777, TRUE));
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_STARTUP, TRUE));
}

TEST_F(ShellTest, ShortcutsAreLengthHashTargetFiles) {
  MakeFolder("Windows/Startup");
  const char16_t* target = u"\"\\Program Files\\Mirevo\\MvSyncSvc.exe\"";
  ASSERT_TRUE(SHCreateShortcut(u"\\Windows\\Startup\\MvSyncSvc.lnk", target));
  // The number counts the target's characters with both quotes: 35 for the path plus 2 gives 37.
  EXPECT_EQ(ReadHost("Windows/Startup/MvSyncSvc.lnk"),
            "37#\"\\Program Files\\Mirevo\\MvSyncSvc.exe\"");

  SetLastError(0);
  // The name differs from the existing shortcut only in case, so it counts as the same file and is
  // not overwritten.
  EXPECT_FALSE(SHCreateShortcut(u"\\windows\\startup\\mvsyncsvc.lnk", u"\\other.exe"));
  EXPECT_LAST_ERROR(ERROR_FILE_EXISTS);
  const std::u16string tooLong(257, u'x');
  EXPECT_FALSE(SHCreateShortcut(u"\\Windows\\Startup\\long.lnk", tooLong.c_str()));
  EXPECT_LAST_ERROR(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SHCreateShortcut(u"\\Windows\\Missing\\x.lnk", u"\\x.exe"));
  EXPECT_LAST_ERROR(ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace fstest
