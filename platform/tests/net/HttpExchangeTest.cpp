// The exchanges the product makes, call by call, against the sample server:
// the library's GET into a file with its session cookie and entity tag, its
// form PUT and POST, file PUT and multipart POST, and the service's
// transaction; then redirects as the flags ask.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "NetTestSupport.h"
#include "crt/Utf16.h"
#include "net/CookieStore.h"

namespace nettest {
namespace {

using ce::crt::ToUtf16;
using ce::crt::ToUtf8;

// Flag words for the exchanges. kFormPostFlags is kPutFlags with 0x40 added. RedirectTest shows
// one difference in effect: requests with kGetFlags follow a redirect, while one with kPutFlags
// hands it to the caller.
constexpr DWORD kGetFlags = 0x04400000;
constexpr DWORD kPutFlags = 0x0460C000;
constexpr DWORD kFormPostFlags = 0x0460C040;
constexpr char16_t kFormType[] = u"Content-Type: application/x-www-form-urlencoded\r\n";
// Starts with two dashes of its own. A multipart body puts two more before it, so the delimiter
// lines there begin with four.
constexpr char kBoundary[] = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

// Helpers for whole exchanges with the sample server that ServerTest runs; RedirectTest builds on
// them too.
class HttpExchangeTest : public ServerTest {
 protected:
  // The flag adds and does not replace, so a second Accept line stands beside the first, as the
  // form PUT test expects.
  bool AddHeader(HINTERNET request, const std::u16string& line) {
    return HttpAddRequestHeadersW(request, line.c_str(), static_cast<DWORD>(line.size()),
                                  HTTP_ADDREQ_FLAG_ADD);
  }

