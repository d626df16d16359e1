// The registration: saving it on the device, and its submission with the
// server's answers.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "model/FormValue.h"
#include "server/CRegTrans.h"
#include "server/HttpRequest.h"

namespace servertest {
namespace {

// As stored before values were encoded: the password's "&" stands raw.
constexpr const char16_t* kRegistration =
    u"user[email]=demo@mirevo.invalid&user[password]=n3w+pw&1&user[zip]=94710&"
    u"user[dob]=1972-4-3&user[sex]=F&user[data]=Y&";

class RegistrationTest : public ServerAccessTest {
 protected:
  void SetUp() override {
    ServerAccessTest::SetUp();
    // Gives the device user id 1000, the one that appears in the address of the registration PUT.
    StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
  }

  // Clears the recorded requests after saving, so the later checks see only what the submission
  // sends.
  void Save(const char16_t* registration = kRegistration) {
    CRegTrans transaction;
    transaction.SaveRegistration(u"", registration);
    Server().State().ClearRequests();
  }

  // The registration PUTs the server saw.
  std::vector<std::string> Puts() {
    std::vector<std::string> puts;
    for (const auto& line : RequestLines()) {
      // Sign-ins and other requests are left out, so the size of the list is the number of
      // attempts to deliver the registration.
      if (line.rfind("PUT ", 0) == 0) puts.push_back(line);
    }
    return puts;
  }

  static bool Pending() { return std::filesystem::exists(DataFile("registration_Transaction")); }

