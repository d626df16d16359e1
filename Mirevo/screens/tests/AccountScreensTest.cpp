// The sign-in, login progress and registration screens: the form checks and
// their messages, the login's polling of the sync service with its time-out,
// cancel and outcomes, and the registration string that is kept.
#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/AccountChecks.h"
#include "Mirevo/screens/CLoginProgressDlg.h"
#include "Mirevo/screens/CRegistrationDlg.h"
#include "Mirevo/screens/CSignInDlg.h"
#include "ScreensFixture.h"
#include "core/ErrorTexts.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "model/ProtectedValue.h"
#include "server/CRegTrans.h"
#include "ui/CMessageBoxDlg.h"

namespace {

TEST(EmailAddress, FullStopsMayStandAnywhereButNextToTheAtSign) {
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"name@example.com", true},
      {u"first.last@example", true},  // the only full stop before the at sign
      {u"name@example..com", true},   // two in a row after it
      {u"name@examplecom", false},    // no full stop
      {u"a@b@c.com", false},          // two at signs
      {u"@example.com", false},
      {u"name.@example.com", false},  // at sign right after a full stop
      {u"name@.example.com", false},  // full stop right after the at sign
      {u".name@example.com", false},
      {u"name@example.com.", false},
      {u"name.example@", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << Narrow(c.text);
  }
  EXPECT_TRUE(IsLengthBetween(u"abcd", 4, 255));
  EXPECT_FALSE(IsLengthBetween(u"abc", 4, 255));
  EXPECT_TRUE(IsLengthBetween(nullptr, 0, 0));
}

class SignInTest : public ScreensTest {
 protected:
  // Runs the screen, fills it in and submits once: the text of the message
  // that answered (empty when the screen closed) and the screen's result.
  std::u16string Submit(const char16_t* email, const char16_t* password, bool forgotten,
                        INT_PTR* result, CSignInDlg** kept = nullptr) {
    CSignInDlg dialog(true);
    dialog.SetOkCommand(ID_SUBMIT);
    std::u16string shown;
    Then([&] {
      HWND hwnd = dialog.GetHwnd();
      SetDlgItemTextW(hwnd, IDC_EMAIL, email);
      SetDlgItemTextW(hwnd, IDC_SIGN_IN_PASSWORD, password);
      if (forgotten) SendDlgItemMessageW(hwnd, IDC_FORGOT_PASSWORD, BM_SETCHECK, BST_CHECKED, 0);
      uitest::PressSoftKey(0);
    });
    Then([&] {
      shown = FrontText();
      uitest::PressSoftKey(0);  // the message's OK
    });
    Then([] { uitest::PressSoftKey(1); });  // Cancel
    *result = dialog.DoModal(nullptr);
    uitest::ClearIdleSteps();
    lastEmail_ = dialog.GetEmail();
    lastPassword_ = dialog.GetPassword();
    return shown;
  }
  std::u16string lastEmail_;
  std::u16string lastPassword_;
};

TEST_F(SignInTest, SubmitChecksTheAddressThenThePasswordUnlessItIsForgotten) {
  const struct {
    const char16_t* email;
    const char16_t* password;
    bool forgotten;
    UINT message;  // 0: the screen closes
    INT_PTR result;
  } cases[] = {
      {u"", u"secret", false, 343, CSignInDlg::kResultCancelled},
      {u"name@examplecom", u"secret", false, 343, CSignInDlg::kResultCancelled},
      {u"name@example.com", u"", false, 344, CSignInDlg::kResultCancelled},
      {u"name@example.com", u"", true, 0, CSignInDlg::kResultForgottenPassword},
      {u"name@example.com", u"secret", false, 0, CSignInDlg::kResultSignIn},
  };
  for (const auto& c : cases) {
    INT_PTR result = 0;
    const std::u16string shown = Submit(c.email, c.password, c.forgotten, &result);
    EXPECT_EQ(shown, c.message == 0 ? u"" : Text(c.message)) << Narrow(c.email);
    EXPECT_EQ(result, c.result) << Narrow(c.email);
  }
  EXPECT_EQ(lastEmail_, u"name@example.com");
  EXPECT_EQ(lastPassword_, u"secret");
}

