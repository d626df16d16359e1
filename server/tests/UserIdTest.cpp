// The device's identity: a new user id and profile id from the users
// collection, kept as they were when none arrives.
#include <gtest/gtest.h>

#include "RawHttpServer.h"
#include "ServerTestDevice.h"
#include "model/CAppSettings.h"
#include "server/CUserID.h"
#include "server/CUserProfiles.h"
#include "server/HttpRequest.h"
#include "ui/ProgressListener.h"

namespace servertest {
namespace {

// Answers TRUE whenever it is asked about cancelling, so a request given this listener stops at
// its first such question. The other callbacks do nothing, since the test looks only at the
// result.
class Cancelled : public ProgressListener {
 public:
  void SyncComplete(LONG) override {}
  void SetText1(CeString) override {}
  void SetProgress1(LONG, LONG) override {}
  void SetText2(CeString) override {}
  void SetProgress2(LONG, LONG) override {}
  BOOL IsCancelled() override { return TRUE; }
};

class UserIdTest : public ServerAccessTest {};

TEST_F(UserIdTest, ANewIdentityComesWithTheRegistrationData) {
  // The password goes in with a bare plus sign. The body checked below carries it as %2b, and the
  // account on the server reads p+w again, so the value survives encoding and decoding. The
  // closing ampersand lets commit=Create follow directly.
  CAppSettings::Instance()->SetRegisterData(
      u"user[email]=new@mirevo.invalid&user[password]=p+w&user[zip]=94710&", nullptr);
  // A successful request has to clear this flag again, which is checked further down.
  CAppSettings::Instance()->ActivateRegFlag();
  EXPECT_EQ(CUserID::Instance()->RequestUID(nullptr), HttpRequest::kOk);

  const auto account = Server().State().FindAccountByEmail("new@mirevo.invalid");
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->password, "p+w");
  const std::string post = Requests().back().body;
  EXPECT_EQ(post,
            "user[email]=new@mirevo.invalid&user[password]=p%2bw&user[zip]=94710&commit=Create");
  // The id holds only decimal digits, so widening it character by character gives the same text
  // for the comparison with the registry.
  const std::string number = std::to_string(account->userId);
  const std::u16string userId(number.begin(), number.end());
  EXPECT_EQ(std::u16string(CUserID::Instance()->GetUID()), userId);
  EXPECT_EQ(RegistryText(u"USERID"), userId);
  const std::string profile = std::to_string(account->profileId);
  EXPECT_EQ(RegistryText(u"PROFILEID"), std::u16string(profile.begin(), profile.end()));
  // The profile id must reach the profile list as well as the registry, so both are compared with
  // the account on the server.
  CeString active;
  CUserProfiles::Instance()->GetActiveProfileId(active);
  EXPECT_EQ(std::u16string(active), std::u16string(profile.begin(), profile.end()));
  EXPECT_FALSE(CAppSettings::Instance()->IsRegFlagSet());
  // Without registration data the body is the commit alone.
  CAppSettings::Instance()->DeleteRegisterData();
  EXPECT_EQ(CUserID::Instance()->RequestUID(nullptr), HttpRequest::kOk);
  EXPECT_EQ(Requests().back().body, "commit=Create");
}

TEST_F(UserIdTest, OnlyAUserDocumentWithADecimalIdIsTaken) {
  struct Case {
    const char* name;
    std::string body;
    int result;
    const char16_t* userId;
    const char16_t* profileId;
  };
  // Refused rows expect 12 and 34, the identity stored before the request. The row without a
  // profile id is accepted and leaves the profile id empty instead of keeping 34. The body of the
  // last row is 340 bytes long, so a cut at 253 falls inside the value of x: the root never
  // closes, and the document is refused although both ids stand before the cut.
  const Case cases[] = {
      {"no profile id", "<user user_id=\"77\"/>", HttpRequest::kOk, u"77", u""},
      {"no user id", "<user profile_id=\"5\"/>", HttpRequest::kPrepareUploadFailed, u"12", u"34"},
      {"not XML", "user_id=77", HttpRequest::kPrepareUploadFailed, u"12", u"34"},
      {"other root", "<account user_id=\"77\"/>", HttpRequest::kPrepareUploadFailed, u"12", u"34"},
      {"path in the id", "<user user_id=\"../7\" profile_id=\"1\"/>",
       HttpRequest::kPrepareUploadFailed, u"12", u"34"},
      {"cut at 253 bytes",
       "<user user_id=\"78\" profile_id=\"9\" x=\"" + std::string(300, 'y') + "\"/>",
       HttpRequest::kPrepareUploadFailed, u"12", u"34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The announced length is the true size of the body, so the cut in the last row happens on the
    // reading side and not in the answer.
    RawHttpServer raw("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) +
                      "\r\n\r\n" + c.body);
    // The raw server stands in for the users collection.
    const std::u16string url = raw.Url("");
    WriteSettings("<HTTPSessionMode>FALSE</HTTPSessionMode><BaseURLWidgets>" +
                  std::string(url.begin(), url.end()) + "</BaseURLWidgets>");
    // Stored again for each row, because an accepted row overwrites it: after the first one the
    // registry holds 77 and no profile id.
    StoreAccount(u"12", u"34", u"demo@mirevo.invalid", u"demo");
    EXPECT_EQ(CUserID::Instance()->RequestUID(nullptr), c.result);
    EXPECT_EQ(RegistryText(u"USERID"), c.userId);
    EXPECT_EQ(RegistryText(u"PROFILEID"), c.profileId);
    EXPECT_EQ(std::u16string(CUserID::Instance()->GetUID()), c.userId);
  }
  // The answer file is gone after every answer.
  for (const auto& entry : std::filesystem::directory_iterator(HostPath(kDataFolder))) {
    EXPECT_EQ(entry.path().filename().string().find("uidtmp"), std::string::npos);
  }
}

TEST_F(UserIdTest, TwoRefusalsKeepTheOldIdentityAndDropTheSession) {
  StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
  // Two uses cover the first attempt and its one repeat. The request lines below show a single
  // sign-in followed by both attempts.
  Server().Faults().Add("POST /users/ error:usr-1:400 x2");
  EXPECT_EQ(CUserID::Instance()->RenewUID(nullptr), HttpRequest::kServerError);
  EXPECT_EQ(RequestLines(),
            (std::vector<std::string>{"POST /sessions", "POST /users/", "POST /users/"}));
  EXPECT_EQ(SyncResult(u"usr-1"), u"Obtain UserID");
  // Only the session id is emptied; the user id and profile id stay, in the registry and in the
  // CUserID object alike.
  EXPECT_EQ(RegistryText(u"SESSIONID"), u"");
  EXPECT_EQ(RegistryText(u"USERID"), u"1000");
  EXPECT_EQ(RegistryText(u"PROFILEID"), u"5000");
  EXPECT_EQ(std::u16string(CUserID::Instance()->GetUID()), u"1000");
}

TEST_F(UserIdTest, TransportFailuresShowTheirMessageButACancelShowsNothing) {
  Cancelled cancel;
  EXPECT_EQ(CUserID::Instance()->RequestUID(&cancel), HttpRequest::kCancelled);
  // Added after the cancelled request, so the fault's single use is left for the next one.
  Server().Faults().Add("POST /users/ close x1");
  EXPECT_EQ(CUserID::Instance()->RequestUID(nullptr), HttpRequest::kSendFailed);
  // The list covers both requests, so its one entry also proves that the cancelled request added
  // no message.
  EXPECT_EQ(ShownMessages(), std::vector<std::u16string>{ErrorText(202)});
  EXPECT_FALSE(HasSyncResults());
}

}  // namespace
}  // namespace servertest
