/*
 * Keeps the state of a running sync, paints it and closes the dialog when the sync ends. The
 * listener setters store a text, or a position and range, under the lock and invalidate just that
 * piece's rectangle; OnPaint later draws from the stored values under the same lock. OnInitDialog
 * has to come before painting, as it loads the images, the brush and the font cache and lays out
 * the rectangles. The end travels as a posted message from SyncComplete through OnMessage to
 * OnCancel. The header pictures take a separate path: a timer draws them straight to the window.
 */
#include "ui/CBaseSyncDlg.h"

#include <algorithm>

#include <string>

#include "core/DeviceInfo.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/UserActivityLog.h"
#include "sync/CAdManager.h"
#include "sync/CAdRecord.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"

namespace {

constexpr DWORD kDialogStyleBit = 0x10000;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A rectangle's black fill: {x, y, width, height} with the right edge as the
// width, so that it reaches the right edge of the client area.
void FillBlack(HDC hdc, const RECT& rect) {
  // With a client area 240 wide and a margin of 20, a line spans 20 to 220; passing 220 as the
  // width fills from 20 to 240.
  FillRectColor(hdc, RECT{rect.left, rect.top, rect.right, rect.bottom - rect.top}, kBlack);
}

}  // namespace

CBaseSyncDlg::CBaseSyncDlg(UINT templateId) : CeDialog(templateId) {}

CBaseSyncDlg::~CBaseSyncDlg() {
  CImageLoader::DeleteImage(m_defaultHeader);
  CImageLoader::DeleteImage(m_barImage);
  for (HBITMAP image : m_headerImages) CImageLoader::DeleteImage(image);
  if (m_emptyBarBrush != nullptr) DeleteObject(m_emptyBarBrush);
}

void CBaseSyncDlg::RecordActivity() {
  const DWORD now = GetTickCount();
  // The field starts at 0, so a tick count that happens to be 0 is stored as 1 and still reads as
  // activity.
  m_lastActivity = now != 0 ? now : 1;
}

// The result is stored before the close message is posted, so it is in place when the dialog ends.
// Posting leaves the closing itself to the dialog's message handling, whichever thread calls this.
void CBaseSyncDlg::SyncComplete(LONG result) {
  RecordActivity();
  m_syncResult = static_cast<SHORT>(result);
  m_cancelled = false;
  if (m_hWnd != nullptr) PostMessage(WM_SYNC_DIALOG_CLOSE, 0, 0);
}

void CBaseSyncDlg::SetText1(CeString text) {
  // Comes before the comparison, so a repeated text still counts as a sign of life though it
  // causes no repaint.
  RecordActivity();
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_text1.Compare(text) == 0) return;
  m_text1 = text;
  if (m_hWnd != nullptr) InvalidateRect(&m_line1, FALSE);
}

void CBaseSyncDlg::SetText2(CeString text) {
  RecordActivity();
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_text2.Compare(text) == 0) return;
  m_text2 = text;
  if (m_hWnd != nullptr) InvalidateRect(&m_line2, FALSE);
}

void CBaseSyncDlg::SetProgress1(LONG position, LONG range) {
  RecordActivity();
  std::lock_guard<std::mutex> guard(m_lock);
  m_position1 = position;
  m_range1 = range;
  if (m_hWnd != nullptr) InvalidateRect(&m_bar1, FALSE);
}

void CBaseSyncDlg::SetProgress2(LONG position, LONG range) {
  RecordActivity();
  std::lock_guard<std::mutex> guard(m_lock);
  m_position2 = position;
  m_range2 = range;
  if (m_hWnd != nullptr) InvalidateRect(&m_bar2, FALSE);
}

BOOL CBaseSyncDlg::IsCancelled() { return m_cancelled ? TRUE : FALSE; }

void CBaseSyncDlg::CreateMenuBar(UINT menuId) {
  // Lets a derived dialog switch menus by calling this again, without leaving the earlier bar
  // behind.
  DestroyMenuBar();
  m_menuBar = CreateSoftKeyBar(m_hWnd, menuId);
  if (m_menuBar != nullptr && IsSmartphone()) OverrideBackKey(m_menuBar);
}

