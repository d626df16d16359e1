// Hides the shell's input-panel button while the program runs and freezes
// its picture, when the settings ask for it (the splash window applies it,
// the home window's end restores it). One instance per process.
#pragma once

#include "ce/windows.h"

class CSipButtonSkin {
 public:
  static constexpr const WCHAR* kSipButtonName = u"MS_SIPBUTTON";

  static CSipButtonSkin* GetInstance();
  // Restores and deletes the instance.
  static void DestroyInstance();

  // Only with the settings' input-panel switch on.
  void Apply(HWND window);
  void Restore();

  bool IsHeld() const { return m_button != nullptr; }

 private:
  struct Snapshot {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ replaced = nullptr;
    int width = 0;
    int height = 0;
  };

  CSipButtonSkin() = default;
  static bool SwitchOn();
  static LRESULT CALLBACK SkinProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static void Capture(HWND hwnd, Snapshot& snapshot);
  static void Release(Snapshot& snapshot);

  WNDPROC m_buttonProc = nullptr;
  WNDPROC m_childProc = nullptr;
  Snapshot m_buttonSnapshot;
  Snapshot m_childSnapshot;
  HWND m_button = nullptr;
  HWND m_child = nullptr;
};
