// The service's HTTP layer: addresses, header lists, requests, the ETag
// cache, and transactions against the sample server (and a TLS server for
// https addresses).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "MvSyncSvc/http/ETagCache.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransactionWin.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "ServiceTestDevice.h"
#include "TlsTestServer.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

namespace svctest {
namespace {

std::u16string W(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct UrlCase {
  const char* text;
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  const char* port;
  const char* path;
  const char* query;
  const char* fragment;
  const char* rebuilt;
};

TEST(UrlTest, ParsesAndRebuilds) {
  const UrlCase cases[] = {
      {"http://ann:secret@host.example:9000/a/b?x=1&y=2#top", "http", "ann", "secret",
       "host.example", "9000", "/a/b", "x=1&y=2", "top",
       "http://ann:secret@host.example:9000/a/b?x=1&y=2#top"},
      // No "://": the scheme stays as it was.
      {"host/path", "", "", "", "host", "", "/path", "", "", "://host/path"},
      // Everything after the first "?" is the query; no path before it.
      {"http://host?q=a?b", "http", "", "", "host", "", "", "q=a?b", "", "http://host?q=a?b"},
      {"http://ann@host/", "http", "ann", "", "host", "", "/", "", "", "http://ann@host/"},
      {"https://host:8443", "https", "", "", "host", "8443", "", "", "", "https://host:8443"},
      {"http://host/x#frag", "http", "", "", "host", "", "/x", "", "frag", "http://host/x#frag"},
  };
  for (const UrlCase& c : cases) {
    URL url(c.text);
    EXPECT_EQ(N(url.GetScheme()), c.scheme) << c.text;
    EXPECT_EQ(N(url.GetUser()), c.user) << c.text;
    EXPECT_EQ(N(url.GetPassword()), c.password) << c.text;
    EXPECT_EQ(N(url.GetHost()), c.host) << c.text;
    EXPECT_EQ(N(url.GetPort()), c.port) << c.text;
    EXPECT_EQ(N(url.GetPath()), c.path) << c.text;
    EXPECT_EQ(N(url.GetQuery()), c.query) << c.text;
    EXPECT_EQ(N(url.GetFragment()), c.fragment) << c.text;
    EXPECT_EQ(N(url.GetText()), c.rebuilt) << c.text;
  }
}

TEST(UrlTest, ParsingKeepsThePartsTheTextLacks) {
  URL url("http://keep.example:80/old");
  // Nothing between "://" and the path: the host stays.
  url.Parse(u"http:///new");
  EXPECT_EQ(N(url.GetHost()), "keep.example");
  EXPECT_EQ(N(url.GetPath()), "/new");

  URL other("http://server.example/x");
  url = other;
  EXPECT_EQ(N(url.GetText()), "http://server.example:80/x");
}

TEST(HttpHeadersTest, OneHeaderPerNameTheLaterAtTheEnd) {
  HTTPHeaders headers;
  headers.Add(u"ETag", u"\"a\"");
  headers.Add(u"Content-Type", u"text/xml");
  headers.Add(u"ETag", u"\"b\"");
  EXPECT_EQ(N(headers.ToText()), "Content-Type: text/xml\r\nETag: \"b\"\r\n");
  EXPECT_EQ(headers.Find(u"ETag"), 1);
  EXPECT_EQ(headers.Get(u"etag"), u"");  // names compare exactly
  EXPECT_EQ(N(HTTPHeaders().ToText()), "");
}

TEST(HttpHeadersTest, ParsesARawBlock) {
  HTTPHeaders headers(u"HTTP/1.1 200 OK\r\nETag: abc\r\nX-Note: one: two\r\nServer: s\r\n\r\n");
  ASSERT_EQ(headers.GetCount(), 3u);
  EXPECT_EQ(N(headers.Get(u"ETag")), "abc");
  // A value holding ": " keeps only what comes before it.
  EXPECT_EQ(N(headers.Get(u"X-Note")), "one");
  EXPECT_FALSE(HTTPHeaders().Parse(u"no header here"));
}

TEST(HttpRequestTest, DefaultsAndAddresses) {
  HTTPRequest request;
  EXPECT_EQ(N(request.GetURLText()), "http://:80/");
  EXPECT_EQ(N(request.GetUserAgent()), "Mirevo - .95.19.08.4904");
  EXPECT_EQ(N(request.GetMethod()), "GET");

  request.SetURL(URL("http://server.example/sessions"));
  EXPECT_EQ(N(request.GetURLText()), "http://server.example:80/sessions");
  EXPECT_FALSE(request.IsSecure());

  // An https address without a port goes to the https port, not to 80.
  HTTPRequest secure;
  secure.SetURL(URL("https://server.example/sessions"));
  EXPECT_TRUE(secure.IsSecure());
  EXPECT_EQ(N(secure.GetPort()), "443");
  secure.SetURL(URL("https://server.example:9443/"));
  EXPECT_EQ(N(secure.GetPort()), "9443");
}

TEST(HttpRequestTest, PortOfTheConnection) {
  const std::pair<const char*, INTERNET_PORT> cases[] = {
      {"", 80}, {"abc", 80}, {"8080", 8080}, {"8080x", 8080}};
  for (const auto& [port, expected] : cases) {
    HTTPRequest request;
    request.SetPort(W(port).c_str());
    EXPECT_EQ(HTTPTransactionWin::PortOf(request), expected) << port;
  }
  HTTPRequest secure;
  secure.SetURL(URL("https://h/"));
  secure.SetPort(u"");
  EXPECT_EQ(HTTPTransactionWin::PortOf(secure), 443);
}

class ETagCacheTest : public ServiceTest {};

TEST_F(ETagCacheTest, LoadsStoresAndReplacesItsFile) {
  const std::filesystem::path host = DataFile("cache_db");
  WriteHostFile(host,
                "http://h/a.png \"1\"\n"
                "http://h/a.png \"2\"\n"           // the later line wins
                "http://h/b.png tag with blank\n"  // only the part before the blank
                "no-blank-line\n");
  const std::u16string device = std::u16string(kDataFolder) + u"\\cache_db";
  {
    MVFileWin file(device.c_str(), false);
    ETagCache cache(file);
    EXPECT_EQ(N(cache.Lookup(u"http://h/a.png")), "\"2\"");
    EXPECT_EQ(N(cache.Lookup(u"http://h/b.png")), "tag");
    EXPECT_EQ(N(cache.Lookup(u"http://h/new.png")), "");  // gains an empty entry
    cache.Store(u"http://h/a.png", u"\"3\"");
    cache.Save(file);
  }
  EXPECT_EQ(ReadHostFile(host), "http://h/a.png \"3\"\nhttp://h/b.png tag\nhttp://h/new.png \n");
  {
    // A save with less to write leaves nothing of the longer content behind.
    WriteHostFile(host, std::string(500, 'x') + " long\n");
    MVFileWin file(device.c_str(), false);
    ETagCache cache(file);
    cache.Store(std::u16string(500, u'x'), u"s");
    cache.Save(file);
  }
  EXPECT_EQ(ReadHostFile(host), std::string(500, 'x') + " s\n");
}

class TransactionTest : public ServiceTest {
 protected:
  std::unique_ptr<HTTPRequest> Request(const std::string& path) {
    auto request = m_factory.CreateRequest();
    request->SetURL(MakeServerURL());
    request->SetPath(W(path).c_str());
    return request;
  }
  // Sends the request and reads the answer.
  std::unique_ptr<HTTPResponse> Exchange(HTTPRequest& request, const CancelFlag* cancel = nullptr) {
    auto response = m_factory.CreateResponse();
    m_transaction->Start(request, cancel);
    m_transaction->FillResponse(*response, cancel);
    return response;
  }
  static std::vector<std::filesystem::path> TempBodies() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(DataFile(""))) {
      if (entry.path().filename().string().rfind("mv_", 0) == 0) files.push_back(entry.path());
    }
    return files;
  }

