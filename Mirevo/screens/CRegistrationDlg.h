// The registration screen: creates a new account on the device or edits the
// current one's data (e-mail address, password, zip code, date of birth,
// gender and data plan). The fields are checked one at a time and kept as
// one registration string, marked as a local change for the next sync;
// nothing is sent from here.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CRegistrationDlg : public CeDialog {
 public:
  static constexpr int kResultKept = IDOK;
  static constexpr int kResultCancelled = IDCANCEL;
  static constexpr int kMaxChars = 255;
  // What each field takes: the e-mail address and the password as long as
  // they are read (kMaxChars with the terminator), a zip code five digits.
  static constexpr int kMaxFieldChars = kMaxChars - 1;
  static constexpr int kZipChars = 5;

  CRegistrationDlg();

  // Template 129: kResultKept or kResultCancelled.
  INT_PTR DoModal(HWND parent);
  void OfferWizard();

  // The stored registration form of the fields (model/FormValue.h), in the
  // order the server reads them. birthDate null leaves the date part empty,
  // sex ("M" or "F") stands as given.
  static CeString BuildRegistration(const WCHAR* email, const WCHAR* password, const WCHAR* zip,
                                    const SYSTEMTIME* birthDate, const WCHAR* sex, bool dataPlan);

  BOOL OnInitDialog() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  void FillFromStoredRegistration();
  void Submit();
  // A field failure: the field's name, with its example when there is one;
  // then the field takes the focus.
  void TellField(UINT fieldId, UINT exampleId, int controlId);

  HWND m_menuBar = nullptr;
};