// The user typed into the other field last; after the refusal what is typed
// replaces the refused field's text, and the next Submit takes it.
TEST_F(SignInTest, TypingAfterARefusalReplacesTheRefusedField) {
  const struct {
    const char16_t* email;
    const char16_t* password;
    int typedLast;
    UINT message;
    int refused;
    const char16_t* correction;
  } cases[] = {
      {u"name@examplecom", u"secret", IDC_SIGN_IN_PASSWORD, 343, IDC_EMAIL, u"name@example.com"},
      {u"name@example.com", u"", IDC_EMAIL, 344, IDC_SIGN_IN_PASSWORD, u"secret"},
  };
  for (const auto& c : cases) {
    CSignInDlg dialog(true);
    std::u16string shown;
    int focused = 0;
    Then([&] {
      HWND hwnd = dialog.GetHwnd();
      SetDlgItemTextW(hwnd, IDC_EMAIL, c.email);
      SetDlgItemTextW(hwnd, IDC_SIGN_IN_PASSWORD, c.password);
      SetFocus(GetDlgItem(hwnd, c.typedLast));
      uitest::PressSoftKey(0);
    });
    Then([&] {
      shown = FrontText();
      uitest::PressSoftKey(0);
    });
    Then([&] {
      focused = GetDlgCtrlID(GetFocus());
      uitest::TypeText(c.correction);
    });
    Then([] { uitest::PressSoftKey(0); });
    // Had Submit been refused again: its message's OK, then Cancel.
    bool refusedAgain = false;
    Then([&] {
      refusedAgain = Front().kind != FrontMessage::kNone;
      if (refusedAgain) uitest::PressSoftKey(0);
    });
    Then([] { uitest::PressSoftKey(1); });
    EXPECT_EQ(dialog.DoModal(nullptr), CSignInDlg::kResultSignIn) << c.message;
    uitest::ClearIdleSteps();
    EXPECT_FALSE(refusedAgain);
    EXPECT_EQ(shown, Text(c.message));
    EXPECT_EQ(focused, c.refused);
    EXPECT_EQ(std::u16string(dialog.GetEmail()), u"name@example.com");
    EXPECT_EQ(std::u16string(dialog.GetPassword()), u"secret");
  }
}

TEST_F(SignInTest, TheHintFollowsTheForgottenBoxAndTheStoredAddressIsFilledIn) {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(u"EMAIL", u"known@example.com");
  CSignInDlg dialog(true);
  std::u16string email;
  bool passwordFocused = false;
  bool passwordMasked = false;
  std::vector<bool> hint;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    email = uitest::TextOf(GetDlgItem(hwnd, IDC_EMAIL));
    passwordFocused = GetFocus() == GetDlgItem(hwnd, IDC_SIGN_IN_PASSWORD);
    passwordMasked =
        (GetWindowLongW(GetDlgItem(hwnd, IDC_SIGN_IN_PASSWORD), GWL_STYLE) & ES_PASSWORD) != 0;
    hint.push_back(IsWindowVisible(GetDlgItem(hwnd, IDC_SIGN_IN_HINT)));
    uitest::TapWindow(GetDlgItem(hwnd, IDC_FORGOT_PASSWORD), 4, 4);
  });
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    hint.push_back(IsWindowVisible(GetDlgItem(hwnd, IDC_SIGN_IN_HINT)));
    uitest::TapWindow(GetDlgItem(hwnd, IDC_FORGOT_PASSWORD), 4, 4);
  });
  Then([&] {
    hint.push_back(IsWindowVisible(GetDlgItem(dialog.GetHwnd(), IDC_SIGN_IN_HINT)));
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), CSignInDlg::kResultCancelled);
  EXPECT_EQ(email, u"known@example.com");
  EXPECT_TRUE(passwordFocused);
  EXPECT_TRUE(passwordMasked);
  EXPECT_EQ(hint, (std::vector<bool>{false, true, false}));
}

