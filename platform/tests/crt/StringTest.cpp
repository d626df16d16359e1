// The UTF-16 string and character functions, and that they are ours and
// not the host's 32-bit wchar_t ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "ce/crt.h"

namespace {

// Exercises the 16-bit string, comparison, search, case and character-class functions, then the
// narrow and the lstr ones, on literals and small buffers. Found positions are compared as offsets
// into the searched text. Copies are compared as strings, with an explicit length where no
// terminator is written. Texts from _wcsdup and _strdup belong to the caller and are released with
// free.
TEST(WideString, OverloadsTakeSixteenBitText) {
  static_assert(std::is_same_v<decltype(wcslen(u"abc")), size_t>);
  EXPECT_EQ(wcslen(u"abc"), 3u);
  EXPECT_EQ(wcslen(u""), 0u);
  // A 32-bit reading would see "ab" as one unit and stop elsewhere.
  const WCHAR text[] = {u'a', u'b', 0, u'c', 0};
  EXPECT_EQ(wcslen(text), 2u);
}

TEST(WideString, CopyConcatenateCompare) {
  WCHAR buffer[32];
  wcscpy(buffer, u"Mirevo");
  wcscat(buffer, u".exe");
  EXPECT_EQ(std::u16string(buffer), u"Mirevo.exe");
  // The count limits the units appended, not the size of the buffer: two of three digits are
  // added.
  wcsncat(buffer, u"123", 2);
  EXPECT_EQ(std::u16string(buffer), u"Mirevo.exe12");

  WCHAR fixed[6];
  std::fill(std::begin(fixed), std::end(fixed), u'#');
  // A short source is padded with zeros up to the count of 5; the sixth unit keeps its marker.
  wcsncpy(fixed, u"ab", 5);
  EXPECT_EQ(std::u16string(fixed, 6), (std::u16string{u'a', u'b', 0, 0, 0, u'#'}));
  wcsncpy(fixed, u"abcdefgh", 3);
  EXPECT_EQ(std::u16string(fixed, 3), u"abc");  // no terminator when cut

  EXPECT_LT(wcscmp(u"abc", u"abd"), 0);
  EXPECT_GT(wcscmp(u"\u00e9", u"z"), 0);  // by unit value
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);

  // Case is folded before comparing, so games comes before Movies although 'g' has a higher unit
  // value than 'M'.
  struct {
    const WCHAR *a, *b;
    int sign;
  } rows[] = {
      {u"PocketPC", u"pocketpc", 0},
      {u"games", u"Movies", -1},
      {u"news", u"Movies", 1},
      {u"CAF\u00c9", u"caf\u00e9", 0},
      {u"a", u"ab", -1},
      {u"\u0100", u"\u0101", -1},  // beyond Latin-1: exact
  };
  for (const auto& row : rows) {
    // _wcsicmp may return any magnitude, so only its sign is compared; lstrcmpiW has to return
    // exactly -1, 0 or 1.
    const int d = _wcsicmp(row.a, row.b);
    EXPECT_EQ((d > 0) - (d < 0), row.sign) << std::string(row.a, row.a + wcslen(row.a));
    EXPECT_EQ(lstrcmpiW(row.a, row.b), row.sign);
  }
  // Five units are compared, so the differing x and y are never reached.
  EXPECT_EQ(_wcsnicmp(u"SUB-3x", u"sub-3y", 5), 0);
  EXPECT_EQ(lstrcmpW(u"a", nullptr), 1);
}

TEST(WideString, Searching) {
  // The backslashes are at 1 and 3, the dot at 5 and the terminator at 9.
  const WCHAR* text = u"a\\b\\c.zip";
  EXPECT_EQ(wcschr(text, u'\\'), text + 1);
  EXPECT_EQ(wcsrchr(text, u'\\'), text + 3);
  EXPECT_EQ(wcschr(text, 0), text + 9);  // the terminator is part of the text
  EXPECT_EQ(wcschr(text, u'q'), nullptr);
  EXPECT_EQ(wcsstr(text, u".zip"), text + 5);
  EXPECT_EQ(wcsstr(text, u""), text);
  EXPECT_EQ(wcsstr(text, u"zipx"), nullptr);
  EXPECT_EQ(wcsspn(u"  \tx", u" \t"), 3u);
  EXPECT_EQ(wcscspn(u"abc,d", u",;"), 3u);
  // The order of the set does not matter: the backslash at 1 comes before the dot at 5.
  EXPECT_EQ(wcspbrk(text, u".\\"), text + 1);

  // wcstok writes terminators into the text, so this has to be an array, not a literal. state
  // carries the position to the later calls, which pass null. Two separators in a row give no
  // empty token.
  WCHAR list[] = u"a,,b;c";
  WCHAR* state = nullptr;
  std::u16string tokens;
  for (WCHAR* t = wcstok(list, u",;", &state); t; t = wcstok(nullptr, u",;", &state)) {
    tokens += t;
    tokens += u'|';
  }
  EXPECT_EQ(tokens, u"a|b|c|");
}

