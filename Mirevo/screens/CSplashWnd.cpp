/*
 * Draws the start picture, shows a sponsor picture over it and then opens the home window or leads
 * a first run through terms, account choice and sign-in or registration. A timer drives the
 * opening part, and after that each step posts the state that follows it. m_visited is the stack
 * of steps taken, from which Back finds the previous one. A step returns true when it has arranged
 * what comes next and false to go back.
 */
#include "Mirevo/screens/CSplashWnd.h"

#include <string>

#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CLoginProgressDlg.h"
#include "Mirevo/screens/CRegistrationDlg.h"
#include "Mirevo/screens/CSignInDlg.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "model/CAppSettings.h"
#include "sync/CAdManager.h"
#include "sync/CAdRecord.h"
#include "sync/system_update.h"
#include "ui/CImageLoader.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CSipButtonSkin.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

constexpr UINT IDS_TERMS = 361;
constexpr UINT IDS_ACCOUNT_CHOICE = 362;
constexpr UINT IDS_CLOSING = 498;

}  // namespace

CSplashWnd::CSplashWnd() {
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  m_background = m_imageLoader->LoadImageResource(IDB_SPLASH_BACKGROUND);
}

CSplashWnd::~CSplashWnd() {
  // Both bitmaps belong to this window. Either may be null when its picture did not load or no
  // sponsor was shown.
  if (m_background != nullptr) DeleteObject(m_background);
  if (m_sponsor != nullptr) DeleteObject(m_sponsor);
}

bool CSplashWnd::ShutDownExes() { return system_update::ShutDownExes(); }

LRESULT CSplashWnd::OnCreate(CREATESTRUCTW* create, bool* handled) {
  CBaseWindow::OnCreate(create, handled);
  m_timer = SetTimer(kTickTimer, kTickMs);
  // The position is worked out once here, and OnPaint reuses it for each repaint.
  if (m_background != nullptr) Place(m_background, m_backgroundPlace);
  ModifyStyle(0, kScreenStyleBit, 1);
  if (CSipButtonSkin* skin = CSipButtonSkin::GetInstance()) skin->Apply(m_hWnd);
  return 1;
}

void CSplashWnd::Place(HBITMAP image, Placement& placement) {
  const SIZE size = GetBitmapSize(image);
  const LONG right = GetContentRect().right;
  const LONG bottom = GetContentRect().bottom;
  // Centred when the picture is smaller, cut evenly on both sides when it is
  // larger.
  if (right > size.cx) {
    // With a content width of 240, a picture 200 wide starts at 120 - 100 = 20. One 320 wide is
    // drawn from its column (320 - 240) / 2 = 40. On equal widths the placement is left untouched,
    // and the height works the same way.
    placement.destX = right / 2 - size.cx / 2;
  } else if (right < size.cx) {
    placement.srcX = (size.cx - right) / 2;
  }
  if (bottom > size.cy) {
    placement.destY = bottom / 2 - size.cy / 2;
  } else if (bottom < size.cy) {
    placement.srcY = (size.cy - bottom) / 2;
  }
}

void CSplashWnd::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  if (m_background != nullptr) {
    DrawBitmap(hdc, m_background, m_backgroundPlace.destX, m_backgroundPlace.destY, true,
               m_backgroundPlace.srcX, m_backgroundPlace.srcY, kBackgroundKey);
  }
  // Must run even without a picture. BeginPaint and EndPaint together validate the window, and
  // otherwise WM_PAINT would keep coming.
  EndPaint(&ps);
  *handled = true;
}

void CSplashWnd::ShowSponsor() {
  CAdManager* ads = CAdManager::GetInstance();
  if (ads == nullptr) return;
  // The cursor is loaded before an ad is asked for and saved afterwards, whether or not an ad was
  // found.
  ads->LoadSplashCursor();
  if (CAdRecord* ad = ads->GetNextAd(u"splash", u"", true)) {
    m_sponsor = m_imageLoader->LoadImageFile(ad->GetImagePath());
    // The converted text is built in this string, which has to live until LogUsage returns.
    std::string id;
    LogUsage("splash", "", WideToNarrow(id, ad->GetId()));
  }
  ads->SaveSplashCursor();
  // Null when there was no ad or its image file did not load. The background then stays alone.
  if (m_sponsor == nullptr) return;
  Place(m_sponsor, m_sponsorPlace);
  // Drawn once: a later repaint shows the background alone.
  HDC hdc = GetDC();
  DrawBitmap(hdc, m_sponsor, m_sponsorPlace.destX, m_sponsorPlace.destY, true, m_sponsorPlace.srcX,
             m_sponsorPlace.srcY, kBackgroundKey);
  ReleaseDC(hdc);
}

