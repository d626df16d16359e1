#include "Mirevo/browser/CMainApp.h"

#include <string>

#include "Mirevo/browser/BuildInfo.h"
#include "Mirevo/browser/ScreenDialogs.h"
#include "Mirevo/browser/WindowManager.h"
#include "ce/htmlview.h"
#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/system_update.h"
#include "ui/CBaseWindow.h"
#include "ui/CFontCache.h"
#include "ui/CeWindowImpl.h"

namespace {

constexpr const WCHAR* kInstallCommand = u"install";
constexpr const WCHAR* kUninstallCommand = u"uninstall";
constexpr const WCHAR* kReinstallText = u"Please reinstall Mirevo.";
constexpr const WCHAR* kCaption = u"Mirevo";

void RunSyncProgress(CBaseWindow* window) {
  if (Screens().syncProgress) Screens().syncProgress(window->GetHwnd());
}

void RunUpdateCheck(CBaseWindow* window) {
  if (Screens().checkForUpdates) Screens().checkForUpdates(window->GetHwnd());
}

void RunSignInAgain(CBaseWindow* window) {
  if (Screens().signInAgain) Screens().signInAgain(window->GetHwnd());
}

void ShowCrashMessage() { MessageBoxW(nullptr, MainCrashText(), kCaption, MB_TOPMOST); }

// The running program's main window comes to the front; the low bit brings
// its owned windows with it.
void BringToFront(HWND running) {
  SetForegroundWindow(
      reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(running) | static_cast<ULONG_PTR>(1)));
}

// The one-instance mark: a named mutex that the running program's main
// thread owns for as long as it lives. Its main window cannot be the only
// mark, as two starts that look before either window exists would both go
// on; the mutex is taken by one of them only. A program that is killed
// leaves it abandoned, and the next start takes it.
constexpr const WCHAR* kInstanceMutexName = u"Mirevo_MainProgramInstance";
// How long a start that finds the mark taken waits for the window of the
// program that holds it, or for that program's end.
constexpr DWORD kInstanceWaitMs = 30000;
constexpr DWORD kInstanceLookMs = 100;
HANDLE g_instanceMark = nullptr;

// Takes the mark: true when this start goes on. Otherwise the program that
// holds it is brought to the front once its main window is there, and this
// start ends.
bool TakeInstanceMark(const WCHAR* title) {
  if (g_instanceMark == nullptr) g_instanceMark = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  // Without the mark the window was the only test, and it found none.
  if (g_instanceMark == nullptr) return true;
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD taken = WaitForSingleObject(g_instanceMark, kInstanceLookMs);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return true;
    if (HWND running = FindWindowW(CeWindowImpl::kGenericClassName, title)) {
      BringToFront(running);
      return false;
    }
    if (taken != WAIT_TIMEOUT || GetTickCount() - start >= kInstanceWaitMs) return false;
  }
}

}  // namespace

const WCHAR* MainCrashText() {
  static const std::u16string text = [] {
    std::u16string built =
        u"Congratulations! You found one of our nearly impossible to replicate bugs and we need "
        u"your help!\r\n\r\nMirevo will now shut down but please contact us at ";
    for (const char* c = build_info::SupportEmail(); *c != 0; ++c) {
      built.push_back(static_cast<WCHAR>(*c));
    }
    built += u" and we'll be in touch with you right away.";
    return built;
  }();
  return text.c_str();
}

int CMainApp::InitInstance(HINSTANCE previous, const WCHAR* commandLine, int showCommand) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = kCommonControlClasses;
  InitCommonControlsEx(&controls);

  const WCHAR* line = commandLine != nullptr ? commandLine : u"";
  if (lstrcmpiW(line, kInstallCommand) == 0) return OnInstall();
  if (lstrcmpiW(line, kUninstallCommand) == 0) return OnUninstall();
  return StartMain();
}

int CMainApp::OnInstall() {
  HWND running = FindWindowW(CeWindowImpl::kGenericClassName, nullptr);
  if (running == nullptr) return StartMain();
  SetForegroundWindow(running);
  return 1;
}

int CMainApp::OnUninstall() {
  // Closing a running program is the card launcher's card-removal message.
  FindWindowW(CeWindowImpl::kGenericClassName, nullptr);
  return 1;
}

int StartMain() {
  Scoper scope("StartMain()");
  system_update::RecoverInstall();
  try {
    HINSTANCE instance = CeModule::GetInstance() != nullptr
                             ? CeModule::GetInstance()->GetInstanceHandle()
                             : GetModuleHandleW(nullptr);
    CeString title;
    title.LoadString(IDS_APP_TITLE, instance);
    if (HWND running = FindWindowW(CeWindowImpl::kGenericClassName, title)) {
      BringToFront(running);
      return 1;
    }
    if (!TakeInstanceMark(title)) return 1;

    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CMainApp::kProductKey, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) == ERROR_SUCCESS &&
        (disposition == REG_CREATED_NEW_KEY || disposition == REG_OPENED_EXISTING_KEY)) {
      RegCloseKey(key);
    }

    TraceLog::Log(u"*********************************Start App*********************************",
                  1);
    std::u16string line;
    TraceLog::Log(FormatString(line, u"Build date: %hs (build %hs rev %d)", build_info::BuildDate(),
                               build_info::BuildLabel(), build_info::Revision()),
                  1);
    // Nothing works without the program and data folders: find them now.
    mvpath folders;

    SetAppInstance(instance);
    InitHTMLControl(instance);
    CBaseWindow::SetDialogs({&RunSyncProgress, &RunUpdateCheck, &RunSignInAgain});

    return WindowManager::Instance()->Show(WindowManager::kSplash, 0) != nullptr ? 0 : 1;
  } catch (const MVException& e) {
    if (e.GetCode() == MVERR_FOLDERS_NOT_FOUND) {
      MessageBoxW(nullptr, kReinstallText, kCaption, MB_TOPMOST);
      return 1;
    }
    throw MVException(e.GetCode(), 0);
  }
}

int CMainApp::ExitInstance() {
  WindowManager::Destroy();
  CFontCache::DestroyInstance();
  CStrandDefList::DestroyInstance();
  CSyncFlag::DestroyInstance();
  TraceLog::Log(u"*********************************Exit App*********************************", 1);
  return 0;
}

int DoWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
  CeModule* module = CeModule::GetInstance();
  if (module == nullptr) return 0;
  int exitCode = 1;
  try {
    module->SetInstanceHandle(instance);
    if (module->InitInstance(previous, commandLine, showCommand) == 0) {
      module->Run();
      exitCode = module->ExitInstance();
    }
  } catch (...) {
    SendToLogger("!!!!! DoWinMain exception", true, true);
    ShowCrashMessage();
    exitCode = 0;
  }
  module->DetachInstanceHandle();
  return exitCode;
}
