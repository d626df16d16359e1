/*
 * Runs an update check or download as a chain of posted messages and timer ticks. OnInitDialog
 * posts the first step; StartCheck and StartDownload go through StartRun, which resets the stored
 * end, asks for the sync and starts the poll timer. OnTimer watches until the run ends, fails or
 * is cancelled, then stops the timer and hands the result to SyncComplete, which posts the command
 * that runs Complete. Complete offers a found release, shows a message and closes, or starts the
 * installer and quits. m_mode, m_result, m_started and m_cancelRequested carry the state between
 * these steps.
 */
#include "Mirevo/screens/CSystemUpdateDlg.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "Mirevo/screens/ScreenSyncClient.h"
#include "ce/aygshell.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TraceLog.h"
#include "sync/CSystemUpdateThread.h"
#include "sync/system_update.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CeModule.h"
#include "ui/DeclinedUpdate.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"
#include "ui/ToolkitResourceIds.h"

namespace {

constexpr UINT IDS_NEW_VERSION = 370;
constexpr UINT IDS_UPDATE_FAILED = 377;
constexpr UINT IDS_UP_TO_DATE = 378;
constexpr UINT IDS_CLOSING_FOR_INSTALL = 379;
constexpr UINT IDS_DOWNLOADING = 412;
constexpr UINT IDS_CHECKING = 413;

constexpr DWORD kNotRecorded = 0xFFFFFFFF;
constexpr int kMargin = 20;
constexpr int kTextTop = 120;
constexpr int kBarTop = 145;
constexpr int kLogoTop = 5;
constexpr SHORT kTextPoints = 10;

// Reads the registry on each call, because the answer can change during a run: StartCheck asks
// before one, Complete after it.
bool UpdateAvailable() {
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  return system_update::IsUpdateAvailable(key);
}

void Usage(const char* action, const char* result) { LogUsage("", action, "", "", result); }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// checkOnly sets only the starting point. A check that finds a release still goes on to the
// download, after a question or, without askBeforeDownload, at once.
CSystemUpdateDlg::CSystemUpdateDlg(bool checkOnly, bool askBeforeDownload)
    : CeDialog(IDD_SYSTEM_UPDATE),
      m_mode(checkOnly ? kModeCheckAsked : kModeDownloading),
      m_askBeforeDownload(askBeforeDownload) {}

CSystemUpdateDlg::~CSystemUpdateDlg() {
  CImageLoader::DeleteImage(m_logo);
  CImageLoader::DeleteImage(m_barTile);
  CImageLoader::DeleteImage(m_extraImage);
  // The brush is made in OnInitDialog and stays null if the dialog never opened.
  if (m_barBrush != nullptr) DeleteObject(m_barBrush);
}

SHORT CSystemUpdateDlg::DoModal(HWND parent) {
  return static_cast<SHORT>(CeDialog::DoModal(IDD_SYSTEM_UPDATE, parent));
}

SHORT CSystemUpdateDlg::CheckForUpdates(HWND parent) {
  CSystemUpdateDlg dialog(true, true);
  dialog.SetOkCommand(0);
  return dialog.DoModal(parent);
}

const char* CSystemUpdateDlg::Action() const {
  // StartCheck sets kModeChecking before its run starts, so the end of a check is logged as a
  // check and that of a download as an update.
  return m_mode == kModeChecking ? "check system" : "update system";
}

void CSystemUpdateDlg::SyncComplete(LONG result) {
  // The result must be stored before the post, as Complete reads it from the member. Posting lets
  // the timer handler return before Complete opens a message box.
  m_result = result;
  PostMessage(WM_COMMAND, MAKEWPARAM(kCmdComplete, 0), 0);
}

void CSystemUpdateDlg::SetText1(CeString text) {
  m_text = text;
  // Only the line's own area is invalidated, without erasing, so OnPaint can leave the logo and
  // the background alone and the line does not flicker.
  InvalidateRect(&m_textRect, FALSE);
}

void CSystemUpdateDlg::SetProgress1(LONG position, LONG range) {
  m_barPosition = position;
  m_barRange = range;
  InvalidateRect(&m_barRect, FALSE);
}

void CSystemUpdateDlg::OnCancel() { EndDialog(IDCANCEL); }

BOOL CSystemUpdateDlg::OnInitDialog() {
  Scoper scope("CSystemUpdateDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  SHDoneButton(m_hWnd, SHDB_SHOW);
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_SYSTEM_UPDATE, false);

  CImageLoader* images = CImageLoader::GetInstance(GetAppInstance());
  m_barTile = images->LoadImageResource(IDB_UPDATE_BAR_TILE);
  m_barTileSize = GetBitmapSize(m_barTile);
  m_logo = images->LoadImageResource(IDB_UPDATE_LOGO);
  m_extraImage = images->LoadImageResource(IDB_UPDATE_EXTRA);
  m_barBrush = CreateSolidBrush(kBarColour);

  RECT client{};
  GetClientRect(&client);
  // The text's height is known at the first paint.
  m_textRect = RECT{kMargin, kTextTop, client.right - kMargin, kTextTop};
  // The bar is as high as one tile. On a client area 240 wide it runs from 20 to 220.
  m_barRect = RECT{kMargin, kBarTop, client.right - kMargin, kBarTop + m_barTileSize.cy};

  // Posted rather than called, so that the dialog is fully set up first: StartCheck may open the
  // offer's message box straight away.
  PostMessage(m_mode == kModeDownloading ? WM_UPDATE_DOWNLOAD : WM_UPDATE_CHECK, 0, 0);
  return FALSE;
}

void CSystemUpdateDlg::StartRun(DWORD objectId, const WCHAR* logLine, UINT textId) {
  SetText1(LoadText(textId));
  // Must come before Sync: an end left from an earlier run would make the first ticks take this
  // run as finished.
  StoreSetFinal(0, kEndReasonNone, kNotRecorded, kNotRecorded);
  TraceLog::Log(logLine, 2);
  ScreenSyncClient& client = ScreenSyncClient::Get();
  client.Sync(objectId);
  client.ReceiveAllNotifications();
  m_timer = SetTimer(kPollTimer, kPollMs);
}

void CSystemUpdateDlg::StartCheck() {
  // A release that is already flagged needs no new check and is offered at once.
  if (UpdateAvailable()) {
    Offer();
    return;
  }
  m_mode = kModeChecking;
  Usage("check system", "started");
  StartRun(OBJKIND_UPDATE_CHECK, u"System Update Check Starting", IDS_CHECKING);
}

void CSystemUpdateDlg::StartDownload() {
  Usage("update system", "started");
  // Complete chooses its branch by the mode, so a download that follows a check has to replace
  // kModeChecking here.
  m_mode = kModeDownloading;
  StartRun(OBJKIND_UPDATE_DOWNLOAD, u"System Update Download Starting", IDS_DOWNLOADING);
}

void CSystemUpdateDlg::Offer() {
  if (!m_askBeforeDownload) {
    PostMessage(WM_UPDATE_DOWNLOAD, 0, 0);
    return;
  }
  CMessageBoxDlg box(CMessageBoxDlg::kTypeSyncCancel);
  box.SetOkCommand(CMD_SYNC);
  const bool accepted =
      box.DoModal(LoadText(IDS_NEW_VERSION), m_hWnd) == CMessageBoxDlg::kAnswerSync;
  // The update stays flagged either way; a declined release is only not
  // pressed on the user again after every sync.
  if (accepted) {
    declined_update::Forget();
  } else {
    declined_update::Remember();
  }
  // The next step is posted so that the caller, StartCheck or Complete, has returned before a new
  // run starts or the dialog closes.
  PostMessage(accepted ? WM_UPDATE_DOWNLOAD : WM_UPDATE_CLOSE, 0, 0);
}

void CSystemUpdateDlg::Tell(UINT textId) {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  box.DoModal(LoadText(textId), m_hWnd);
}

void CSystemUpdateDlg::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kPollTimer) return;
  *handled = true;
  ScreenSyncClient& client = ScreenSyncClient::Get();
  const DWORD end = StoreGetFinal(nullptr);
  const bool syncing = client.IsSyncing();
  // The first tick that sees the service syncing only notes the start; a stored end is looked at
  // from the next tick on.
  if (syncing && !m_started) {
    m_started = true;
    return;
  }
  // A stored end is tested before the cancel request, so a run that finished in the meantime is
  // reported by its own result.
  if (end != kEndReasonNone) {
    EndRun(end == kEndReasonSuccess ? kResultDone : kResultFailed);
    return;
  }
  if (m_cancelRequested) {
    KillTimer(kPollTimer);
    client.Cancel();
    SyncComplete(kResultCancelled);
    return;
  }
  // This program's bit in SyncingClients is left set after every session,
  // so it cannot tell the run goes on: a service that stopped syncing with
  // nothing stored is given the time a copy takes to hand over to the next.
  switch (m_unfinished.Look(client, m_started && !syncing, kPollMs)) {
    case UnfinishedSessionWatch::kEndedUnrecorded:
      EndRun(kResultFailed);
      return;
    case UnfinishedSessionWatch::kServiceEnded:
      EndRun(kResultServiceEnded);
      return;
    case UnfinishedSessionWatch::kGoesOn:
      break;
  }
  if (!m_started) {
    m_startCounter += kPollMs;
    // Counting from 0, the hundredth tick reaches exactly 10000 and still waits; the next one
    // gives 10100 and ends the run as failed.
    if (m_startCounter > kStartTimeoutMs) {
      KillTimer(kPollTimer);
      SyncComplete(kResultFailed);
      return;
    }
  }
  client.Update();
  SetProgress1(client.GetPctDone(), 100);
}