TEST_F(SignInTest, WithoutTheOfferTheForgottenBoxIsHidden) {
  CSignInDlg dialog(false);
  bool boxShown = true;
  Then([&] {
    boxShown = IsWindowVisible(GetDlgItem(dialog.GetHwnd(), IDC_FORGOT_PASSWORD));
    uitest::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), CSignInDlg::kResultCancelled);
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(UsageLines(), std::vector<std::string>{";login;;;;"});
}

class LoginProgressTest : public ScreensTest {
 protected:
  // Runs the screen; the steps queued before drive it. Reads the message
  // it ends with and answers it.
  INT_PTR Run(LONG mode) {
    Then([this] {
      message_ = Front();
      uitest::PressSoftKey(0);
    });
    CLoginProgressDlg dialog(mode, u"user@example.com");
    dialog.SetOkCommand(mode == CLoginProgressDlg::kModeLogin ? 0 : IDCANCEL);
    const INT_PTR result = dialog.DoModal(nullptr);
    uitest::ClearIdleSteps();
    return result;
  }
  // The service takes the requests on the next tick.
  void ServiceStarts() {
    Then([this] { service_.syncing = service_.clientSyncing = true; });
    Ticks(1, CLoginProgressDlg::kPollMs);
  }
  // The service ends with a stored result; the next tick sees it.
  void ServiceEnds(DWORD endReason, DWORD code, DWORD sysError) {
    Then([this, endReason, code, sysError] {
      service_.syncing = service_.clientSyncing = false;
      if (endReason != 0) StoreFinal(endReason, code, sysError);
    });
    Ticks(1, CLoginProgressDlg::kPollMs);
  }
  FrontMessage message_;
};

TEST_F(LoginProgressTest, AServiceThatNeverStartsTimesOutOnceAfterTenSeconds) {
  Ticks(100, CLoginProgressDlg::kPollMs);
  bool messageAtTenSeconds = true;
  Then([&] { messageAtTenSeconds = Front().kind != FrontMessage::kNone; });
  Ticks(1, CLoginProgressDlg::kPollMs);
  EXPECT_EQ(Run(CLoginProgressDlg::kModeLogin), IDCANCEL);
  EXPECT_FALSE(messageAtTenSeconds);
  EXPECT_EQ(message_.kind, FrontMessage::kDialog);
  EXPECT_EQ(message_.text, Text(482));
  EXPECT_EQ(service_.syncs, (std::vector<DWORD>{OBJKIND_SESSION, OBJKIND_USER}));
  EXPECT_EQ(service_.receiveAll, 1);
  EXPECT_TRUE(TraceHas("Login Sync Starting"));
}

TEST_F(LoginProgressTest, CancelBeforeTheStartTellsTheService) {
  Then([] { uitest::PressSoftKey(1); });
  Ticks(1, CLoginProgressDlg::kPollMs);
  EXPECT_EQ(Run(CLoginProgressDlg::kModeLogin), IDCANCEL);
  EXPECT_EQ(message_.text, Text(476));
  EXPECT_EQ(service_.cancels, 1);
}

TEST_F(LoginProgressTest, AFailedLoginIsToldInWordsAndTheResultStoreIsCleared) {
  const struct {
    DWORD endReason;
    DWORD code;
    DWORD sysError;
    std::u16string expected;
  } cases[] = {
      {3, 71, 401, Text(346)},
      {0, 0, 0, Text(475)},  // the service went idle with nothing recorded
      {3, 49, 0, u""},       // the error's own text
  };
  for (const auto& c : cases) {
    ServiceStarts();
    ServiceEnds(c.endReason, c.code, c.sysError);
    // Past the time a copy of the service takes to hand over to the next.
    Ticks(25, CLoginProgressDlg::kPollMs);
    EXPECT_EQ(Run(CLoginProgressDlg::kModeLogin), IDCANCEL) << c.code;
    if (c.expected.empty()) {
      EXPECT_FALSE(message_.text.empty());
      EXPECT_NE(message_.text, Text(475));
    } else {
      EXPECT_EQ(message_.text, c.expected) << c.code;
    }
    EXPECT_EQ(StoreGetFinal(nullptr), 0u);
  }
}

