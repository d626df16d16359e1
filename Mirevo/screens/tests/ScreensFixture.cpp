/*
 * Puts the test's own sync client in place around each test and reads back what the program shows.
 * Front takes the dialog object from the foreground window, and FrontText and the message checks
 * rest on it, so they see only what is in front at that moment.
 */
#include "ScreensFixture.h"

#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CMessageDlg.h"

void ScreensTest::SetUp() {
  ProgramTest::SetUp();
  ScreenSyncClient::Set(&service_);
}

void ScreensTest::TearDown() {
  ProgramTest::TearDown();
  ScreenSyncClient::Set(nullptr);
}

FrontMessage ScreensTest::Front() {
  FrontMessage front;
  HWND hwnd = GetForegroundWindow();
  // With no window in front this yields 0 and front stays kNone. The cast is unchecked: a non-zero
  // slot must hold a CeDialog pointer.
  auto* dialog = reinterpret_cast<CeDialog*>(GetWindowLongW(hwnd, DWL_USER));
  if (dialog == nullptr) return front;
  if (auto* box = dynamic_cast<CMessageBoxDlg*>(dialog)) {
    front.kind = FrontMessage::kBox;
    front.text = static_cast<const WCHAR*>(box->GetText());
  } else if (auto* message = dynamic_cast<CMessageDlg*>(dialog)) {
    front.kind = FrontMessage::kDialog;
    front.title = static_cast<const WCHAR*>(message->GetTitle());
    front.text = static_cast<const WCHAR*>(message->GetText());
  }
  return front;
}

std::u16string ScreensTest::Text(UINT id) {
  return static_cast<const WCHAR*>(
      CeString(reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(id))));
}

void ScreensTest::Ticks(int count, UINT ms) {
  for (int i = 0; i < count; ++i) Then([ms] { uitest::AdvanceClock(ms); });
}

bool ScreensTest::QuitPosted() {
  MSG msg;
  // PM_NOREMOVE leaves the quit message waiting, so asking changes nothing.
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void ScreensTest::StoreFinal(DWORD endReason, DWORD code, DWORD sysError) {
  StoreSetFinal(0, endReason, code, sysError);
}

void ScreensTest::MakeFirstLaunch() {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(u"FirstLaunch", u"Y");
}
