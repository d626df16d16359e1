/*
 * Sets up a simulated device (profile values, a program resource, a system library) and checks
 * what the device queries and the key forwarder make of it. Profile values and resources are
 * shared by the whole program and are not restored, so each test sets the ones it relies on before
 * it queries.
 */
#include "core/DeviceInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "TestDevice.h"
#include "ce/resources.h"
#include "device/DeviceProfile.h"
#include "kernel/SystemLibraries.h"

namespace {

// The reload follows the write so that the next query sees the new value. A failed ASSERT leaves
// only this helper, not the calling test, which then goes on with the old profile.
void SetProfile(const char* section, const char* key, const char* value) {
  ASSERT_TRUE(ce::device::SetProfileString(section, key, value));
  ce::device::ReloadProfile();
}

TEST(DeviceInfo, PlatformKindFromVersionAndType) {
  struct Case {
    const char* type;
    const char* major;
    const char* deny;
    short kind;
  };
  // The type is matched without regard to case, and major version 6 is unknown for both types. A
  // denied type query must still give the smartphone kind for version 4.
  const Case cases[] = {
      {"pocketpc", "5", "0", PLATFORM_POCKETPC_5},
      {"PocketPC", "3", "0", PLATFORM_POCKETPC_3},
      {"PocketPC", "4", "0", PLATFORM_POCKETPC_4},
      {"Smartphone", "5", "0", PLATFORM_SMARTPHONE_5},
      {"Smartphone", "4", "1", PLATFORM_SMARTPHONE_4},  // the query is denied
      {"PocketPC", "6", "0", PLATFORM_UNKNOWN},
      {"Smartphone", "6", "1", PLATFORM_UNKNOWN},
      {"Tablet", "5", "0", PLATFORM_UNKNOWN},
  };
  for (const Case& c : cases) {
    SetProfile("platform", "type", c.type);
    SetProfile("platform", "os_major", c.major);
    SetProfile("platform", "deny_type_query", c.deny);
    EXPECT_EQ(GetPlatformKind(), c.kind) << c.type << " " << c.major;
    // This relies on the order of the constants: smartphone kinds start at PLATFORM_SMARTPHONE_3,
    // with the Pocket PC kinds and the unknown one below.
    EXPECT_EQ(IsSmartphone(), c.kind >= PLATFORM_SMARTPHONE_3) << c.type << " " << c.major;
  }
}

// Marks this program as drawn for high resolutions, or takes the mark away.
void HiResAware(bool aware) {
  // Static, so that the registered address stays valid after the return whether or not the bytes
  // are copied.
  static const WORD kValues[] = {0, 1};
  ce::resources::RegisterResource(ce::resources::ProgramModule(), u"CEUX", u"HI_RES_AWARE",
                                  &kValues[aware ? 1 : 0], sizeof(WORD));
}

TEST(DeviceInfo, ScreenSize) {
  SetProfile("screen", "kind", "vga");
  HiResAware(true);
  short width = -1;
  short height = -1;
  GetScreenSize(&width, &height);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 640);
  EXPECT_TRUE(IsVgaScreen());
  EXPECT_FALSE(IsSquareScreen());
  // Without the mark a program runs on a VGA screen as on a QVGA one.
  HiResAware(false);
  GetScreenSize(&width, &height);
  EXPECT_EQ(width, 240);
  EXPECT_FALSE(IsVgaScreen());

  short untouched = -1;
  GetScreenSize(&width, nullptr);
  // With a null width pointer the height is not written either, so the -1 stays.
  GetScreenSize(nullptr, &untouched);
  EXPECT_EQ(untouched, -1);

  SetProfile("screen", "kind", "square");
  EXPECT_TRUE(IsSquareScreen());
  EXPECT_FALSE(IsVgaScreen());
}

TEST(DeviceInfo, PlatformTexts) {
  SetProfile("platform", "type", "PocketPC");
  SetProfile("platform", "deny_type_query", "0");
  SetProfile("platform", "oem", "Test Phone");
  SetProfile("platform", "os_major", "5");
  SetProfile("platform", "os_minor", "1");
  SetProfile("platform", "build", "14847");
  // The buffers start with "x", so a call that writes nothing cannot pass.
  WCHAR oem[kPlatformTextUnits] = u"x";
  WCHAR platform[kPlatformTextUnits] = u"x";
  WCHAR version[kVersionTextUnits] = u"x";
  EXPECT_EQ(GetPlatformInfo(oem, platform, version), 0);
  EXPECT_EQ(std::u16string(oem), u"Test Phone");
  EXPECT_EQ(std::u16string(platform), u"PocketPC");
  // Joined from three profile values: major 5, minor 1 and build 14847.
  EXPECT_EQ(std::u16string(version), u"5.1 Build 14847");

  WCHAR onlyVersion[kVersionTextUnits] = {};
  EXPECT_EQ(GetPlatformInfo(nullptr, nullptr, onlyVersion), 0);
  EXPECT_EQ(std::u16string(onlyVersion), u"5.1 Build 14847");

  SetProfile("platform", "type", "Smartphone");
  SetProfile("platform", "deny_type_query", "1");
  // The buffer still holds "PocketPC" from the first call, so the empty text shows that it was
  // cleared.
  GetPlatformInfo(nullptr, platform, nullptr);
  EXPECT_EQ(std::u16string(platform), u"");  // unreadable texts are given empty
}

// Keeps the last forwarded call. It is global because a plain function pointer cannot carry
// captured state.
struct ForwardedKey {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
} g_forwarded;

void* FakeShellExport(unsigned ordinal) {
  // Other ordinals get null, so a lookup of the wrong export never fills g_forwarded.
  if (ordinal != 97) return nullptr;
  // The unary plus turns the lambda into a function pointer, which the cast to void* needs.
  return reinterpret_cast<void*>(+[](UINT message, WPARAM wParam, LPARAM lParam) {
    g_forwarded = {message, wParam, lParam};
  });
}

TEST(DeviceInfo, BackKeyGoesToTheShellsForwarder) {
  // Static because its address is registered and nothing here takes it back when the test ends.
  static const ce::kernel::SystemLibrary shell{"aygshell.dll", FakeShellExport, nullptr};
  ce::kernel::RegisterSystemLibrary(&shell);
  // Three different values, so that swapped arguments would show.
  ForwardBackKey(0x0312, 2, 0x001B0000);
  EXPECT_EQ(g_forwarded.message, 0x0312u);
  EXPECT_EQ(g_forwarded.wParam, 2u);
  EXPECT_EQ(g_forwarded.lParam, 0x001B0000);
}

}  // namespace