TEST(WideString, CaseAndDuplicates) {
  WCHAR text[] = u"ads-2 \u00c9t\u00e9 \u263a";
  // Works in place and returns the same buffer, so the lower-case call below starts from this
  // result.
  EXPECT_EQ(std::u16string(_wcsupr(text)), u"ADS-2 \u00c9T\u00c9 \u263a");
  EXPECT_EQ(std::u16string(_wcslwr(text)), u"ads-2 \u00e9t\u00e9 \u263a");
  EXPECT_EQ(towupper(u'\u00f7'), u'\u00f7');  // division sign has no case
  EXPECT_EQ(towlower(u'\u00d7'), u'\u00d7');
  // The capital of U+00FF is U+0178, outside Latin-1, so the unit stays as it is.
  EXPECT_EQ(towupper(u'\u00ff'), u'\u00ff');
  EXPECT_EQ(towupper('a'), 'A');  // int and char arguments pick the device's version
  WCHAR* copy = _wcsdup(u"copy");
  EXPECT_EQ(std::u16string(copy), u"copy");
  std::free(copy);
  EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

TEST(WideCharacter, Classes) {
  for (WCHAR c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) EXPECT_TRUE(iswspace(c)) << int(c);
  // Besides the neighbours of the range 0x09 to 0x0D, the no-break space 0xA0 and the ideographic
  // space 0x3000 are not blanks here.
  for (WCHAR c : {0x08, 0x0E, 0xA0, 0x3000, 0x78}) EXPECT_FALSE(iswspace(c)) << int(c);
  EXPECT_TRUE(iswdigit(u'7'));
  EXPECT_FALSE(iswdigit(u'\u0663'));
  EXPECT_TRUE(iswalpha(u'\u00e9'));
  // The multiplication sign sits among the Latin-1 letters but is not one.
  EXPECT_FALSE(iswalpha(u'\u00d7'));
  EXPECT_TRUE(iswalnum(u'Z'));
  EXPECT_TRUE(iswupper(u'\u00c9'));
  EXPECT_TRUE(iswlower(u'\u00df'));
  EXPECT_TRUE(iswxdigit(u'f'));
  EXPECT_FALSE(iswxdigit(u'g'));
  EXPECT_TRUE(iswpunct(u','));
  EXPECT_TRUE(iswspace(' '));  // int and char arguments are ours as well
}

TEST(NarrowString, CaseInsensitiveAndDuplicates) {
  EXPECT_EQ(_stricmp("Versions.XML", "versions.xml"), 0);
  // By byte value 'a' (97) would come after 'B' (66); folding the case reverses that.
  EXPECT_LT(_stricmp("a", "B"), 0);
  EXPECT_EQ(_strnicmp("ABCx", "abcy", 3), 0);
  char text[] = "MiReVo";
  EXPECT_STREQ(_strlwr(text), "mirevo");
  EXPECT_STREQ(_strupr(text), "MIREVO");
  char* copy = _strdup("x");
  EXPECT_STREQ(copy, "x");
  std::free(copy);
}

TEST(KernelStrings, ToleratesNullAndCountsTheTerminator) {
  WCHAR buffer[8];
  EXPECT_EQ(lstrlenW(nullptr), 0);
  // The count of 4 includes the terminator, so three units are copied and the result is always
  // closed, unlike a cut wcsncpy.
  EXPECT_EQ(std::u16string(lstrcpynW(buffer, u"abcdef", 4)), u"abc");
  EXPECT_EQ(std::u16string(lstrcpyW(buffer, nullptr)), u"");
  // lstrcpyW returns its destination, which lets the inner copy finish before lstrcatW appends to
  // it.
  EXPECT_EQ(std::u16string(lstrcatW(lstrcpyW(buffer, u"ab"), u"cd")), u"abcd");
}

}  // namespace
