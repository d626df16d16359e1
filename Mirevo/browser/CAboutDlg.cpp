/*
 * Draws a full-screen black page with a bitmap at the top and three centred lines of white text.
 * OnInitDialog must run before the first paint, since it fetches the font cache and the picture
 * that OnPaint uses. The texts are built anew at each paint by three static methods, and the soft
 * key's command ends the dialog through OnCommand.
 */
#include "Mirevo/browser/CAboutDlg.h"

#include <string>

#include "Mirevo/browser/BuildInfo.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "core/UserActivityLog.h"
#include "server/CUserID.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"

CAboutDlg::CAboutDlg() : CeDialog(kTemplateId) {}

CAboutDlg::~CAboutDlg() { CImageLoader::DeleteImage(m_picture); }

SHORT CAboutDlg::DoModal(HWND parent) {
  return static_cast<SHORT>(CeDialog::DoModal(kTemplateId, parent));
}

CeString CAboutDlg::VersionLine() {
  std::u16string line;
  // With the parts ".95", "19.09" and 4975 this reads "Version: .95.19.09 rev(4975)"; %hs is
  // needed because the parts are narrow strings.
  FormatString(line, u"Version: %hs.%hs rev(%d)", build_info::MajorVersion(),
               build_info::BuildLabel(), build_info::Revision());
  return CeString(line.c_str());
}

CeString CAboutDlg::LastUpdatedLine() {
  CeString line;
  line.LoadString(IDS_LAST_UPDATED, GetAppInstance());
  std::u16string date;
  line += FormatString(date, u"%hs", build_info::LastUpdated());
  return line;
}

CeString CAboutDlg::UserIdLine() {
  CeString line;
  line.LoadString(IDS_USER_ID, GetAppInstance());
  try {
    // Read fresh at every paint: a sign-in may have changed it meanwhile.
    CUserID* ids = CUserID::Instance();
    ids->LoadUID();
    const CeString id = ids->GetUID();
    // An id of "0" counts as no account, so the label then stands alone.
    if (id != u"0") line += id;
  } catch (const MVException&) {
    // Without an account the line stays as it is.
  }
  return line;
}

BOOL CAboutDlg::OnInitDialog() {
  UserActivityLog("about", "", "", "", "");
  InitFullScreenDialog(m_hWnd);
  if (m_menuBar != nullptr) ::DestroyWindow(m_menuBar);
  m_menuBar = CreateSoftKeyBar(m_hWnd, kMenuBarId);
  ModifyStyle(0, WS_TABSTOP, 1);
  m_fontCache = CFontCache::GetInstance();
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  // Loaded once per object and freed in the destructor, so showing the dialog again reuses the
  // bitmap.
  if (m_picture == nullptr) m_picture = m_imageLoader->LoadImageResource(kPictureId);
  return 0;
}

LRESULT CAboutDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  const LRESULT result = CeDialog::ProcessMessage(msg, wParam, lParam, handled);
  // A low word of zero means deactivation, when the focus must be left alone.
  if (msg == WM_ACTIVATE && LOWORD(wParam) != 0) {
    ::SetFocus(m_hWnd);
    *handled = true;
  }
  return result;
}

LRESULT CAboutDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  if (LOWORD(wParam) == kDoneCommand) {
    OnOK();
    *handled = true;
  }
  return 0;
}

void CAboutDlg::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = ::BeginPaint(m_hWnd, &ps);
  RECT client{};
  GetClientRect(&client);
  FillRectColor(hdc, RECT{0, 0, client.right - client.left, client.bottom - client.top},
                RGB(0, 0, 0));
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(hdc, m_fontCache->GetFont(hdc, 10, FALSE));
  const COLORREF oldColour = SetTextColor(hdc, RGB(255, 255, 255));

  const SIZE picture = GetBitmapSize(m_picture);
  // A 200-pixel picture on a 240-pixel screen starts at 120 - 100 = 20; one as wide as the screen
  // or wider starts at 0.
  const int x = picture.cx < client.right - client.left ? client.right / 2 - picture.cx / 2 : 0;
  DrawBitmap(hdc, m_picture, x, 0, true);

  // The first line ends at mid-height: for a client height of 320 the tops are 140, 160 and 180.
  RECT line{client.left, (client.bottom - client.top) / 2 - kLineHeight, client.right, 0};
  line.bottom = line.top + kLineHeight;
  for (const CeString& text : {VersionLine(), LastUpdatedLine(), UserIdLine()}) {
    DrawTextW(hdc, text, -1, &line, DT_CENTER | DT_WORDBREAK);
    OffsetRect(&line, 0, kLineHeight);
  }

  SetTextColor(hdc, oldColour);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
  ::EndPaint(m_hWnd, &ps);
  *handled = true;
}
