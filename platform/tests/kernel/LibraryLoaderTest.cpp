/*
 * Loads libraries by name and follows them to their last release. One group uses a system library
 * that needs no file, another a real library copied into the device's Windows folder, and the rest
 * are names and handles that must fail. Loads of one library share a handle, and each load needs
 * its own FreeLibrary.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/libloader.h"

namespace {

TEST(LibraryLoader, SystemLibraryAnswersByOrdinalInAnySpelling) {
  ce::test::TestDevice device;
  HMODULE cellcore = LoadLibraryW(u"CellCore.DLL");
  ASSERT_NE(cellcore, nullptr);
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\cellcore"), cellcore);
  EXPECT_NE(GetProcAddressW(cellcore, MAKEINTRESOURCEW(130)), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddressW(cellcore, MAKEINTRESOURCEW(9999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(cellcore));
  // Two loads gave the same handle, so two frees succeed and the third finds it invalid.
  EXPECT_TRUE(FreeLibrary(cellcore));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(cellcore));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(LibraryLoader, MissingLibrariesAndBadArgumentsFail) {
  ce::test::TestDevice device;
  struct Case {
    const WCHAR* name;
    DWORD error;
  } cases[] = {
      {u"nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Windows\\..\\x.dll", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_INVALID_PARAMETER},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  // A handle that no load returned fails as an invalid handle, not as a missing procedure.
  EXPECT_EQ(GetProcAddressW(reinterpret_cast<HMODULE>(0x1234), u"x"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(LibraryLoader, DeviceLibraryIsFoundInWindowsAndAttachedOnce) {
  ce::test::TestDevice device;
  const auto windows = device.root() / "fs" / "Windows";
  std::filesystem::create_directories(windows);
  std::filesystem::copy_file(SAMPLE_LIBRARY_PATH, windows / "Sample.dll");
  const auto log = device.root() / "library.log";
  // Set before the load, so that the library can log its attach, and removed only after the last
  // free has logged the detach.
  setenv("SAMPLE_LIBRARY_LOG", log.c_str(), 1);

  HMODULE first = LoadLibraryW(u"sample.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\Sample.dll"), first);
  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddressW(first, u"SampleAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(GetProcAddressW(first, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  unsetenv("SAMPLE_LIBRARY_LOG");

  std::ifstream in(log);
  std::stringstream calls;
  calls << in.rdbuf();
  // One line of each despite two loads and two frees: only the first load attaches and only the
  // last free detaches.
  EXPECT_EQ(calls.str(), "attach\ndetach\n");
}

}  // namespace
