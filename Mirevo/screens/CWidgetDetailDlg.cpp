/*
 * Shows a widget's description as a modal screen and reports whether the user asked to subscribe
 * or unsubscribe. DoModal loads the badge and runs the dialog, and OnInitDialog fixes the view
 * rectangle that the later steps measure by. The first paint renders the whole text into a memory
 * bitmap and decides whether a scroll bar is needed; later paints and scrolls copy a window of
 * that bitmap, starting at m_scrollPos. A null m_scrollBar means that nothing scrolls, and
 * ScrollBy and OnKeyDown test it first. OnCommand records the answer in m_result, which DoModal
 * returns.
 */
#include "Mirevo/screens/CWidgetDetailDlg.h"

#include <algorithm>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/Scoper.h"
#include "sync/CStrandDef.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"

namespace {

constexpr UINT IDS_ABOUT_WIDGET = 340;
constexpr SHORT kTextPoints = 10;
constexpr int kMeasureLeft = 5;
constexpr int kNarrowMargin = 2;
constexpr int kScrollBarRoom = 25;

}  // namespace

CWidgetDetailDlg::CWidgetDetailDlg() : CeDialog(IDD_WIDGET_DETAIL) {}

CWidgetDetailDlg::~CWidgetDetailDlg() {
  FreePage();
  delete m_headerStrip;
}

// The order matters: GDI does not delete a bitmap while it is selected into a device context, so
// the context gets its first bitmap back and goes away before the page is deleted.
void CWidgetDetailDlg::FreePage() {
  if (m_pageDc != nullptr) {
    SelectObject(m_pageDc, m_replacedBitmap);
    DeleteDC(m_pageDc);
    m_pageDc = nullptr;
  }
  if (m_page != nullptr) DeleteObject(m_page);
  m_page = nullptr;
  CImageLoader::DeleteImage(m_badge);
  m_badge = nullptr;
}

// One object serves one run. m_result starts as kResultBack and changes only in OnCommand, so
// leaving in another way reports Back, and the page built for this widget stays until the
// destructor frees it.
SHORT CWidgetDetailDlg::DoModal(CStrandDef* widget, HWND parent) {
  m_widget = widget;
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  m_badge = m_imageLoader->LoadImageResource(IDB_LIVE_BADGE);
  CeDialog::DoModal(IDD_WIDGET_DETAIL, parent);
  return m_result;
}

void CWidgetDetailDlg::CreateMenuBar(UINT menuId) {
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, menuId, false);
}

