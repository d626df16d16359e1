// The account exchanges: forgotten password, the user-id step, the account
// sync, and a whole account round as a new device goes through it.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "core/MVException.h"
#include "model/CAppSettings.h"
#include "model/CSubScriptObj.h"
#include "model/CatalogueLink.h"
#include "model/FormValue.h"
#include "server/CAccountTrans.h"
#include "server/CRegTrans.h"
#include "server/CSubscrTrans.h"
#include "ui/ProgressListener.h"

namespace servertest {
namespace {

class Listener : public ProgressListener {
 public:
  explicit Listener(bool cancelled = false) : m_cancelled(cancelled) {}
  void SyncComplete(LONG) override {}
  void SetText1(CeString) override {}
  void SetProgress1(LONG position, LONG range) override { steps.emplace_back(position, range); }
  void SetText2(CeString) override {}
  void SetProgress2(LONG, LONG) override {}
  BOOL IsCancelled() override { return m_cancelled; }
  std::vector<std::pair<LONG, LONG>> steps;

 private:
  bool m_cancelled;
};

// The catalogue the content layer would install: widget 101 only.
class OneWidgetCatalogue : public WidgetCatalogue, public CatalogueWidget {
 public:
  CeString GetWidgetId() const override { return CeString(u"101"); }
  CWidgetPrefs* GetWidgetPrefs() const override { return nullptr; }
  CatalogueWidget* FindWidget(const WCHAR* widgetId) override {
    return GetWidgetId() == widgetId ? this : nullptr;
  }
  int GetCatalogueCategories(std::vector<CatalogueCategory*>& categories, bool) override {
    return static_cast<int>(categories.size());
  }
  void ApplySubscriptionStatus() override {}
  void RemoveUnsubscribedContent() override {}
};

class AccountTest : public ServerAccessTest {
 protected:
  void SetUp() override {
    ServerAccessTest::SetUp();
    CSubScriptObj status{CeString(kDataFolder)};
    status.Add(u"101");
    status.Save();
    SetWidgetCatalogue(&m_catalogue);
  }
  void TearDown() override {
    SetWidgetCatalogue(nullptr);
    ServerAccessTest::TearDown();
  }

