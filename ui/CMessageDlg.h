// The scrollable message dialog: a title and a text of any length with an
// optional picture, drawn once into an off-screen bitmap and scrolled with
// the scroll bar, the arrow keys or the stylus. The caller gives the soft-key
// bar. Error texts and sync reports go through it; only one can be open at a
// time in a process.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CFontCache;
class CImageLoader;

class CMessageDlg : public CeDialog {
 public:
  static constexpr UINT kTemplateId = 182;
  static constexpr int kScrollBarId = 1135;
  static constexpr int kScrollBarWidth = 12;
  static constexpr int kLineStep = 10;

  static constexpr int kAnswerBusy = -1;
  static constexpr int kAnswerOk = IDOK;
  static constexpr int kAnswerDetails = IDCANCEL;

  CMessageDlg();
  ~CMessageDlg() override;

  // -1 at once when another message dialog is open; otherwise the answer:
  // 1 OK, 2 the second key (Details, Cancel). A null owner means the
  // foreground window; an empty picture path shows no picture.
  int DoModal(const WCHAR* title, const WCHAR* text, const WCHAR* picturePath, HWND owner,
              UINT menuBarId);

  // Moves the view by delta pixels within the off-screen picture; false
  // when it cannot move (no scroll bar, or already at that end).
  bool Scroll(int delta);
  int GetScrollPosition() const { return m_scrollPos; }
  int GetContentHeight() const { return m_bitmapHeight; }
  // The title and text the dialog shows.
  const CeString& GetTitle() const { return m_title; }
  const CeString& GetText() const { return m_text; }

  BOOL OnInitDialog() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) override;
  void OnPaint(bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  void Render(HDC paintDc);
  void SetUpScrollBar();
  void ShowAt(int position);
  void OnVScroll(WPARAM wParam);
  void ReleaseOffscreen();

  HBITMAP m_offscreen = nullptr;
  int m_bitmapWidth = 0;
  int m_bitmapHeight = 0;
  HDC m_offscreenDc = nullptr;
  HGDIOBJ m_replacedBitmap = nullptr;
  HWND m_scrollBar = nullptr;
  // In pixels: a long report is taller than a 16-bit position reaches.
  int m_scrollPos = 0;
  RECT m_client{};
  CImageLoader* m_imageLoader = nullptr;
  CFontCache* m_fontCache = nullptr;
  HWND m_menuBar = nullptr;
  CeString m_title;
  CeString m_text;
  CeString m_picturePath;
  HBITMAP m_picture = nullptr;
  SIZE m_pictureSize{};
  UINT m_menuBarId = 0;
};
