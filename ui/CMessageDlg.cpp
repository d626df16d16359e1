/*
 * Shows a title, a text and an optional picture on a full-screen modal dialog that scrolls when
 * they do not fit. The first paint measures everything and draws it once into an off-screen
 * bitmap; later paints and scroll steps only copy the part starting at m_scrollPos to the screen.
 * Scroll bar messages and arrow keys meet in OnVScroll, which moves the view through Scroll or
 * ShowAt. The soft keys end the dialog with the code that DoModal returns.
 */
#include "ui/CMessageDlg.h"

#include <algorithm>

#include "core/Scoper.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"
#include "ui/ToolkitResourceIds.h"

namespace {

// Separate from the flag of CMessageBoxDlg, so one dialog of each kind can be open together.
bool g_dialogOpen = false;

constexpr DWORD kDialogStyleBit = 0x10000;
constexpr COLORREF kWhite = RGB(255, 255, 255);

}  // namespace

CMessageDlg::CMessageDlg() : CeDialog(kTemplateId) {}

CMessageDlg::~CMessageDlg() {
  CImageLoader::DeleteImage(m_picture);
  ReleaseOffscreen();
}

void CMessageDlg::ReleaseOffscreen() {
  if (m_offscreenDc != nullptr) {
    // A bitmap still selected into a context cannot be deleted, so the original one goes back
    // first, then the context goes, then the bitmap.
    SelectObject(m_offscreenDc, m_replacedBitmap);
    DeleteDC(m_offscreenDc);
    m_offscreenDc = nullptr;
  }
  if (m_offscreen != nullptr) {
    DeleteObject(m_offscreen);
    m_offscreen = nullptr;
  }
}

int CMessageDlg::DoModal(const WCHAR* title, const WCHAR* text, const WCHAR* picturePath,
                         HWND owner, UINT menuBarId) {
  Scoper scope("CMessageDlg::DoModal()");
  if (g_dialogOpen) return kAnswerBusy;
  g_dialogOpen = true;
  m_title = title;
  m_text = text;
  m_picturePath = picturePath;
  m_menuBarId = menuBarId;
  const INT_PTR answer =
      CeDialog::DoModal(kTemplateId, owner != nullptr ? owner : GetForegroundWindow());
  g_dialogOpen = false;
  return static_cast<SHORT>(answer);
}

