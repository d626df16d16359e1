// Sessions, users, subscriptions, profiles, the umbrella exchange,
// forgotten passwords and usage logs, as a real server would answer them.
#include "ServerFixture.h"

namespace devtest {
namespace {

using devserver::SessionPolicy;

// Each test works on the sample accounts by number: the demo user is 1000 with profile 5000, so
// the first account a test creates is 1001 with profile 5001.
class AccountRoutesTest : public ServerFixture {
 protected:
  // Returns a copy as of the call, so call it again after a request to see the change. Account
  // 1000 must exist, as the optional is not checked.
  devserver::Account Demo() { return *server_.State().FindAccount(1000); }
};

TEST_F(AccountRoutesTest, SignInSetsASessionCookieForTheAccount) {
  const auto answer = Ask("POST", "/sessions", "login=demo@mirevo.invalid&password=demo");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "<user user_id=\"1000\" profile_id=\"5000\"/>");
  const std::string cookie = Header(answer, "Set-Cookie");
  // rfind from position 0 is a prefix test. It is an ASSERT because the next line cuts off exactly
  // these 16 characters, and the value ends at the ";" before the cookie's attributes.
  ASSERT_EQ(cookie.rfind("_mirevo_session=", 0), 0u);
  const std::string value = cookie.substr(16, cookie.find(';') - 16);
  EXPECT_EQ(server_.State().SessionUser(value), 1000u);

  // A wrong password, an unknown login and an empty password are all refused alike, with 401 and
  // no cookie.
  for (const char* body : {"login=demo@mirevo.invalid&password=wrong", "login=nobody&password=demo",
                           "login=demo@mirevo.invalid&password="}) {
    const auto refused = Ask("POST", "/sessions", body);
    EXPECT_EQ(refused.status, 401) << body;
    EXPECT_EQ(Header(refused, "Set-Cookie"), "");
  }
}

// The same request is sent under two agent names while the policy changes on the running server.
// Only the agent "MIREVO" needs a cookie at first; under kAll the other one does too.
TEST_F(AccountRoutesTest, SessionPolicyDecidesWhoNeedsTheCookie) {
  const devserver::HeaderList library = {{"User-Agent", "MIREVO"}};
  const devserver::HeaderList service = {{"User-Agent", "Mirevo - .95.19.08.4904"}};
  server_.SetSessionPolicy(SessionPolicy::kLibraryClient);
  EXPECT_EQ(Ask("GET", "/widgets.xml", "", library).status, 401);
  EXPECT_EQ(Ask("GET", "/widgets.xml", "", service).status, 200);

  // The library signs in without a cookie although the policy covers it. If the sign-in were not
  // exempt, no client could ever get a session.
  const std::string cookie = Header(
      Ask("POST", "/sessions", "login=guest@mirevo.invalid&password=guest", library), "Set-Cookie");
  devserver::HeaderList signedIn = library;
  // Another cookie comes first, so the server has to pick its own out of the list. Only the
  // name=value part is sent back, without the attributes.
  signedIn.emplace_back("Cookie", "other=1; " + cookie.substr(0, cookie.find(';')));
  EXPECT_EQ(Ask("GET", "/widgets.xml", "", signedIn).status, 200);

  server_.SetSessionPolicy(SessionPolicy::kAll);
  EXPECT_EQ(Ask("GET", "/widgets.xml", "", service).status, 401);
  // Even kAll leaves the sign-in open.
  EXPECT_EQ(Ask("POST", "/sessions", "login=guest@mirevo.invalid&password=guest", service).status,
            200);
}

TEST_F(AccountRoutesTest, UserIdRequestCreatesAnAccountButTakesNoOwnedAddress) {
  const auto fresh = Ask("POST", "/users/",
                         "user[email]=new@mirevo.invalid&user[password]=pw&user[zip]=10115&"
                         "commit=Create");
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body, "<user user_id=\"1001\" profile_id=\"5001\"/>");
  EXPECT_EQ(server_.State().FindAccount(1001)->email, "new@mirevo.invalid");
  EXPECT_EQ(server_.State().FindAccount(1001)->registration.at("zip"), "10115");