  PlatformFactory m_factory;
  std::unique_ptr<HTTPTransaction> m_transaction = m_factory.CreateTransaction();
};

TEST_F(TransactionTest, GetFillsStatusHeadersAndBodyFile) {
  Server().Faults().Answer("GET", "/hello.txt", 200, "hello body", {{"ETag", "\"t1\""}});
  auto request = Request("/hello.txt");
  auto response = Exchange(*request);
  EXPECT_EQ(response->GetCode(), 200);
  EXPECT_EQ(N(response->GetHeaders().Get(u"ETag")), "\"t1\"");
  EXPECT_STREQ(response->GetBodyText(), "hello body");
  // The body lives in a temporary file of the data folder, as long as its response.
  ASSERT_EQ(TempBodies().size(), 1u);
  EXPECT_EQ(ReadHostFile(TempBodies()[0]), "hello body");
  response.reset();
  EXPECT_TRUE(TempBodies().empty());
}

TEST_F(TransactionTest, HeadersOfAnyLengthArriveWhole) {
  // Short ones fit the first query's room, long ones are asked again.
  for (const std::size_t length : {10u, 3000u, 20000u}) {
    SCOPED_TRACE(length);
    const std::string note(length, 'n');
    Server().Faults().Answer("GET", "/hello.txt", 200, "hello body",
                             {{"X-Note", note}, {"ETag", "\"t2\""}}, 1);
    auto request = Request("/hello.txt");
    auto response = Exchange(*request);
    EXPECT_EQ(response->GetCode(), 200);
    EXPECT_EQ(N(response->GetHeaders().Get(u"X-Note")), note);
    EXPECT_EQ(N(response->GetHeaders().Get(u"ETag")), "\"t2\"");
    EXPECT_STREQ(response->GetBodyText(), "hello body");
  }
}

TEST_F(TransactionTest, PostSendsMethodHeadersBodyAndAgent) {
  auto request = Request("/users/forgotten_password");
  request->SetMethod(u"POST");
  request->GetHeaders().Add(u"Content-Type", u"application/x-www-form-urlencoded");
  request->SetBody("email=demo@mirevo.invalid");
  auto response = Exchange(*request);
  EXPECT_LT(response->GetCode(), 400);
  const auto requests = Server().State().Requests();
  ASSERT_FALSE(requests.empty());
  const devserver::RecordedRequest& sent = requests.back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/users/forgotten_password");
  EXPECT_EQ(sent.body, "email=demo@mirevo.invalid");
  std::string type;
  std::string agent;
  for (const auto& [name, value] : sent.headers) {
    if (name == "Content-Type") type = value;
    if (name == "User-Agent") agent = value;
  }
  EXPECT_EQ(type, "application/x-www-form-urlencoded");
  EXPECT_EQ(agent, "Mirevo - .95.19.08.4904");
}

TEST_F(TransactionTest, NotModifiedAndEmptyAnswersLeaveAnEmptyBody) {
  Server().Faults().Answer("GET", "/a.zip", 304, "", {{"ETag", "\"z\""}});
  Server().Faults().Status("GET", "/b.txt", 204);
  auto a = Request("/a.zip");
  a->GetHeaders().Add(u"If-None-Match", u"\"z\"");
  auto notModified = Exchange(*a);
  EXPECT_EQ(notModified->GetCode(), 304);
  EXPECT_EQ(N(notModified->GetHeaders().Get(u"ETag")), "\"z\"");
  EXPECT_STREQ(notModified->GetBodyText(), "");
  auto b = Request("/b.txt");
  auto empty = Exchange(*b);
  EXPECT_EQ(empty->GetCode(), 204);
  EXPECT_STREQ(empty->GetBodyText(), "");
  // One transaction served both, one after the other.
  EXPECT_EQ(TempBodies().size(), 2u);
}

TEST_F(TransactionTest, CancelStopsTheStepsAndTheBody) {
  std::atomic<bool> cancel{true};
  auto request = Request("/hello.txt");
  try {
    m_transaction->Start(*request, &cancel);
    FAIL() << "no cancel";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_STOP_REQUESTED);
  }