void CSystemUpdateDlg::EndRun(LONG result) {
  // The message boxes of Complete run their own message loops, in which ticks would still arrive,
  // so the timer has to stop first.
  KillTimer(kPollTimer);
  TraceLog::Log(u"System Update Ending", 2);
  // A download started after a check has to see its own start again.
  m_started = false;
  if (result != kResultDone) StoreClear();
  SyncComplete(result);
}

void CSystemUpdateDlg::Complete() {
  if (m_result == kResultCancelled) {
    Usage(Action(), "canceled");
    PostMessage(WM_UPDATE_CLOSE, 0, 0);
    return;
  }
  if (m_result != kResultDone) {
    Usage(Action(), "failed");
    Tell(m_result == kResultServiceEnded ? IDS_ERR_SYNC_SERVICE_ENDED : IDS_UPDATE_FAILED);
    PostMessage(WM_UPDATE_CLOSE, 0, 0);
    return;
  }
  if (m_mode == kModeChecking) {
    // A successful check only means that the service finished its work; whether there is a release
    // is read from the registry.
    if (UpdateAvailable()) {
      Usage("check system", "found");
      Offer();
    } else {
      Usage("check system", "not found");
      Tell(IDS_UP_TO_DATE);
      PostMessage(WM_UPDATE_CLOSE, 0, 0);
    }
    return;
  }
  Usage("update system", "succeeded");
  Tell(IDS_CLOSING_FOR_INSTALL);
  try {
    system_update::LaunchInstaller();
  } catch (const MVException&) {
    // Without its installer the update cannot go on; the program stays.
    Tell(IDS_UPDATE_FAILED);
    PostMessage(WM_UPDATE_CLOSE, 0, 0);
    return;
  }
  // Ends the program's message loop and not just this dialog, since the installer has been
  // started.
  PostQuitMessage(0);
}