  // An address that belongs to another account does not fail the request: account 1002 is still
  // created, but its email stays empty and the address remains with user 1000.
  const auto taken = Ask("POST", "/users/", "user[email]=demo@mirevo.invalid&commit=Create");
  EXPECT_EQ(taken.body, "<user user_id=\"1002\" profile_id=\"5002\"/>");
  EXPECT_EQ(server_.State().FindAccount(1002)->email, "");
  // User 1002 has no address either, so accounts without one do not count as duplicates of each
  // other.
  EXPECT_EQ(Ask("POST", "/users/", "commit=Create").status, 200);
}

TEST_F(AccountRoutesTest, RegistrationPutChecksTheAddressAndTheUser) {
  Ask("POST", "/users/", "commit=Create");  // user 1001
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string code;
  };
  // The order matters: the three refusals come first and the accepted registration last, so the
  // checks after the loop see what that one stored. An owned address gives 409, while an empty
  // address and an unknown user both give 404 with usr-4.
  for (const Case& c : {
           Case{"/users/1001", "user[email]=demo@mirevo.invalid&user[password]=x&commit=Update",
                409, "usr-3"},
           Case{"/users/1001", "user[email]=&user[password]=x&commit=Update", 404, "usr-4"},
           Case{"/users/4242", "user[email]=a@b&user[password]=x&commit=Update", 404, "usr-4"},
           Case{"/users/1001",
                "user[email]=me@mirevo.invalid&user[password]=p%26w+d%2b1&user[zip]=94710&"
                "user[dob]=1972-4-3&"
                "user[sex]=F&user[data]=Y&user[phone_type]=Emulated&user[platform_type]=PocketPC&"
                "user[os_version]=5.1 Build 14847&user[sponsor_id]=&user[phone_number]=&"
                "commit=Update&save_time=2009%2d4%2d16%2014%3a05%3a09",
                200, ""},
       }) {
    const auto answer = Ask("PUT", c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    // An accepted request carries no error code, which the table writes as an empty string.
    EXPECT_EQ(ErrorCode(answer), c.code) << c.body;
  }
  const auto account = *server_.State().FindAccount(1001);
  EXPECT_TRUE(account.registered);
  EXPECT_EQ(account.email, "me@mirevo.invalid");
  // Decoded as a form body is: escapes, and "+" for a blank.
  EXPECT_EQ(account.password, "p&w d+1");
  // The blanks were sent unescaped in the body and must come through unchanged.
  EXPECT_EQ(account.registration.at("os_version"), "5.1 Build 14847");
  // The address lives in Account::email and is not repeated among the registration fields.
  EXPECT_EQ(account.registration.count("email"), 0u);
}