  // Set while the body is read: the piece in hand is kept, then 86.
  const std::string big(300000, 'b');
  Server().Faults().Answer("GET", "/big.bin", 200, big);
  cancel = false;
  auto bigRequest = Request("/big.bin");
  auto response = m_factory.CreateResponse();
  m_transaction->Start(*bigRequest, &cancel);
  cancel = true;
  try {
    static_cast<HTTPTransactionWin&>(*m_transaction).ReadBody(*response, &cancel);
    FAIL() << "no cancel";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_STOP_REQUESTED);
  }
  const size_t kept = std::string(response->GetBodyText()).size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, big.size());
}

TEST_F(TransactionTest, NoServerRaisesTheStepError) {
  const uint16_t port = Server().Port();
  Server().Stop();
  auto request = Request("/widgets.xml");
  request->SetPort(W(std::to_string(port)).c_str());
  try {
    Exchange(*request);
    FAIL() << "no error";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_HTTP_STEP);
  }
}

// What the trace log gets of a request and its answer carries no secret:
// not the address's password, not a form password, not a cookie.
TEST_F(TransactionTest, SecretsStayOutOfTheTraceLog) {
  Server().Faults().Answer("POST", "/sessions", 200, "<user user_id=\"1\" profile_id=\"2\"/>",
                           {{"Set-Cookie", "_mirevo_session=cookiesecret; path=/"}});
  auto request = Request("/sessions");
  request->SetUser(u"ann");
  request->SetPassword(u"urlsecret");
  request->SetMethod(u"POST");
  request->SetBody("login=demo&password=formsecret");
  Exchange(*request);
  const std::string log = ReadHostFile(DataFile("logs/MVTraceLog.txt"));
  EXPECT_NE(log.find("HTTP Request:"), std::string::npos);
  EXPECT_NE(log.find("HTTP Response:"), std::string::npos);
  EXPECT_EQ(log.find("urlsecret"), std::string::npos);
  EXPECT_EQ(log.find("formsecret"), std::string::npos);
  EXPECT_EQ(log.find("cookiesecret"), std::string::npos);
}

// An https address is spoken over TLS with its certificate checked: the
// TLS server answers it, and a plain request to the same port gets nothing.
TEST_F(TransactionTest, HttpsAddressesGoOverTls) {
  nettest::TlsTestServer tls("localhost", ce::device::FileSystemRoot().parent_path() / "state");
  ASSERT_TRUE(ce::device::SetProfileString("network", "ca_file", tls.CertificateFile().string()));
  const std::string port = std::to_string(tls.Port());
  auto request = m_factory.CreateRequest();
  request->SetURL(URL(("https://localhost:" + port + "/").c_str()));
  auto response = Exchange(*request);
  EXPECT_EQ(response->GetCode(), 200);
  EXPECT_STREQ(response->GetBodyText(), nettest::TlsTestServer::kBody);

  auto plain = m_factory.CreateRequest();
  plain->SetURL(URL(("http://localhost:" + port + "/").c_str()));
  EXPECT_THROW(Exchange(*plain), MVException);
}

}  // namespace
}  // namespace svctest
