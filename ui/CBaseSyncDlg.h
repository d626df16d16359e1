// The base of the sync-progress dialogs: a full-screen dialog painted by
// hand in white on black with a header picture (a sponsor's while the ad
// store has some, rotating every three seconds), two lines of text and two
// progress bars. It is its own progress listener and closes when the sync
// completes.
//
// Listener calls may come from worker threads (the update worker, the status
// readers): the lines and bars are kept under a lock and the dialog is only
// invalidated or posted to from there.
#pragma once

#include <atomic>
#include <mutex>

#include "core/CeString.h"
#include "ui/CeDialog.h"
#include "ui/ProgressListener.h"

class CFontCache;
class CImageLoader;

class CBaseSyncDlg : public CeDialog, public ProgressListener {
 public:
  // Private messages: close the dialog, and the dialog is on screen.
  static constexpr UINT WM_SYNC_DIALOG_CLOSE = WM_USER + 23;
  static constexpr UINT WM_SYNC_DIALOG_SHOWN = WM_USER + 24;

  static constexpr UINT_PTR kHeaderTimer = 1;
  static constexpr UINT kHeaderRotationMs = 3000;
  static constexpr WORD kBarImage = 165;
  static constexpr WORD kDefaultHeaderImage = 197;
  static constexpr UINT kMenuBar = 109;
  static constexpr COLORREF kEmptyBarColour = RGB(0x40, 0x40, 0x40);
  static constexpr int kMaxHeaderAds = 3;
  // Where the pieces sit: 20 pixels in from each side.
  static constexpr int kMargin = 20;
  static constexpr int kLine2Top = 70;
  static constexpr int kBar2Top = 95;
  static constexpr int kLine1Top = 120;
  static constexpr int kBar1Top = 145;

  explicit CBaseSyncDlg(UINT templateId);
  ~CBaseSyncDlg() override;

  // The listener.
  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override;
  void SetProgress2(LONG position, LONG range) override;
  BOOL IsCancelled() override;

  // A derived dialog may run itself through this; the sync-progress dialog
  // runs through a function of its own.
  virtual SHORT RunDialog(LPARAM argument) = 0;
  // Runs once the dialog is on screen.
  virtual void OnDialogShown() = 0;

  // Replaces the soft-key bar (on a Smartphone the Back key then reaches
  // the dialog).
  void CreateMenuBar(UINT menuId);
  void DestroyMenuBar();

  BOOL OnInitDialog() override;
  // Stops the header rotation and ends the dialog with IDCANCEL.
  void OnCancel() override;
  // Enter does not close the dialog.
  void OnOK() override {}
  void OnPaint(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  SHORT GetSyncResult() const { return m_syncResult; }
  DWORD GetLastActivity() const { return m_lastActivity; }
  int GetHeaderAdCount() const { return m_headerCount; }
  HWND GetMenuBar() const { return m_menuBar; }

 protected:
  void SetCentredLine(bool centred) { m_centredLine = centred; }
  void SetCancelled(bool cancelled) { m_cancelled = cancelled; }
  RECT GetBarRect(int bar) const { return bar == 1 ? m_bar1 : m_bar2; }

 private:
  void RecordActivity();
  void DrawHeader(HDC hdc);
  void DrawBar(HDC hdc, LONG position, LONG range, const RECT& rect, bool hideIdle);
  void LoadHeaderAds();

  CFontCache* m_fontCache = nullptr;
  CImageLoader* m_imageLoader = nullptr;
  HBITMAP m_defaultHeader = nullptr;
  std::mutex m_lock;  // the lines and bars
  CeString m_text1;
  CeString m_text2;
  LONG m_position1 = 0;
  LONG m_range1 = 0;
  LONG m_position2 = 0;
  LONG m_range2 = 0;
  bool m_centredLine = false;
  RECT m_bar1{};
  RECT m_bar2{};
  RECT m_line1{};
  RECT m_line2{};
  HWND m_menuBar = nullptr;
  HBITMAP m_headerImages[kMaxHeaderAds] = {};
  CeString m_headerAdIds[kMaxHeaderAds];
  SHORT m_headerIndex = 0;
  SHORT m_headerCount = 0;
  UINT_PTR m_headerTimer = 0;
  std::atomic<bool> m_cancelled{false};
  std::atomic<SHORT> m_syncResult{0};
  HBITMAP m_barImage = nullptr;
  SIZE m_barImageSize{};
  HBRUSH m_emptyBarBrush = nullptr;
  std::atomic<DWORD> m_lastActivity{0};
};
