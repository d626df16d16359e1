// The texts of the request layer: address splitting and what the trace log
// is allowed to see.
#include <gtest/gtest.h>

#include "server/HttpRequest.h"
#include "server/LogMasking.h"

namespace servertest {
namespace {

TEST(SplitUrl, SchemeHostPortAndPath) {
  struct Case {
    const char16_t* url;
    const char16_t* scheme;
    const char16_t* host;
    INTERNET_PORT port;
    const char16_t* path;
    bool secure;
  };
  const Case cases[] = {
      {u"http://server.example:9000/users/12", u"http", u"server.example", 9000, u"/users/12",
       false},
      {u"server.example:8080/a/b?x=1", u"http", u"server.example", 8080, u"/a/b?x=1", false},
      {u"https://server.example/widgets.xml", u"https", u"server.example", 443, u"/widgets.xml",
       true},
      {u"http://server.example", u"http", u"server.example", 80, u"", false},
      // Only the exact scheme "https" means TLS and port 443.
      {u"HTTPS://server.example/", u"HTTPS", u"server.example", 80, u"/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    const HttpRequest::UrlParts parts = HttpRequest::SplitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.secure, c.secure);
  }
}

TEST(LogMasking, PasswordsCookiesAndAddressCredentialsNeverShow) {
  EXPECT_EQ(MaskFormSecrets(u"login=ann&password=s3cret&x=1"), u"login=ann&password=********&x=1");
  EXPECT_EQ(MaskFormSecrets(u"user[email]=a&user[password]=pw&"),
            u"user[email]=a&user[password]=********&");
  // Only whole field names count.
  EXPECT_EQ(MaskFormSecrets(u"old_password=keep"), u"old_password=keep");
  EXPECT_EQ(MaskHeaderSecrets(u"HTTP/1.0 200 OK\r\nSet-Cookie: _s=abc; path=/\r\n"
                              u"cookie: _s=abc\r\nContent-Type: text/xml\r\n"),
            u"HTTP/1.0 200 OK\r\nSet-Cookie: ********\r\ncookie: ********\r\n"
            u"Content-Type: text/xml\r\n");
  EXPECT_EQ(MaskUrlCredentials(u"http://ann:pw@host:9000/users?a=b@c"),
            u"http://ann:********@host:9000/users?a=b@c");
  EXPECT_EQ(MaskUrlCredentials(u"http://host:9000/x@y"), u"http://host:9000/x@y");
}

}  // namespace
}  // namespace servertest