BOOL CMessageDlg::OnInitDialog() {
  Scoper scope("CMessageDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  if (m_menuBar != nullptr) ::DestroyWindow(m_menuBar);
  m_menuBar = CreateSoftKeyBar(m_hWnd, m_menuBarId);
  ModifyStyle(0, kDialogStyleBit, 1);
  m_scrollBar = GetDlgItem(kScrollBarId);
  m_fontCache = CFontCache::GetInstance();
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  // Taken after the full-screen set-up and kept: Render, SetUpScrollBar and the scroll limits all
  // work from this rectangle.
  GetClientRect(&m_client);
  // A picture that cannot be loaded leaves title and text alone.
  if (!m_picturePath.IsEmpty()) {
    m_picture = m_imageLoader->LoadImageFile(m_picturePath);
    m_pictureSize = GetBitmapSize(m_picture);
  }
  return FALSE;
}

void CMessageDlg::Render(HDC paintDc) {
  const int clientWidth = m_client.right - m_client.left;
  const int clientHeight = m_client.bottom - m_client.top;
  HFONT font = m_fontCache->GetFont(paintDc, 10, FALSE);

  // Measure.
  SetBkMode(paintDc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(paintDc, font);
  SetTextColor(paintDc, kWhite);
  int y = m_picture != nullptr ? m_pictureSize.cy + 10 : 0;
  // Measured at the narrower width that leaves room for a scroll bar, since whether one is needed
  // is known only after measuring.
  RECT measure{m_client.left + 5, m_client.top, m_client.right - 25, m_client.bottom};
  DrawTextW(paintDc, m_title, -1, &measure, DT_CALCRECT | DT_WORDBREAK);
  y += (measure.bottom - measure.top) + 5;
  // DT_CALCRECT has overwritten the rectangle, so it is set afresh for the text.
  measure = RECT{m_client.left + 5, m_client.top, m_client.right - 25, m_client.bottom};
  DrawTextW(paintDc, m_text, -1, &measure, DT_CALCRECT | DT_WORDBREAK);
  y += measure.bottom - measure.top;
  SelectObject(paintDc, oldFont);
  // With a 60 high picture, a 16 high title and a 300 high text, y goes 70, 91, 391.
  const int contentHeight = y;
  m_bitmapWidth = clientWidth;
  // At least the client height, so a copy to the screen covers the whole client area: 391 stays
  // 391 on a 268 high client, while 150 becomes 268.
  m_bitmapHeight = std::max(contentHeight, clientHeight);

  // The picture in memory, white first, then black.
  m_offscreenDc = CreateCompatibleDC(paintDc);
  // Made from the paint context because a new memory context holds a monochrome bitmap, and one
  // compatible with it would have no colours.
  m_offscreen = CreateCompatibleBitmap(paintDc, m_bitmapWidth, m_bitmapHeight);
  m_replacedBitmap = SelectObject(m_offscreenDc, m_offscreen);
  BitBlt(m_offscreenDc, 0, 0, m_bitmapWidth, m_bitmapHeight, nullptr, 0, 0, WHITENESS);
  FillRectColor(m_offscreenDc, RECT{0, 0, m_bitmapWidth, m_bitmapHeight}, RGB(0, 0, 0));

  int textTop = 0;
  if (m_picture != nullptr) {
    const int x = m_pictureSize.cx < m_bitmapWidth ? m_bitmapWidth / 2 - m_pictureSize.cx / 2 : 0;
    DrawBitmap(m_offscreenDc, m_picture, x, 5, true);
    textTop = m_pictureSize.cy + 10;
  }

  SetBkMode(m_offscreenDc, TRANSPARENT);
  HGDIOBJ oldOffscreenFont = SelectObject(m_offscreenDc, font);
  SetTextColor(m_offscreenDc, kWhite);
  // Without a scroll bar the text runs to 5 pixels from the edge; with one,
  // it leaves room for the bar.
  const int right = m_bitmapHeight > contentHeight ? m_client.right - 5 : m_client.right - 25;
  RECT text{m_client.left + 5, textTop, right, m_bitmapHeight};
  if (!m_title.IsEmpty()) {
    const int height = DrawTextW(m_offscreenDc, m_title, -1, &text, DT_WORDBREAK);
    // DrawTextW returns the height it drew, which puts the text 5 pixels below the last title
    // line.
    text.top += height + 5;
  }
  DrawTextW(m_offscreenDc, m_text, -1, &text, DT_WORDBREAK);
  SelectObject(m_offscreenDc, oldOffscreenFont);
}

void CMessageDlg::SetUpScrollBar() {
  const int clientHeight = m_client.bottom - m_client.top;
  if (m_scrollBar != nullptr) {
    MoveWindow(m_scrollBar, m_client.right - kScrollBarWidth, m_client.top, kScrollBarWidth,
               clientHeight, FALSE);
    if (m_bitmapHeight <= clientHeight) {
      ShowWindow(m_scrollBar, SW_HIDE);
      // From here on null means that there is nothing to scroll; Scroll and the thumb tracking
      // return early on it.
      m_scrollBar = nullptr;
    } else {
      ShowWindow(m_scrollBar, SW_SHOW);
      ::SetFocus(m_scrollBar);
    }
  }
  if (m_scrollBar != nullptr) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // Windows stops the thumb at nMax - nPage + 1, for example 391 - 268 + 1 = 124, one past the
    // last useful offset 123; the clamp in OnVScroll takes that off.
    info.nMax = m_bitmapHeight;
    info.nPage = static_cast<UINT>(clientHeight);
    info.nPos = 0;
    SetScrollInfo(m_scrollBar, SB_CTL, &info, TRUE);
  }
  m_scrollPos = 0;
}

void CMessageDlg::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  // Rendering waits for the first paint because it needs a screen context; a bitmap that exists
  // marks it as done.
  if (m_offscreen == nullptr) Render(hdc);
  // Every paint shows the text from the top again.
  SetUpScrollBar();
  BitBlt(hdc, m_client.left, m_client.top, m_client.right - m_client.left,
         m_client.bottom - m_client.top, m_offscreenDc, 0, m_scrollPos, SRCCOPY);
  EndPaint(&ps);
  *handled = true;
}

