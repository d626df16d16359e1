// The system code page (Windows-1252) and UTF-8, with the size protocol.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ce/codepage.h"
#include "ce/lasterror.h"

namespace {

// Converts between bytes and UTF-16 for the system code page and UTF-8, and checks the mapped
// values, the size reported when no buffer is given, the last error after a failure, and the
// run-time's wcstombs and mbstowcs. FromAcp passes an explicit length, so no terminator is
// involved and its result is built from the returned count; it has room for 256 units. Where a
// test sets the last error before a call, it does so because a successful call leaves the old
// value in place.
std::u16string FromAcp(const std::string& bytes) {
  WCHAR out[256];
  const int n =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out, 256);
  return std::u16string(out, n);
}

TEST(CodePage, Windows1252BothWaysIncludingTheC1Range) {
  std::string all;
  // Starting at 1 puts byte b at index b - 1 and gives 255 bytes; the indexes such as 0x80 - 1
  // below rely on that.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string wide = FromAcp(all);
  ASSERT_EQ(wide.size(), 255u);
  EXPECT_EQ(wide[0x80 - 1], u'\u20ac');
  EXPECT_EQ(wide[0x92 - 1], u'\u2019');
  EXPECT_EQ(wide[0x9F - 1], u'\u0178');
  EXPECT_EQ(wide[0x81 - 1], u'\u0081');  // unassigned bytes keep their value
  EXPECT_EQ(wide[0xE9 - 1], u'\u00e9');

  char back[256];
  // Starts as TRUE, so the check below proves that the call wrote FALSE.
  BOOL usedDefault = TRUE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), back, 256,
                                nullptr, &usedDefault),
            255);
  EXPECT_EQ(std::string(back, 255), all);
  EXPECT_FALSE(usedDefault);
}

TEST(CodePage, UnmappableCharactersBecomeTheDefault) {
  char out[8];
  BOOL usedDefault = FALSE;
  // The letter, the replaced U+263A, the euro sign and the terminator, counted because of -1, make
  // 4 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u263a\u20ac", -1, out, 8, nullptr, &usedDefault), 4);
  EXPECT_STREQ(out, "a?\x80");
  EXPECT_TRUE(usedDefault);
  // The caller's own default character takes the place of '?'. With an explicit length of 1 no
  // terminator is written, so only out[0] is checked.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0100", 1, out, 8, "*", &usedDefault), 1);
  EXPECT_EQ(out[0], '*');
}

TEST(CodePage, SizeQueryAndShortBuffers) {
  // -1 counts the terminator; an output size of 0 asks for the size.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  // Five bytes make three units (2 + 1 + 2 bytes), and the explicit length adds no terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xc3\xa9t\xc3\xa9", 5, nullptr, 0), 3);
  // 2 bytes for U+00E9, 4 for the surrogate pair and 1 for the terminator make 7.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\U0001F600", -1, nullptr, 0, nullptr, nullptr),
            7);
  WCHAR two[2];
  SetLastError(0);
  // Four units are needed and two are offered: the result is 0, not the length of a cut text.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, two, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char one[1];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, one, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, Utf8RoundTripAndStrictMode) {
  WCHAR wide[16];
  // Three bytes become one unit and four become a surrogate pair, so n is 3, and the way back
  // gives 3 + 4 = 7 bytes.
  const int n = MultiByteToWideChar(CP_UTF8, 0, "\xe2\x98\xba\xf0\x9f\x98\x80", 7, wide, 16);
  EXPECT_EQ(std::u16string(wide, n), u"\u263a\U0001F600");
  char narrow[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, n, narrow, 16, nullptr, nullptr), 7);
  EXPECT_EQ(std::string(narrow, 7), "\xe2\x98\xba\xf0\x9f\x98\x80");

  SetLastError(0);
  // The byte 0xFF never occurs in valid UTF-8. The strict flag fails the whole call, while without
  // it the byte turns into U+FFFD and the conversion goes on.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, wide, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", 2, wide, 16), 2);
  EXPECT_EQ(wide[1], u'\ufffd');
}

TEST(CodePage, BadArgumentsFailTheWindowsWay) {
  WCHAR wide[4];
  char narrow[4];
  BOOL used;
  // Each row spoils one argument of an otherwise valid call. For UTF-8, a default character and a
  // used-default pointer both count as bad parameters.
  struct {
    // Held as a closure so that the loop can clear the last error right before the call runs.
    std::function<int()> call;
    DWORD error;
  } rows[] = {
      {[&] { return MultiByteToWideChar(932, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); },
       ERROR_INVALID_FLAGS},
      {[&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {[&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {[&] { return WideCharToMultiByte(CP_ACP, 0x1, u"a", 1, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  for (const auto& row : rows) {
    SetLastError(0);
    EXPECT_EQ(row.call(), 0);
    EXPECT_EQ(GetLastError(), row.error);
  }
  // Success leaves the last error alone.
  SetLastError(1234);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, 4), 1);
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(CodePage, RunTimeConversions) {
  char narrow[8];
  // Without a buffer the result is the length needed, not counting the terminator, unlike the -1
  // form of the conversions above.
  EXPECT_EQ(wcstombs(nullptr, u"caf\u00e9", 0), 4u);
  // U+263A has no byte in the code page and becomes '?', which still counts: 4 + 1 = 5.
  EXPECT_EQ(wcstombs(narrow, u"caf\u00e9\u263a", 8), 5u);
  EXPECT_STREQ(narrow, "caf\xe9?");
  EXPECT_EQ(wcstombs(narrow, u"abcdef", 3), 3u);  // cut: no terminator
  WCHAR wide[8];
  EXPECT_EQ(mbstowcs(nullptr, "\x80x", 0), 2u);
  EXPECT_EQ(mbstowcs(wide, "\x80x", 8), 2u);
  EXPECT_EQ(std::u16string(wide), u"\u20acx");
}

}  // namespace
