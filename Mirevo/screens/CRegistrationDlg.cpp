/*
 * Shows the account form, fills it from the stored registration string and, on submit, checks the
 * fields and stores a new string. OnInitDialog prepares blank lists and an empty date before the
 * stored values are laid over them. Submit stops at the first field that fails, and nothing is
 * stored until all have passed. BuildRegistration and FillFromStoredRegistration must agree on
 * field names and date form, and the list positions double as indexes into the value tables.
 */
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

constexpr UINT IDS_FIELD_GENDER = 347;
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
// Submit refuses a password of three characters and accepts one of four.
constexpr int kMinPasswordChars = 4;
// Fits the widest date with a four-digit year, such as 12/31/1972: eight digits and two slashes.
constexpr int kMaxDateChars = 10;

// The entries of the gender and data-plan lists, each after a blank one
// that stands, and shows, for nothing chosen.
constexpr const WCHAR* kSexes[] = {u"", u"M", u"F"};
constexpr const WCHAR* kDataPlans[] = {u"", u"N", u"Y"};
// These are positions in the two tables above, and Submit also uses the chosen position as an
// index into kSexes: 1 gives "M" and 2 gives "F". Reordering a table means changing them too.
constexpr LRESULT kNothingChosen = 0;
constexpr LRESULT kSexMale = 1;
constexpr LRESULT kSexFemale = 2;
constexpr LRESULT kDataPlanYes = 2;

// The longest registration the screen can keep, every value at its longest
// and every character encoded, must be read back whole (REGISTERDATA).
constexpr size_t StoredFieldChars(const char16_t* name, size_t valueChars) {
  // Counts the name, one character on either side of the value, and the value at its longest
  // encoding. For user[zip] that is 9 + 1 + 5 * kMaxEncodedChars + 1.
  return std::char_traits<char16_t>::length(name) + 1 + valueChars * kMaxEncodedChars + 1;
}
// Has one term for each field BuildRegistration writes. A field added there needs its term here,
// or the check below passes on too small a size.
constexpr size_t kLongestRegistration =
    std::char_traits<char16_t>::length(kEncodedFormMark) +
    StoredFieldChars(u"user[email]", CRegistrationDlg::kMaxFieldChars) +
    StoredFieldChars(u"user[password]", CRegistrationDlg::kMaxFieldChars) +
    StoredFieldChars(u"user[zip]", CRegistrationDlg::kZipChars) +
    StoredFieldChars(u"user[dob]", kMaxDateChars) + StoredFieldChars(u"user[sex]", 1) +
    StoredFieldChars(u"user[data]", 1);
static_assert(kLongestRegistration <= CAppSettings::kMaxRegisterData,
              "a registration the screen keeps would not be read back");

// Empty text passes, so a caller that needs digits must check the length as well.
bool IsAllDigits(const WCHAR* text) {
  for (const WCHAR* c = text; *c != 0; ++c) {
    if (*c < u'0' || *c > u'9') return false;
  }
  return true;
}

// The list entry whose text is value; the blank one for any other value.
LRESULT EntryOf(const CeString& value, const WCHAR* const (&entries)[3]) {
  // The loop bound matches the array size in the parameter type, so a table of another length does
  // not compile.
  for (LRESULT i = 0; i < 3; ++i) {
    if (value == entries[i]) return i;
  }
  return kNothingChosen;
}

void Tell(HWND dialog, const WCHAR* text) {
  CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
  box.DoModal(text, dialog);
}

