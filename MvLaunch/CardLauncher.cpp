#include "MvLaunch/CardLauncher.h"

#include <memory>
#include <string>

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVFileWin.h"
#include "core/mvpath.h"
#include "sync/MVSyncService.h"
#include "sync/system_update.h"

namespace {

constexpr int kStartAttempts = 2;

}  // namespace

int LauncherMain(const WCHAR* commandLine) {
  const WCHAR* line = commandLine != nullptr ? commandLine : u"";
  try {
    // Not while the card goes away.
    if (_wcsicmp(line, u"uninstall") != 0) system_update::RecoverInstall();
    if (_wcsicmp(line, u"install") == 0) {
      LaunchMainProgram();
    } else if (_wcsicmp(line, u"uninstall") == 0) {
      HandleCardRemoved();
    }
  } catch (...) {
    // Nothing to tell anyone: the shell does not look at the result.
  }
  return 1;
}

void LaunchMainProgram() {
  if (HWND main = FindWindowW(kMainWindowClass, nullptr)) {
    // The low bit brings the window's owned windows forward with it.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(main) | 1));
    return;
  }
  mvpath paths;
  std::u16string program;
  paths.GetInstallDir(program);
  MVFileWin::AppendToPath(program, kMainProgramName);
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    PROCESS_INFORMATION started = {};
    if (CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       nullptr, &started)) {
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      return;
    }
  }
}

void HandleCardRemoved() {
  std::unique_ptr<MVSyncService> service;
  try {
    service = std::make_unique<MVSyncService>(kLauncherClientId);
    // Only a running service is told: starting one would need the program
    // folder, which may have left with the card.
    if (service->Init(nullptr, false) == 0) service->KillProcess(false);
  } catch (...) {
    // The logging program and the main window are told all the same.
  }

  SendToLogger(kCardRemovedLogText, true, true);
  SendToLogger(kLoggerExit, true, true);

  if (HWND main = FindWindowW(kMainWindowClass, nullptr)) {
    SendMessageW(main, kCardRemovedMessage, 0, 0);
  }
  // Sends CloseQueue while the service still runs.
  service.reset();
}
