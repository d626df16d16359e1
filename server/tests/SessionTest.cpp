// The process's session: which account signs in, what a refused sign-in
// reports, and that the session id is the server's cookie.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "server/CSessionID.h"
#include "server/HttpRequest.h"

namespace servertest {
namespace {

class SessionTest : public ServerAccessTest {
 protected:
  int Get() {
    HttpRequest request(nullptr);
    return request.GetToFile(Url("widgets.xml").c_str(), DataPath(u"download.tmp").c_str(), false,
                             HttpRequest::kAcceptAny);
  }
};

TEST_F(SessionTest, TheStoredAccountSignsInOnlyWhenWhollyStored) {
  struct Case {
    const char16_t* userId;
    const char16_t* email;
    const char16_t* password;
    const char16_t* body;
  };
  const Case cases[] = {
      {u"1000", u"demo@mirevo.invalid", u"demo", u"login=demo@mirevo.invalid&password=demo"},
      {u"", u"demo@mirevo.invalid", u"demo", u"login=guest@mirevo.invalid&password=guest"},
      // Characters that would split the body are encoded.
      {u"1000", u"a+b@x.invalid", u"p&w=1%", u"login=a%2bb@x.invalid&password=p%26w%3d1%25"},
  };
  for (const Case& c : cases) {
    WriteSettings();
    StoreAccount(c.userId, u"5000", c.email, c.password);
    EXPECT_EQ(CSessionID::Instance()->GetLoginBody(false), c.body);
  }
  EXPECT_EQ(CSessionID::Instance()->GetLoginBody(true),
            u"login=guest@mirevo.invalid&password=guest");
}

TEST_F(SessionTest, APasswordWithReservedCharactersSignsIn) {
  devserver::Account account;
  account.userId = 3001;
  account.profileId = 6001;
  account.email = "x+y@mirevo.invalid";
  account.password = "a&b=c%d e";
  Server().State().AddAccount(account);
  StoreAccount(u"3001", u"6001", u"x+y@mirevo.invalid", u"a&b=c%d e");
  EXPECT_EQ(Get(), HttpRequest::kOk);
  EXPECT_EQ(Server().State().SessionCount(), 1u);
  EXPECT_FALSE(CAppSettings::Instance()->GetSessionId().IsEmpty());
}

TEST_F(SessionTest, TwoRefusedSignInsReportInvalidCredentialsOnce) {
  StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"wrong");
  EXPECT_EQ(Get(), HttpRequest::kSessionCookieFailed);
  EXPECT_EQ(RequestLines(), (std::vector<std::string>{"POST /sessions", "POST /sessions"}));
  EXPECT_EQ(SyncResult(u"INVALID_CREDENTIAL"), u"INVALID_CREDENTIAL");
  EXPECT_EQ(SyncResult(u""), u"");
  EXPECT_TRUE(CAppSettings::Instance()->GetSessionId().IsEmpty());
}

TEST_F(SessionTest, ADamagedStoredPasswordSignsInAsNobody) {
  StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, 0, &key), ERROR_SUCCESS);
  BYTE data[1024] = {};
  DWORD size = sizeof(data);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"PASSWD", nullptr, &type, data, &size), ERROR_SUCCESS);
  data[size / 2] ^= 0x01;
  ASSERT_EQ(RegSetValueExW(key, u"PASSWD", 0, REG_BINARY, data, size), ERROR_SUCCESS);
  RegCloseKey(key);

  EXPECT_EQ(Get(), HttpRequest::kSessionCookieFailed);
  EXPECT_TRUE(RequestLines().empty());
  EXPECT_EQ(SyncResult(u"INVALID_CREDENTIAL"), u"INVALID_CREDENTIAL");
}

// The sync service clears the password the server refused; the account the
// device knows is then signed in again by the user, not by the fallback.
TEST_F(SessionTest, AKnownAccountWithoutItsPasswordSignsInAsNobody) {
  StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"");
  EXPECT_EQ(Get(), HttpRequest::kSessionCookieFailed);
  EXPECT_TRUE(RequestLines().empty());
  EXPECT_EQ(SyncResult(u"INVALID_CREDENTIAL"), u"INVALID_CREDENTIAL");
}

TEST_F(SessionTest, OtherSignInFailuresReportObtainSessionId) {
  Server().Faults().Add("POST /sessions error:ses-9:500 x1");
  EXPECT_EQ(Get(), HttpRequest::kSessionCookieFailed);
  EXPECT_EQ(SyncResult(u"ses-9"), u"Obtain SessionID");
  EXPECT_TRUE(TraceHas("==>Location of logged error: CSessionID::RequestSessionID"));
}

// Also when the process's cookie store still holds the session the server
// has just rejected: that one must not come back as the new session.
TEST_F(SessionTest, AnAcceptedSignInWithoutACookieFailsSilently) {
  Server().Faults().Add("POST /sessions status:200 x1");
  EXPECT_EQ(Get(), HttpRequest::kSessionCookieFailed);
  EXPECT_FALSE(HasSyncResults());

  ASSERT_EQ(Get(), HttpRequest::kOk);
  const CeString rejected = CAppSettings::Instance()->GetSessionId();
  CSessionID::Instance()->Reset();
  Server().Faults().Add("POST /sessions status:200 x1");
  EXPECT_EQ(Get(), HttpRequest::kSessionCookieFailed);
  EXPECT_FALSE(HasSyncResults());
  EXPECT_EQ(CAppSettings::Instance()->GetSessionId(), rejected);
}

TEST_F(SessionTest, AResetSessionIsReplacedAtTheNextRequest) {
  ASSERT_EQ(Get(), HttpRequest::kOk);
  const CeString first = CAppSettings::Instance()->GetSessionId();
  CSessionID::Instance()->Reset();
  // Only this process forgets it; the stored value waits for the new one.
  EXPECT_EQ(RegistryText(u"SESSIONID"), std::u16string(first));
  ASSERT_EQ(Get(), HttpRequest::kOk);
  EXPECT_NE(CAppSettings::Instance()->GetSessionId(), first);
  EXPECT_EQ(RegistryText(u"SESSIONID"), std::u16string(CAppSettings::Instance()->GetSessionId()));
}

}  // namespace
}  // namespace servertest
