// The account exchange against the sample server: which request each kind
// of local account makes, what the answer stores, and what happens to the
// pending changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/supervisors/UmbrellaSyncSupervisor.h"
#include "ServiceTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "model/ChangeMarkers.h"
#include "model/MirevoData.h"
#include "model/ProtectedValue.h"
#include "model/SubChanges.h"

namespace svctest {
namespace {

// Seeds a device with an account, a registration and pending edits, runs one exchange against the
// sample server, and compares what came of it in three places: the request the server recorded,
// the account it now holds, and the files and registry values on the device. What a case stores
// has to be in place before the supervisor runs, since that state decides between PUT, GET, POST
// and no request. The fixture turns a thrown MVException into its code, so a refusal is compared
// like a success. Within a case the server's record of requests adds up, which is why most cases
// exchange once.
constexpr DWORD kAccount = OBJKIND_USER;

void StoreRegistration(const std::u16string& form, bool changedLocally) {
  protectedvalue::Write(u"REGISTERDATA", form.c_str());
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
      .SetString(u"LocalRegChange", changedLocally ? u"Y" : u"N");
  // Drops the settings object, so that one made before these two writes does not serve the
  // exchange that follows.
  CAppSettings::DestroyInstance();
}

// Has no leading zero in its zip; the case that depends on one writes a form of its own.
const std::u16string kDemoRegistration =
    u"user[email]=demo@mirevo.invalid&user[password]=demo&user[zip]=94710&user[dob]=1972-4-3&"
    u"user[sex]=F&user[data]=Y&";

// The status is a quoted list that starts with its count: two subscriptions, 101 and 102, read
// "2","101","102". With no subscriptions the text is empty, not a count of zero.
std::string Status() { return ReadHostFile(DataFile("Mirevo_SubStatus")); }

class UmbrellaSupervisorTest : public ServiceTest {
 protected:
  // Runs one exchange; the code it failed with, 0 when it did not.
  DWORD Exchange() {
    // Data and supervisor are made anew for each call, so a second exchange in a case starts from
    // what the device and the server hold, not from what the first left in memory.
    MirevoData data;
    UmbrellaSyncSupervisor supervisor(0, data, m_factory);
    try {
      // Only an MVException becomes a return value; another exception type leaves the method and
      // fails the test.
      RunToEnd(supervisor, kAccount);
    } catch (const MVException& e) {
      return e.GetCode();
    }
    // Zero says only that nothing was thrown. An answer that was ignored gives it too, so the
    // cases check the stored state beside it.
    return 0;
  }

  // Fits cases with a single exchange, as it counts every /users request of the test. A gtest
  // ASSERT needs a void function, so a wrong count is recorded with EXPECT, and an empty request
  // is returned rather than calling back() on an empty vector.
  devserver::RecordedRequest OnlyRequest() {
    const auto requests = RequestsTo(Server(), "/users");
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? devserver::RecordedRequest{} : requests.back();
  }