void CBaseSyncDlg::DestroyMenuBar() {
  if (m_menuBar != nullptr) ::DestroyWindow(m_menuBar);
  m_menuBar = nullptr;
}

void CBaseSyncDlg::LoadHeaderAds() {
  // Two asks at most, the second only when the first found an ad.
  try {
    CAdManager* ads = CAdManager::GetInstance();
    for (int ask = 0; ask < 2; ++ask) {
      CAdRecord* ad = ads->GetNextAd(CeString(u"header"), CeString(), false);
      if (ad == nullptr) break;
      m_headerAdIds[m_headerCount] = ad->GetId();
      m_headerImages[m_headerCount] = m_imageLoader->LoadImageFile(ad->GetImagePath());
      // Counted last: if loading the picture throws, the half-filled slot stays outside the count
      // and is neither drawn nor logged.
      ++m_headerCount;
    }
  } catch (...) {
    // No ad store to be read: the header stays the default one.
  }
}

BOOL CBaseSyncDlg::OnInitDialog() {
  Scoper scope("CBaseSyncDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  CreateMenuBar(kMenuBar);
  ModifyStyle(0, kDialogStyleBit, 1);
  m_fontCache = CFontCache::GetInstance();
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  m_barImage = m_imageLoader->LoadImageResource(kBarImage);
  // The tile's height becomes the height of both bars below, so the image must be loaded before
  // the layout.
  m_barImageSize = GetBitmapSize(m_barImage);
  m_defaultHeader = m_imageLoader->LoadImageResource(kDefaultHeaderImage);
  m_emptyBarBrush = CreateSolidBrush(kEmptyBarColour);
  LoadHeaderAds();
  m_headerIndex = 0;
  m_headerTimer = SetTimer(kHeaderTimer, kHeaderRotationMs);

  RECT client{};
  GetClientRect(&client);
  const int left = kMargin;
  const int right = client.right - kMargin;
  const int barHeight = m_barImageSize.cy;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bar1 = RECT{left, kBar1Top, right, kBar1Top + barHeight};
    m_bar2 = RECT{left, kBar2Top, right, kBar2Top + barHeight};
    // A bottom of 0 marks the text height as not yet measured; the first OnPaint fills it in for
    // both lines.
    m_line1 = RECT{left, kLine1Top, right, 0};
    m_line2 = RECT{left, kLine2Top, right, 0};
  }
  // Posted rather than called, so OnDialogShown runs from the message queue after this method has
  // returned.
  PostMessage(WM_SYNC_DIALOG_SHOWN, 0, 0);
  return FALSE;
}

void CBaseSyncDlg::OnCancel() {
  KillTimer(kHeaderTimer);
  // A timer message already queued survives KillTimer; OnTimer sees the 0 and ignores it.
  m_headerTimer = 0;
  CeDialog::OnCancel();
}