// Copies straight to the window, since a repaint through OnPaint would put the position back to 0.
// Callers pass a position already held within range.
void CMessageDlg::ShowAt(int position) {
  m_scrollPos = position;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_POS;
  info.nPos = m_scrollPos;
  SetScrollInfo(m_scrollBar, SB_CTL, &info, TRUE);
  HDC hdc = GetDC();
  BitBlt(hdc, m_client.left, m_client.top, m_client.right - m_client.left,
         m_client.bottom - m_client.top, m_offscreenDc, 0, m_scrollPos, SRCCOPY);
  ReleaseDC(hdc);
}

// Moves by delta pixels, held between 0 and last; false means that the view was already at that
// end. With last = 123, a step of 268 from 110 lands on 123 and returns true, and the next one
// returns false.
bool CMessageDlg::Scroll(int delta) {
  if (m_scrollBar == nullptr || m_offscreenDc == nullptr) return false;
  bool moved = true;
  const int last = m_bitmapHeight - (m_client.bottom - m_client.top);
  int position = m_scrollPos;
  if (delta < 0) {
    if (position < 1) moved = false;
    position = std::max(position + delta, 0);
  } else {
    if (position >= last) moved = false;
    position = std::min(position + delta, last);
  }
  ShowAt(position);
  return moved;
}

void CMessageDlg::OnVScroll(WPARAM wParam) {
  const int page = m_client.bottom - m_client.top;
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      Scroll(-kLineStep);
      break;
    case SB_LINEDOWN:
      Scroll(kLineStep);
      break;
    case SB_PAGEUP:
      Scroll(-page);
      break;
    case SB_PAGEDOWN:
      Scroll(page);
      break;
    case SB_THUMBTRACK: {
      if (m_scrollBar == nullptr) break;
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      // The position is asked of the bar because the message itself carries only 16 bits of it.
      info.fMask = SIF_TRACKPOS;
      ::GetScrollInfo(m_scrollBar, SB_CTL, &info);
      const int last = m_bitmapHeight - (m_client.bottom - m_client.top);
      // std::clamp needs an upper bound not below the lower one, hence the max with 0.
      ShowAt(std::clamp(info.nTrackPos, 0, std::max(last, 0)));
      break;
    }
    default:
      break;
  }
}

void CMessageDlg::OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {
  // Before the first paint there is no picture to move, so the key stays unhandled.
  if (m_offscreen == nullptr) return;
  if (vk == VK_UP || vk == VK_LEFT) {
    OnVScroll(SB_LINEUP);
    *handled = true;
  } else if (vk == VK_DOWN || vk == VK_RIGHT) {
    OnVScroll(SB_LINEDOWN);
    *handled = true;
  }
}

LRESULT CMessageDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  // Only menu and soft-key commands, whose high word is 0, can end the dialog.
  if (HIWORD(wParam) != 0) return 0;
  if (LOWORD(wParam) == CMD_OK) {
    EndDialog(IDOK);
    *handled = true;
  } else if (LOWORD(wParam) == CMD_CANCEL_DETAILS) {
    EndDialog(IDCANCEL);
    *handled = true;
  }
  return 0;
}

LRESULT CMessageDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (msg == WM_ACTIVATE && LOWORD(wParam) != 0) {
    SetFocus();
    *handled = true;
  } else if (msg == WM_VSCROLL) {
    // A scroll bar with the focus turns arrow keys into this message itself, so they scroll
    // whether the bar or the dialog has the focus.
    OnVScroll(wParam);
    *handled = true;
  }
  return 0;
}