// Killed mid-login, the service stores nothing: the login ends in words
// instead of waiting for ever (before, only Cancel ended it), whether or not
// the service had yet written this program among its syncing clients.
TEST_F(LoginProgressTest, AServiceEndedMidLoginIsToldInWords) {
  for (const bool clientsWritten : {true, false}) {
    service_.serviceRunning = true;
    ServiceStarts();
    Then([this, clientsWritten] {
      service_.clientSyncing = clientsWritten;
      service_.syncing = false;
      service_.serviceRunning = false;
    });
    Ticks(30, CLoginProgressDlg::kPollMs);
    Then([] { uitest::PressSoftKey(1); });  // Cancel, were the screen still waiting
    Ticks(2, CLoginProgressDlg::kPollMs);
    EXPECT_EQ(Run(CLoginProgressDlg::kModeLogin), IDCANCEL) << clientsWritten;
    EXPECT_EQ(message_.text, Text(IDS_ERR_SYNC_SERVICE_ENDED)) << clientsWritten;
    EXPECT_EQ(service_.cancels, 0) << clientsWritten;
  }
}

TEST_F(LoginProgressTest, APasswordSentIsToldWithTheAddressAndStillClosesWithTwo) {
  ServiceStarts();
  ServiceEnds(1, 0, 0);
  EXPECT_EQ(Run(CLoginProgressDlg::kModeForgottenPassword), IDCANCEL);
  EXPECT_EQ(message_.text, u"Your password has been sent to:\nuser@example.com\n");
  EXPECT_EQ(service_.syncs, std::vector<DWORD>{OBJKIND_FORGOTTEN_PASSWORD});
}

TEST_F(LoginProgressTest, ASuccessfulLoginOffersTheWizard) {
  CAppSettings::Instance()->SetNewRegistration(true);
  CAppSettings::SetWizardOrganizeDone(true);
  ServiceStarts();
  Then([this] { service_.pctAll = 40; });
  Ticks(1, CLoginProgressDlg::kPollMs);
  LRESULT bar = -1;
  Then([&] { bar = SendDlgItemMessageW(GetForegroundWindow(), IDC_LOGIN_BAR, PBM_GETPOS, 0, 0); });
  ServiceEnds(1, 0, 0);
  // The wizard's Yes.
  EXPECT_EQ(Run(CLoginProgressDlg::kModeLogin), IDOK);
  EXPECT_EQ(bar, 40);
  EXPECT_EQ(message_.kind, FrontMessage::kBox);
  EXPECT_EQ(message_.text, Text(330));
  EXPECT_TRUE(CAppSettings::IsWizardActive());
  EXPECT_FALSE(CAppSettings::IsWizardOrganizeDone());
  EXPECT_FALSE(CAppSettings::Instance()->IsNewRegistration());
}

class RegistrationTest : public ScreensTest {
 protected:
  struct Fields {
    const char16_t* email = u"new@example.com";
    const char16_t* password = u"secret";
    const char16_t* zip = u"94710";
    bool birthDate = true;            // 1972-4-3; false: none given
    const char16_t* sex = u"F";       // the entry chosen; "": none
    const char16_t* dataPlan = u"Y";  // the entry chosen; "": none
  };
  // Fills the screen in and submits: the message that answered (empty when
  // the screen closed), and the field that has the focus afterwards.
  std::u16string Submit(const Fields& fields, INT_PTR* result, int* focused = nullptr) {
    CRegistrationDlg dialog;
    std::u16string shown;
    Then([&] {
      HWND hwnd = dialog.GetHwnd();
      SetDlgItemTextW(hwnd, IDC_EMAIL, fields.email);
      SetDlgItemTextW(hwnd, IDC_REG_PASSWORD, fields.password);
      SetDlgItemTextW(hwnd, IDC_REG_ZIP, fields.zip);
      if (fields.birthDate) {
        SYSTEMTIME date{1972, 4, 1, 3, 0, 0, 0, 0};
        SendDlgItemMessageW(hwnd, IDC_REG_BIRTH_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                            reinterpret_cast<LPARAM>(&date));
      }
      Choose(hwnd, IDC_REG_GENDER, fields.sex);
      Choose(hwnd, IDC_REG_DATA_PLAN, fields.dataPlan);
      uitest::PressKey(VK_RETURN);  // Enter acts as Submit
    });
    Then([&] {
      shown = FrontText();
      uitest::PressSoftKey(Front().kind == FrontMessage::kNone ? 1 : 0);
    });
    Then([&] {
      if (focused != nullptr) *focused = GetDlgCtrlID(GetFocus());
      uitest::PressSoftKey(1);
    });
    *result = dialog.DoModal(nullptr);
    uitest::ClearIdleSteps();
    return shown;
  }
  // The list's entry with that text ("" the blank one, first).
  static void Choose(HWND dialog, int list, const char16_t* entry) {
    SendDlgItemMessageW(dialog, list, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(entry));
  }
  static std::u16string Chosen(HWND dialog, int list) {
    WCHAR text[8] = {};
    const LRESULT selected = SendDlgItemMessageW(dialog, list, LB_GETCURSEL, 0, 0);
    if (selected < 0) return u"(none)";
    SendDlgItemMessageW(dialog, list, LB_GETTEXT, static_cast<WPARAM>(selected),
                        reinterpret_cast<LPARAM>(text));
    return text;
  }
  static std::u16string Stored() {
    std::u16string text;
    protectedvalue::Read(u"REGISTERDATA", CAppSettings::kMaxRegisterData, text);
    return text;
  }
};

