#include "MvInstall/InstallView.h"

#include <utility>

#include "MvInstall/InstallerResourceIds.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "sync/CUpdateLauncher.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

constexpr LONG kStepCount = 3;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

InstallStepsFactory& StepsFactory() {
  static InstallStepsFactory factory;
  return factory;
}

// A step that raises counts as a failed step: the screen must still reach
// its outcome and offer OK, or the user is left without the product.
template <typename Step>
bool RunStep(const WCHAR* failure, Step step) {
  try {
    return step();
  } catch (const MVException& e) {
    TraceLog::LogException(failure, static_cast<LONG>(e.GetCode()), e.GetSysError());
    return false;
  }
}

}  // namespace

InstallView::InstallView() : m_listener(this), m_statusText(kInstallingText) {}

InstallView::~InstallView() {
  CImageLoader::DeleteImage(m_logo);
  CImageLoader::DeleteImage(m_barTile);
}

void InstallView::SetStepsFactory(InstallStepsFactory factory) {
  StepsFactory() = std::move(factory);
}

UINT InstallView::GetMenuBarID() { return m_done ? IDM_INSTALL_DONE : 0; }

LRESULT InstallView::OnCreate(CREATESTRUCTW* create, bool* handled) {
  InstallerWindowBase::OnCreate(create, handled);
  CImageLoader* images = CImageLoader::GetInstance(GetAppInstance());
  m_logo = images->LoadImageResource(IDB_INSTALLER_LOGO);
  m_barTile = images->LoadImageResource(IDB_INSTALLER_BAR_TILE);
  m_barTileSize = GetBitmapSize(m_barTile);
  m_timer = SetTimer(kStartTimer, kStartDelayMs);
  m_barPosition = 0;
  m_barRange = 100;
  m_statusText = kInstallingText;
  return 1;
}

LRESULT InstallView::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (LOWORD(wParam) == CMD_INSTALL_OK) {
    // Offered after a failure too: the main program always comes back.
    CUpdateLauncher::GetInstance()->LaunchMainProgram();
    PostQuitMessage(0);
    *handled = true;
    return 0;
  }
  return InstallerWindowBase::OnCommand(wParam, lParam, handled);
}

void InstallView::OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {
  // Once the outcome shows, the action key and Back do what OK does, as on
  // every other last screen; the install itself is not interrupted.
  if (!m_done || (vk != VK_RETURN && vk != VK_ESCAPE)) return;
  PostMessage(WM_COMMAND, MAKEWPARAM(CMD_INSTALL_OK, 0), 0);
  *handled = true;
}

void InstallView::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kStartTimer) return;
  // The sequence starts from the queue, once the screen has been painted.
  KillTimer(kStartTimer);
  m_timer = 0;
  PostMessage(WM_RUN_INSTALL, 0, 0);
  *handled = true;
}

LRESULT InstallView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (msg) {
    case WM_RUN_INSTALL:
      *handled = true;
      RunInstall();
      return 0;
    case WM_REPAINT_ALL:
      *handled = true;
      InvalidateRect(nullptr, TRUE);
      return 0;
    default:
      return 0;
  }
}

void InstallView::RunInstall() {
  Scoper scope("Install--> InstallView::RunInstall()");
  if (m_done) return;
  TraceLog::Log(u";System Update Install started", 1);
  m_failed = true;
  m_listener->SetProgress1(1, kStepCount);

  InstallStepsFactory& factory = StepsFactory();
  std::unique_ptr<InstallSteps> steps =
      factory ? factory() : std::make_unique<SystemInstallSteps>();
  steps->StopLogger();
  steps->StopSyncService();
  bool ok = RunStep(u"Install--> ShutDownExes() failed", [&] { return steps->ShutDownExes(); });
  if (ok) {
    m_listener->SetProgress1(2, kStepCount);
    ok = RunStep(u"Install--> InstallUpdates() failed", [&] { return steps->InstallUpdates(); });
  }
  if (ok) {
    m_listener->SetProgress1(3, kStepCount);
    ok =
        RunStep(u"Install--> RegisterVersions() failed", [&] { return steps->RegisterVersions(); });
  }
  if (ok) {
    m_failed = false;
    RunStep(u"Install--> clearing UPDATE_STAGED failed", [&] {
      steps->ClearUpdateStaged();
      return true;
    });
    UserActivityLog("", "update system", "", "", "succeeded");
    TraceLog::Log(u";System Update Install completed successfully", 1);
  }
  if (m_failed) {
    UserActivityLog("", "update system", "", "", "failed");
    TraceLog::Log(u";System Update Install failed", 1);
  }
  m_listener->SyncComplete(m_failed ? 1 : 0);
  // The sync-service client goes last, once the service has been ended.
  steps.reset();
}