  PlatformFactory m_factory;
};

// A stored account together with a registration that is not marked as changed leads to an update
// of that account.
TEST_F(UmbrellaSupervisorTest, KnownAccountIsUpdatedAndItsStateStored) {
  SignInDemo({});
  StoreRegistration(kDemoRegistration, false);
  EXPECT_EQ(Exchange(), 0u);
  const auto request = OnlyRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/users/1000");
  // Comparing the whole body also shows what is absent: no user[...] fields, because the
  // registration is unchanged, and an empty user-request, because no subscription edits are
  // pending.
  EXPECT_EQ(request.body,
            "&umbrella_sync=1&profile_id=5000&commit=Update"
            "&request_xml=<user-request></user-request>");
  EXPECT_EQ(Status(), "\"2\",\"101\",\"102\"");
  EXPECT_NE(ReadHostFile(DataFile("102WP.dta")), "");
  // The leading 4 counts the entries after it, and -1 is one of those entries.
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"4\",\"-1\",\"12\",\"13\",\"14\"");
  std::u16string flag;
  GetRegString(kProductKey, u"LocalRegChange", flag);
  EXPECT_EQ(flag, u"N");
}

// A registration edited on the device goes up with the account's exchange;
// a zip code that starts with zero keeps it on the way.
TEST_F(UmbrellaSupervisorTest, AChangedRegistrationOfAKnownAccountGoesUpAsTyped) {
  SignInDemo({});
  StoreRegistration(
      u"user[email]=demo@mirevo.invalid&user[password]=demo&user[zip]=02139&user[dob]=1972-4-3&"
      u"user[sex]=F&user[data]=Y&",
      true);
  // What the registration screen leaves to mark it pending, and its copy.
  WriteHostFile(DataFile("registration_Transaction"), "1");
  // Both files are written so that the checks at the end can tell a removed file from one that
  // never existed.
  WriteHostFile(DataFile("last_registration_Transaction"), "1");
  EXPECT_EQ(Exchange(), 0u);
  const auto request = OnlyRequest();
  EXPECT_EQ(request.method, "PUT");
  // Elsewhere the zip is read as a number, which would turn 02139 into 2139. The & on both sides
  // makes the search match the whole field.
  EXPECT_NE(request.body.find("&user[zip]=02139&"), std::string::npos) << request.body;
  const auto account = Server().State().FindAccountByEmail("demo@mirevo.invalid");
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->registration.at("zip"), "02139");
  // Sent: nothing may send it again.
  EXPECT_FALSE(HostFileExists(DataFile("registration_Transaction")));
  EXPECT_FALSE(HostFileExists(DataFile("last_registration_Transaction")));
}

// Without StoreRegistration the device knows the account but has no form to send, so the exchange
// reads instead of updating.
TEST_F(UmbrellaSupervisorTest, SignedInAccountWithoutRegistrationIsFetched) {
  SignInDemo({});
  EXPECT_EQ(Exchange(), 0u);
  const auto request = OnlyRequest();
  EXPECT_EQ(request.method, "GET");
  // A GET has no body here, so the umbrella_sync mark travels in the query.
  EXPECT_EQ(request.target, "/users/1000?umbrella_sync=1");
  EXPECT_TRUE(request.body.empty());
  // The registration is taken over from the account.
  MirevoData data;
  // Read through a new MirevoData: the one the exchange used ended with it, so these values must
  // come from what was stored.
  User user;
  data.GetUserWithID(0, user);
  EXPECT_EQ(std::u16string(user.GetEmail()), u"demo@mirevo.invalid");
  EXPECT_EQ(std::u16string(user.GetPassword()), u"demo");
  EXPECT_EQ(user.GetZip(), 94710);
  EXPECT_EQ(Status(), "\"2\",\"101\",\"102\"");
}

TEST_F(UmbrellaSupervisorTest, NewRegistrationCreatesTheAccountAndAsksForASignIn) {
  // Values that would split an unencoded form arrive as typed.
  StoreRegistration(
      u"user[email]=new@mirevo.invalid&user[password]=c=d+e% f&user[zip]=10115&"
      u"user[dob]=1980-1-2&user[sex]=M&user[data]=Y&",
      true);
  // The account is created and the exchange still ends with this code. The case where nothing is
  // sent gives the same code, so the request is what tells the two apart.
  EXPECT_EQ(Exchange(), MVERR_NO_ACCOUNT_DATA);
  const auto request = OnlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/users");
  EXPECT_NE(request.body.find("&commit=Create"), std::string::npos);
  const auto account = Server().State().FindAccountByEmail("new@mirevo.invalid");
  ASSERT_TRUE(account.has_value());
  // In a form an unescaped + reads as a space and % starts an escape, so an equal password shows
  // that both were encoded on the way.
  EXPECT_EQ(account->password, "c=d+e% f");
  // The stored form has no such field; the exchange adds it.
  EXPECT_EQ(account->registration.at("install_location"), "\\Program Files\\Mirevo");
  // The answer is stored before the exchange reports the new account.
  std::u16string userId;
  GetRegString(kProductKey, u"USERID", userId);
  // The id is digits only, so copying it char by char into UTF-16 keeps its value.
  const std::string expectedId = std::to_string(account->userId);
  EXPECT_EQ(userId, std::u16string(expectedId.begin(), expectedId.end()));
  std::u16string email;
  GetRegString(kProductKey, u"EMAIL", email);
  EXPECT_EQ(email, u"new@mirevo.invalid");
  // Still a local change until an exchange goes through whole.
  std::u16string flag;
  GetRegString(kProductKey, u"LocalRegChange", flag);
  EXPECT_EQ(flag, u"Y");
}