TEST_F(RegistrationTest, TheFirstFailingFieldIsToldWithItsNameAndExample) {
  const auto withoutExample = [](UINT field) {
    std::u16string text = u"Please enter a " + Text(field) + u".";
    return text;
  };
  const auto withExample = [](UINT field, UINT example) {
    return u"Please enter a " + Text(field) + u". \n\nFor example, '" + Text(example) + u"'.";
  };
  // What the server cannot take is refused at its field: a zip code that
  // is no number, a date of birth, a gender or a data plan nobody gave.
  const struct {
    Fields fields;
    std::u16string expected;
    int field;
  } cases[] = {
      {{.email = u"new@examplecom"}, withExample(351, 352), IDC_EMAIL},
      {{.password = u"abc"}, withoutExample(353), IDC_REG_PASSWORD},
      {{.zip = u"9471"}, withExample(354, 355), IDC_REG_ZIP},
      {{.zip = u"<b>12"}, withExample(354, 355), IDC_REG_ZIP},
      {{.zip = u"abcde"}, withExample(354, 355), IDC_REG_ZIP},
      {{.birthDate = false}, withExample(356, 357), IDC_REG_BIRTH_DATE},
      {{.sex = u""}, withoutExample(347), IDC_REG_GENDER},
      {{.dataPlan = u"N"}, Text(358), IDC_REG_DATA_PLAN},
      {{.dataPlan = u""}, Text(358), IDC_REG_DATA_PLAN},
  };
  for (const auto& c : cases) {
    INT_PTR result = 0;
    int focused = 0;
    EXPECT_EQ(Submit(c.fields, &result, &focused), c.expected);
    EXPECT_EQ(result, CRegistrationDlg::kResultCancelled);
    EXPECT_EQ(focused, c.field);
  }
  EXPECT_EQ(withExample(354, 355), u"Please enter a five digit zipcode. \n\nFor example, '94710'.");
  EXPECT_EQ(withoutExample(347), u"Please enter a gender (M or F).");
  EXPECT_TRUE(Stored().empty());
}

