/*
 * Asks whether to run the wizard and stores the answer in the application settings.
 */
#include "Mirevo/screens/WizardOffer.h"

#include "Mirevo/screens/ScreenHelpers.h"
#include "model/CAppSettings.h"
#include "ui/CMessageBoxDlg.h"

namespace {

constexpr UINT IDS_WIZARD_OFFER = 330;

}  // namespace

void OfferWizard(HWND parent) {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeYesNo);
  box.SetOkCommand(0);
  switch (box.DoModal(LoadText(IDS_WIZARD_OFFER), parent)) {
    case CMessageBoxDlg::kAnswerOk:
      CAppSettings::SetWizardActive(true);
      // A wizard accepted anew starts with its organize step still to do.
      CAppSettings::SetWizardOrganizeDone(false);
      break;
    case CMessageBoxDlg::kAnswerCancel:
      CAppSettings::SetWizardActive(false);
      break;
    // Any other result leaves the stored state as it was.
    default:
      break;
  }
}