  // Sends a form body the way the library does; false when the send failed.
  bool SendForm(HINTERNET request, const std::string& body) {
    const std::u16string type = kFormType;
    // The two lengths have different units: characters for the header text, bytes for the body.
    // The cast is there because the call takes a pointer to non-const data.
    return HttpSendRequestW(request, type.c_str(), static_cast<DWORD>(type.size()),
                            const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
  }

  // Signs the demo account in; returns the cookie text the store then holds.
  std::u16string SignIn() {
    auto x = Open(u"POST", u"/sessions", kFormPostFlags);
    EXPECT_TRUE(AddHeader(x->request, u"Accept: application/xml\r\n"));
    EXPECT_TRUE(SendForm(x->request, "login=demo@mirevo.invalid&password=demo"));
    EXPECT_EQ(QueryStatus(x->request), 200u);
    EXPECT_EQ(ReadBody(x->request), "<user user_id=\"1000\" profile_id=\"5000\"/>");
    WCHAR cookie[4096];
    DWORD size = 4096;
    // Read from the process's cookie store and not from the answer's headers, so it also shows
    // that the library stored the cookie by itself. Later requests in the same test pick it up
    // from there.
    EXPECT_TRUE(InternetGetCookieW(HostUrl().c_str(), nullptr, cookie, &size));
    return std::u16string(cookie, size);
  }

  // Asks the server object directly, with no socket or client library between, which gives a
  // yardstick for what a client received. An answer holds either its body or the name of a file,
  // so both have to be handled.
  std::string ServerBytes(const std::string& target) {
    devserver::HttpRequest request;
    request.method = "GET";
    request.target = request.path = target;
    request.headers = {{"Host", "127.0.0.1:" + std::to_string(Port())}};
    const devserver::HttpAnswer answer = Server().Handle(request);
    if (answer.file.empty()) return answer.body;
    std::ifstream in(answer.file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(HttpExchangeTest, LibraryGetCarriesTheSessionAndHonoursTheEntityTag) {
  const std::u16string session = SignIn();
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(ToUtf8(session).rfind("_mirevo_session=", 0), 0u) << ToUtf8(session);

  // A later process holds only the stored text and hands it back.
  ce::net::CookieStore::Instance().Clear();
  ASSERT_TRUE(InternetSetCookieW(HostUrl().c_str(), nullptr, session.c_str()));

  const std::string local = (device_->Root() / "fs" / "101.zip").string();
  std::u16string etag;
  // Two rounds of the same GET. The first has no tag yet, sends "none" and receives the whole
  // file; the second sends the tag it was given and receives 304 without a body.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Opening for writing empties the file, so its being empty after the second round means that
    // nothing arrived, not that the first copy was left alone.
    std::FILE* file = std::fopen(local.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    InternetHandle internet(
        InternetOpenW(u"MIREVO", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    DWORD timeout = 60000;
    InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(internet, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
    InternetHandle connection(InternetConnectW(internet, u"127.0.0.1", Port(), nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, kGetFlags, 0));
    ASSERT_EQ(InternetAttemptConnect(0), static_cast<DWORD>(ERROR_SUCCESS));
    InternetHandle request(HttpOpenRequestW(connection, u"GET", u"/widgets/101.zip", u"HTTP/1.0",
                                            u"", nullptr, kGetFlags, 0));
    ASSERT_NE(request.handle, nullptr);
    ASSERT_TRUE(AddHeader(request, u"Accept: application/zip\r\n"));
    ASSERT_TRUE(
        AddHeader(request, u"If-None-Match: " + (etag.empty() ? u"\"none\"" : etag) + u"\r\n"));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));

    const std::u16string raw = QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    // The last header line ends with \r\n and an empty line follows, so the raw text closes with
    // two of them.
    EXPECT_EQ(raw.substr(raw.size() - 4), u"\r\n\r\n");
    const std::u16string status = QueryText(request, HTTP_QUERY_STATUS_CODE);
    char buffer[1024];
    DWORD read = 0;
    // A successful read of zero bytes marks the end of the body, so both the result and the count
    // are tested.
    while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0) {
      std::fwrite(buffer, 1, read, file);
    }
    // Has to come before the file is read back below, as the last bytes may still sit in the
    // stream's buffer.
    std::fclose(file);

    // One buffer serves both ways: it holds the name of the header on entry and the value on
    // return. The length is in bytes, hence the division by 2 when the text is taken out.
    WCHAR tag[128] = u"ETag";
    DWORD tagLength = sizeof tag;
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, tag, &tagLength, nullptr));

    const devserver::RecordedRequest sent = LastRequest();
    EXPECT_EQ(sent.version, "HTTP/1.0");
    EXPECT_EQ(HeaderValues(sent, "Cookie"), std::vector<std::string>{ToUtf8(session)});
    EXPECT_EQ(HeaderValues(sent, "User-Agent"), std::vector<std::string>{"MIREVO"});
    EXPECT_EQ(HeaderValues(sent, "Accept"), std::vector<std::string>{"application/zip"});

    std::ifstream in(local, std::ios::binary);
    const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (attempt == 0) {
      EXPECT_EQ(status, u"200");
      // Seventeen characters are the status line with its \r\n. The server answers as HTTP/1.1
      // although the request was sent as HTTP/1.0.
      EXPECT_EQ(raw.substr(0, 17), u"HTTP/1.1 200 OK\r\n");
      EXPECT_EQ(stored, ServerBytes("/widgets/101.zip"));
      etag.assign(tag, tagLength / 2);
    } else {
      EXPECT_EQ(status, u"304");
      EXPECT_EQ(HeaderValues(sent, "If-None-Match"), std::vector<std::string>{ToUtf8(etag)});
      EXPECT_TRUE(stored.empty());
      EXPECT_EQ(std::u16string(tag, tagLength / 2), etag);
    }
    // Closed by hand to check each result, and from the inside out: the request, then its
    // connection, then the session.
    EXPECT_TRUE(InternetCloseHandle(request.Release()));
    EXPECT_TRUE(InternetCloseHandle(connection.Release()));
    EXPECT_TRUE(InternetCloseHandle(internet.Release()));
  }
}

TEST_F(HttpExchangeTest, FormPutSendsBothAcceptLinesAndReturnsTheAnswer) {
  SignIn();
  auto x = Open(u"PUT", u"/users/1000/profiles/5000/subscriptions/update_subs", kPutFlags);
  ASSERT_TRUE(AddHeader(x->request, u"Accept: text/plain\r\n"));
  ASSERT_TRUE(AddHeader(x->request, u"Accept: application/xml\r\n"));
  // A form body that is already percent-encoded; decoded, the subs field is a small XML list that
  // inserts widget 103. The last check of the test wants these bytes sent unchanged, so the
  // library may not encode them again.
  const std::string body =
      "subs=%3csubs%3e%3cwidget%20widget%5fid%3d%22103%22%20widget%5fstate%3d%22insert%22%2f%3e"
      "%3c%2fsubs%3e&commit=Update";
  ASSERT_TRUE(SendForm(x->request, body));
  EXPECT_EQ(QueryStatus(x->request), 200u);
  const std::string answer = ReadBody(x->request, 100);
  EXPECT_NE(answer.find("<widget widget_id=\"103\"/>"), std::string::npos) << answer;

  const devserver::RecordedRequest sent = LastRequest();
  EXPECT_EQ(sent.method, "PUT");
  // Two lines added separately must reach the server as two, in the order they were added, and not
  // joined into one.
  EXPECT_EQ(HeaderValues(sent, "Accept"),
            (std::vector<std::string>{"text/plain", "application/xml"}));
  EXPECT_EQ(HeaderValues(sent, "Content-Type"),
            std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(HeaderValues(sent, "Referer"), std::vector<std::string>{});
  EXPECT_EQ(sent.body, body);
}

TEST_F(HttpExchangeTest, FilePutStreamsTheBodyWithItsDeclaredLength) {
  SignIn();
  std::string content(5000, '\0');
  // The product is cut to one byte, so the content runs through all 256 values. Zero bytes would
  // end the body early if it were handled as text.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  auto x = Open(u"PUT", u"/uploads/file.bin", kPutFlags);
  ASSERT_TRUE(AddHeader(x->request, u"Accept: */*\r\n"));
  INTERNET_BUFFERSW buffers{};
  buffers.dwStructSize = sizeof buffers;
  // The total is announced before any data is written and becomes the Content-Length of 5000
  // checked below.
  buffers.dwBufferTotal = static_cast<DWORD>(content.size());
  ASSERT_TRUE(HttpSendRequestExW(x->request, &buffers, nullptr, HSR_INITIATE, 0));
  for (std::size_t at = 0; at < content.size(); at += 1024) {
    // 5000 bytes go out as four pieces of 1024 and a last one of 904.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(1024, content.size() - at));
    DWORD written = 0;
    ASSERT_TRUE(InternetWriteFile(x->request, content.data() + at, piece, &written));
    EXPECT_EQ(written, piece);
  }
  // Finishes the streamed request; only after this is there an answer whose status can be asked.
  ASSERT_TRUE(HttpEndRequestW(x->request, nullptr, 0, 0));
  EXPECT_EQ(QueryStatus(x->request), 404u);  // the sample server takes no file uploads

  const devserver::RecordedRequest sent = LastRequest();
  EXPECT_EQ(sent.body, content);
  EXPECT_EQ(HeaderValues(sent, "Content-Length"), std::vector<std::string>{"5000"});
  // No type was given, and the library must not make one up.
  EXPECT_EQ(HeaderValues(sent, "Content-Type"), std::vector<std::string>{});
}

TEST_F(HttpExchangeTest, MultipartPostUploadsTheUsageLog) {
  SignIn();
  const std::string log = "-v.95.19.09.4975-\n2009-04-16 14:05:09;open;101;0;0;0\n";
  const std::string head = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"user_file\"; "
                           "filename=\"afile\"\r\nContent-Type: text/plain\r\n\r\n";
  // The closing delimiter has two dashes after the boundary as well. Its leading \r\n belongs to
  // the delimiter and not to the data, so the server must return the log with just its own final
  // newline.
  const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
  const std::string total = std::to_string(head.size() + log.size() + tail.size());

  auto x = Open(u"POST", u"/viewlogs/users/1000/save_log", kGetFlags);
  ASSERT_TRUE(AddHeader(x->request, u"Accept: */*\r\n"));
  ASSERT_TRUE(AddHeader(
      x->request, u"Content-Type: multipart/form-data; boundary=" + ToUtf16(kBoundary) + u"\r\n"));
  // The length is given twice, in this header and in dwBufferTotal. The final check wants a single
  // Content-Length line at the server, so the two may not both be sent.
  ASSERT_TRUE(AddHeader(x->request, u"Content-Length: " + ToUtf16(total) + u"\r\n"));
  INTERNET_BUFFERSW buffers{};
  buffers.dwStructSize = sizeof buffers;
  buffers.dwBufferTotal = static_cast<DWORD>(std::stoul(total));
  ASSERT_TRUE(HttpSendRequestExW(x->request, &buffers, nullptr, 0, 0));
  // Head, log and tail are written one after another and together make up exactly the announced
  // total.
  for (const std::string* part : {&head, &log, &tail}) {
    DWORD written = 0;
    ASSERT_TRUE(
        InternetWriteFile(x->request, part->data(), static_cast<DWORD>(part->size()), &written));
  }
  ASSERT_TRUE(HttpEndRequestW(x->request, nullptr, 0, 0));
  EXPECT_EQ(QueryStatus(x->request), 200u);

  const auto logs = Server().State().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].userId, 1000u);
  EXPECT_EQ(logs[0].fileName, "afile");
  EXPECT_EQ(logs[0].fieldName, "user_file");
  EXPECT_EQ(logs[0].boundary, kBoundary);
  EXPECT_EQ(logs[0].data, log);
  EXPECT_EQ(HeaderValues(LastRequest(), "Content-Length"), std::vector<std::string>{total});
}

TEST_F(HttpExchangeTest, ServiceTransactionSizesItsQueriesAndKeepsTheSessionCookie) {
  const char16_t* agent = u"Mirevo - .95.19.08.4904";
  {
    // The block closes the sign-in request before the next one starts. The session passes between
    // them only through the process's cookie store.
    auto x = Open(u"POST", u"/sessions", INTERNET_FLAG_RELOAD, nullptr, agent);
    const std::u16string headers = u"Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string body = "login=demo@mirevo.invalid&password=demo";
    ASSERT_TRUE(HttpSendRequestW(x->request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                 const_cast<char*>(body.data()), static_cast<DWORD>(body.size())));
    EXPECT_EQ(LastRequest().version, "HTTP/1.1");
    EXPECT_EQ(QueryStatus(x->request), 200u);
    EXPECT_EQ(ReadBody(x->request), "<user user_id=\"1000\" profile_id=\"5000\"/>");
  }

  auto x = Open(u"GET", u"/widgets.xml", INTERNET_FLAG_RELOAD, nullptr, agent);
  ASSERT_TRUE(HttpSendRequestW(x->request, u"", 0, nullptr, 0));
  DWORD status = 0;
  DWORD length = sizeof status;
  // Asked this way the status arrives as a number in a DWORD, not as the text that the library's
  // GET reads.
  ASSERT_TRUE(HttpQueryInfoW(x->request, 0x20000013, &status, &length, nullptr));
  EXPECT_EQ(status, 200u);

  // The service asks with no buffer first and takes the size it is told.
  DWORD needed = 0;
  EXPECT_FALSE(HttpQueryInfoW(x->request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &needed, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The size reported is in bytes and counts the terminator, so half of it is the number of
  // characters to make room for.
  std::u16string raw(needed / 2, u'\0');
  DWORD size = needed;
  ASSERT_TRUE(HttpQueryInfoW(x->request, HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &size, nullptr));
  // On success the terminator's two bytes are no longer counted.
  EXPECT_EQ(size, needed - 2);

  // Copied before ServerBytes puts a further request to the server object.
  const devserver::RecordedRequest sent = LastRequest();
  EXPECT_EQ(ReadBody(x->request, 32786), ServerBytes("/widgets.xml"));
  EXPECT_EQ(HeaderValues(sent, "Accept"), std::vector<std::string>{});
  ASSERT_EQ(HeaderValues(sent, "Cookie").size(), 1u);
  EXPECT_EQ(HeaderValues(sent, "Cookie")[0].rfind("_mirevo_session=", 0), 0u);
}

// One redirect and what should come of it. The rule is a line for the server's fault list: "/start
// redirect:302:/widgets.xml" answers /start with status 302 and that location.
struct RedirectCase {
  const char* name;
  const char16_t* verb;
  DWORD flags;
  std::string rule;
  DWORD status;            // what the caller sees
  std::string followedBy;  // the method of the request that follows, or "" for none
};

// Only WithParamInterface is mixed in, because HttpExchangeTest already is a gtest Test and
// TestWithParam would bring in a second one.
class RedirectTest : public HttpExchangeTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, FollowsAsTheFlagsSay) {
  const RedirectCase& c = GetParam();
  // No sign-in is made here, as it would be recorded too and upset the counts of requests below.
  Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  ASSERT_TRUE(Server().Faults().Add(c.rule));
  auto x = Open(c.verb, u"/start", c.flags);
  const std::string body = std::u16string(c.verb) == u"GET" ? "" : "a=1";
  ASSERT_TRUE(SendForm(x->request, body));
  EXPECT_EQ(QueryStatus(x->request), c.status);
  const auto requests = Server().State().Requests();
  if (c.followedBy.empty()) {
    EXPECT_EQ(requests.size(), 1u);
    // A redirect that is not followed must still let the caller read where it pointed.
    EXPECT_EQ(ToUtf8(QueryText(x->request, HTTP_QUERY_LOCATION)), "/widgets.xml");
    return;
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, c.followedBy);
  EXPECT_EQ(requests[1].target, "/widgets.xml");
  // A follow-up turned into GET drops the body, while one that keeps its method sends the same
  // bytes again.
  EXPECT_EQ(requests[1].body, c.followedBy == "GET" ? "" : body);
}

// The 404 of the 307 row is the sample server's answer to a POST on /widgets.xml, where a GET gets
// 200; the status alone thus shows that the method was kept.
INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectTest,
    ::testing::Values(RedirectCase{"GetFollows302", u"GET", kGetFlags,
                                   "/start redirect:302:/widgets.xml", 200, "GET"},
                      RedirectCase{"PostBecomesGetOn303", u"POST", kGetFlags,
                                   "/start redirect:303:/widgets.xml", 200, "GET"},
                      RedirectCase{"PostKeepsItsBodyOn307", u"POST", kGetFlags,
                                   "/start redirect:307:/widgets.xml", 404, "POST"},
                      RedirectCase{"NoAutoRedirectHandsThe302Over", u"PUT", kPutFlags,
                                   "/start redirect:302:/widgets.xml", 302, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpExchangeTest, CredentialsOfTheConnectionGoOnlyToABasicChallenge) {
  Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  // The final 1 limits the challenge to one request. The first send meets the 401 and is repeated
  // with credentials inside the same call; the second send meets none. Two sends therefore make
  // three recorded requests.
  Server().Faults().Answer("GET", "/widgets.xml", 401, "",
                           {{"WWW-Authenticate", "Basic realm=\"x\""}}, 1);
  InternetHandle internet(InternetOpenW(u"Mirevo - .95.19.08.4904", 0, nullptr, nullptr, 0));
  InternetHandle connection(InternetConnectW(internet, u"127.0.0.1", Port(), u"user", u"secret",
                                             INTERNET_SERVICE_HTTP, 0, 0));
  for (int attempt = 0; attempt < 2; ++attempt) {
    InternetHandle request(HttpOpenRequestW(connection, u"GET", u"/widgets.xml", nullptr, nullptr,
                                            nullptr, INTERNET_FLAG_RELOAD, 0));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(QueryStatus(request), 200u);
  }
  const auto requests = Server().State().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{});
  // The Base64 form of "user:secret", the name and password given to InternetConnectW.
  EXPECT_EQ(HeaderValues(requests[1], "Authorization"),
            std::vector<std::string>{"Basic dXNlcjpzZWNyZXQ="});
  // Unchallenged, the next request sends no password.
  EXPECT_EQ(HeaderValues(requests[2], "Authorization"), std::vector<std::string>{});
}

TEST_F(HttpExchangeTest, RedirectFromHttpToHttpsIsRefusedUnlessAllowed) {
  Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  // Nothing has to listen on port 1: the redirect is refused for its change of scheme, and the
  // error code tells this apart from a failed connection.
  ASSERT_TRUE(Server().Faults().Add("/start redirect:302:https://127.0.0.1:1/widgets.xml"));
  auto x = Open(u"GET", u"/start", kGetFlags);
  EXPECT_FALSE(HttpSendRequestW(x->request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR));
}

// As on the device, a connection stays open after the handles of its
// exchange are closed, and the next exchange with that server goes out on
// it. One whose answer was left unfinished is not used again.
TEST_F(HttpExchangeTest, ConnectionsOutliveTheirHandlesUnlessAnAnswerWasLeftUnfinished) {
  // The service's exchanges: HTTP/1.1, and no session asked of its agent.
  const char16_t* agent = u"Mirevo - .95.19.08.4904";
  // Makes one complete exchange and returns the body with the server's number for the connection
  // it came on. The body is read to its end and the handles are closed on return, which are the
  // conditions for using the connection again.
  auto get = [&](const char16_t* object) {
    auto x = Open(u"GET", object, INTERNET_FLAG_RELOAD, nullptr, agent);
    EXPECT_TRUE(HttpSendRequestW(x->request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(QueryStatus(x->request), 200u);
    return std::pair(ReadBody(x->request), LastRequest().connection);
  };
  const auto [catalogue, first] = get(u"/widgets.xml");
  EXPECT_EQ(catalogue, ServerBytes("/widgets.xml"));
  const auto [again, second] = get(u"/widgets.xml");
  EXPECT_EQ(again, catalogue);
  // The same number twice means that the second exchange went out on the first one's connection.
  EXPECT_EQ(second, first);

  // Applies to one request only, so the exchange after the stalled one gets the full answer.
  Server().Faults().Add("GET /widgets.xml stall:10 x1");
  {
    auto x = Open(u"GET", u"/widgets.xml", INTERNET_FLAG_RELOAD, nullptr, agent);
    ASSERT_TRUE(HttpSendRequestW(x->request, nullptr, 0, nullptr, 0));
    char piece[10];
    DWORD read = 0;
    // Takes just the ten bytes that the rule lets through and stops. Leaving the block then closes
    // the handles with the rest of the answer still due.
    ASSERT_TRUE(InternetReadFile(x->request, piece, sizeof piece, &read));
    EXPECT_EQ(read, 10u);
  }
  const unsigned stalled = LastRequest().connection;
  const auto [whole, third] = get(u"/widgets.xml");
  EXPECT_EQ(whole, catalogue);
  // On the old connection the rest of the stalled answer could be taken for the start of the new
  // one, so a different number is required.
  EXPECT_NE(third, stalled);
}

}  // namespace
}  // namespace nettest
