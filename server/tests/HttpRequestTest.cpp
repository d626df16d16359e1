// The request object's GETs and its handling of answers: the session
// cookie, status results, error answers, re-login and what a failed GET
// leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "RawHttpServer.h"
#include "ServerTestDevice.h"
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "server/CWininetProcessor.h"
#include "server/HTTPConnection.h"
#include "server/HttpRequest.h"
#include "ui/ProgressListener.h"

namespace servertest {
namespace {

// A cancel source that reports a cancel from its n-th question on.
class CancelAfter : public ProgressListener {
 public:
  explicit CancelAfter(int questions) : m_left(questions) {}
  void SyncComplete(LONG) override {}
  void SetText1(CeString) override {}
  void SetProgress1(LONG, LONG) override {}
  void SetText2(CeString) override {}
  void SetProgress2(LONG, LONG) override {}
  // The counter drops before it is tested. A start of 0 gives -1 and a cancel at the very first
  // question; a start of 2 gives 1, 0 and -1, so two questions pass and the third cancels.
  BOOL IsCancelled() override { return --m_left < 0; }

 private:
  int m_left;
};

// Names compare without regard to case. The values of a repeated header are joined with "|", so a
// comparison with a single value also proves that the header was sent just once. A missing header
// gives an empty string.
std::string HeaderOf(const devserver::RecordedRequest& request, const std::string& name) {
  std::string values;
  for (const auto& [key, value] : request.headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) values += (values.empty() ? "" : "|") + value;
  }
  return values;
}

class HttpRequestTest : public ServerAccessTest {
 protected:
  std::u16string LocalPath() const { return std::u16string(kDataFolder) + u"\\download.tmp"; }
  bool LocalFileExists() const { return std::filesystem::exists(DataFile("download.tmp")); }

  // Each call uses a request object of its own, so a session can only carry over through what is
  // stored outside it. The error code and message are copied to the fixture because the request is
  // gone once the call returns.
  int Get(const std::string& path, ProgressListener* cancel = nullptr) {
    HttpRequest request(cancel);
    const int result =
        request.GetToFile(Url(path).c_str(), LocalPath().c_str(), false, HttpRequest::kAcceptAny);
    m_code = request.GetServerErrorCode();
    m_message = request.GetErrorMessage();
    return result;
  }

  // Searches from the back to find the newest request of that method. Without a match it returns
  // an empty record, so the header checks that follow fail normally.
  devserver::RecordedRequest Last(const std::string& method) {
    const auto requests = Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->method == method) return *it;
    }
    return {};
  }

  CeString m_code;
  CeString m_message;
};

TEST_F(HttpRequestTest, GetSignsInOnceAndStoresTheAnswer) {
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kOk);
  EXPECT_NE(ReadHostFile(DataFile("download.tmp")).find("<subscriptions"), std::string::npos);
  // The whole list is compared, so a second sign-in or a repeated GET would show up here as well
  // as a wrong order.
  EXPECT_EQ(RequestLines(), (std::vector<std::string>{"POST /sessions", "GET /widgets.xml"}));

  const auto get = Last("GET");
  EXPECT_EQ(get.version, "HTTP/1.0");
  EXPECT_EQ(HeaderOf(get, "User-Agent"), "MIREVO");
  EXPECT_EQ(HeaderOf(get, "Accept"), "*/*");
  // The fallback account signed in; its cookie is the session id.
  const auto signIn = Last("POST");
  EXPECT_EQ(signIn.body, "login=guest@mirevo.invalid&password=guest");
  const std::string cookie = HeaderOf(get, "Cookie");
  // A search limited to position 0 is a prefix test: it gives 0 for a match at the start and npos
  // for anything else.
  EXPECT_EQ(cookie.rfind("_mirevo_session=", 0), 0u);
  const CeString stored = CAppSettings::Instance()->GetSessionId();
  const WCHAR* text = stored;
  // The settings hold 16-bit characters and the recorded header holds bytes, so the stored text is
  // narrowed one character at a time before the two are compared.
  EXPECT_EQ(std::string(text, text + stored.GetLength()), cookie);

  // The next request reuses the session.
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kOk);
  // Two requests came from the first GET and one from this one. A new sign-in would have made it
  // four.
  EXPECT_EQ(RequestLines().size(), 3u);
}

