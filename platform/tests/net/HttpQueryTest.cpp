// Header queries: levels, the byte-count protocol, indexes and states.
#include "NetTestSupport.h"
#include "crt/Utf16.h"

namespace nettest {
namespace {

using ce::crt::ToUtf8;

class HttpQueryTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  }

  // Opens and sends a GET that carries two separate Accept headers, which the index test walks
  // through. It uses EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value.
  std::unique_ptr<Exchange> Sent(const std::u16string& object) {
    auto x = Open(u"GET", object, 0x04400000);
    // A length of -1 tells the call that the header text ends at its null.
    EXPECT_TRUE(HttpAddRequestHeadersW(x->request, u"Accept: a\r\nAccept: b\r\n",
                                       static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
    EXPECT_TRUE(HttpSendRequestW(x->request, nullptr, 0, nullptr, 0));
    return x;
  }
};

TEST_F(HttpQueryTest, TextLevelsOfAnAnswer) {
  auto x = Sent(u"/widgets/101.zip");
  EXPECT_EQ(QueryText(x->request, HTTP_QUERY_STATUS_CODE), u"200");
  EXPECT_EQ(QueryText(x->request, HTTP_QUERY_STATUS_TEXT), u"OK");
  EXPECT_EQ(QueryText(x->request, HTTP_QUERY_VERSION), u"HTTP/1.1");
  EXPECT_EQ(QueryText(x->request, HTTP_QUERY_CONTENT_TYPE), u"application/zip");
  EXPECT_EQ(ToUtf8(QueryText(x->request, HTTP_QUERY_ETAG)).front(), '"');
  const std::string raw = ToUtf8(QueryText(x->request, HTTP_QUERY_RAW_HEADERS_CRLF));
  // Calling rfind with position 0 can match only at the start, so this checks a prefix. The
  // remaining headers are free to vary.
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\nServer: mvdevserver\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\nContent-Type: application/zip\r\n"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");

  // Null-separated lines, ended by one more null.
  WCHAR lines[1024];
  // The length goes in as the buffer's size in bytes and comes back as the bytes written without
  // the final null. So length / 2 is the index of that final null, and the character before it is
  // the null that ends the last line.
  DWORD length = sizeof lines;
  ASSERT_TRUE(HttpQueryInfoW(x->request, HTTP_QUERY_RAW_HEADERS, lines, &length, nullptr));
  EXPECT_EQ(std::u16string(lines), u"HTTP/1.1 200 OK");
  EXPECT_EQ(lines[length / 2], u'\0');
  EXPECT_EQ(lines[length / 2 - 1], u'\0');
}

TEST_F(HttpQueryTest, ShortBuffersReportTheSizeNeeded) {
  auto x = Sent(u"/widgets.xml");
  // A table row gives a buffer size that is too small and the size the call must ask for. The
  // status text "200" needs (3 + 1) * 2 = 8 bytes, so 6 bytes hold the digits but not the
  // terminator. As a number it needs the 4 bytes of a DWORD.
  struct Case {
    DWORD level;
    DWORD given;
    DWORD needed;  // 0: the text's length plus terminator, in bytes
  };
  const std::u16string raw = QueryText(x->request, HTTP_QUERY_RAW_HEADERS_CRLF);
  const DWORD rawNeeded = static_cast<DWORD>((raw.size() + 1) * 2);
  for (const Case& c : {Case{HTTP_QUERY_RAW_HEADERS_CRLF, 10, rawNeeded},
                        Case{HTTP_QUERY_RAW_HEADERS_CRLF, rawNeeded - 1, rawNeeded},
                        Case{HTTP_QUERY_STATUS_CODE, 6, 8},
                        Case{HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, 2, 4}}) {
    SCOPED_TRACE(c.level);
    char buffer[4096];
    DWORD length = c.given;
    // Clearing the last error makes sure the code checked below was set by this call.
    SetLastError(0);
    EXPECT_FALSE(HttpQueryInfoW(x->request, c.level, buffer, &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, c.needed);
    // Retrying with exactly the reported size must work, so that size is enough. The row with
    // rawNeeded - 1 shows that one byte less is not.
    length = c.needed;
    EXPECT_TRUE(HttpQueryInfoW(x->request, c.level, buffer, &length, nullptr));
  }
}

TEST_F(HttpQueryTest, CustomNamesWalkRepeatedHeadersByIndex) {
  auto x = Sent(u"/widgets.xml");
  DWORD index = 0;
  for (const char16_t* expected : {u"a", u"b"}) {
    // The buffer carries the header name in and the value out, so it must be filled again for each
    // query. The lower-case name also shows that names match regardless of case.
    WCHAR buffer[64] = u"accept";
    DWORD length = sizeof buffer;
    ASSERT_TRUE(HttpQueryInfoW(x->request, HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_REQUEST_HEADERS,
                               buffer, &length, &index));
    EXPECT_EQ(std::u16string(buffer), expected);
  }
  // Each hit moves the index on by one, from 0 to 1 to 2. The next query starts at 2, where there
  // is no third Accept header, so it fails.
  EXPECT_EQ(index, 2u);
  WCHAR buffer[64] = u"Accept";
  DWORD length = sizeof buffer;
  EXPECT_FALSE(HttpQueryInfoW(x->request, HTTP_QUERY_CUSTOM | HTTP_QUERY_FLAG_REQUEST_HEADERS,
                              buffer, &length, &index));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

  WCHAR missing[64] = u"ETag";  // the catalogue carries none
  length = sizeof missing;
  EXPECT_FALSE(HttpQueryInfoW(x->request, HTTP_QUERY_CUSTOM, missing, &length, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
}

TEST_F(HttpQueryTest, ChallengeOfA406) {
  // The rule's wildcard covers /users/1000. The send in Sent must still succeed, because an error
  // status is a complete answer and not a failed exchange.
  ASSERT_TRUE(Server().Faults().Add("/users/* 406"));
  auto x = Sent(u"/users/1000");
  EXPECT_EQ(QueryStatus(x->request), 406u);
  EXPECT_EQ(QueryText(x->request, HTTP_QUERY_WWW_AUTHENTICATE), u"Basic realm=\"web password\"");
}

TEST_F(HttpQueryTest, NothingToQueryBeforeTheAnswer) {
  auto x = Open(u"GET", u"/widgets.xml", 0);
  DWORD status = 0;
  DWORD length = sizeof status;
  // The request handle has the right type but no answer yet, which is a state error. The session
  // handle queried below can never have headers, which is a type error.
  EXPECT_FALSE(HttpQueryInfoW(x->request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                              &length, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  EXPECT_FALSE(HttpQueryInfoW(x->internet, HTTP_QUERY_STATUS_CODE, &status, &length, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
}

}  // namespace
}  // namespace nettest
