/*
 * Collects an e-mail address and password, checks their form and reports through m_result how the
 * screen was left. Submit reads the controls into two buffers the dialog owns, and the caller
 * reads these through the getters while the dialog object still exists. Ticking the
 * forgotten-password box changes the result and drops the need for a password.
 */
#include "Mirevo/screens/CSignInDlg.h"

#include <cstring>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/AccountChecks.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/DeviceInfo.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"
#include "ui/CMessageBoxDlg.h"

namespace {

constexpr UINT IDS_INVALID_EMAIL = 343;
constexpr UINT IDS_ENTER_PASSWORD = 344;

void Tell(HWND dialog, UINT textId) {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  box.DoModal(LoadText(textId), dialog);
}

}  // namespace

// The trailing parentheses fill both buffers with zeros, so the getters give empty strings until
// Submit has read something.
CSignInDlg::CSignInDlg(bool offerForgottenPassword)
    : CeDialog(IDD_SIGN_IN),
      m_email(new WCHAR[kMaxChars]()),
      m_password(new WCHAR[kMaxChars]()),
      m_offerForgottenPassword(offerForgottenPassword) {}

CSignInDlg::~CSignInDlg() {
  // The password lives in memory no longer than the screen.
  std::memset(m_password, 0, kMaxChars * sizeof(WCHAR));
  delete[] m_email;
  delete[] m_password;
}

INT_PTR CSignInDlg::DoModal(HWND parent) {
  LogUsage("login");
  CeDialog::DoModal(IDD_SIGN_IN, parent);
  // The base class's own result is ignored. m_result starts as cancelled and is changed by the
  // submit and cancel commands.
  return m_result;
}

BOOL CSignInDlg::OnInitDialog() {
  Scoper scope("CSignInDlg::OnInitDialog()");
  InitScreen(*this);
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_SIGN_IN, true);
  SendDlgItemMessage(IDC_EMAIL, EM_LIMITTEXT, kMaxChars, 0);
  SendDlgItemMessage(IDC_SIGN_IN_PASSWORD, EM_LIMITTEXT, kMaxChars, 0);

  const CeString email = CAppSettings::Instance()->GetEmail();
  // A known address is filled in, and the focus then goes to the password instead of the address.
  if (!email.IsEmpty()) SetDlgItemText(IDC_EMAIL, email);
  if (!m_offerForgottenPassword) ::ShowWindow(GetDlgItem(IDC_FORGOT_PASSWORD), SW_HIDE);
  ::ShowWindow(GetDlgItem(IDC_SIGN_IN_HINT), SW_HIDE);

  ::SetFocus(GetDlgItem(email.IsEmpty() ? IDC_EMAIL : IDC_SIGN_IN_PASSWORD));
  return FALSE;
}

LRESULT CSignInDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case ID_SUBMIT:
      Submit();
      *handled = true;
      break;
    case ID_CANCEL_SCREEN:
      // An earlier submit that was refused has already changed m_result, so cancelling has to set
      // it back.
      m_result = kResultCancelled;
      CeDialog::OnCancel();
      *handled = true;
      break;
    case IDC_FORGOT_PASSWORD:  // BN_CLICKED
      ShowHint();
      *handled = true;
      break;
    default:
      break;
  }
  return 0;
}

void CSignInDlg::Submit() {
  const bool forgotten = SendDlgItemMessage(IDC_FORGOT_PASSWORD, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // Set before the checks because the password test below depends on it. A refused submit leaves
  // the dialog open, and the next one sets it again.
  m_result = forgotten ? kResultForgottenPassword : kResultSignIn;
  // A refused field takes the focus with its text selected, so that the
  // correction replaces it and no address goes into the masked password.
  GetDlgItemText(IDC_EMAIL, m_email, kMaxChars);
  if (m_email[0] == 0 || !IsValidEmailAddress(m_email)) {
    Tell(m_hWnd, IDS_INVALID_EMAIL);
    FocusField(m_hWnd, IDC_EMAIL);
    return;
  }
  GetDlgItemText(IDC_SIGN_IN_PASSWORD, m_password, kMaxChars);
  // A reminder of the password needs the address alone.
  if (m_result == kResultSignIn && m_password[0] == 0) {
    Tell(m_hWnd, IDS_ENTER_PASSWORD);
    FocusField(m_hWnd, IDC_SIGN_IN_PASSWORD);
    return;
  }
  // Reached only with accepted input, which stays in the buffers for the caller until the
  // destructor runs.
  CeDialog::OnOK();
}

void CSignInDlg::ShowHint() {
  // The hint follows the box's actual state, so it cannot drift from the tick.
  const bool checked = SendDlgItemMessage(IDC_FORGOT_PASSWORD, BM_GETCHECK, 0, 0) == BST_CHECKED;
  ::ShowWindow(GetDlgItem(IDC_SIGN_IN_HINT), checked ? SW_SHOW : SW_HIDE);
}

LRESULT CSignInDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HBRUSH brush = ScreenColours(msg, wParam)) {
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
  if (msg == WM_HOTKEY) {
    // On a Smartphone, Back deletes in the focused field instead of leaving.
    if (IsSmartphone() && IsBackHotKey(lParam)) {
      ForwardBackKey(msg, wParam, lParam);
      *handled = true;
    } else {
      *handled = false;
    }
    // Hot keys end here. Those other than Back on a Smartphone are reported as unhandled and do
    // not reach CeDialog.
    return 0;
  }
  return CeDialog::ProcessMessage(msg, wParam, lParam, handled);
}
