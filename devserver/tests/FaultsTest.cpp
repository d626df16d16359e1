// The failure switches: their text form, how often they apply, and that an
// answer in the server's place leaves its state alone.
#include "ServerFixture.h"

namespace devtest {
namespace {

using devserver::FaultAction;
using devserver::FaultRule;

// A rule text is an optional method, a path, an action with its arguments after colons, and an
// optional count such as x2. Without a method the field is empty, which stands for any method;
// without a count times is -1. Rows marked invalid carry fillers in the other fields, because the
// loop moves on before it reads them.
TEST(FaultRule, TextForm) {
  struct Case {
    const char* text;
    bool valid;
    FaultAction::Kind kind;
    std::string method;
    std::string path;
    int times;
  };
  using K = FaultAction::Kind;
  for (const Case& c : {
           Case{"PUT /users/* error:usr-2:422 x2", true, K::kErrorCode, "PUT", "/users/*", 2},
           Case{"/widgets.xml hang", true, K::kHang, "", "/widgets.xml", -1},
           Case{"GET /ads.zip 406", true, K::kChallenge406, "GET", "/ads.zip", -1},
           Case{"/sessions 401 x1", true, K::kChallenge401, "", "/sessions", 1},
           Case{"/a drop:10", true, K::kDrop, "", "/a", -1},
           Case{"/a stall:0", true, K::kStall, "", "/a", -1},
           Case{"/a slow:250", true, K::kSlow, "", "/a", -1},
           Case{"/a close", true, K::kClose, "", "/a", -1},
           Case{"/a status:500", true, K::kStatus, "", "/a", -1},
           Case{"/a redirect:301:http://h:1/x?y", true, K::kRedirect, "", "/a", -1},
           Case{"/a answer:200:%3cnot%20xml x3", true, K::kAnswer, "", "/a", 3},
           Case{"/a redirect:200:/x", false, K::kStatus, "", "", 0},
           Case{"/a answer:ok", false, K::kStatus, "", "", 0},
           Case{"/a error:", false, K::kStatus, "", "", 0},
           Case{"/a slow:soon", false, K::kStatus, "", "", 0},
           Case{"/a explode", false, K::kStatus, "", "", 0},
           Case{"a hang", false, K::kStatus, "", "", 0},
           Case{"/a hang x0", false, K::kStatus, "", "", 0},
       }) {
    SCOPED_TRACE(c.text);
    const auto rule = FaultRule::Parse(c.text);
    // The ASSERT ends the test on a mismatch, so the lines below never reach into an empty
    // optional.
    ASSERT_EQ(rule.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(rule->action.kind, c.kind);
    EXPECT_EQ(rule->method, c.method);
    EXPECT_EQ(rule->path, c.path);
    EXPECT_EQ(rule->times, c.times);
  }
  // The body of a scripted answer is percent-decoded: %3c becomes "<" and %20 a space. That lets a
  // body hold spaces although spaces separate the parts of a rule.
  EXPECT_EQ(FaultRule::Parse("/a answer:200:%3cnot%20xml")->action.body, "<not xml");
  const auto redirect = FaultRule::Parse("/a redirect:301:http://h:1/x?y");
  EXPECT_EQ(redirect->action.status, 301);
  // The address of a redirect is kept in the action's challenge field.
  EXPECT_EQ(redirect->action.challenge, "http://h:1/x?y");
}

class FaultsTest : public ServerFixture {};

TEST_F(FaultsTest, RulesApplyInOrderUntilUsedUp) {
  ASSERT_TRUE(server_.Faults().Add("GET /widgets.xml error:wgt-5:404 x1"));
  ASSERT_TRUE(server_.Faults().Add("/widgets* 401 x2"));
  std::vector<int> statuses;
  // The first request uses up the 404 rule, the second and third use up the two 401s, and the
  // fourth finds both rules spent and gets the normal 200.
  for (int i = 0; i < 4; ++i) statuses.push_back(Ask("GET", "/widgets.xml").status);
  EXPECT_EQ(statuses, (std::vector<int>{404, 401, 401, 200}));
  // Another method passes the method-bound rule by.
  ASSERT_TRUE(server_.Faults().Add("PUT /widgets.xml status:500"));
  EXPECT_EQ(Ask("GET", "/widgets.xml").status, 200);
  server_.Faults().Clear();
  // The PUT rule would have answered 500. After Clear the 404 comes from the server's own routes.
  EXPECT_EQ(Ask("PUT", "/widgets.xml").status, 404);
}

TEST_F(FaultsTest, EveryCodeOfTheInterfaceCanBeAnswered) {
  for (const char* code :
       {"usr-1", "usr-2", "usr-3", "usr-4", "usr-5", "usr-6", "sub-1", "sub-2", "sub-3", "sub-4",
        "sub-6", "sub-7", "ads-1", "ads-2", "ads-3", "wgt-5", "pwd-8", "SUB-3"}) {
    // The empty method matches any request, and the count of 1 lets the single PUT use the rule
    // up, so it cannot hide the next code. "SUB-3" beside "sub-3" shows that the case of a code is
    // kept.
    server_.Faults().ErrorCode("", "/users/*", code, 422, 1);
    const auto answer = Ask("PUT", "/users/1000", "user[email]=a@b&user[password]=c&commit=Update");
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(ErrorCode(answer), code);
  }
  // None of them reached the account.
  EXPECT_EQ(server_.State().FindAccount(1000)->email, "demo@mirevo.invalid");
}

TEST_F(FaultsTest, ScriptedAnswersCarryTheirBodyAndHeaders) {
  server_.Faults().Answer("POST", "/sessions", 200, "", {}, 1);  // signed in, but no cookie
  // The space after \x04 matters: a hex escape takes in every hex digit that follows, and the "c"
  // of "corrupt" is one. The body begins like an archive but holds none.
  server_.Faults().Answer("GET", "/widgets/101.zip", 200, "PK\x03\x04 corrupt",
                          {{"ETag", "\"t1\""}});
  const auto noCookie = Ask("POST", "/sessions", "login=demo@mirevo.invalid&password=demo");
  EXPECT_EQ(noCookie.status, 200);
  EXPECT_EQ(Header(noCookie, "Set-Cookie"), "");
  // The scripted answer counted once and is spent, so this second sign-in reaches the real
  // handler. A result of 0 from rfind with position 0 means that the cookie begins with the given
  // name.
  EXPECT_EQ(
      Header(Ask("POST", "/sessions", "login=demo@mirevo.invalid&password=demo"), "Set-Cookie")
          .rfind("_mirevo_session=", 0),
      0u);
  const auto corrupt = Ask("GET", "/widgets/101.zip");
  EXPECT_EQ(corrupt.body, "PK\x03\x04 corrupt");
  EXPECT_EQ(Header(corrupt, "ETag"), "\"t1\"");
}

TEST_F(FaultsTest, FailuresOfTheWireKeepTheNormalAnswer) {
  ASSERT_TRUE(server_.Faults().Add("/widgets/101.zip drop:100"));
  ASSERT_TRUE(server_.Faults().Add("/sessions slow:50"));
  // The server only marks the answer: status and body stay normal, and dropAfter or delayMs tells
  // the sender what to do on the wire. Asked directly, the test reads the marks and neither loses
  // bytes nor waits.
  const auto dropped = Ask("GET", "/widgets/101.zip");
  EXPECT_EQ(dropped.status, 200);
  EXPECT_EQ(dropped.dropAfter, 100u);
  const auto slow = Ask("POST", "/sessions", "login=demo@mirevo.invalid&password=demo");
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.delayMs, 50);
  EXPECT_EQ(server_.State().SessionCount(), 1u);  // the slow sign-in went through

  ASSERT_TRUE(server_.Faults().Add("/widgets.xml hang"));
  EXPECT_TRUE(Ask("GET", "/widgets.xml").hang);
  EXPECT_EQ(server_.State().Requests().back().status, 0);  // recorded, never answered
}

}  // namespace
}  // namespace devtest