void InstallView::SyncComplete(LONG result) {
  m_failed = result != 0;
  m_done = true;
  m_statusText = m_failed ? kFailedText : kSucceededText;
  m_barPosition = 0;
  m_barRange = 0;
  RecreateMenuBar();
  RecalcLayout();
  InvalidateRect(nullptr, TRUE);
}

void InstallView::SetText1(CeString text) {
  m_statusText = text;
  Redraw(GetTextRect());
}

void InstallView::SetProgress1(LONG position, LONG range) {
  m_barPosition = position;
  m_barRange = range;
  Redraw(GetBarRect());
}

void InstallView::Redraw(const RECT& area) {
  // The sequence holds the user-interface thread, so each step is painted
  // at once rather than when the loop next looks.
  InvalidateRect(&area, FALSE);
  ::UpdateWindow(m_hWnd);
}

RECT InstallView::GetTextRect() const {
  RECT client{};
  GetClientRect(&client);
  return RECT{client.left, kTextTop, client.right, kTextBottom};
}

RECT InstallView::GetBarRect() const {
  RECT client{};
  GetClientRect(&client);
  return RECT{client.left + kBarMargin, kBarTop, client.right - kBarMargin,
              kBarTop + m_barTileSize.cy};
}

void InstallView::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  RECT client{};
  GetClientRect(&client);
  FillRectColor(hdc, RECT{0, 0, client.right, client.bottom}, kBlack);
  DrawLogo(hdc, client);
  DrawStatus(hdc);
  DrawBar(hdc);
  EndPaint(&ps);
  *handled = true;
}

void InstallView::DrawLogo(HDC hdc, const RECT& client) {
  if (m_logo == nullptr) return;
  const SIZE size = GetBitmapSize(m_logo);
  const int width = client.right - client.left;
  const int x = size.cx < width ? (width - size.cx) / 2 : 0;
  DrawBitmap(hdc, m_logo, x, client.top + kLogoTop, false);
}

void InstallView::DrawStatus(HDC hdc) {
  RECT band = GetTextRect();
  FillRectColor(hdc, RECT{band.left, band.top, band.right - band.left, band.bottom - band.top},
                kBlack);
  HGDIOBJ oldFont = SelectObject(hdc, m_fontCache->GetFont(hdc, kTextPointSize, FALSE));
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(hdc, kWhite);
  // A text wider than the screen (the font may be wider than the device's)
  // wraps inside the band rather than losing both its ends.
  constexpr UINT kFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
  RECT measured = band;
  DrawTextW(hdc, m_statusText, -1, &measured, kFormat | DT_CALCRECT);
  const int spare = (band.bottom - band.top) - (measured.bottom - measured.top);
  if (spare > 0) band.top += spare / 2;
  DrawTextW(hdc, m_statusText, -1, &band, kFormat);
  SetTextColor(hdc, oldColour);
  SetBkMode(hdc, oldMode);
  SelectObject(hdc, oldFont);
}

void InstallView::DrawBar(HDC hdc) {
  const RECT bar = GetBarRect();
  const int width = bar.right - bar.left;
  const int height = bar.bottom - bar.top;
  if (width <= 0 || height <= 0) return;
  if (m_barRange == 0) {
    FillRectColor(hdc, RECT{bar.left, bar.top, width, height}, kBlack);
    return;
  }
  FillRectColor(hdc, RECT{bar.left, bar.top, width, height}, kBarBackground);
  if (m_barTile == nullptr || m_barTileSize.cx <= 0) return;
  // Whole tiles while the covered part is short of position / range of the
  // bar, so the last tile may reach past that point.
  const long long filled = static_cast<long long>(width) * m_barPosition;
  for (int covered = 0; static_cast<long long>(covered) * m_barRange < filled;
       covered += m_barTileSize.cx) {
    DrawBitmap(hdc, m_barTile, bar.left + covered, bar.top, false);
  }
}