BOOL CWidgetDetailDlg::OnInitDialog() {
  Scoper scope("CWidgetDetailDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  const bool subscribed = m_widget != nullptr && m_widget->IsSubscribed();
  CreateMenuBar(subscribed ? IDM_DETAIL_UNSUBSCRIBE : IDM_DETAIL_SUBSCRIBE);
  // Enter subscribes a widget that is not subscribed, and does nothing else.
  SetOkCommand(subscribed ? 0 : ID_DETAIL_SUBSCRIBE);
  ModifyStyle(0, kScreenStyleBit, 1);

  m_scrollBar = GetDlgItem(IDC_DETAIL_SCROLLBAR);
  m_fontCache = CFontCache::GetInstance();
  RECT client{};
  GetClientRect(&client);
  // Below the header strip down to the soft keys, which lie over the bottom
  // of the full-screen dialog.
  const RECT view = ScreenListRect(m_hWnd, kHeaderHeight, client.bottom);
  // ScreenListRect gives a width and a height in right and bottom, while m_view holds edges: 0,
  // 25, 240, 200 becomes 0, 25, 240, 225.
  m_view = RECT{view.left, view.top, view.left + view.right, view.top + view.bottom};

  m_title = FormatText(IDS_ABOUT_WIDGET, m_widget != nullptr ? m_widget->GetName() : CeString());
  m_headerStrip = AttachHeaderStrip(m_hWnd, IDC_HEADER_PLACEHOLDER, m_title, client.right);
  return FALSE;
}

void CWidgetDetailDlg::OnPaint(bool* handled) {
  *handled = true;
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  PreparePage(hdc);
  ShowPage(hdc);
  EndPaint(&ps);
}

// Copies the part of the page that starts m_scrollPos pixels down, one view high. Before the first
// paint there is no page, and nothing is drawn.
void CWidgetDetailDlg::ShowPage(HDC hdc) {
  if (m_pageDc == nullptr) return;
  BitBlt(hdc, m_view.left, m_view.top, m_view.right - m_view.left, ViewHeight(), m_pageDc, 0,
         m_scrollPos, SRCCOPY);
}

// Builds the page on the first paint, when there is a device context to measure with and to match
// colours to. Later calls return at once, so a change to the description would not show.
void CWidgetDetailDlg::PreparePage(HDC paintDc) {
  if (m_page != nullptr) return;
  const CeString description = m_widget != nullptr ? m_widget->GetDescription() : CeString();
  const bool live = m_widget != nullptr && m_widget->IsLive();
  HFONT font = m_fontCache->GetFont(paintDc, kTextPoints, FALSE);

  const int oldMode = SetBkMode(paintDc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(paintDc, RGB(255, 255, 255));
  HGDIOBJ oldFont = SelectObject(paintDc, font);
  // The height is measured at a width that leaves room for a scroll bar, because whether one is
  // needed is not known yet. In a view 240 wide that is 5 to 215, narrower than either width used
  // for drawing, so the wrapped text does not come out taller than measured.
  RECT measure{m_view.left + kMeasureLeft, m_view.top, m_view.right - kScrollBarRoom,
               m_view.bottom};
  DrawTextW(paintDc, description, -1, &measure, DT_CALCRECT | DT_WORDBREAK);
  LONG textHeight = measure.bottom - measure.top;
  // The badge pushes the text down, so it counts towards the height: 190 of text in a view of 200
  // would fit, but with the badge it makes 210 and scrolls.
  if (live) textHeight += kBadgeHeight;

  // A short text still gets a page as high as the view, so that ShowPage has pixels to copy for
  // the whole of it.
  const LONG pageHeight = std::max<LONG>(textHeight, ViewHeight());
  m_pageDc = CreateCompatibleDC(paintDc);
  // The bitmap is matched to the paint context, since a new memory context holds a monochrome
  // bitmap and one matched to that would lose the colours.
  m_page = CreateCompatibleBitmap(paintDc, m_view.right, pageHeight);
  m_replacedBitmap = SelectObject(m_pageDc, m_page);
  BitBlt(m_pageDc, 0, 0, m_view.right, pageHeight, nullptr, 0, 0, BLACKNESS);
  SetTextColor(paintDc, oldColour);
  SetBkMode(paintDc, oldMode);
  SelectObject(paintDc, oldFont);

  FillRectColor(m_pageDc, RECT{m_view.left, 0, m_view.right, pageHeight}, RGB(0, 0, 0));
  SetBkMode(m_pageDc, TRANSPARENT);
  SetTextColor(m_pageDc, RGB(255, 255, 255));
  int textTop = 0;
  if (live) {
    DrawBitmap(m_pageDc, m_badge, m_view.left + kNarrowMargin, 0, true);
    textTop = kBadgeHeight;
  }
  // Without a scroll bar the text takes the width less a little on each
  // side; with one it leaves the bar its room.
  m_textRect =
      RECT{m_view.left + kNarrowMargin, textTop,
           m_view.right - (textHeight < pageHeight ? kNarrowMargin : kScrollBarRoom), pageHeight};
  SetTextColor(m_pageDc, kDescriptionColour);
  SelectObject(m_pageDc, font);
  RECT text = m_textRect;
  DrawTextW(m_pageDc, description, -1, &text, DT_WORDBREAK);

  // SetUpScrollBar and ScrollBy work from this size, so it is set before the bar is.
  m_pageSize = GetBitmapSize(m_page);
  SetUpScrollBar();
}

void CWidgetDetailDlg::SetUpScrollBar() {
  if (m_scrollBar == nullptr) return;
  ::MoveWindow(m_scrollBar, m_view.right - kScrollBarWidth, m_view.top, kScrollBarWidth,
               ViewHeight(), TRUE);
  // A page no taller than the view needs no bar. Clearing the handle after hiding it turns
  // scrolling off for ScrollBy, the keys and HasScrollBar.
  if (m_pageSize.cy <= ViewHeight()) {
    ::ShowWindow(m_scrollBar, SW_HIDE);
    m_scrollBar = nullptr;
    return;
  }
  ::ShowWindow(m_scrollBar, SW_SHOW);
  ::SetFocus(m_scrollBar);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = m_pageSize.cy;
  info.nPage = static_cast<UINT>(ViewHeight());
  info.nPos = 0;
  ::SetScrollInfo(m_scrollBar, SB_CTL, &info, FALSE);
  m_scrollPos = 0;
}

// Whether the view can move is decided before the position is clamped, so a step cut short still
// counts: from 5, a delta of -10 ends at 0 and returns true, and the next one returns false. The
// view is redrawn in both cases.
bool CWidgetDetailDlg::ScrollBy(SHORT delta) {
  if (m_scrollBar == nullptr) return false;
  bool moved = false;
  LONG position = m_scrollPos;
  if (delta < 0) {
    moved = position > 0;
    position = std::max<LONG>(position + delta, 0);
  } else {
    // The last position shows the bottom of the page at the bottom of the view: a page of 300 in a
    // view of 200 stops at 100.
    const LONG last = m_pageSize.cy - ViewHeight();
    moved = position < last;
    position = std::min<LONG>(position + delta, last);
  }
  m_scrollPos = position;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_POS;
  info.nPos = m_scrollPos;
  ::SetScrollInfo(m_scrollBar, SB_CTL, &info, TRUE);
  HDC hdc = GetDC();
  ShowPage(hdc);
  ReleaseDC(hdc);
  return moved;
}

void CWidgetDetailDlg::OnVScroll(WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      ScrollBy(static_cast<SHORT>(-kLineStep));
      break;
    case SB_LINEDOWN:
      ScrollBy(kLineStep);
      break;
    case SB_PAGEUP:
      ScrollBy(static_cast<SHORT>(-ViewHeight()));
      break;
    case SB_PAGEDOWN:
      ScrollBy(static_cast<SHORT>(ViewHeight()));
      break;
    case SB_THUMBTRACK: {
      if (m_scrollBar == nullptr) break;
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_TRACKPOS;
      ::GetScrollInfo(m_scrollBar, SB_CTL, &info);
      m_scrollPos = info.nTrackPos;
      // A delta of zero takes the downward branch, which clamps the tracked position and redraws.
      // With a page of 300 and a view of 200 the bar can report 101, and this brings it back to
      // 100.
      ScrollBy(0);
      break;
    }
    default:
      break;
  }
}

void CWidgetDetailDlg::OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {
  // Without a scroll bar the keys stay unhandled.
  if (m_scrollBar == nullptr) return;
  if (vk == VK_UP || vk == VK_LEFT) {
    ScrollBy(static_cast<SHORT>(-kLineStep));
    *handled = true;
  } else if (vk == VK_DOWN || vk == VK_RIGHT) {
    ScrollBy(kLineStep);
    *handled = true;
  }
}

LRESULT CWidgetDetailDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  // A non-zero high word marks a control's notification or an accelerator; menu and soft key
  // commands have zero there.
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case ID_DETAIL_SUBSCRIBE:
      m_result = kResultSubscribe;
      break;
    case ID_DETAIL_UNSUBSCRIBE:
      m_result = kResultUnsubscribe;
      break;
    default:
      return 0;
  }
  *handled = true;
  CeDialog::OnOK();
  return 0;
}

LRESULT CWidgetDetailDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  // The base class goes first and its result is what is returned; the cases below only add to it.
  const LRESULT result = CeDialog::ProcessMessage(msg, wParam, lParam, handled);
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != 0) {
        SetFocus();
        *handled = true;
      }
      break;
    case WM_VSCROLL:
      OnVScroll(wParam);
      *handled = true;
      break;
    case WM_SIZE: {
      RECT client{};
      GetClientRect(&client);
      ::MoveWindow(GetDlgItem(IDC_HEADER_PLACEHOLDER), 0, 0, client.right, kHeaderHeight, TRUE);
      break;
    }
    default:
      break;
  }
  return result;
}