TEST_F(RegistrationTest, AKeptRegistrationIsStoredAsTypedAndMarkedForTheNextSync) {
  INT_PTR result = 0;
  // The wizard is not offered after the first launch.
  EXPECT_EQ(Submit({.email = u"a&b=c@example.com", .password = u"p&ss=word"}, &result), u"");
  EXPECT_EQ(result, CRegistrationDlg::kResultKept);
  const CeString stored(Stored().c_str());
  const std::pair<const char16_t*, const char16_t*> typed[] = {
      {u"user[email]", u"a&b=c@example.com"},
      {u"user[password]", u"p&ss=word"},
      {u"user[zip]", u"94710"},
      {u"user[dob]", u"1972-4-3"},
      {u"user[sex]", u"F"},
      {u"user[data]", u"Y"},
  };
  for (const auto& [key, value] : typed) {
    CeString read;
    EXPECT_TRUE(GetFormValue(stored, key, read)) << Narrow(key);
    EXPECT_EQ(std::u16string(read), value) << Narrow(key);
  }
  std::u16string flag;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(u"LocalRegChange", flag);
  EXPECT_EQ(flag, u"Y");
  EXPECT_TRUE(CAppSettings::Instance()->IsNewRegistration());
  EXPECT_EQ(UsageLines(), std::vector<std::string>{";registration;save;;;"});

  // The screen shows them again as typed.
  CRegistrationDlg again;
  std::u16string email, password;
  Then([&] {
    email = uitest::TextOf(GetDlgItem(again.GetHwnd(), IDC_EMAIL));
    password = uitest::TextOf(GetDlgItem(again.GetHwnd(), IDC_REG_PASSWORD));
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(again.DoModal(nullptr), CRegistrationDlg::kResultCancelled);
  uitest::ClearIdleSteps();
  EXPECT_EQ(email, u"a&b=c@example.com");
  EXPECT_EQ(password, u"p&ss=word");
}

TEST_F(RegistrationTest, TheStoredRegistrationFillsTheFields) {
  protectedvalue::Write(u"REGISTERDATA",
                        u"user[email]=old@example.com&user[password]=oldpass&user[zip]=12345&"
                        u"user[dob]=1972-4-3&user[sex]=F&user[data]=Y&");
  CRegistrationDlg dialog;
  std::u16string email, date, gender, dataPlan;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    email = uitest::TextOf(GetDlgItem(hwnd, IDC_EMAIL));
    date = uitest::TextOf(GetDlgItem(hwnd, IDC_REG_BIRTH_DATE));
    gender = Chosen(hwnd, IDC_REG_GENDER);
    dataPlan = Chosen(hwnd, IDC_REG_DATA_PLAN);
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), CRegistrationDlg::kResultCancelled);
  EXPECT_EQ(email, u"old@example.com");
  EXPECT_EQ(date, u"4/3/1972");
  EXPECT_EQ(gender, u"F");
  EXPECT_EQ(dataPlan, u"Y");
}

// A new registration starts with nothing chosen for the user; a date
// given field by field as typed makes the date of birth.
TEST_F(RegistrationTest, ANewRegistrationStartsWithNothingChosen) {
  CRegistrationDlg dialog;
  std::u16string date, dateTyped, gender, dataPlan;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    date = uitest::TextOf(GetDlgItem(hwnd, IDC_REG_BIRTH_DATE));
    gender = Chosen(hwnd, IDC_REG_GENDER);
    dataPlan = Chosen(hwnd, IDC_REG_DATA_PLAN);
    SetFocus(GetDlgItem(hwnd, IDC_REG_BIRTH_DATE));
    uitest::TypeText(u"04031972");
  });
  Then([&] {
    dateTyped = uitest::TextOf(GetDlgItem(dialog.GetHwnd(), IDC_REG_BIRTH_DATE));
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), CRegistrationDlg::kResultCancelled);
  EXPECT_EQ(date, u"");
  EXPECT_EQ(gender, u"");
  EXPECT_EQ(dataPlan, u"");
  EXPECT_EQ(dateTyped, u"4/3/1972");
}