void CSplashWnd::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kTickTimer) {
    CBaseWindow::OnTimer(id, handled);
    return;
  }
  *handled = true;
  // The first tick shows the sponsor and the third moves on, so the sponsor stays for about two
  // tick lengths.
  ++m_ticks;
  if (m_ticks == 1) {
    ShowSponsor();
  } else if (m_ticks == 3) {
    // Stopped before moving on, so that no further tick is counted while the next window or the
    // first-run dialogs are open.
    KillTimer(kTickTimer);
    if (!CAppSettings::Instance()->IsFirstRun()) {
      // The home window replaces this one, which goes with it.
      WindowManager::Instance()->Show(WindowManager::kHome, 0);
      return;
    }
    PostState(kStateTerms);
  }
}

// Posting instead of calling lets the current step and its dialog finish first, so the steps do
// not nest inside one another.
void CSplashWnd::PostState(DWORD state) { PostMessage(WM_FIRSTRUN_STATE, state, 0); }

LRESULT CSplashWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (msg == WM_FIRSTRUN_STATE) {
    *handled = true;
    if (RunState(static_cast<DWORD>(wParam))) return 1;
    // Back: forget the state just run and run the one before it again,
    // which records it anew.
    m_visited.pop_back();
    // The first step has nothing before it, so going back from the terms ends the program.
    if (m_visited.empty()) {
      PostQuitMessage(0);
      return 1;
    }
    // After terms, choice and sign-in, Back drops sign-in, then takes choice off and posts it.
    // Only terms remain, and RunState puts choice back on when it runs.
    const DWORD previous = m_visited.back();
    m_visited.pop_back();
    PostState(previous);
  } else if (msg == WM_FIRSTRUN_END) {
    *handled = true;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    CAppSettings::Instance()->SetFirstLaunchFlag();
    WindowManager::Instance()->Show(WindowManager::kHome, 0);
  } else if (msg == kCardRemovedMessage) {
    *handled = true;
    OnCardRemoval();
  }
  return 1;
}

bool CSplashWnd::RunState(DWORD state) {
  // Recorded before the step runs, because both Back and Repeat remove the top entry and expect it
  // to be this step.
  m_visited.push_back(state);
  switch (state) {
    case kStateTerms:
      return ShowTerms();
    case kStateAccountChoice:
      return AskAccountChoice();
    case kStateRegistration:
      return RunRegistration();
    case kStateSignIn:
      return RunSignIn();
    case kStateForgottenPassword:
      return RunForgottenPassword();
    case kStateLogin:
      return RunLogin();
    default:
      return true;
  }
}

bool CSplashWnd::Repeat(DWORD state) {
  // Without this the same step would stand on the stack twice, and Back would lead to itself.
  m_visited.pop_back();
  PostState(state);
  return true;
}

bool CSplashWnd::ShowTerms() {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeAcceptReject);
  switch (box.DoModal(LoadText(IDS_TERMS), m_hWnd)) {
    case CMessageBoxDlg::kAnswerAccept:
      PostState(kStateAccountChoice);
      return true;
    case CMessageBoxDlg::kAnswerReject:
    case CMessageBoxDlg::kAnswerCancel:
      return false;
    case CMessageBoxDlg::kAnswerOk:
      return Repeat(kStateTerms);
    default:
      // The box gave way to a quit or to another box: the program is ending.
      return true;
  }
}

