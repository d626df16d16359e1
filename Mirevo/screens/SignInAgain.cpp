#include "Mirevo/screens/SignInAgain.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CLoginProgressDlg.h"
#include "Mirevo/screens/CSignInDlg.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"

bool SignInAgain(HWND parent) {
  Scoper scope("SignInAgain()");
  CSignInDlg signIn(false);
  signIn.SetOkCommand(ID_SUBMIT);
  if (signIn.DoModal(parent) != CSignInDlg::kResultSignIn) return false;
  CAppSettings* settings = CAppSettings::Instance();
  // As at the first start: the account signed in before leaves nothing of
  // its own behind. The program stays past its first start all the same.
  settings->DeleteAllUserInfo();
  settings->SetCredential(signIn.GetEmail(), signIn.GetPassword());
  settings->SetFirstLaunchFlag();
  CLoginProgressDlg login(CLoginProgressDlg::kModeLogin, signIn.GetEmail());
  login.SetOkCommand(0);
  login.SetOfferWizard(false);
  return login.DoModal(parent) == IDOK;
}