TEST_F(AccountRoutesTest, SubscriptionUploadAppliesChangesOrNamesWhatIsWrong) {
  const std::string target = "/users/1000/profiles/5000/subscriptions/update_subs";
  // The library encodes every byte but letters and digits.
  auto encode = [](const std::string& text) {
    std::string out;
    // The unsigned type matters: a negative char is not a valid argument for isalnum and would
    // print as more than two hex digits.
    for (unsigned char c : text) {
      if (std::isalnum(c)) {
        out += static_cast<char>(c);
      } else {
        // Room for "%", two hex digits and the terminating null: "<" becomes "%3c".
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02x", c);
        out += escape;
      }
    }
    return out;
  };
  struct Case {
    std::string target;
    std::string subs;
    std::string saveTime;
    std::string code;
  };
  const std::string insert =
      "<subs><widget widget_id=\"103\" api=\"103\" "
      "widget_state=\"insert\"><preferences></preferences></widget></subs>";
  // The cases build on each other. Only the sixth changes anything: it adds widget 103 and stores
  // its save time, which makes the last case, one second older, fail with sub-3. A profile id that
  // is wrong or empty gives sub-7, text that is not XML sub-2, and widget 777 sub-1.
  for (const Case& c : {
           Case{"/users/4242/profiles/5000/subscriptions/update_subs", insert, "", "sub-4"},
           Case{"/users/1000/profiles/9/subscriptions/update_subs", insert, "", "sub-7"},
           Case{"/users/1000/profiles//subscriptions/update_subs", insert, "", "sub-7"},
           Case{target, "not xml", "", "sub-2"},
           Case{target, "<subs><widget widget_id=\"777\" widget_state=\"insert\"/></subs>", "",
                "sub-1"},
           Case{target, insert, "2009-4-16 14:05:09", ""},
           Case{target, insert, "2009-4-16 14:05:08", "sub-3"},  // older than the last change
       }) {
    std::string body = "subs=" + encode(c.subs);
    // Cases without a time leave the field out altogether instead of sending it empty.
    if (!c.saveTime.empty()) body += "&save_time=" + encode(c.saveTime) + "&subs_complete=";
    body += "&commit=Update";
    const auto answer = Ask("PUT", c.target, body);
    EXPECT_EQ(ErrorCode(answer), c.code) << c.target << " " << c.subs << " " << c.saveTime;
  }

  // One document mixes a delete and an update, so both must be applied in the same request.
  const std::string change =
      "<subs><widget widget_id=\"101\" api=\"101\" "
      "widget_state=\"delete\"><preferences></preferences></widget>"
      "<widget widget_id=\"102\" api=\"102\" widget_state=\"update\"><preferences><pref><field "
      "name=\"zip\" "
      "value=\"10115\"/><field name=\"units\" value=\"F\" "
      "send=\"false\"/></pref></preferences></widget></subs>";
  const auto answer = Ask("PUT", target, "subs=" + encode(change) + "&commit=Update");
  EXPECT_EQ(answer.status, 200);
  // The answer is the whole list after the change, not just what was sent: 103 comes from the
  // earlier case. The api and send attributes are not returned, and a widget without preferences
  // has no preferences element.
  const std::string expected =
      "<subs><widget widget_id=\"102\"><preferences><pref><field name=\"zip\" value=\"10115\"/>"
      "<field name=\"units\" value=\"F\"/></pref></preferences></widget><widget "
      "widget_id=\"103\"/></subs>";
  EXPECT_EQ(answer.body, expected);
  EXPECT_EQ(Ask("GET", "/users/1000/profiles/5000/subscriptions").body, expected);
  // The last upload carried no save_time, so the stored time is still that of the accepted insert.
  EXPECT_EQ(Demo().subscriptionsSaveTime, "2009-4-16 14:05:09");
}

TEST_F(AccountRoutesTest, ProfileUpdateOrdersCategoriesByPosition) {
  // Decoded, this lists category 13 at position 2, -1 at position 0 and 14 at position 1. The
  // document order differs from the positions on purpose, so keeping it would fail the test.
  const std::string profile =
      "%3cmirevo%3e%3ccategoryOrder%3e%3ccategory%20id%3d%2213%22%20position%3d%222%22%2f%3e"
      "%3ccategory%20id%3d%22%2d1%22%20position%3d%220%22%2f%3e%3ccategory%20id%3d%2214%22%20"
      "position%3d%221%22%2f%3e%3c%2fcategoryOrder%3e%3c%2fmirevo%3e";
  const auto answer =
      Ask("PUT", "/users/1000/profiles/5000", "profile=" + profile + "&commit=Update");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(Demo().categoryOrder, (std::vector<std::string>{"-1", "14", "13"}));
  // The answer lists the categories in their new order, with positions counted from 0.
  EXPECT_EQ(answer.body,
            "<mirevo><categoryOrder><category id=\"-1\" position=\"0\"/><category id=\"14\" "
            "position=\"1\"/><category id=\"13\" position=\"2\"/></categoryOrder></mirevo>");
  // No pending change: the order stays and comes back.
  EXPECT_EQ(Ask("PUT", "/users/1000/profiles/5000",
                "profile=%3cmirevo%3e%3ccategoryOrder%3e%3c%2fcategoryOrder%3e%3c%2fmirevo%3e&"
                "commit=Update")
                .body,
            answer.body);
  EXPECT_EQ(ErrorCode(Ask("PUT", "/users/1000/profiles/1", "profile=&commit=Update")), "prf-1");
}