  OneWidgetCatalogue m_catalogue;
};

TEST_F(AccountTest, ForgottenPasswordResults) {
  struct Case {
    const char* name;
    const char16_t* email;
    const char* fault;
    bool cancelled;
    SHORT result;
    size_t requests;
  };
  const Case cases[] = {
      {"known address", u"demo@mirevo.invalid", nullptr, false, CAccountTrans::kPasswordSent, 1},
      {"unknown address", u"nobody@mirevo.invalid", nullptr, false, CAccountTrans::kPasswordRefused,
       1},
      {"connection lost", u"demo@mirevo.invalid", "POST /users/forgotten_password close x1", false,
       CAccountTrans::kPasswordFailed, 1},
      {"cancelled", u"demo@mirevo.invalid", nullptr, true, CAccountTrans::kPasswordCancelled, 0},
  };
  Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  WriteSettings("<HTTPSessionMode>FALSE</HTTPSessionMode>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().State().ClearRequests();
    if (c.fault != nullptr) Server().Faults().Add(c.fault);
    Listener listener(c.cancelled);
    CAccountTrans account;
    EXPECT_EQ(account.ForgottenPassword(c.email, &listener), c.result);
    EXPECT_EQ(Requests().size(), c.requests);
  }
}

TEST_F(AccountTest, AFailedUserIdStepKeepsTheOldIdentity) {
  StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
  Server().Faults().Add("POST /users/ close x1");
  CAccountTrans account;
  CeString userId;
  EXPECT_FALSE(account.ObtainUserID(userId, nullptr));
  EXPECT_EQ(RegistryText(u"USERID"), u"1000");
  EXPECT_EQ(RegistryText(u"PROFILEID"), u"5000");
}

TEST_F(AccountTest, AFailedStepSkipsTheLaterOnes) {
  Server().Faults().Add("POST /users/ error:usr-9:500 x1");
  CAccountTrans account;
  CeString userId;
  EXPECT_FALSE(account.SyncAccount(userId, nullptr));
  for (const auto& line : RequestLines()) EXPECT_NE(line.rfind("PUT ", 0), 0u) << line;
}

TEST_F(AccountTest, ARefusedSubscriptionUploadStillSendsTheProfile) {
  Server().Faults().Add("PUT /users/* error:usr-4:404 x1");
  Listener listener;
  CAccountTrans account;
  CeString userId;
  EXPECT_TRUE(account.SyncAccount(userId, &listener));
  const auto lines = RequestLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("/subscriptions/update_subs"), std::string::npos);
  const std::string profile = "PUT /users/" + Narrow(userId);
  EXPECT_EQ(lines.back().rfind(profile + "/profiles/", 0), 0u);
  EXPECT_EQ(listener.steps.back(), std::make_pair(3, 3));
}

TEST_F(AccountTest, TheAccountLayersOwnSignInIsNotPartOfThisProgram) {
  CAccountTrans account;
  for (int call = 0; call < 2; ++call) {
    try {
      account.SyncUserInfo(nullptr);
      FAIL() << "no exception";
    } catch (const MVException& e) {
      EXPECT_EQ(e.GetCode(), MVERR_ACCOUNT_LAYER);
      EXPECT_EQ(e.GetSysError(), 0);
    }
  }
  EXPECT_THROW(account.Login(), MVException);
  EXPECT_TRUE(RequestLines().empty());
}

// Any character of a password survives the round: stored as the
// registration screen stores it, sent, taken by the server, and stored back
// as the account's password; none of it reaches the log.
TEST_F(AccountTest, AWholeAccountRoundLeavesNoSecretInTheLog) {
  const char16_t* password = u"Pa+ss=w0&rd%41";
  CRegTrans registration;
  registration.SaveRegistration(u"", ComposeForm({{u"user[email]", u"round@mirevo.invalid"},
                                                  {u"user[password]", password},
                                                  {u"user[zip]", u"94710"},
                                                  {u"user[dob]", u"1980-1-2"},
                                                  {u"user[sex]", u"F"},
                                                  {u"user[data]", u"Y"}}));

  // The account sync gives the device its identity, then subscriptions and
  // profile; the registration follows, and the new account's credentials
  // then open the session of a forgotten-password request.
  CAccountTrans account;
  CeString userId;
  ASSERT_TRUE(account.SyncAccount(userId, nullptr));
  CRegTrans submission;
  ASSERT_EQ(submission.SubmitIfPending(nullptr), CRegTrans::kDone);
  ASSERT_EQ(account.ForgottenPassword(u"round@mirevo.invalid", nullptr),
            CAccountTrans::kPasswordSent);

  const std::string id = Narrow(userId);
  const std::u16string profileWide = RegistryText(u"PROFILEID");
  const std::string profile(profileWide.begin(), profileWide.end());
  ASSERT_EQ(RequestLines(),
            (std::vector<std::string>{
                "POST /sessions", "POST /users/",
                "PUT /users/" + id + "/profiles/" + profile + "/subscriptions/update_subs",
                "PUT /users/" + id + "/profiles/" + profile, "PUT /users/" + id, "POST /sessions",
                "POST /users/forgotten_password"}));
  const auto stored = Server().State().FindAccount(static_cast<unsigned>(std::stoul(id)));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->email, "round@mirevo.invalid");
  EXPECT_EQ(stored->password, "Pa+ss=w0&rd%41");
  EXPECT_TRUE(stored->registered);
  EXPECT_EQ(stored->subscriptions.size(), 1u);
  EXPECT_EQ(CAppSettings::Instance()->GetPassword(), password);
  CeString email, kept;
  ASSERT_TRUE(CRegTrans().GetCredentials(email, kept));
  EXPECT_EQ(kept, password);
  const auto requests = Requests();
  EXPECT_EQ(requests[5].body, "login=round@mirevo.invalid&password=Pa%2bss%3dw0%26rd%2541");

  // Neither password, encoded or not, nor any session cookie reached the log.
  const std::string log = TraceText();
  EXPECT_NE(log.find("HTTP POST DATA"), std::string::npos);
  for (const std::string secret :
       {"Pa+ss", "Pa%2bss", "w0&rd", "&rd%", "rd%2541", "password=guest", "user[password]=Pa"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  std::set<std::string> cookies;
  for (const auto& request : requests) {
    for (const auto& [name, value] : request.headers) {
      if (strcasecmp(name.c_str(), "Cookie") == 0)
        cookies.insert(value.substr(value.find('=') + 1));
    }
  }
  EXPECT_FALSE(cookies.empty());
  for (const std::string& cookie : cookies) EXPECT_EQ(log.find(cookie), std::string::npos);
  EXPECT_NE(log.find("password=********"), std::string::npos);
}

}  // namespace
}  // namespace servertest