TEST_F(HttpRequestTest, AFailedOrUnchangedGetLeavesNoFile) {
  struct Case {
    const char* fault;
    int result;
    const char16_t* code;
    const char16_t* message;
  };
  // Each rule carries x1, so it is spent by its own case and does not reach the next. A bare
  // status of 200 is not enough for kOk: with nothing received the result is kNothingReceived. A
  // code sent by the server is kept in the error code and leaves the message empty, while a bare
  // 503 does the reverse.
  const Case cases[] = {
      {"GET /widgets.xml status:304 x1", HttpRequest::kNotModified, u"", u""},
      {"GET /widgets.xml status:200 x1", HttpRequest::kNothingReceived, u"", u""},
      {"GET /widgets.xml error:wgt-5:404 x1", HttpRequest::kServerError, u"wgt-5", u""},
      {"GET /widgets.xml status:503 x1", HttpRequest::kServerError, u"",
       u"Service Unavailable The request was not completed. The server is temporarily "
       u"overloading or down"},
      {"GET /widgets.xml close x1", HttpRequest::kSendFailed, u"", u"Connection Error Occurred"},
      {"GET /widgets.xml drop:10 x1", HttpRequest::kNothingReceived, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(Server().Faults().Add(c.fault));
    EXPECT_EQ(Get("widgets.xml"), c.result);
    EXPECT_EQ(m_code, c.code);
    EXPECT_EQ(m_message, c.message);
    EXPECT_FALSE(LocalFileExists());
  }
  // Of the cases above, only the closed connection expects this message, so one look at the trace
  // after the loop is enough.
  EXPECT_TRUE(TraceHas("==>Error Msg: Connection Error Occurred"));
}

TEST_F(HttpRequestTest, UnauthorizedResetsTheSessionAndTheGetIsRepeatedOnce) {
  Server().Faults().Add("GET /widgets.xml 401 x1");
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kOk);
  // The refusal is spent on the first GET. The request then signs in anew and repeats the GET,
  // which succeeds, all within a single call by the caller.
  EXPECT_EQ(RequestLines(), (std::vector<std::string>{"POST /sessions", "GET /widgets.xml",
                                                      "POST /sessions", "GET /widgets.xml"}));
  // Twice refused: the repeat's result is returned.
  Server().Faults().Add("GET /widgets.xml 401 x2");
  // With two refusals both the GET and its repeat are turned down. The caller gets kReloginNeeded,
  // as there is no third try to turn it into kOk.
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kReloginNeeded);
}

TEST_F(HttpRequestTest, OnlyTheSessionChallengeDemandsANewSignIn) {
  // Arms one 406 answer with the given challenge text and then sends the form that meets it. Since
  // the rule applies once, the GETs between the calls are not affected.
  auto challenge = [&](const std::string& text) {
    devserver::FaultRule rule;
    rule.method = "POST";
    rule.path = "/users/forgotten_password";
    rule.times = 1;
    rule.action.kind = devserver::FaultAction::Kind::kChallenge406;
    rule.action.challenge = text;
    Server().Faults().Add(rule);
    char answer[64];
    // Goes in as the capacity of the buffer and comes back as the length of the answer, so it has
    // to be set again before each post.
    DWORD size = sizeof answer;
    HttpRequest request(nullptr);
    return request.PostForm(Url("users/forgotten_password").c_str(), u"email=x", answer, &size,
                            HttpRequest::kAcceptXml);
  };
  auto signIns = [&] {
    size_t count = 0;
    // The comparison adds 1 for a matching line and 0 for any other.
    for (const auto& line : RequestLines()) count += line == "POST /sessions";
    return count;
  };
  // The challenge counts whatever its letter case; the form is not repeated.
  EXPECT_EQ(challenge("BASIC Realm=\"Web Password\""), HttpRequest::kReloginNeeded);
  // This one sign-in was made for the form itself. A second would mean that the request had signed
  // in again on its own.
  EXPECT_EQ(signIns(), 1u);
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kOk);
  // The challenge dropped the session, so the GET had to open a new one before it could succeed.
  EXPECT_EQ(signIns(), 2u);
  // Any other challenge is an ordinary error answer; the session stays.
  EXPECT_EQ(challenge("Digest realm=\"web password\""), HttpRequest::kServerError);
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kOk);
  // The count stands still although another GET went through, which shows that the Digest
  // challenge left the session in use.
  EXPECT_EQ(signIns(), 2u);
}