TEST_F(UmbrellaSupervisorTest, NothingIsSentWithoutAnAccountToSync) {
  struct Case {
    const char* name;
    bool registration;
    bool account;
    bool password;
  };
  const Case cases[] = {
      {"no registration and no user", false, false, false},
      // A known account whose password the server refused is not created
      // anew.
      {"known account without its password", true, true, false},
  };
  for (const Case& c : cases) {
    // Deleting the whole key keeps one row's account from reaching the next. The two folder paths
    // go with it and have to be written back.
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).DeleteTree();
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(u"PATH", kProductFolder);
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(u"DATAPATH", kProductFolder);
    // A row without a password stores an empty one beside a valid user id, so the account is known
    // but cannot sign in.
    if (c.account)
      StoreAccount(u"demo@mirevo.invalid", c.password ? u"demo" : u"", kDemoUser, kDemoProfile);
    if (c.registration) StoreRegistration(kDemoRegistration, false);
    EXPECT_EQ(Exchange(), MVERR_NO_ACCOUNT_DATA) << c.name;
    EXPECT_TRUE(RequestsTo(Server(), "/users").empty()) << c.name;
  }
}

TEST_F(UmbrellaSupervisorTest, PendingChangesReachTheServerAndAreCleared) {
  SignInDemo({101, 102});
  StoreRegistration(kDemoRegistration, false);
  {
    // The edits and their markers are written under one lock, which the end of the block releases
    // before the exchange starts.
    SubChangesLock lock;
    // Starting from 101 and 102, inserting 103 and deleting 102 must leave 101 and 103, which the
    // server's list and the status are checked for below.
    WriteHostFile(DataFile("MVSubsChanges.xml"),
                  "<subs><widget widget_id=\"103\" api=\"103\" widget_state=\"insert\">"
                  "<preferences><pref><field name=\"note\" value=\"a &amp; &quot;b&quot;\"/>"
                  "</pref></preferences></widget>"
                  "<widget widget_id=\"102\" api=\"102\" widget_state=\"delete\">"
                  "<preferences></preferences></widget></subs>");
    changemarkers::MarkSubscriptionsChanged(nullptr);
    WriteHostFile(DataFile("mashupCatList"), "\"3\",\"13\",\"-1\",\"12\"");
    changemarkers::MarkOrderChanged(nullptr);
  }
  EXPECT_EQ(Exchange(), 0u);
  const auto request = OnlyRequest();
  // Shows how the request is escaped: the space becomes %20 and the equals sign %3d, while the
  // angle brackets and the quote stay as they are.
  EXPECT_NE(request.body.find("request_xml=<user-request><profile%20save_time%3d\""),
            std::string::npos)
      << request.body;
  const auto account = Server().State().FindAccount(kDemoUser);
  ASSERT_TRUE(account.has_value());
  // The server holds the bare order; the leading 3 of the local file is its count and is not sent
  // as an entry.
  EXPECT_EQ(account->categoryOrder, (std::vector<std::string>{"13", "-1", "12"}));
  ASSERT_EQ(account->subscriptions.size(), 2u);
  EXPECT_EQ(account->subscriptions[1].widgetId, "103");
  // The note is escaped as XML in the changes file and again for the form, so it must come back
  // with both undone exactly once.
  EXPECT_EQ(account->subscriptions[1].preferences.at(0).at(0).second, "a & \"b\"");
  EXPECT_EQ(Status(), "\"2\",\"101\",\"103\"");
  for (const char* marker :
       {"MVSubsChanges.xml", "Subs_Changed", "Mashup_Changed", "Mirevo_SubTransDate"}) {
    EXPECT_FALSE(HostFileExists(DataFile(marker))) << marker;
  }
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"3\",\"13\",\"-1\",\"12\"");
}