// The steps share one account: the create makes user 1001 with profile 5001, the update adds to
// it, and the fetch must return what the update answered.
TEST_F(AccountRoutesTest, UmbrellaExchangeCreatesUpdatesAndFetchesAccounts) {
  // Create mode: registration, raw (unescaped) form, the request document.
  const auto created = Ask(
      "POST", "/users",
      "user[email]=um@mirevo.invalid&user[password]=pw&user[zip]=94710&user[dob]=1980-1-2&"
      "user[sex]=M&user[data]=Y&user[phone_type]=T&user[platform_type]=PocketPC&user[os_version]=5."
      "1 "
      "Build 14847&user[install_location]=\\Program Files\\Mirevo&user[sponsor_id]=0&user[ms]=S&"
      "user[phone_number]=&umbrella_sync=1&commit=Create&save_time=\"2009-4-16 14:05:09\"&"
      "request_xml=<user-request><profile save_time=\"2009-4-16 14:05:09\"><categoryOrder>"
      "<category id=\"-1\" position=\"0\"/><category id=\"13\" position=\"1\"/></categoryOrder>"
      "</profile><subs save_time=\"2009-4-16 14:05:09\"><widget widget_id=\"102\" "
      "widget_state=\"insert\"><preferences><pref><field name=\"zip\" value=\"94710\"/></pref>"
      "</preferences> </widget></subs></user-request>");
  // The later steps need user 1001, so the test stops here if the create failed, printing the body
  // with the error code.
  ASSERT_EQ(created.status, 200) << created.body;
  // One answer carries registration, profile and subscriptions. Unlike the separate routes, it
  // gives categories without a position and widgets with an api attribute, even though the request
  // named none. The password is not sent back.
  EXPECT_EQ(created.body,
            "<user-response><user-registered><data>Y</data><dob>1980-1-2</dob>"
            "<email>um@mirevo.invalid</email><id>1001</id><sex>M</sex><zip>94710</zip>"
            "</user-registered><profile><id>5001</id><categoryOrder><category id=\"-1\"/>"
            "<category id=\"13\"/></categoryOrder></profile><subs><widget widget_id=\"102\" "
            "api=\"102\"><preferences><pref><field name=\"zip\" value=\"94710\"/></pref>"
            "</preferences></widget></subs></user-response>");

  // Update mode without registration changes: the body starts with "&".
  const auto updated =
      Ask("PUT", "/users/1001",
          "&umbrella_sync=1&profile_id=5001&commit=Update&request_xml=<user-request><subs "
          "save_time=\"2009-4-17 09:00:00\"><widget widget_id=\"101\" widget_state=\"insert\">"
          "<preferences></preferences> </widget></subs></user-request>");
  EXPECT_EQ(updated.status, 200);
  // Widget 102 from the create plus 101 from the update: the subs element holds changes to the
  // list, not a replacement for it.
  EXPECT_EQ(server_.State().FindAccount(1001)->subscriptions.size(), 2u);

  const auto fetched = Ask("GET", "/users/1001?umbrella_sync=1");
  // Comparing whole bodies works because nothing touches account 1001 between the two requests.
  EXPECT_EQ(fetched.body, updated.body);
  EXPECT_EQ(ErrorCode(Ask("GET", "/users/4242?umbrella_sync=1")), "usr-4");
  // The profile id is a form field here, not part of the path, and one that is not the user's
  // gives the same sub-7 as the subscription upload.
  EXPECT_EQ(ErrorCode(Ask("PUT", "/users/1001", "&umbrella_sync=1&profile_id=1&commit=Update")),
            "sub-7");
  // Here an owned address is an error, whereas the plain user id request creates an account
  // without the address.
  EXPECT_EQ(ErrorCode(Ask("POST", "/users",
                          "user[email]=demo@mirevo.invalid&user[password]=x&umbrella_sync=1&"
                          "commit=Create&request_xml=<user-request></user-request>")),
            "usr-3");
}

