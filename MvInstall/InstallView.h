// The install screen: the logo, a status line and a progress bar. A second
// after it first shows, it runs the install sequence on its own thread of
// control (the user-interface thread) and reports each step through its
// progress listener; once the outcome is known it offers OK, which starts
// the main program again.
#pragma once

#include "MvInstall/InstallSteps.h"
#include "MvInstall/InstallerWindowBase.h"
#include "core/CeString.h"
#include "ui/ProgressListener.h"

class InstallView : public InstallerWindowBase, public ProgressListener {
 public:
  static constexpr UINT_PTR kStartTimer = 1;
  static constexpr UINT kStartDelayMs = 1000;
  // Posted to itself when the timer fires: runs the install sequence.
  static constexpr UINT WM_RUN_INSTALL = WM_USER + 1;
  // Posted by a second installer: paint the whole screen again.
  static constexpr UINT WM_REPAINT_ALL = WM_USER + 2;

  static constexpr const WCHAR* kInstallingText = u"Installing Update";
  static constexpr const WCHAR* kSucceededText = u"Update successfully installed.";
  static constexpr const WCHAR* kFailedText = u"There was a problem installing Mirevo.";

  // Layout of the painted screen, in client pixels.
  static constexpr int kLogoTop = 5;
  static constexpr int kTextTop = 115;
  static constexpr int kTextBottom = 145;
  static constexpr int kBarTop = 145;
  static constexpr int kBarMargin = 20;
  static constexpr COLORREF kBarBackground = RGB(0x40, 0x40, 0x40);
  static constexpr SHORT kTextPointSize = 10;

  InstallView();
  ~InstallView() override;

  // Where the steps of each install come from: by default the device's.
  static void SetStepsFactory(InstallStepsFactory factory);

  UINT GetMenuBarID() override;

  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) override;
  void OnPaint(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  // The listener: the outcome (non-zero: failed), the status line and the
  // bar; the second line and bar are not shown, and nothing cancels.
  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override {}
  void SetProgress2(LONG position, LONG range) override {}
  BOOL IsCancelled() override { return FALSE; }

  const CeString& GetStatusText() const { return m_statusText; }
  LONG GetBarPosition() const { return m_barPosition; }
  LONG GetBarRange() const { return m_barRange; }
  bool IsDone() const { return m_done; }
  bool HasFailed() const { return m_failed; }

  // The band of the status line and the rectangle of the bar.
  RECT GetTextRect() const;
  RECT GetBarRect() const;

 private:
  // Stops the other programs, installs the staged update and records it,
  // then reports the outcome. The first step that fails skips the rest.
  void RunInstall();
  void Redraw(const RECT& area);
  void DrawLogo(HDC hdc, const RECT& client);
  void DrawStatus(HDC hdc);
  void DrawBar(HDC hdc);

  ProgressListener* m_listener;
  CeString m_statusText;
  HBITMAP m_logo = nullptr;
  HBITMAP m_barTile = nullptr;
  SIZE m_barTileSize{};
  LONG m_barPosition = 0;
  LONG m_barRange = 100;
  UINT_PTR m_timer = 0;
  bool m_done = false;
  bool m_failed = false;
};
