/*
 * Checks the UTF-8 and UTF-16 conversions in both directions, on valid text and on broken input.
 */
#include <gtest/gtest.h>

#include "crt/Utf16.h"

namespace {

using ce::crt::ToUtf16;
using ce::crt::ToUtf8;

TEST(Utf16, RoundTripsEveryPlane) {
  const std::u16string text = u"A\u00e9\u263a\U0001F600z";
  EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(text), "A\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80z");
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  const std::u16string lone{u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(ToUtf8(lone),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(ToUtf16("a\xc3"), (std::u16string{u'a', char16_t(0xFFFD)}));
  // 0xC0 0xAF is an overlong form of '/', so both bytes are replaced instead of being decoded to a
  // slash.
  EXPECT_EQ(ToUtf16("\xc0\xaf"), (std::u16string{char16_t(0xFFFD), char16_t(0xFFFD)}));
  EXPECT_EQ(ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

}  // namespace