bool CSplashWnd::AskAccountChoice() {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeMyAccount);
  switch (box.DoModal(LoadText(IDS_ACCOUNT_CHOICE), m_hWnd)) {
    case CMessageBoxDlg::kAnswerNewAccount:
      PostState(kStateRegistration);
      return true;
    case CMessageBoxDlg::kAnswerSignIn:
      PostState(kStateSignIn);
      return true;
    // Returns true although the program is ending, since false would make OnMessage go back a
    // step.
    case CMessageBoxDlg::kAnswerQuit:
      PostQuitMessage(0);
      return true;
    case CMessageBoxDlg::kAnswerCancel:
      return false;
    case CMessageBoxDlg::kAnswerOk:
      return Repeat(kStateAccountChoice);
    default:
      return true;
  }
}

bool CSplashWnd::RunRegistration() {
  CRegistrationDlg dialog;
  dialog.SetOkCommand(ID_SUBMIT);
  // Any other result counts as Back and leads to the account choice again.
  if (dialog.DoModal(m_hWnd) != CRegistrationDlg::kResultKept) return false;
  // The registration itself goes with the next sync; no login runs.
  CAppSettings::Instance()->SetFirstLaunchFlag();
  PostMessage(WM_FIRSTRUN_END, 1, 0);
  return true;
}

bool CSplashWnd::RunSignIn() {
  CSignInDlg dialog(true);
  dialog.SetOkCommand(ID_SUBMIT);
  const INT_PTR result = dialog.DoModal(m_hWnd);
  // The getters point into the dialog's own buffers, which its destructor clears and frees, so
  // they are read while the dialog still exists.
  m_email = dialog.GetEmail();
  m_password = dialog.GetPassword();
  CAppSettings* settings = CAppSettings::Instance();
  switch (result) {
    case CSignInDlg::kResultSignIn:
      // Another account's data must not survive a new sign-in.
      settings->DeleteAllUserInfo();
      // Stored after the deletion, so that the deletion cannot touch the new credentials.
      settings->SetCredential(m_email, m_password);
      PostState(kStateLogin);
      return true;
    case CSignInDlg::kResultForgottenPassword:
      // Unlike a sign-in, this keeps the user data on the device. The password may be empty here,
      // as the screen does not ask for one in this case.
      settings->SetCredential(m_email, m_password);
      PostState(kStateForgottenPassword);
      return true;
    default:
      return false;
  }
}

bool CSplashWnd::RunForgottenPassword() {
  CLoginProgressDlg dialog(CLoginProgressDlg::kModeForgottenPassword, m_email);
  dialog.SetOkCommand(IDCANCEL);
  // Both outcomes lead to the sign-in screen: success posts it as the next step, and failure goes
  // back to it as the step before.
  if (dialog.DoModal(m_hWnd) == IDOK) {
    PostState(kStateSignIn);
    return true;
  }
  return false;
}

bool CSplashWnd::RunLogin() {
  CLoginProgressDlg dialog(CLoginProgressDlg::kModeLogin, m_email);
  dialog.SetOkCommand(0);
  // Success ends the first run. Otherwise Back returns to the sign-in screen, where the
  // credentials can be entered again.
  if (dialog.DoModal(m_hWnd) == IDOK) {
    PostMessage(WM_FIRSTRUN_END, 1, 0);
    return true;
  }
  return false;
}

void CSplashWnd::OnClose(bool* handled) {
  Scoper scope("CSplashWnd::OnClose()");
  *handled = true;
  // The message comes before the quit is posted, while the window is still there.
  ShowMessageBox(LoadText(IDS_CLOSING), CMessageBoxDlg::kTypeOk, -1);
  PostQuitMessage(0);
}

LRESULT CSplashWnd::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  CBaseWindow::OnCommand(wParam, lParam, handled);
  return 0;
}

LRESULT CSplashWnd::OnNotify(int id, NMHDR* header, bool* handled) { return 0; }

void CSplashWnd::OnDestroy(bool* handled) {
  // The timer may already have been stopped at the third tick. Stopping it again just fails
  // without effect.
  if (m_timer != 0) KillTimer(kTickTimer);
  m_timer = 0;
}

// Empty on purpose of the flow: a tap neither shortens the splash nor changes the handled flag.
void CSplashWnd::OnLButtonDown(WPARAM keys, int x, int y, bool* handled) {}

void CSplashWnd::OnSize(WPARAM type, int width, int height, bool* handled) {}
