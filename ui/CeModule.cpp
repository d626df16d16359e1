/*
 * Holds the program's running state: the current CeModule object, the application instance and the
 * list of modeless dialogs. RunModule sets the order: store the instance, InitInstance, the
 * message loop in Run, then ExitInstance. A module has to exist before RunModule is called, and
 * its main window has to be set before GetDefaultOwnerWindow can prefer it to the active one.
 */
#include "ui/CeModule.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/Scoper.h"
#include "ui/CrashGuard.h"
#include "ui/ToolkitServices.h"

namespace {

std::atomic<CeModule*> g_module{nullptr};
std::atomic<HINSTANCE> g_appInstance{nullptr};
// Nothing of the system is made modeless, so the set stays empty unless a
// program adds to it; the loop still offers it every message.
std::vector<HWND> g_modelessDialogs;

}  // namespace

CeModule::CeModule() {
  g_module = this;
  // A program with a window framework shows the library's messages and
  // crash box in its own dialogs and boxes.
  InstallToolkitServices();
}

CeModule::~CeModule() {
  CeModule* self = this;
  // Clears the pointer only while it still names this object, so a module constructed later stays
  // registered when an earlier one is destroyed.
  g_module.compare_exchange_strong(self, nullptr);
}

CeModule* CeModule::GetInstance() { return g_module.load(); }

HINSTANCE CeModule::DetachInstanceHandle() {
  HINSTANCE instance = m_instance;
  m_instance = nullptr;
  return instance;
}

int CeModule::Run() {
  return GuardEverything<int>("CeModule", [this]() -> int {
    Scoper scope("CeModule::Run()");
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
      // A keystroke that the accelerator table consumes has already been turned into a command;
      // dispatching it too would act on it twice.
      if (TranslateAcceleratorW(msg.hwnd, m_accelerators, &msg)) continue;
      if (IsModelessDialogMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
  });
}

int RunModule(HINSTANCE instance, HINSTANCE previous, const WCHAR* commandLine, int showCommand) {
  CeModule* module = CeModule::GetInstance();
  if (module == nullptr) return 0;
  module->SetInstanceHandle(instance);
  int exitCode = 1;
  if (module->InitInstance(previous, commandLine, showCommand) == 0) {
    module->Run();
    // Run's return value is not used: after PostQuitMessage(3) Run gives 3, yet the exit code is
    // the one from ExitInstance, 0 in the base class.
    exitCode = module->ExitInstance();
  }
  module->DetachInstanceHandle();
  return exitCode;
}

void SetAppInstance(HINSTANCE instance) { g_appInstance = instance; }

HINSTANCE GetAppInstance() {
  HINSTANCE instance = g_appInstance.load();
  return instance != nullptr ? instance : GetModuleHandleW(nullptr);
}

void LoadAppTitle(CeString& title) { title.LoadString(IDS_APP_TITLE, GetAppInstance()); }

HWND GetDefaultOwnerWindow() {
  CeModule* module = CeModule::GetInstance();
  if (module != nullptr && module->GetMainWindow() != nullptr) return module->GetMainWindow();
  return GetActiveWindow();
}

bool IsModelessDialogMessage(MSG* msg) {
  for (HWND dialog : g_modelessDialogs) {
    // IsDialogMessageW has already processed what it accepts, so true tells Run to leave the
    // message alone.
    if (IsDialogMessageW(dialog, msg)) return true;
  }
  return false;
}

void AddModelessDialog(HWND dialog) {
  if (std::find(g_modelessDialogs.begin(), g_modelessDialogs.end(), dialog) ==
      g_modelessDialogs.end()) {
    g_modelessDialogs.push_back(dialog);
  }
}

void RemoveModelessDialog(HWND dialog) {
  g_modelessDialogs.erase(std::remove(g_modelessDialogs.begin(), g_modelessDialogs.end(), dialog),
                          g_modelessDialogs.end());
}
