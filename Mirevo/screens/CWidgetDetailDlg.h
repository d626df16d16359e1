// The detail of a widget before the user subscribes to it or unsubscribes:
// "About <name>" in the header, a badge for a widget with live content, and
// the widget's description from the catalogue, drawn once into an
// off-screen page and scrolled when it is longer than the screen. The soft
// keys are Subscribe and Back, or Back and Unsubscribe; the caller acts on
// the answer.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CFontCache;
class CImageLoader;
class CStrandDef;
class NavBar;

class CWidgetDetailDlg : public CeDialog {
 public:
  static constexpr SHORT kResultBack = 0;
  static constexpr SHORT kResultSubscribe = 1;
  static constexpr SHORT kResultUnsubscribe = 2;
  static constexpr int kScrollBarWidth = 12;
  static constexpr SHORT kLineStep = 10;
  static constexpr int kBadgeHeight = 20;
  static constexpr COLORREF kDescriptionColour = RGB(0xC0, 0xC0, 0xC0);

  CWidgetDetailDlg();
  ~CWidgetDetailDlg() override;

  // Template 183 for the widget: kResultBack, kResultSubscribe or
  // kResultUnsubscribe.
  SHORT DoModal(CStrandDef* widget, HWND parent);

  // Moves the view by delta pixels within the page; false when it cannot
  // move (no scroll bar, or already at that end).
  bool ScrollBy(SHORT delta);

  BOOL OnInitDialog() override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) override;
  void OnPaint(bool* handled) override;

  LONG GetScrollPosition() const { return m_scrollPos; }
  LONG GetPageHeight() const { return m_pageSize.cy; }
  bool HasScrollBar() const { return m_scrollBar != nullptr; }
  const RECT& GetViewRect() const { return m_view; }
  const RECT& GetTextRect() const { return m_textRect; }
  const CeString& GetTitle() const { return m_title; }

 private:
  void PreparePage(HDC paintDc);
  void SetUpScrollBar();
  void ShowPage(HDC hdc);
  void OnVScroll(WPARAM wParam);
  void FreePage();
  LONG ViewHeight() const { return m_view.bottom - m_view.top; }
  void CreateMenuBar(UINT menuId);

  HBITMAP m_page = nullptr;
  SIZE m_pageSize{};
  HDC m_pageDc = nullptr;
  HGDIOBJ m_replacedBitmap = nullptr;
  HWND m_scrollBar = nullptr;
  LONG m_scrollPos = 0;
  RECT m_view{};
  CFontCache* m_fontCache = nullptr;
  HWND m_menuBar = nullptr;
  SHORT m_result = kResultBack;
  CStrandDef* m_widget = nullptr;
  CImageLoader* m_imageLoader = nullptr;
  HBITMAP m_badge = nullptr;
  NavBar* m_headerStrip = nullptr;
  CeString m_title;
  RECT m_textRect{};
};
