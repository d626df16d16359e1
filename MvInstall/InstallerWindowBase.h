// The installer's small window base: a top-level framework window titled
// with the installer's name, its soft-key bar, the content rectangle above
// the bar and the Exit command. It has no sync handling of its own.
#pragma once

#include "ui/CeWindowImpl.h"

class CFontCache;

class InstallerWindowBase : public CeWindowImpl {
 public:
  static constexpr UINT kCmdExit = 40004;

  InstallerWindowBase();
  ~InstallerWindowBase() override = default;

  // Creates the window: generic class, the installer's title, visible, at
  // the default place and size. False when it could not be made.
  virtual bool Init();
  // The menu resource of the soft-key bar; 0 for an empty bar.
  virtual UINT GetMenuBarID() { return 0; }
  // The window wants the Back key on a Smartphone.
  virtual bool OverridesBackKey() { return false; }
  // The content rectangle: the client area above the soft-key bar.
  virtual void RecalcLayout();

  void SetLaunchArg(DWORD value) { m_launchArg = value; }
  DWORD GetLaunchArg() const { return m_launchArg; }
  void SetWindowType(SHORT type) { m_windowType = type; }
  SHORT GetWindowType() const { return m_windowType; }
  HWND GetMenuBar() const { return m_menuBar; }
  const RECT& GetContentRect() const { return m_contentRect; }

  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;

 protected:
  // Makes the bar of GetMenuBarID(); when it cannot be made the user is
  // shown the system's text for why.
  void CreateMenuBar();
  void RecreateMenuBar();
  SHORT GetMenuBarHeight() const;

  HWND m_menuBar = nullptr;
  RECT m_contentRect{};
  CFontCache* m_fontCache = nullptr;
  DWORD m_launchArg = 0;
  SHORT m_windowType = 0;
};