// Typed as a user types, each field takes what it can keep and no more:
// the e-mail address and password up to 254 characters, here characters
// that are stored three times as long, the zip code five digits. All of it
// is stored, read back and taken as the account's, whole.
TEST_F(RegistrationTest, FieldsTypedToTheirLimitsAreKeptWhole) {
  std::u16string email;
  while (email.size() < 245) email += u"&=+%#;";
  email.resize(245);
  email += u"@mail.net";
  std::u16string password;
  while (password.size() < 300) password += u" &=+%#;";
  CRegistrationDlg dialog;
  auto typeInto = [&](int id, std::u16string text) {
    Then([&dialog, id, text] {
      SetFocus(GetDlgItem(dialog.GetHwnd(), id));
      uitest::TypeText(text);
    });
  };
  typeInto(IDC_EMAIL, email + u"overflow");
  typeInto(IDC_REG_PASSWORD, password);
  typeInto(IDC_REG_ZIP, u"9471012");
  typeInto(IDC_REG_BIRTH_DATE, u"12311999");
  std::u16string zip;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    zip = uitest::TextOf(GetDlgItem(hwnd, IDC_REG_ZIP));
    Choose(hwnd, IDC_REG_GENDER, u"F");
    Choose(hwnd, IDC_REG_DATA_PLAN, u"Y");
    uitest::PressSoftKey(0);
  });
  Then([] { uitest::PressSoftKey(1); });  // a message, had there been one
  EXPECT_EQ(dialog.DoModal(nullptr), CRegistrationDlg::kResultKept);
  uitest::ClearIdleSteps();
  EXPECT_EQ(zip, u"94710");
  password.resize(CRegistrationDlg::kMaxFieldChars);
  const CeString stored(Stored().c_str());
  const std::pair<const char16_t*, std::u16string> kept[] = {
      {u"user[email]", email},       {u"user[password]", password}, {u"user[zip]", u"94710"},
      {u"user[dob]", u"1999-12-31"}, {u"user[sex]", u"F"},          {u"user[data]", u"Y"},
  };
  for (const auto& [key, value] : kept) {
    CeString read;
    EXPECT_TRUE(GetFormValue(stored, key, read)) << Narrow(key);
    EXPECT_EQ(std::u16string(read), value) << Narrow(key);
  }
  CeString accountEmail, accountPassword;
  EXPECT_TRUE(CRegTrans().GetCredentials(accountEmail, accountPassword));
  EXPECT_EQ(std::u16string(accountEmail), email);
  EXPECT_EQ(std::u16string(accountPassword), password);
}

TEST_F(RegistrationTest, DuringTheFirstLaunchAKeptRegistrationOffersTheWizard) {
  MakeFirstLaunch();
  CRegistrationDlg dialog;
  std::u16string offer;
  Then([&] {
    HWND hwnd = dialog.GetHwnd();
    SetDlgItemTextW(hwnd, IDC_EMAIL, u"new@example.com");
    SetDlgItemTextW(hwnd, IDC_REG_PASSWORD, u"secret");
    SetDlgItemTextW(hwnd, IDC_REG_ZIP, u"94710");
    SYSTEMTIME date{1972, 4, 1, 3, 0, 0, 0, 0};
    SendDlgItemMessageW(hwnd, IDC_REG_BIRTH_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                        reinterpret_cast<LPARAM>(&date));
    Choose(hwnd, IDC_REG_GENDER, u"M");
    Choose(hwnd, IDC_REG_DATA_PLAN, u"Y");
    uitest::PressSoftKey(0);
  });
  Then([&] {
    offer = FrontText();
    uitest::PressSoftKey(1);  // No
  });
  EXPECT_EQ(dialog.DoModal(nullptr), CRegistrationDlg::kResultKept);
  EXPECT_EQ(offer, Text(330));
  EXPECT_FALSE(CAppSettings::IsWizardActive());
}

TEST(RegistrationString, DatesHaveNoLeadingZerosAndAnInvalidDateLeavesThePartEmpty) {
  SYSTEMTIME date{};
  date.wYear = 1972;
  date.wMonth = 4;
  date.wDay = 3;
  EXPECT_EQ(std::u16string(CRegistrationDlg::BuildRegistration(u"e@x.y", u"pass", u"94710", &date,
                                                               u"F", false)),
            u"enc=1&user[email]=e@x.y&user[password]=pass&user[zip]=94710&user[dob]=1972-4-3&"
            u"user[sex]=F&user[data]=N&");
  EXPECT_EQ(std::u16string(CRegistrationDlg::BuildRegistration(u"e@x.y", u"pass", u"94710", nullptr,
                                                               u"", true)),
            u"enc=1&user[email]=e@x.y&user[password]=pass&user[zip]=94710&user[dob]=&"
            u"user[sex]=&user[data]=Y&");
}

}  // namespace
