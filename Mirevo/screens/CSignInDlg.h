// The sign-in screen: the e-mail address and password of an existing
// account, checked for their form; in the first-run flow it also offers the
// "Forgot My Password" box, with which only the address is needed. It keeps
// what was typed for its caller; the sync service works from the stored
// credentials.
#pragma once

#include "ui/CeDialog.h"

class CSignInDlg : public CeDialog {
 public:
  static constexpr int kResultSignIn = 1025;
  static constexpr int kResultForgottenPassword = 1026;
  static constexpr int kResultCancelled = IDCANCEL;
  static constexpr int kMaxChars = 255;

  explicit CSignInDlg(bool offerForgottenPassword);
  ~CSignInDlg() override;

  // Writes the screen's usage line, runs template 125: kResultSignIn,
  // kResultForgottenPassword or kResultCancelled.
  INT_PTR DoModal(HWND parent);

  // The texts read at Submit; empty when the dialog was cancelled first.
  const WCHAR* GetEmail() const { return m_email; }
  const WCHAR* GetPassword() const { return m_password; }

  BOOL OnInitDialog() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  void Submit();
  void ShowHint();

  int m_result = kResultCancelled;
  WCHAR* m_email;
  WCHAR* m_password;
  bool m_offerForgottenPassword;
  HWND m_menuBar = nullptr;
};