void CBaseSyncDlg::DrawHeader(HDC hdc) {
  HBITMAP image = m_headerCount > 0 ? m_headerImages[m_headerIndex] : m_defaultHeader;
  if (image == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  const SIZE size = GetBitmapSize(image);
  const int width = client.right - client.left;
  // Centres a narrower picture: 200 wide in a client area of 240 starts at 120 - 100 = 20. A wider
  // one starts at the left edge.
  const int x = size.cx < width ? width / 2 - size.cx / 2 : 0;
  DrawBitmap(hdc, image, x, client.top + 5, true);
}

// A range of 0 means there is no progress to show, which also keeps the division away from zero:
// the bar is then blacked out or drawn empty, as hideIdle says. Otherwise, position 50 of 200 on a
// bar from 20 to 220 gives a filled width of 50; tiles 16 wide go at 20, 36, 52 and 68, and the
// empty colour runs from 84 to 220.
void CBaseSyncDlg::DrawBar(HDC hdc, LONG position, LONG range, const RECT& rect, bool hideIdle) {
  if (range != 0) {
    // The service's numbers are taken as they come; the bar shows them
    // between empty and full.
    const double share = std::clamp(static_cast<double>(position) / range, 0.0, 1.0);
    const int filled = static_cast<int>(share * static_cast<double>(rect.right - rect.left));
    int x = rect.left;
    // Copies of the tile until the filled width is covered; the last may
    // reach past it.
    if (m_barImage != nullptr && m_barImageSize.cx > 0) {
      while (x - rect.left < filled) {
        DrawBitmap(hdc, m_barImage, x, rect.top, true);
        x += m_barImageSize.cx;
      }
    }
    if (x < rect.right) {
      RECT rest{x, rect.top, rect.right, rect.top + m_barImageSize.cy};
      FillRect(hdc, &rest, m_emptyBarBrush);
    }
  } else if (hideIdle) {
    FillBlack(hdc, rect);
  } else {
    FillRect(hdc, &rect, m_emptyBarBrush);
  }
}

void CBaseSyncDlg::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  HGDIOBJ oldFont = SelectObject(hdc, m_fontCache->GetFont(hdc, 10, FALSE));

  std::unique_lock<std::mutex> guard(m_lock);
  // The height depends on the font, so this must follow the SelectObject above.
  if (m_line1.bottom == 0) {
    const int height = GetTextHeight(hdc);
    m_line1.bottom = m_line1.top + height;
    m_line2.bottom = m_line2.top + height;
  }
  const int top = ps.rcPaint.top;
  // An update that starts at the top of a bar or line is taken for one piece changing, and the
  // background is left alone. Another top, such as 0 when the whole window is uncovered, blackens
  // the client area first.
  if (top != m_bar1.top && top != m_bar2.top && top != m_line1.top && top != m_line2.top) {
    RECT client{};
    GetClientRect(&client);
    FillRectColor(hdc, RECT{0, 0, client.right, client.bottom}, kBlack);
  }
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(hdc, kWhite);

  DrawHeader(hdc);
  // The text is drawn with a transparent background, so the old text has to be blacked out first.
  FillBlack(hdc, m_line2);
  RECT line2 = m_line2;
  DrawTextW(hdc, m_text2, -1, &line2, DT_END_ELLIPSIS);
  DrawBar(hdc, m_position2, m_range2, m_bar2, true);
  FillBlack(hdc, m_line1);
  RECT line1 = m_line1;
  DrawTextW(hdc, m_text1, -1, &line1, DT_END_ELLIPSIS | (m_centredLine ? DT_CENTER : 0));

  SetTextColor(hdc, oldColour);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
  DrawBar(hdc, m_position1, m_range1, m_bar1, m_centredLine);
  guard.unlock();
  EndPaint(&ps);
  *handled = true;
}

void CBaseSyncDlg::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kHeaderTimer || m_headerTimer == 0) return;
  *handled = true;
  // Without ads the default header has no need of redrawing, and the modulo below would divide by
  // zero.
  if (m_headerCount == 0) return;
  // The index moves on before the logging, so the one just drawn is kept to log the right ad. With
  // two ads the index goes 0, 1, 0; with one it stays 0.
  const SHORT shown = m_headerIndex;
  HDC hdc = GetDC();
  DrawHeader(hdc);
  ReleaseDC(hdc);
  m_headerIndex = static_cast<SHORT>((m_headerIndex + 1) % m_headerCount);
  if (!m_headerAdIds[shown].IsEmpty()) {
    std::string adId;
    WideToNarrow(adId, m_headerAdIds[shown]);
    UserActivityLog("update", "", adId.c_str(), "", "");
  }
}

LRESULT CBaseSyncDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (msg) {
    case WM_SYNC_DIALOG_CLOSE:
      OnCancel();
      break;
    case WM_ACTIVATE:
      // The low word is 0 when the window is being deactivated; focus is taken just on activation.
      if (LOWORD(wParam) != 0) {
        SetFocus();
        *handled = true;
      }
      break;
    case WM_SYNC_DIALOG_SHOWN:
      OnDialogShown();
      *handled = true;
      break;
    case WM_HOTKEY:
      // The Back key does not leave a sync dialog on a Smartphone.
      if (HIWORD(lParam) == VK_TBACK && IsSmartphone()) *handled = true;
      break;
    default:
      break;
  }
  return 0;
}
