// Conformance of the version, system-parameter and metric queries, and of
// the idle timer, against the device profile.
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/resources.h"
#include "ce/sysinfo.h"
#include "sysinfo/IdleTimer.h"

namespace {

using SysinfoTest = FreshDeviceTest;

std::u16string PlatformText(UINT bytes, BOOL* ok) {
  std::vector<WCHAR> buffer(bytes / 2 + 1, u'?');
  *ok = SystemParametersInfoW(SPI_GETPLATFORMTYPE, bytes, buffer.data(), 0);
  return *ok ? std::u16string(buffer.data()) : std::u16string();
}

TEST_F(SysinfoTest, VersionComesFromTheProfile) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  SetLastError(55);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(GetLastError(), 55u);
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 14847u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_CE));

  Set("platform", "os_major", "6");
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);

  info.dwOSVersionInfoSize = 0;
  EXPECT_FALSE(GetVersionExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SysinfoTest, PlatformTypeAndOemTexts) {
  BOOL ok = FALSE;
  EXPECT_EQ(PlatformText(200, &ok), u"PocketPC");

  // The text as the profile spells it; the caller compares without case.
  Set("platform", "type", "pocketpc");
  EXPECT_EQ(PlatformText(200, &ok), u"pocketpc");

  // "PocketPC" and its terminator take 18 bytes.
  EXPECT_EQ(PlatformText(18, &ok), u"pocketpc");
  PlatformText(17, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // A Smartphone denies the query unless the profile allows it.
  MakeProfile("qvga", "Smartphone");
  PlatformText(200, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Set("platform", "deny_type_query", "0");
  EXPECT_EQ(PlatformText(200, &ok), u"Smartphone");

  Set("platform", "oem", "motoq \xc3\xa9");
  WCHAR oem[128];
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0));
  EXPECT_EQ(std::u16string(oem), u"motoq \u00e9");

  EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, nullptr, 0));
  EXPECT_FALSE(SystemParametersInfoW(9999, 0, oem, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Marks this program as drawn for high resolutions, or takes the mark away
// (a zero value), as a program's resource would.
void HiResAware(bool aware) {
  static const WORD kValues[] = {0, 1};
  ce::resources::RegisterResource(ce::resources::ProgramModule(), u"CEUX", u"HI_RES_AWARE",
                                  &kValues[aware ? 1 : 0], sizeof(WORD));
}

TEST_F(SysinfoTest, ScreenGeometryFollowsTheScreenKind) {
  struct Case {
    const char* kind;
    const char* platform;
    bool aware;
    int width, height, taskbar, scrollBar, workBottom;
  };
  // A Smartphone's work area ends above the soft-key strip. A program
  // without the high-resolution mark sees a VGA screen as a QVGA one.
  for (const Case& c : {Case{"qvga", "PocketPC", false, 240, 320, 26, 13, 320},
                        Case{"vga", "PocketPC", true, 480, 640, 52, 26, 640},
                        Case{"vga", "PocketPC", false, 240, 320, 26, 13, 320},
                        Case{"square", "PocketPC", false, 240, 240, 26, 13, 240},
                        Case{"qvga", "Smartphone", false, 240, 320, 26, 13, 294},
                        Case{"vga", "Smartphone", false, 240, 320, 26, 13, 294},
                        Case{"vga", "Smartphone", true, 480, 640, 52, 26, 588}}) {
    MakeProfile(c.kind, c.platform);
    HiResAware(c.aware);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width) << c.kind << ' ' << c.aware;
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height) << c.kind << ' ' << c.aware;
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), c.scrollBar) << c.kind << ' ' << c.aware;
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.left, 0);
    EXPECT_EQ(work.top, c.taskbar) << c.kind;
    EXPECT_EQ(work.right, c.width);
    EXPECT_EQ(work.bottom, c.workBottom) << c.kind << ' ' << c.platform;
  }
  HiResAware(false);
  // A landscape screen set by hand.
  MakeProfile("qvga", "PocketPC");
  Set("screen", "width", "320");
  Set("screen", "height", "240");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(12345), 0);
}

TEST_F(SysinfoTest, IdleTimerResetsAreCountedAcrossProcesses) {
  EXPECT_EQ(ce::sysinfo::IdleTimerResets(), 0u);
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0; n < 40; ++n) SystemIdleTimerReset();
      _exit(0);
    }
    children.push_back(pid);
  }
  SystemIdleTimerReset();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  EXPECT_EQ(ce::sysinfo::IdleTimerResets(), 121u);
}

}  // namespace