// A change the user saves while the exchange is on its way is not lost.
TEST_F(UmbrellaSupervisorTest, ChangesSavedMeanwhileAreKept) {
  // Overrides the step that stores the answer, to place a new edit in the middle of an exchange.
  class SaveDuringExchange : public UmbrellaSyncSupervisor {
   public:
    using UmbrellaSyncSupervisor::UmbrellaSyncSupervisor;
    void SaveUmbrellaSyncXML(const std::string& text, SyncStates* engine, DWORD objectId) override {
      {
        // Replaces the change to 103 with one to 104 and marks it, then lets go of the lock before
        // the base method runs.
        SubChangesLock lock;
        WriteHostFile(DataFile("MVSubsChanges.xml"),
                      "<subs><widget widget_id=\"104\" api=\"104\" widget_state=\"insert\">"
                      "<preferences></preferences></widget></subs>");
        changemarkers::MarkSubscriptionsChanged(nullptr);
      }
      UmbrellaSyncSupervisor::SaveUmbrellaSyncXML(text, engine, objectId);
    }
  };
  SignInDemo({101, 102});
  StoreRegistration(kDemoRegistration, false);
  {
    SubChangesLock lock;
    WriteHostFile(DataFile("MVSubsChanges.xml"),
                  "<subs><widget widget_id=\"103\" api=\"103\" widget_state=\"insert\">"
                  "<preferences></preferences></widget></subs>");
    changemarkers::MarkSubscriptionsChanged(nullptr);
  }
  MirevoData data;
  // Run directly, because Exchange builds the plain supervisor; an exception here fails the test.
  SaveDuringExchange supervisor(0, data, m_factory);
  RunToEnd(supervisor, kAccount);
  // Clearing the file merely because an exchange succeeded would drop 104, which the server has
  // not been sent. The markers must stay as well, so that the change still counts as pending.
  EXPECT_NE(ReadHostFile(DataFile("MVSubsChanges.xml")).find("104"), std::string::npos);
  EXPECT_TRUE(HostFileExists(DataFile("Subs_Changed")));
  EXPECT_TRUE(HostFileExists(DataFile("Mirevo_SubTransDate")));
}

TEST_F(UmbrellaSupervisorTest, AnswersItCannotUse) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    DWORD code;
  };
  const Case cases[] = {
      {"refused without a body", 401, "", MVERR_HTTP_STATUS},
      {"server error", 500, "", MVERR_HTTP_STATUS},
      {"not XML", 200, "<user-response><subs>", MVERR_XML_PARSE},
      // Without its root nothing is applied, and the exchange counts as done.
      {"no root", 200, "<something/>", 0},
      {"not modified", 304, "", 0},
  };
  // Signed in once for all rows, so a row that altered the status would also show in the rows
  // after it.
  SignInDemo({101});
  for (const Case& c : cases) {
    AnswerWith(Server(), "", "/users/1000", c.status, c.body, 1);
    EXPECT_EQ(Exchange(), c.code) << c.name;
    EXPECT_EQ(Status(), "\"1\",\"101\"") << c.name;
  }
}

TEST_F(UmbrellaSupervisorTest, SubscriptionsWithoutWidgetsEmptyTheStatus) {
  SignInDemo({101, 102});
  AnswerWith(Server(), "GET", "/users/1000", 200,
             "<user-response><profile><id>5000</id></profile><subs/></user-response>", 1);
  EXPECT_EQ(Exchange(), 0u);
  // An empty subs element under the right root is a real answer and is applied, unlike an answer
  // without that root, which leaves the status alone.
  EXPECT_EQ(Status(), "");
}

}  // namespace
}  // namespace svctest