LRESULT CSystemUpdateDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case kCmdCancel:
      *handled = true;
      CSystemUpdateThread::GetInstance()->Cancel();
      // The next tick stops the service's run.
      m_cancelRequested = true;
      break;
    case kCmdComplete:
      *handled = true;
      Complete();
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CSystemUpdateDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (msg) {
    case WM_UPDATE_CHECK:
      *handled = true;
      StartCheck();
      break;
    case WM_UPDATE_DOWNLOAD:
      *handled = true;
      StartDownload();
      break;
    case WM_UPDATE_CLOSE:
      *handled = true;
      OnCancel();
      break;
    case WM_ACTIVATE:
      // The low word is 0 when the window loses activation; the focus is taken back only when it
      // gains it.
      if (LOWORD(wParam) != 0) {
        SetFocus();
        *handled = true;
      }
      break;
    default:
      break;
  }
  return 0;
}

void CSystemUpdateDlg::OnPaint(bool* handled) {
  *handled = true;
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  HGDIOBJ oldFont = SelectObject(hdc, CFontCache::GetInstance()->GetFont(hdc, kTextPoints, FALSE));
  // The height depends on the font, so it can be measured only once the font is selected into the
  // device context. Later paints keep it.
  if (m_textRect.bottom == m_textRect.top) m_textRect.bottom = m_textRect.top + GetTextHeight(hdc);

  RECT client{};
  GetClientRect(&client);
  // rcPaint is the bounding box of everything invalid. If the line and the bar have both changed,
  // it equals neither rectangle and the whole screen is drawn.
  const bool partial = SameRect(ps.rcPaint, m_textRect) || SameRect(ps.rcPaint, m_barRect);
  if (!partial) {
    FillRectColor(hdc, RECT{0, 0, client.right, client.bottom}, RGB(0, 0, 0));
    const SIZE logo = GetBitmapSize(m_logo);
    DrawBitmap(hdc, m_logo, client.right / 2 - logo.cx / 2, client.top + kLogoTop, true);
  }
  FillRectColor(hdc,
                RECT{m_textRect.left, m_textRect.top, m_textRect.right - m_textRect.left,
                     m_textRect.bottom - m_textRect.top},
                RGB(0, 0, 0));
  SetBkMode(hdc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(hdc, RGB(255, 255, 255));
  RECT text = m_textRect;
  DrawTextW(hdc, m_text, -1, &text, DT_LEFT);
  SetTextColor(hdc, oldColour);
  // The font comes from the shared cache, so it is only taken out of the device context and not
  // deleted.
  SelectObject(hdc, oldFont);
  DrawBar(hdc);
  EndPaint(&ps);
}

void CSystemUpdateDlg::DrawBar(HDC hdc) {
  const LONG width = m_barRect.right - m_barRect.left;
  LONG x = m_barRect.left;
  // A range of 0, the state before the first progress, would divide by zero, and a tile without
  // width would keep the loop from ever advancing.
  if (m_barRange != 0 && m_barTileSize.cx > 0) {
    // Dividing as double keeps the fraction; whole numbers would give 0 for 30 / 100. With a width
    // of 200 this makes 60, and tiles 16 wide are drawn at 0, 16, 32 and 48, ending at 64. The
    // brush then fills the other 136.
    const LONG filled = static_cast<LONG>(static_cast<double>(m_barPosition) / m_barRange * width);
    // Whole tiles: the last may run past the filled part.
    while (x < m_barRect.left + filled && x < m_barRect.right) {
      DrawBitmap(hdc, m_barTile, x, m_barRect.top, false);
      x += m_barTileSize.cx;
    }
  }
  if (x < m_barRect.right) {
    RECT rest{x, m_barRect.top, m_barRect.right, m_barRect.bottom};
    FillRect(hdc, &rest, m_barBrush);
  }
}
