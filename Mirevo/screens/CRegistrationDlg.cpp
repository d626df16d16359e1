#include "Mirevo/screens/CRegistrationDlg.h"

#include <string>
#include <vector>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/AccountChecks.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "Mirevo/screens/WizardOffer.h"
#include "core/DeviceInfo.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "server/CRegTrans.h"
#include "sync/CStrandDefList.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/MenuUtils.h"

namespace {

constexpr UINT IDS_FIELD_EMAIL = 351;
constexpr UINT IDS_EXAMPLE_EMAIL = 352;
constexpr UINT IDS_FIELD_PASSWORD = 353;
constexpr UINT IDS_FIELD_ZIP = 354;
constexpr UINT IDS_EXAMPLE_ZIP = 355;
constexpr UINT IDS_FIELD_DATE = 356;
constexpr UINT IDS_EXAMPLE_DATE = 357;
constexpr UINT IDS_DATA_PLAN_REQUIRED = 358;
constexpr UINT IDS_ENTER_FIELD = 359;
constexpr UINT IDS_ENTER_FIELD_EXAMPLE = 360;

constexpr const WCHAR* kBirthDateFormat = u"M'/'d'/'yyy";
constexpr int kZipChars = 5;
constexpr int kMinPasswordChars = 4;
constexpr int kMaxDateChars = 10;

void Tell(HWND dialog, const WCHAR* text) {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  box.DoModal(text, dialog);
}

// "1972-4-3" into its three numbers; false unless all three are there.
bool ParseBirthDate(const CeString& text, SYSTEMTIME& date) {
  std::vector<LONG> parts;
  std::u16string part;
  for (const WCHAR* c = text;; ++c) {
    if (*c == u'-' || *c == 0) {
      if (!part.empty()) parts.push_back(CeString(part.c_str()).ToLong());
      part.clear();
      if (*c == 0) break;
    } else {
      part.push_back(*c);
    }
  }
  if (parts.size() < 3) return false;
  date = SYSTEMTIME{};
  date.wYear = static_cast<WORD>(parts[0]);
  date.wMonth = static_cast<WORD>(parts[1]);
  date.wDay = static_cast<WORD>(parts[2]);
  return true;
}

}  // namespace

CRegistrationDlg::CRegistrationDlg() : CeDialog(IDD_REGISTRATION) {}

INT_PTR CRegistrationDlg::DoModal(HWND parent) {
  return CeDialog::DoModal(IDD_REGISTRATION, parent);
}

void CRegistrationDlg::OfferWizard() { ::OfferWizard(m_hWnd); }

CeString CRegistrationDlg::BuildRegistration(const WCHAR* email, const WCHAR* password,
                                             const WCHAR* zip, const SYSTEMTIME* birthDate,
                                             bool female, bool dataPlan) {
  std::u16string date;
  if (birthDate != nullptr) {
    FormatString(date, u"%d-%d-%d", birthDate->wYear, birthDate->wMonth, birthDate->wDay);
  }
  return ComposeForm({{u"user[email]", CeString(email)},
                      {u"user[password]", CeString(password)},
                      {u"user[zip]", CeString(zip)},
                      {u"user[dob]", CeString(date.c_str())},
                      {u"user[sex]", CeString(female ? u"F" : u"M")},
                      {u"user[data]", CeString(dataPlan ? u"Y" : u"N")}});
}

BOOL CRegistrationDlg::OnInitDialog() {
  Scoper scope("CRegistrationDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_SIGN_IN, true);
  SetOkCommand(ID_SUBMIT);
  ModifyStyle(0, kScreenStyleBit, 1);

  for (const WCHAR* entry : {u"M", u"F"}) {
    SendDlgItemMessage(IDC_REG_GENDER, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  SendDlgItemMessage(IDC_REG_GENDER, LB_SETCURSEL, 0, 0);
  for (const WCHAR* entry : {u"N", u"Y"}) {
    SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_SETCURSEL, 0, 0);
  SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_SETFORMAT, 0,
                     reinterpret_cast<LPARAM>(kBirthDateFormat));

  FillFromStoredRegistration();
  ::SetFocus(GetDlgItem(IDC_EMAIL));
  return FALSE;
}

void CRegistrationDlg::FillFromStoredRegistration() {
  std::u16string buffer(CAppSettings::kRegisterDataBuffer, u'\0');
  if (!CAppSettings::Instance()->GetRegisterData(buffer.data(), nullptr) || buffer[0] == 0) return;
  const CeString stored(buffer.c_str());
  CeString value;
  if (GetFormValue(stored, u"user[email]", value)) SetDlgItemText(IDC_EMAIL, value);
  if (GetFormValue(stored, u"user[password]", value)) SetDlgItemText(IDC_REG_PASSWORD, value);
  if (GetFormValue(stored, u"user[zip]", value)) SetDlgItemText(IDC_REG_ZIP, value);
  SYSTEMTIME date{};
  if (GetFormValue(stored, u"user[dob]", value) && ParseBirthDate(value, date)) {
    SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                       reinterpret_cast<LPARAM>(&date));
  }
  if (GetFormValue(stored, u"user[sex]", value) && value == u"F") {
    SendDlgItemMessage(IDC_REG_GENDER, LB_SETCURSEL, 1, 0);
  }
  if (GetFormValue(stored, u"user[data]", value) && value == u"Y") {
    SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_SETCURSEL, 1, 0);
  }
}

