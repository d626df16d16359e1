// The application object base, which owns the program's one message loop,
// and the process-wide application instance that resources load from.
#pragma once

#include "ce/windows.h"
#include "core/CeString.h"

class CeModule {
 public:
  // Records the object as the process's one module.
  CeModule();
  CeModule(const CeModule&) = delete;
  CeModule& operator=(const CeModule&) = delete;
  virtual ~CeModule();

  // Null before a module was constructed.
  static CeModule* GetInstance();

  void SetInstanceHandle(HINSTANCE instance) { m_instance = instance; }
  HINSTANCE DetachInstanceHandle();
  HINSTANCE GetInstanceHandle() const { return m_instance; }
  HWND GetMainWindow() const { return m_mainWindow; }
  void SetMainWindow(HWND hwnd) { m_mainWindow = hwnd; }
  void SetAccelerators(HACCEL table) { m_accelerators = table; }

  // The message loop: accelerators, modeless dialogs, translate, dispatch,
  // until the quit message; returns its wParam.
  virtual int Run();
  // Non-zero ends the program at once with exit code 1.
  virtual int InitInstance(HINSTANCE previous, const WCHAR* commandLine, int showCommand) {
    return 0;
  }
  // The program's exit code.
  virtual int ExitInstance() { return 0; }

 private:
  HINSTANCE m_instance = nullptr;
  HWND m_mainWindow = nullptr;
  HACCEL m_accelerators = nullptr;
};

// The program's entry sequence: store the instance, InitInstance, Run,
// ExitInstance; 0 without a module.
int RunModule(HINSTANCE instance, HINSTANCE previous, const WCHAR* commandLine, int showCommand);

// The one application instance handle, stored at start; before that the
// program's own module.
void SetAppInstance(HINSTANCE instance);
HINSTANCE GetAppInstance();
// String 300, the product name: the title of every top-level window.
constexpr UINT IDS_APP_TITLE = 300;
void LoadAppTitle(CeString& title);

// The owner of a dialog run without one: the module's main window when set,
// else the active window.
HWND GetDefaultOwnerWindow();

// What the message loop offers each message to before dispatching it.
bool IsModelessDialogMessage(MSG* msg);
void AddModelessDialog(HWND dialog);
void RemoveModelessDialog(HWND dialog);
