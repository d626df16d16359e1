// InternetCanonicalizeUrlW: what each flag does, and the length protocol.
#include <gtest/gtest.h>

#include "ce/lasterror.h"
#include "ce/wininet.h"

namespace {

// Gives the result as a string, or a marker no expected URL equals when the call fails. On success
// the length excludes the terminator, so it is the string's length as it stands.
std::u16string Canonical(const char16_t* url, DWORD flags) {
  WCHAR buffer[256];
  DWORD length = 256;
  if (!InternetCanonicalizeUrlW(url, buffer, &length, flags)) return u"<failed>";
  return std::u16string(buffer, length);
}

TEST(UrlCanonicalize, FlagsDecideWhatChanges) {
  struct Case {
    const char16_t* url;
    DWORD flags;
    const char16_t* expected;
  };
  // Without flags a space and a quote are escaped, a bare percent sign stays, and é becomes its
  // UTF-8 bytes C3 A9. Dot segments collapse in the path, never above the root, but stay as they
  // are after the question mark. Decoding turns %41 into A and leaves the incomplete %2 alone.
  for (const Case& c : {
           Case{u"http://h/a b\"c", 0, u"http://h/a%20b%22c"},
           Case{u"http://h/50%", 0, u"http://h/50%"},
           Case{u"http://h/50%", ICU_ENCODE_PERCENT, u"http://h/50%25"},
           Case{u"http://h/caf\u00e9", 0, u"http://h/caf%C3%A9"},
           Case{u"http://h/a/./b/../c?x=../y", 0, u"http://h/a/c?x=../y"},
           Case{u"http://h/a/b/..", 0, u"http://h/a/"},
           Case{u"http://h/a/../..", 0, u"http://h/"},
           Case{u"http://h/a/./b", ICU_NO_META, u"http://h/a/./b"},
           Case{u"http://h/a b<c", ICU_ENCODE_SPACES_ONLY, u"http://h/a%20b<c"},
           Case{u"http://h/a b?c d", ICU_BROWSER_MODE, u"http://h/a%20b?c d"},
           Case{u"file://\\Program Files\\x.html", ICU_DECODE | ICU_NO_ENCODE,
                u"file://\\Program Files\\x.html"},
           Case{u"http://h/%41%20b%2", ICU_DECODE | ICU_NO_ENCODE, u"http://h/A b%2"},
           Case{u"http://h/%41%20b", ICU_DECODE, u"http://h/A%20b"},
       }) {
    EXPECT_EQ(Canonical(c.url, c.flags), c.expected);
  }
}

TEST(UrlCanonicalize, ShortBufferReportsTheLengthNeeded) {
  WCHAR buffer[32];
  DWORD length = 5;
  EXPECT_FALSE(InternetCanonicalizeUrlW(u"http://h/a b", buffer, &length, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, 15u);  // "http://h/a%20b" and its terminator
  // The length the failed call left, 15, goes straight back in as the buffer size and is just
  // enough. Success then reports 14, without the terminator.
  EXPECT_TRUE(InternetCanonicalizeUrlW(u"http://h/a b", buffer, &length, 0));
  EXPECT_EQ(length, 14u);
  EXPECT_FALSE(InternetCanonicalizeUrlW(nullptr, buffer, &length, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