  // Saving and submitting each use a CRegTrans of their own, so the registration has to pass
  // between them through what is stored on the device.
  static int Submit() {
    CRegTrans transaction;
    return transaction.SubmitIfPending(nullptr);
  }
};

TEST_F(RegistrationTest, SavingStoresItMarksItAndStampsItsTime) {
  Save();
  WCHAR stored[CAppSettings::kRegisterDataBuffer] = {};
  CAppSettings::Instance()->GetRegisterData(stored, nullptr);
  EXPECT_EQ(std::u16string(stored), kRegistration);
  EXPECT_TRUE(CAppSettings::Instance()->IsRegFlagSet());
  EXPECT_TRUE(Pending());
  // Eight quoted numbers in UTF-16, without a line end.
  const std::string stamp = ReadHostFile(DataFile("user_save_time"));
  std::string text;
  // Each character takes two bytes, the low one first. For digits and quotes the high byte is 0,
  // and the low bytes alone make up the readable text.
  for (size_t i = 0; i < stamp.size(); i += 2) {
    EXPECT_EQ(stamp[i + 1], 0);
    text.push_back(stamp[i]);
  }
  // Eight numbers with a quote on either side make 16 quotes.
  EXPECT_EQ(std::count(text.begin(), text.end(), '"'), 16);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(RegistrationTest, AnAcceptedRegistrationBecomesTheAccount) {
  Save();
  EXPECT_EQ(Submit(), CRegTrans::kDone);
  ASSERT_EQ(Puts(), std::vector<std::string>{"PUT /users/1000"});
  const auto put = Requests().back();
  // The raw "&1" in the stored text is taken as part of the password, not as a new field. So
  // n3w+pw&1 is sent as n3w%2bpw%261, where %26 stands for the "&" and the 1 follows it.
  EXPECT_EQ(put.body.rfind("user[email]=demo@mirevo.invalid&user[password]=n3w%2bpw%261&"
                           "user[zip]=94710&user[dob]=1972-4-3&user[sex]=F&user[data]=Y&"
                           "user[phone_type]=",
                           0),
            0u);
  EXPECT_NE(put.body.find("&commit=Update&save_time="), std::string::npos);
  // The server decodes the value back to the password as typed, which shows that the encoding was
  // applied exactly once.
  EXPECT_EQ(Server().State().FindAccount(1000)->password, "n3w+pw&1");
  // The log shows the body with no piece of the password.
  EXPECT_NE(TraceText().find("user[password]=********&user[zip]=94710"), std::string::npos);
  // The pieces cover the start of the password, its encoded tail and its raw tail, so a mask that
  // stopped at the inner "&" would be noticed.
  for (const char* piece : {"n3w", "%261", "&1&"}) {
    EXPECT_EQ(TraceText().find(piece), std::string::npos) << piece;
  }
  // The device takes the credentials, drops the old session and the marks.
  EXPECT_EQ(CAppSettings::Instance()->GetPassword(), u"n3w+pw&1");
  EXPECT_EQ(RegistryText(u"SESSIONID"), u"");
  EXPECT_FALSE(CAppSettings::Instance()->IsRegFlagSet());
  EXPECT_FALSE(Pending());
  // Nothing pending, nothing sent.
  Server().State().ClearRequests();
  // kDone also means that there was nothing to do, so the empty request list has to be checked as
  // well.
  EXPECT_EQ(Submit(), CRegTrans::kDone);
  EXPECT_TRUE(RequestLines().empty());
}

TEST_F(RegistrationTest, TheServersAnswersDecideTheResult) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    int result;
    size_t attempts;
    bool pending;
    const char16_t* reported;
    size_t messages;
  };
  // The code usr-2 and a 304 each lead to a second PUT. In the second case the first rule is spent
  // on the first PUT and the usr-4 rule answers the repeat. If usr-2 comes twice, the registration
  // stays pending without a report. A lost connection clears the pending file too, but shows a
  // message in place of a sync result.
  const Case cases[] = {
      {"usr-2 twice",
       {"PUT /users/1000 error:usr-2:409 x2"},
       CRegTrans::kStillPending,
       2,
       true,
       nullptr,
       0},
      {"usr-2 then usr-4",
       {"PUT /users/1000 error:usr-2:409 x1", "PUT /users/1000 error:usr-4:404 x1"},
       CRegTrans::kRefused,
       2,
       false,
       u"usr-4",
       0},
      {"USR-3", {"PUT /users/1000 error:USR-3:409 x1"}, CRegTrans::kRefused, 1, false, u"USR-3", 0},
      {"connection lost",
       {"PUT /users/1000 close x1"},
       CRegTrans::kUnavailable,
       1,
       false,
       nullptr,
       1},
      {"not modified, then accepted",
       {"PUT /users/1000 status:304 x1"},
       CRegTrans::kDone,
       2,
       false,
       nullptr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error manager is one shared object, so results of an earlier case would otherwise be
    // taken for results of this one.
    CErrorManager::Instance().ClearSyncResults();
    ShownMessages().clear();
    // Stores and marks the registration again, since most of the cases end with the mark removed.
    Save();
    for (const std::string& fault : c.faults) Server().Faults().Add(fault);
    EXPECT_EQ(Submit(), c.result);
    EXPECT_EQ(Puts().size(), c.attempts);
    EXPECT_EQ(Pending(), c.pending);
    if (c.reported != nullptr) {
      EXPECT_EQ(SyncResult(c.reported), u"User Registration");
    } else {
      EXPECT_FALSE(HasSyncResults());
    }
    // Being an ASSERT, it also keeps back() below from being called on an empty list.
    ASSERT_EQ(ShownMessages().size(), c.messages);
    if (c.messages > 0) {
      EXPECT_EQ(ShownMessages().back(), ErrorText(202));
    }
  }
}

// The longest registration the screen keeps (its e-mail and password at
// 254 characters, every one of them encoded) is read back and sent whole,
// and becomes the account as typed.
TEST_F(RegistrationTest, ARegistrationAtTheFieldLimitsIsSentWhole) {
  std::u16string email;
  while (email.size() < 254 - 9) email += u"&=+%#; ";
  // The domain takes 9 of the 254 characters, which leaves 245 for the part before it.
  email.resize(254 - 9);
  email += u"@mail.net";
  std::u16string password;
  while (password.size() < 254) password += u" &=+%#;";
  // Whole groups of 7 characters overshoot the limit (37 x 7 = 259), so the text is cut back to
  // 254.
  password.resize(254);
  const CeString stored = ComposeForm({{u"user[email]", CeString(email.c_str())},
                                       {u"user[password]", CeString(password.c_str())},
                                       {u"user[zip]", CeString(u"94710")},
                                       {u"user[dob]", CeString(u"1972-12-31")},
                                       {u"user[sex]", CeString(u"F")},
                                       {u"user[data]", CeString(u"Y")}});
  // Makes sure that the input really is longer than 1023 characters; with a shorter one the checks
  // below would pass without testing a long registration.
  ASSERT_GT(stored.GetLength(), 1023);
  Save(stored);
  EXPECT_EQ(Submit(), CRegTrans::kDone);
  ASSERT_EQ(Puts().size(), 1u);
  const std::string body = Requests().back().body;
  // The "&" after the value matters: a password cut off at its end would not match.
  EXPECT_NE(body.find("user[password]=" + Narrow(EncodeFormValue(password.c_str()).c_str()) + "&"),
            std::string::npos);
  EXPECT_EQ(std::u16string(CAppSettings::Instance()->GetEmail()), email);
  EXPECT_EQ(std::u16string(CAppSettings::Instance()->GetPassword()), password);
}

// A stored registration that cannot be read back is not taken for none: it
// is reported as not sent and stays marked for the sync.
TEST_F(RegistrationTest, AStoredRegistrationThatCannotBeReadIsReportedNotDropped) {
  Save();
  // Saving first sets the mark, and only the stored data is then overwritten. That leaves a
  // registration that is marked but unreadable.
  const BYTE damaged[] = {1, 2, 3, 4};
  HKEY key = nullptr;
  // Opens the key if it already exists, so the other settings below it are kept.
  RegCreateKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr);
  RegSetValueExW(key, u"REGISTERDATA", 0, REG_BINARY, damaged, sizeof damaged);
  RegCloseKey(key);
  EXPECT_EQ(Submit(), CRegTrans::kRefused);
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(SyncResult(u""), u"User Registration");
  // The flag is still set although the result is kRefused, so callers cannot take that result
  // alone to mean that the registration is finished with.
  EXPECT_TRUE(CAppSettings::Instance()->IsRegFlagSet());
}

TEST_F(RegistrationTest, WithoutAUserIdOneIsObtainedFirst) {
  StoreAccount(u"", u"", u"", u"");
  Save(u"user[email]=fresh@mirevo.invalid&user[password]=pw&user[zip]=1&");
  EXPECT_EQ(Submit(), CRegTrans::kDone);
  const auto lines = RequestLines();
  ASSERT_GE(lines.size(), 2u);
  // Counted from the end of the list, so requests made before these two, such as a sign-in, do not
  // matter.
  EXPECT_EQ(lines[lines.size() - 2], "POST /users/");
  EXPECT_EQ(lines.back().rfind("PUT /users/", 0), 0u);
  // Together with the prefix check above, this proves that an id follows the slash, so the PUT
  // used the one just obtained.
  EXPECT_NE(lines.back(), "PUT /users/");
}

}  // namespace
}  // namespace servertest
