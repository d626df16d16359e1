/*
 * Builds the installer window and keeps its content rectangle in step with the soft-key bar.
 * OnCreate makes the bar before it measures, because the bar's height comes off the client area.
 * RecreateMenuBar replaces only the bar, so a caller whose bar changes height has to call
 * RecalcLayout as well.
 */
#include "MvInstall/InstallerWindowBase.h"

#include "MvInstall/InstallerResourceIds.h"
#include "ce/errormessage.h"
#include "ce/memory.h"
#include "core/CeString.h"
#include "core/DeviceInfo.h"
#include "ui/CFontCache.h"
#include "ui/CeModule.h"
#include "ui/MenuUtils.h"

InstallerWindowBase::InstallerWindowBase() : m_fontCache(CFontCache::GetInstance()) {}

bool InstallerWindowBase::Init() {
  CeString title;
  title.LoadString(IDS_INSTALLER_TITLE, GetAppInstance());
  return Create(nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, title,
                WS_VISIBLE, 0, 0, GetAppInstance());
}

void InstallerWindowBase::CreateMenuBar() {
  m_menuBar = CreateSoftKeyBar(m_hWnd, GetMenuBarID());
  if (m_menuBar == nullptr) {
    const DWORD error = GetLastError();
    WCHAR* text = nullptr;
    // The system allocates this text and stores its address through the cast pointer. On failure
    // text stays null, so an empty message is shown and nothing is freed.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0,
                   reinterpret_cast<WCHAR*>(&text), 0, nullptr);
    MessageBoxW(m_hWnd, text != nullptr ? text : u"", u"Error", MB_OK);
    if (text != nullptr) LocalFree(text);
    return;
  }
  if (IsSmartphone() && OverridesBackKey()) OverrideBackKey(m_menuBar);
}

void InstallerWindowBase::RecreateMenuBar() {
  if (m_menuBar != nullptr) ::DestroyWindow(m_menuBar);
  m_menuBar = nullptr;
  CreateMenuBar();
}

SHORT InstallerWindowBase::GetMenuBarHeight() const {
  // A Smartphone's bar takes nothing off the content rectangle, and neither does a bar that could
  // not be made.
  if (IsSmartphone() || m_menuBar == nullptr) return 0;
  RECT rect{};
  ::GetClientRect(m_menuBar, &rect);
  return static_cast<SHORT>(rect.bottom);
}

void InstallerWindowBase::RecalcLayout() {
  GetClientRect(&m_contentRect);
  m_contentRect.bottom -= GetMenuBarHeight();
}

LRESULT InstallerWindowBase::OnCreate(CREATESTRUCTW* create, bool* handled) {
  CreateMenuBar();
  RecalcLayout();
  return 1;
}

LRESULT InstallerWindowBase::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (LOWORD(wParam) == kCmdExit) {
    PostQuitMessage(0);
    *handled = true;
  }
  return 0;
}