TEST_F(HttpRequestTest, WithoutSessionModeNoSessionIsOpened) {
  // Both sides must be switched: the policy lets the server answer requests that carry no session,
  // and the setting keeps the client from opening one.
  Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  WriteSettings("<HTTPSessionMode>FALSE</HTTPSessionMode>");
  EXPECT_EQ(Get("widgets.xml"), HttpRequest::kOk);
  EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /widgets.xml"});
  EXPECT_EQ(HeaderOf(Last("GET"), "Cookie"), "");
}

TEST_F(HttpRequestTest, PackagesTravelWithTheirEntityTags) {
  HttpRequest first(nullptr);
  // Starts out zeroed, so a first character other than 0 can only have been written by GetPackage.
  WCHAR tag[HttpRequest::kEntityTagChars] = {};
  EXPECT_EQ(first.GetPackage(Url("widgets/101.zip").c_str(), LocalPath().c_str(), u"", tag),
            HttpRequest::kOk);
  EXPECT_TRUE(LocalFileExists());
  EXPECT_NE(tag[0], 0);
  EXPECT_EQ(HeaderOf(Last("GET"), "Accept"), "application/zip");
  // An empty tag must leave the header out altogether, so that the server sends the package in
  // full.
  EXPECT_EQ(HeaderOf(Last("GET"), "If-None-Match"), "");

  HttpRequest second(nullptr);
  WCHAR again[HttpRequest::kEntityTagChars] = {};
  EXPECT_EQ(second.GetPackage(Url("widgets/101.zip").c_str(), LocalPath().c_str(), tag, again),
            HttpRequest::kNotModified);
  // The first download left a file at this same path. Its absence shows that a "not modified"
  // answer removes an older file too, so a caller must not download over the only copy it has.
  EXPECT_FALSE(LocalFileExists());
  // The output tag is filled even when no package arrives, and it equals the tag that was sent.
  EXPECT_EQ(std::u16string(again), std::u16string(tag));
  const std::string sentTag = HeaderOf(Last("GET"), "If-None-Match");
  EXPECT_EQ(std::u16string(sentTag.begin(), sentTag.end()), std::u16string(tag));

  // An answer without a tag leaves the caller's text alone.
  HttpRequest third(nullptr);
  WCHAR kept[HttpRequest::kEntityTagChars] = u"kept";
  EXPECT_EQ(third.GetPackage(Url("widgets.xml").c_str(), LocalPath().c_str(), u"", kept),
            HttpRequest::kOk);
  EXPECT_EQ(std::u16string(kept), u"kept");
}

TEST_F(HttpRequestTest, ACancelStopsTheBodyAndDeletesWhatArrived) {
  ASSERT_EQ(Get("widgets.xml"), HttpRequest::kOk);  // signed in without a cancel source
  // Zero questions are let through, so the first time the request asks, it is told to stop.
  CancelAfter cancel(0);
  HttpRequest request(&cancel);
  WCHAR tag[HttpRequest::kEntityTagChars] = {};
  EXPECT_EQ(request.GetPackage(Url("widgets/101.zip").c_str(), LocalPath().c_str(), u"", tag),
            HttpRequest::kCancelled);
  // The GET at the top of the test had stored a file at this path, so neither that one nor a
  // partial package may remain.
  EXPECT_FALSE(LocalFileExists());
}

TEST_F(HttpRequestTest, AnHttpsAddressIsSpokenOverTls) {
  // A server that speaks plain HTTP only: the TLS handshake fails on its
  // answer, where the same address over http works.
  WriteSettings("<HTTPSessionMode>FALSE</HTTPSessionMode>");
  // The server has to answer at once. A TLS client opens with a binary handshake that has no blank
  // line ending a request head, so a server that read first would wait for more while the client
  // waited for its reply.
  RawHttpServer raw("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", true);
  const std::u16string plain = raw.Url("x");
  const std::u16string secure = u"https" + plain.substr(4);
  for (const auto& [url, result] :
       {std::pair{secure, HttpRequest::kSendFailed}, std::pair{plain, HttpRequest::kOk}}) {
    HttpRequest request(nullptr);
    EXPECT_EQ(request.GetToFile(url.c_str(), LocalPath().c_str(), false, HttpRequest::kAcceptAny),
              result);
  }
}

