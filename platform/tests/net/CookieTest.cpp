// The process's cookie store through InternetSetCookieW/InternetGetCookieW.
#include <gtest/gtest.h>

#include "ce/lasterror.h"
#include "ce/wininet.h"
#include "net/CookieStore.h"

namespace {

// The store is a single object for the whole process, so it is emptied on both sides of each test;
// otherwise cookies would carry over into the next one.
class CookieTest : public ::testing::Test {
 protected:
  void SetUp() override { ce::net::CookieStore::Instance().Clear(); }
  void TearDown() override { ce::net::CookieStore::Instance().Clear(); }

  // The cookie text for an address, or "<error N>".
  static std::u16string Get(const char16_t* url) {
    // The size goes in as room in characters and returns as the length without the terminator,
    // which is why the text is built from both.
    WCHAR buffer[512];
    DWORD size = 512;
    if (!InternetGetCookieW(url, nullptr, buffer, &size)) {
      const std::string error = "<error " + std::to_string(GetLastError()) + ">";
      // The message is plain ASCII, so widening it char by char is enough.
      return std::u16string(error.begin(), error.end());
    }
    return std::u16string(buffer, size);
  }
};

TEST_F(CookieTest, TextReadBackIsTheTextSetWhole) {
  // With a null name the data is read as whole text and "a=1; b=2" makes two cookies, as the later
  // change of a alone shows.
  ASSERT_TRUE(InternetSetCookieW(u"http://h", nullptr, u"a=1; b=2"));
  EXPECT_EQ(Get(u"http://h"), u"a=1; b=2");
  EXPECT_EQ(Get(u"http://h/any/path?q=1"), u"a=1; b=2");
  ASSERT_TRUE(InternetSetCookieW(u"http://h", u"a", u"3"));
  EXPECT_EQ(Get(u"http://h"), u"a=3; b=2");  // replaced in place
  // 259 is ERROR_NO_MORE_ITEMS, the result when no cookie applies to the address.
  EXPECT_EQ(Get(u"http://other"), u"<error 259>");
}

TEST_F(CookieTest, AttributesScopeTheCookie) {
  struct Case {
    const char16_t* setAt;
    const char16_t* data;
    const char16_t* readAt;
    const char16_t* expected;
  };
  // Paths match by whole segments: /x covers /x/z but not /xy. Without a path attribute the cookie
  // gets the folder of the address that set it. An HttpOnly cookie is not shown to this call even
  // at its own address.
  for (const Case& c : {
           Case{u"http://h/x/y", u"p=1; path=/x", u"http://h/x/z", u"p=1"},
           Case{u"http://h/x/y", u"p=1; path=/x", u"http://h/xy", u"<error 259>"},
           Case{u"http://h/x/y", u"p=1", u"http://h/x/other", u"p=1"},  // default path /x
           Case{u"http://h/x/y", u"p=1", u"http://h/", u"<error 259>"},
           Case{u"http://www.example.invalid", u"d=1; domain=.example.invalid",
                u"http://news.example.invalid", u"d=1"},
           Case{u"http://www.example.invalid", u"d=1", u"http://news.example.invalid",
                u"<error 259>"},
           Case{u"https://h", u"s=1; secure", u"http://h", u"<error 259>"},
           Case{u"https://h", u"s=1; secure", u"https://h", u"s=1"},
           Case{u"http://h", u"e=1; max-age=0", u"http://h", u"<error 259>"},
           Case{u"http://h", u"o=1; HttpOnly", u"http://h", u"<error 259>"},
       }) {
    SCOPED_TRACE(std::string(c.data, c.data + std::char_traits<char16_t>::length(c.data)));
    // Rows reuse names and hosts, so a cookie left from one row could satisfy or spoil the next.
    ce::net::CookieStore::Instance().Clear();
    InternetSetCookieW(c.setAt, nullptr, c.data);
    EXPECT_EQ(Get(c.readAt), c.expected);
  }
  // A domain the address does not belong to is refused.
  ce::net::CookieStore::Instance().Clear();
  InternetSetCookieW(u"http://h", nullptr, u"x=1; domain=example.invalid");
  EXPECT_EQ(Get(u"http://example.invalid"), u"<error 259>");
}

TEST_F(CookieTest, ExpiredCookieDeletesItsNamesake) {
  ASSERT_TRUE(InternetSetCookieW(u"http://h", nullptr, u"a=1; b=2"));
  // The past date removes a instead of giving it the new value; b, set by the same earlier call,
  // stays.
  InternetSetCookieW(u"http://h", nullptr, u"a=gone; expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(Get(u"http://h"), u"b=2");
}

// The shorter path is set first and still comes last, so the order follows path length and not
// time. The second cookie's default path is /deep, which covers /deep/y.
TEST_F(CookieTest, LongerPathsComeFirst) {
  ASSERT_TRUE(InternetSetCookieW(u"http://h", nullptr, u"root=1"));
  ASSERT_TRUE(InternetSetCookieW(u"http://h/deep/x", nullptr, u"deep=1"));
  EXPECT_EQ(Get(u"http://h/deep/y"), u"deep=1; root=1");
}

TEST_F(CookieTest, BufferSizesFollowTheCallsProtocol) {
  ASSERT_TRUE(InternetSetCookieW(u"http://h", nullptr, u"name=value"));  // 10 characters
  DWORD size = 0;
  // Asking without a buffer succeeds and reports bytes: 10 characters and the terminator, times 2,
  // make 22.
  ASSERT_TRUE(InternetGetCookieW(u"http://h", nullptr, nullptr, &size));
  EXPECT_EQ(size, 22u);  // in bytes, terminator included
  WCHAR buffer[16];
  size = 10;
  // Room for 10 has no place for the terminator, so the call fails and asks for 11. That size is
  // passed back unchanged below and returns as 10, the length alone.
  EXPECT_FALSE(InternetGetCookieW(u"http://h", nullptr, buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 11u);  // in characters
  ASSERT_TRUE(InternetGetCookieW(u"http://h", nullptr, buffer, &size));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(buffer), u"name=value");

  EXPECT_FALSE(InternetSetCookieW(u"no scheme", nullptr, u"a=1"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
  EXPECT_FALSE(InternetGetCookieW(nullptr, nullptr, buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