// "1972-4-3" into its three numbers; false unless all three are there.
bool ParseBirthDate(const CeString& text, SYSTEMTIME& date) {
  std::vector<LONG> parts;
  std::u16string part;
  // The terminator counts as a separator, so the last number is stored before the loop ends.
  // "1972-4-3" gives 1972, 4 and 3. Empty parts are skipped, so a doubled dash changes nothing.
  for (const WCHAR* c = text;; ++c) {
    if (*c == u'-' || *c == 0) {
      if (!part.empty()) parts.push_back(CeString(part.c_str()).ToLong());
      part.clear();
      if (*c == 0) break;
    } else {
      part.push_back(*c);
    }
  }
  // "1972-4" has two parts and is refused. Parts after the third are ignored, and the ranges of
  // month and day are not checked here.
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

// The leading :: reaches the free function. Without it the name would find this member, which
// takes no argument.
void CRegistrationDlg::OfferWizard() { ::OfferWizard(m_hWnd); }

CeString CRegistrationDlg::BuildRegistration(const WCHAR* email, const WCHAR* password,
                                             const WCHAR* zip, const SYSTEMTIME* birthDate,
                                             const WCHAR* sex, bool dataPlan) {
  std::u16string date;
  if (birthDate != nullptr) {
    // The year comes first and nothing is padded, so 3 April 1972 becomes "1972-4-3", the form
    // ParseBirthDate reads back. Without a date the field is still written, with an empty value.
    FormatString(date, u"%d-%d-%d", birthDate->wYear, birthDate->wMonth, birthDate->wDay);
  }
  return ComposeForm({{u"user[email]", CeString(email)},
                      {u"user[password]", CeString(password)},
                      {u"user[zip]", CeString(zip)},
                      {u"user[dob]", CeString(date.c_str())},
                      {u"user[sex]", CeString(sex)},
                      {u"user[data]", CeString(dataPlan ? u"Y" : u"N")}});
}

BOOL CRegistrationDlg::OnInitDialog() {
  Scoper scope("CRegistrationDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_SIGN_IN, true);
  SetOkCommand(ID_SUBMIT);
  ModifyStyle(0, kScreenStyleBit, 1);

  // Nothing is chosen for the user: a new registration starts with no
  // gender, no data plan and no date of birth, and only what the user
  // entered or chose is kept.
  for (const WCHAR* entry : kSexes) {
    // Entries are added in table order, on which the position constants rely. That holds as long
    // as the list box does not sort.
    SendDlgItemMessage(IDC_REG_GENDER, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  SendDlgItemMessage(IDC_REG_GENDER, LB_SETCURSEL, kNothingChosen, 0);
  for (const WCHAR* entry : kDataPlans) {
    SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_SETCURSEL, kNothingChosen, 0);
  SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_SETFORMAT, 0,
                     reinterpret_cast<LPARAM>(kBirthDateFormat));
  // GDT_NONE empties the picker, which works when the control has the DTS_SHOWNONE style.
  SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  // Typing stops where a field is read up to, so nothing typed is cut.
  SendDlgItemMessage(IDC_EMAIL, EM_LIMITTEXT, kMaxFieldChars, 0);
  // The limit is one below kMaxChars because GetDlgItemText counts the terminator: 255 leaves room
  // for 254 characters.
  SendDlgItemMessage(IDC_REG_PASSWORD, EM_LIMITTEXT, kMaxFieldChars, 0);
  SendDlgItemMessage(IDC_REG_ZIP, EM_LIMITTEXT, kZipChars, 0);

  // Must come after the lists are filled, since an entry can be selected only once it exists.
  FillFromStoredRegistration();
  ::SetFocus(GetDlgItem(IDC_EMAIL));
  // FALSE tells the dialog manager that the focus has already been set. TRUE would let it move the
  // focus to its own choice.
  return FALSE;
}

void CRegistrationDlg::FillFromStoredRegistration() {
  std::u16string buffer(CAppSettings::kRegisterDataBuffer, u'\0');
  // With no stored registration, or an empty one, the form stays blank as OnInitDialog left it.
  if (!CAppSettings::Instance()->GetRegisterData(buffer.data(), nullptr) || buffer[0] == 0) return;
  const CeString stored(buffer.c_str());
  CeString value;
  // A control is touched only when its field is found in the stored string, so a missing field
  // keeps its blank start.
  if (GetFormValue(stored, u"user[email]", value)) SetDlgItemText(IDC_EMAIL, value);
  if (GetFormValue(stored, u"user[password]", value)) SetDlgItemText(IDC_REG_PASSWORD, value);
  if (GetFormValue(stored, u"user[zip]", value)) SetDlgItemText(IDC_REG_ZIP, value);
  SYSTEMTIME date{};
  // A stored date that does not give three numbers leaves the picker empty, and Submit then asks
  // for one.
  if (GetFormValue(stored, u"user[dob]", value) && ParseBirthDate(value, date)) {
    SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                       reinterpret_cast<LPARAM>(&date));
  }
  if (GetFormValue(stored, u"user[sex]", value)) {
    // A stored value that is not in the table selects the blank entry, so the user has to choose
    // before the form is accepted.
    SendDlgItemMessage(IDC_REG_GENDER, LB_SETCURSEL, static_cast<WPARAM>(EntryOf(value, kSexes)),
                       0);
  }
  if (GetFormValue(stored, u"user[data]", value)) {
    SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_SETCURSEL,
                       static_cast<WPARAM>(EntryOf(value, kDataPlans)), 0);
  }
}

// An exampleId of 0 means the field has no example. The focus is set after the box has closed,
// because the box takes it while it is open.
void CRegistrationDlg::TellField(UINT fieldId, UINT exampleId, int controlId) {
  const CeString field = LoadText(fieldId);
  if (exampleId == 0) {
    Tell(m_hWnd, FormatText(IDS_ENTER_FIELD, field));
  } else {
    Tell(m_hWnd, FormatText(IDS_ENTER_FIELD_EXAMPLE, field, LoadText(exampleId)));
  }
  FocusField(m_hWnd, controlId);
}

void CRegistrationDlg::Submit() {
  Scoper scope("CRegistrationDlg::Submit()");
  // Zero-filled and one character longer than the size passed when reading, so each buffer starts
  // as empty text and stays terminated.
  WCHAR email[kMaxChars + 1] = {};
  WCHAR password[kMaxChars + 1] = {};
  WCHAR zip[kMaxChars + 1] = {};
  WCHAR date[kMaxChars + 1] = {};
  GetDlgItemText(IDC_EMAIL, email, kMaxChars);
  if (!IsLengthBetween(email, 1, kMaxChars) || !IsValidEmailAddress(email)) {
    TellField(IDS_FIELD_EMAIL, IDS_EXAMPLE_EMAIL, IDC_EMAIL);
    return;
  }
  GetDlgItemText(IDC_REG_PASSWORD, password, kMaxChars);
  if (password[0] == 0 || !IsLengthBetween(password, kMinPasswordChars, kMaxChars)) {
    TellField(IDS_FIELD_PASSWORD, 0, IDC_REG_PASSWORD);
    return;
  }
  // The server takes a zip code as a number: five digits and nothing else.
  GetDlgItemText(IDC_REG_ZIP, zip, kMaxChars);
  // Both bounds are five, so "1234" fails on length and "1234a" on its letter. The length test
  // also stops empty text, which IsAllDigits would let through.
  if (!IsLengthBetween(zip, kZipChars, kZipChars) || !IsAllDigits(zip)) {
    TellField(IDS_FIELD_ZIP, IDS_EXAMPLE_ZIP, IDC_REG_ZIP);
    return;
  }
  // A picker the user left without a date shows no text.
  GetDlgItemText(IDC_REG_BIRTH_DATE, date, kMaxChars);
  // The text only shows whether a date is there. The value that is kept is read from the picker
  // further down.
  if (!IsLengthBetween(date, 1, kMaxDateChars)) {
    TellField(IDS_FIELD_DATE, IDS_EXAMPLE_DATE, IDC_REG_BIRTH_DATE);
    return;
  }
  // The server takes "M" or "F"; nobody is given one they did not choose.
  const LRESULT sex = SendDlgItemMessage(IDC_REG_GENDER, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL gives LB_ERR when nothing is selected, which fails here too, so the later
  // kSexes[sex] stays within the table.
  if (sex != kSexMale && sex != kSexFemale) {
    TellField(IDS_FIELD_GENDER, 0, IDC_REG_GENDER);
    return;
  }
  // Anything but "Y" ends the submit, which is why BuildRegistration below gets a fixed true.
  if (SendDlgItemMessage(IDC_REG_DATA_PLAN, LB_GETCURSEL, 0, 0) != kDataPlanYes) {
    Tell(m_hWnd, LoadText(IDS_DATA_PLAN_REQUIRED));
    FocusField(m_hWnd, IDC_REG_DATA_PLAN);
    return;
  }

  SYSTEMTIME birthDate{};
  const bool dateValid = SendDlgItemMessage(IDC_REG_BIRTH_DATE, DTM_GETSYSTEMTIME, 0,
                                            reinterpret_cast<LPARAM>(&birthDate)) == GDT_VALID;
  // If the picker reports no valid date, a null pointer makes the date part empty.
  const CeString registration =
      BuildRegistration(email, password, zip, dateValid ? &birthDate : nullptr, kSexes[sex], true);
  CRegTrans().SaveRegistration(u"", registration);
  LogUsage("registration", "save");
  // Ends the dialog but not this method, so the settings below are still updated before control
  // returns to the message loop.
  CeDialog::OnOK();

  CAppSettings* settings = CAppSettings::Instance();
  settings->SetNewRegistration(true);
  CStrandDefList::GetInstance();
  // During the first run CSplashWnd sets this flag after DoModal has returned, which is later than
  // this test.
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
  // A brush means the message asked for a control's colours, and the brush itself is the answer.
  // Null lets the message go on.
  if (HBRUSH brush = ScreenColours(msg, wParam)) {
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
  if (msg == WM_HOTKEY) {
    if (IsSmartphone() && IsBackHotKey(lParam)) {
      // On a Smartphone the Back key is passed on by ForwardBackKey and goes no further here.
      ForwardBackKey(msg, wParam, lParam);
      *handled = true;
      return 0;
    }
    // The high word of lParam holds the hot key's virtual key code. Return is swallowed, while
    // other hot keys go on to the base class.
    if (HIWORD(lParam) == VK_RETURN) {
      *handled = true;
      return 0;
    }
  }
  return CeDialog::ProcessMessage(msg, wParam, lParam, handled);
}