// A connection whose answers may pause for a second at most, so that the
// limit shows within the test.
class QuickConnection : public HTTPConnection {
 public:
  QuickConnection()
      : HTTPConnection(new CWininetProcessor(CWininetProcessor::kRequestAbandonCode)) {}
  BOOL SetOption(DWORD option, LPVOID buffer, DWORD length) override {
    if (option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
      return HTTPConnection::SetOption(option, buffer, length);
    }
    // The option is given in milliseconds. Whatever limit the caller passed in is replaced by this
    // one second, while the other options go through unchanged.
    DWORD quick = 1000;
    return HTTPConnection::SetOption(option, &quick, sizeof quick);
  }
};

// A server that takes the request and never answers fails it with a
// connection error the user is shown, instead of holding the caller.
TEST_F(HttpRequestTest, AServerThatNeverAnswersFailsTheRequest) {
  Server().Faults().Add("GET /widgets.xml hang");
  std::promise<int> result;
  // The request runs on a thread of its own so that the test can limit its wait. Called directly,
  // a request that never ended would hang the whole test run.
  std::thread caller([&] {
    QuickConnection connection;
    HttpRequest request(&connection, nullptr);
    result.set_value(request.GetToFile(Url("widgets.xml").c_str(), LocalPath().c_str(), false,
                                       HttpRequest::kAcceptAny));
  });
  std::future<int> answered = result.get_future();
  // Thirty seconds is far above the one-second receive limit, so a slow machine does not fail the
  // test, yet an endless wait is still noticed.
  const bool ended = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) Server().Stop();  // lets the caller go
  // The join comes before the ASSERT because a failed ASSERT leaves the function at once, and
  // destroying a thread that is still joinable ends the process.
  caller.join();
  ASSERT_TRUE(ended) << "the request waited for the answer without end";
  const int got = answered.get();
  EXPECT_TRUE(HttpRequest::IsTransportError(got)) << got;
  EXPECT_EQ(HttpRequest::GetErrorIdOfResult(got), HttpRequest::kConnectErrorId);
  EXPECT_FALSE(LocalFileExists());
}

TEST_F(HttpRequestTest, BrokenAndOversizedAnswersEndInAResult) {
  struct Case {
    const char* name;
    std::string answer;
    int result;
    const char16_t* message;
  };
  // A useless error body does not spoil the message, which then comes from the status alone. The
  // short body declares 5000 bytes and brings 9, so it counts as nothing received. An answer
  // without a usable status line ends like a lost connection, even where its body holds an
  // error_code.
  const Case cases[] = {
      {"error body of 1 MB",
       "HTTP/1.0 500 Oops\r\nContent-Length: 1048576\r\n\r\n" + std::string(1048576, '<'),
       HttpRequest::kServerError,
       u"Internal Server Error The request was not completed. The server met an unexpected "
       u"condition"},
      {"error code in a huge attribute",
       "HTTP/1.0 400 Bad\r\n\r\n<response error_code=\"" + std::string(100000, 'x') + "\"/>",
       HttpRequest::kServerError, u"Bad Request The server did not understand the request"},
      {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\nonly this",
       HttpRequest::kNothingReceived, u""},
      {"not HTTP at all", "hello there\r\n\r\n", HttpRequest::kSendFailed,
       u"Connection Error Occurred"},
      {"status out of range", "HTTP/1.0 99999 What\r\n\r\n<response error_code=\"a-1\"/>",
       HttpRequest::kSendFailed, u"Connection Error Occurred"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
    WriteSettings("<HTTPSessionMode>FALSE</HTTPSessionMode>");
    // Each case gets a listener of its own. It is stopped and joined at the end of the loop body,
    // before the next answer is set up.
    RawHttpServer raw(c.answer);
    HttpRequest request(nullptr);
    EXPECT_EQ(request.GetToFile(raw.Url("x").c_str(), LocalPath().c_str(), false,
                                HttpRequest::kAcceptAny),
              c.result);
    EXPECT_EQ(request.GetErrorMessage(), c.message);
    EXPECT_FALSE(LocalFileExists());
  }
}

}  // namespace
}  // namespace servertest