TEST_F(AccountRoutesTest, ForgottenPasswordKnowsItsAddresses) {
  EXPECT_EQ(Ask("POST", "/users/forgotten_password", "email=demo@mirevo.invalid").status, 200);
  // An empty address is refused just like one nobody has, although accounts without an address can
  // exist.
  EXPECT_EQ(ErrorCode(Ask("POST", "/users/forgotten_password", "email=")), "usr-8");
  EXPECT_EQ(ErrorCode(Ask("POST", "/users/forgotten_password", "email=x@y")), "usr-8");
}

TEST_F(AccountRoutesTest, UsageLogsOfBothClientsAreKept) {
  // This client declares a boundary that itself starts with two dashes, so with the two that
  // multipart adds, its delimiter lines start with four.
  const std::string library =
      "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"user_file\"; "
      "filename=\"afile\"\r\nContent-Type: text/plain\r\n\r\nline 1\nline 2\n\r\n"
      "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
  EXPECT_EQ(
      Ask("POST", "/viewlogs/users/1000/save_log", library,
          {{"Content-Type", "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY"}})
          .status,
      200);
  // The same boundary word is declared without leading dashes here, so the delimiters have two.
  // The parser has to go by the Content-Type header, not by a fixed string.
  const std::string service =
      "--MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"user_file\"; "
      "filename=\"\\Program Files\\Mirevo\\data\\logs\\usage.txt\"\r\nContent-Type: "
      "text/plain\r\n\r\n"
      "\r\n--MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n";
  EXPECT_EQ(Ask("POST", "/users/1000/save_log", service,
                {{"Content-Type", "multipart/form-data; boundary=MULTI-PARTS-FORM-DATA-BOUNDARY"}})
                .status,
            200);
  const auto logs = server_.State().Logs();
  // Both logs must be there before they are indexed; they are kept in the order they arrived.
  ASSERT_EQ(logs.size(), 2u);
  // The line break before the closing delimiter belongs to the delimiter: "\r\n" is dropped, while
  // the log's own last "\n" stays.
  EXPECT_EQ(logs[0].data, "line 1\nline 2\n");
  EXPECT_EQ(logs[0].fileName, "afile");
  EXPECT_EQ(logs[1].data, "");  // an empty log still comes as a part
  // The backslashes of the device path are kept as sent, not taken as escapes inside the quoted
  // name.
  EXPECT_EQ(logs[1].fileName, "\\Program Files\\Mirevo\\data\\logs\\usage.txt");
  EXPECT_EQ(logs[1].boundary, "MULTI-PARTS-FORM-DATA-BOUNDARY");

  // An unknown user and, below, a body without any part share the code usr-6.
  EXPECT_EQ(ErrorCode(Ask("POST", "/users/4242/save_log", service,
                          {{"Content-Type",
                            "multipart/form-data; boundary=MULTI-PARTS-FORM-DATA-BOUNDARY"}})),
            "usr-6");
  EXPECT_EQ(ErrorCode(Ask("POST", "/users/1000/save_log", "no parts",
                          {{"Content-Type", "multipart/form-data; boundary=x"}})),
            "usr-6");
}

}  // namespace
}  // namespace devtest