void CRegistrationDlg::TellField(UINT fieldId, UINT exampleId) {
  const CeString field = LoadText(fieldId);
  if (exampleId == 0) {
    Tell(m_hWnd, FormatText(IDS_ENTER_FIELD, field));
  } else {
    Tell(m_hWnd, FormatText(IDS_ENTER_FIELD_EXAMPLE, field, LoadText(exampleId)));
  }
}

void CRegistrationDlg::Submit() {
  Scoper scope("CRegistrationDlg::Submit()");
  WCHAR email[kMaxChars + 1] = {};
  WCHAR password[kMaxChars + 1] = {};
  WCHAR zip[kMaxChars + 1] = {};
  WCHAR date[kMaxChars + 1] = {};
  GetDlgItemText(IDC_EMAIL, email, kMaxChars);
  if (!IsLengthBetween(email, 1, kMaxChars) || !IsValidEmailAddress(email)) {
    TellField(IDS_FIELD_EMAIL, IDS_EXAMPLE_EMAIL);
    return;
  }
  GetDlgItemText(IDC_REG_PASSWORD, password, kMaxChars);
  if (password[0] == 0 || !IsLengthBetween(password, kMinPasswordChars, kMaxChars)) {
    TellField(IDS_FIELD_PASSWORD, 0);
    return;
  }
  GetDlgItemText(IDC_REG_ZIP, zip, kMaxChars);
  if (!IsLengthBetween(zip, kZipChars, kZipChars)) {
    TellField(IDS_FIELD_ZIP, IDS_EXAMPLE_ZIP);
    return;
  }
  GetDlgItemText(IDC_REG_BIRTH_DATE, date, kMaxChars);
  if (!IsLengthBetween(date, 1, kMaxDateChars)) {
    TellField(IDS_FIELD_DATE, IDS_EXAMPLE_DATE);
    return;
  }
  if (SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_GETCURSEL, 0, 0) == 0) {
    Tell(m_hWnd, LoadText(IDS_DATA_PLAN_REQUIRED));
    return;
  }

  SYSTEMTIME birthDate{};
  const bool dateValid = SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_GETSYSTEMTIME, 0,
                                            reinterpret_cast<LPARAM>(&birthDate)) == GDT_VALID;
  const bool female = SendDlgItemMessage(IDC_REG_GENDER, LB_GETCURSEL, 0, 0) != 0;
  const CeString registration =
      BuildRegistration(email, password, zip, dateValid ? &birthDate : nullptr, female, true);
  CRegTrans().SaveRegistration(u"", registration);
  LogUsage("registration", "save");
  CeDialog::OnOK();

  CAppSettings* settings = CAppSettings::Instance();
  settings->SetNewRegistration(true);
  CStrandDefList::GetInstance();
  if (settings->IsFirstLaunchFlagSet()) OfferWizard();
}

LRESULT CRegistrationDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case ID_SUBMIT:
      Submit();
      *handled = true;
      break;
    case ID_CANCEL_SCREEN:
      CeDialog::OnCancel();
      *handled = true;
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CRegistrationDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HBRUSH brush = ScreenColours(msg, wParam)) {
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
  if (msg == WM_HOTKEY) {
    if (IsSmartphone() && IsBackHotKey(lParam)) {
      ForwardBackKey(msg, wParam, lParam);
      *handled = true;
      return 0;
    }
    if (HIWORD(lParam) == VK_RETURN) {
      *handled = true;
      return 0;
    }
  }
  return CeDialog::ProcessMessage(msg, wParam, lParam, handled);
}
