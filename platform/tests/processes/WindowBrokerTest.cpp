// The device's top-level windows seen from another program: lookup,
// foreground, and messages sent and posted between programs.
#include <gtest/gtest.h>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "kernel/WindowBroker.h"

namespace {

using ce::kernel::FindTopLevelWindow;
using ce::test::Probe;
using ce::test::TestDevice;

TEST(WindowBroker, AnotherProgramsWindowIsFoundSentToAndForgottenWhenItDies) {
  TestDevice device;
  Probe owner;
  // The probe makes a window of this class and title in its own process, so the lookups below
  // cross from one program to another.
  ASSERT_EQ(owner.Ask("window CeWnd:GENERIC Mirevo"), "1");

  const HWND hwnd = FindTopLevelWindow(u"CeWnd:GENERIC", nullptr);
  ASSERT_NE(hwnd, nullptr);
  const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
  EXPECT_LE(value, 0xFFFFFFFFu);  // survives a cast to 32 bits
  EXPECT_EQ(value & 3, 0u);       // leaves bit 0 for SetForegroundWindow(h | 1)
  EXPECT_EQ(FindTopLevelWindow(u"CeWnd:GENERIC", u"Mirevo"), hwnd);
  // The title has to match in case as well.
  EXPECT_EQ(FindTopLevelWindow(u"CeWnd:GENERIC", u"mirevo"), nullptr);
  EXPECT_EQ(FindTopLevelWindow(u"MS_SIPBUTTON", nullptr), nullptr);
  std::vector<ce::kernel::TopLevelWindow> windows;
  ASSERT_TRUE(ce::kernel::ListTopLevelWindows(windows));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].processId, static_cast<DWORD>(owner.pid()));
  EXPECT_EQ(windows[0].title, u"Mirevo");
  EXPECT_TRUE(windows[0].visible);

  // A program without a message loop sends and waits for the answer.
  owner.Send("pump 1500");
  LRESULT result = 0;
  std::string reply;
  ASSERT_TRUE(ce::kernel::SendCrossProcessMessage(hwnd, 0x8042, 1, 0, 5000, &result, "x", &reply));
  // The message number plus its first parameter: 0x8042 + 1. The text reply comes back beside it.
  EXPECT_EQ(result, 0x8043);
  EXPECT_EQ(reply, "re:x");
  EXPECT_TRUE(ce::kernel::PostCrossProcessMessage(hwnd, 0x8001, 0, 0));
  // 32769 is 0x8001 in decimal.
  EXPECT_EQ(owner.ReadLine(), "posted 32769");
  EXPECT_TRUE(ce::kernel::SetForegroundTopLevelWindow(hwnd, true));
  EXPECT_EQ(ce::kernel::GetForegroundTopLevelWindow(), hwnd);
  // Reading this line makes sure the pumping is over. Otherwise the send below might still be
  // answered.
  EXPECT_EQ(owner.ReadLine(), "pumped");

  // Nobody pumps now: the send times out.
  SetLastError(0);
  EXPECT_FALSE(ce::kernel::SendCrossProcessMessage(hwnd, 0x8042, 0, 0, 50, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

  // The window and its place in the foreground must go with the program, although it never
  // unregistered them. A send to the old handle then reports a bad window, not a timeout.
  owner.Kill();
  EXPECT_EQ(FindTopLevelWindow(u"CeWnd:GENERIC", nullptr), nullptr);
  EXPECT_EQ(ce::kernel::GetForegroundTopLevelWindow(), nullptr);
  EXPECT_FALSE(ce::kernel::SendCrossProcessMessage(hwnd, 0x8042, 0, 0, 1000, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowBroker, AProgramRegistersOnlyItsOwnHandlesAndKeepsZOrder) {
  TestDevice device;
  ce::kernel::TopLevelWindow first;
  first.hwnd = ce::kernel::MakeWindowHandle(1);
  first.className = u"CeWnd:GENERIC";
  first.title = u"MvInstall";
  ASSERT_TRUE(ce::kernel::RegisterTopLevelWindow(first));
  // The copy shares the class name, so a lookup by class alone shows which of the two is on top.
  ce::kernel::TopLevelWindow second = first;
  second.hwnd = ce::kernel::MakeWindowHandle(2);
  second.title = u"Other";
  ASSERT_TRUE(ce::kernel::RegisterTopLevelWindow(second));
  EXPECT_EQ(FindTopLevelWindow(u"CeWnd:GENERIC", nullptr), second.hwnd);  // newest on top
  EXPECT_TRUE(ce::kernel::RaiseTopLevelWindow(first.hwnd));
  EXPECT_EQ(FindTopLevelWindow(u"CeWnd:GENERIC", nullptr), first.hwnd);

  ce::kernel::TopLevelWindow foreign = first;
  // A handle from another program's slot, the top byte. Should this process have slot 0x7F itself,
  // slot 0x01 serves instead, so the handle is foreign either way.
  foreign.hwnd = reinterpret_cast<HWND>(std::uintptr_t{0x7F000004});
  if (ce::kernel::WindowHandleSlot() == 0x7F) foreign.hwnd = reinterpret_cast<HWND>(0x01000004);
  SetLastError(0);
  EXPECT_FALSE(ce::kernel::RegisterTopLevelWindow(foreign));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The handle is this program's own, but it is already registered.
  EXPECT_FALSE(ce::kernel::RegisterTopLevelWindow(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // When the foreground window goes, its owner takes over.
  second.owner = first.hwnd;
  second.visible = true;
  ASSERT_TRUE(ce::kernel::UpdateTopLevelWindow(second));
  ASSERT_TRUE(ce::kernel::SetForegroundTopLevelWindow(second.hwnd, false));
  ASSERT_TRUE(ce::kernel::UnregisterTopLevelWindow(second.hwnd));
  // The first window was never put in the foreground here; it gets there as the owner of the one
  // that went.
  EXPECT_EQ(ce::kernel::GetForegroundTopLevelWindow(), first.hwnd);
  EXPECT_TRUE(ce::kernel::UnregisterTopLevelWindow(first.hwnd));
  // The handle is no longer registered, so a second removal fails.
  EXPECT_FALSE(ce::kernel::UnregisterTopLevelWindow(first.hwnd));
}

}  // namespace
