/*
 * Checks the helpers that format, convert, join and decode text. Many of them fill a string of the
 * caller's and return its text, so that one call can stand inside another's arguments. The helpers
 * without an output string return a heap block instead, which the caller has to release with free.
 * Lengths are chosen next to the buffer limits, and null, empty and stale values show what happens
 * to the output.
 */
#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ce/windows.h"

namespace {

TEST(FormatString, GrowsUntilTheWholeTextFits) {
  std::u16string out;
  const std::u16string threeHundred(300, u'w');
  FormatString(out, u"%s", threeHundred.c_str());
  EXPECT_EQ(out, threeHundred);

  // Far more than the first buffer holds; with the two brackets the result is 20000 + 2 = 20002
  // units.
  const std::u16string long_(20000, u'q');
  FormatString(out, u"<%s>", long_.c_str());
  EXPECT_EQ(out.size(), 20002u);

  FormatString(out, u"%s (error %ld, %ld)", u"text", 47, -1);
  EXPECT_EQ(out, u"text (error 47, -1)");

  // The answer is the output's text, so that a call stands inside another's
  // arguments, as a log line's parts are built.
  std::u16string name;
  std::u16string path = u"\\data";
  // The inner call writes to name and JoinPath to path, both before the outer call formats. They
  // need strings of their own, because the outer call still reads their text while it fills out.
  FormatString(out, u"[%s]", JoinPath(path, FormatString(name, u"log%d.txt", 2)));
  EXPECT_EQ(out, u"[\\data\\log2.txt]");
}

TEST(FormatString, WideFirstBufferHolds249Units) {
  std::u16string out;
  // 249 units and a terminator fill a buffer of 250; 250 units are the first length that has to
  // grow it.
  for (size_t length : {248u, 249u, 250u, 499u, 500u}) {
    const std::u16string text(length, u'w');
    FormatString(out, u"%s", text.c_str());
    EXPECT_EQ(out, text) << length;
  }
}

TEST(FormatStringA, FirstBufferHolds499Bytes) {
  std::string out;
  // Here 499 bytes and a terminator fill the first buffer of 500, so 249 and 250, the edge of the
  // wide form, both fit.
  for (size_t length : {249u, 250u, 499u, 500u, 5000u}) {
    const std::string text(length, 'n');
    FormatStringA(out, "%s", text.c_str());
    EXPECT_EQ(out, text) << length;
  }
  // Empty arguments keep their separators, so the position of a field stays the same.
  FormatStringA(out, ";%s;%s;%s;%s;%s", "", "sync ads", "", "", "failed");
  EXPECT_EQ(out, ";;sync ads;;;failed");
}

TEST(TextConversions, LowBytesOutAndSignedBytesIn) {
  std::string narrow;
  const WCHAR smiley[] = {0x263A, u'b', 0};
  // The low byte of 0x263A is 0x3A. The expected text is in two pieces because "\x3ab" would be
  // read as one longer hex escape.
  EXPECT_EQ(std::string(WideToNarrow(narrow, smiley)),
            "\x3a"
            "b");

  std::u16string wide;
  NarrowToWide(wide, "A\xE9");
  ASSERT_EQ(wide.size(), 2u);
  // The byte 0xE9 is negative as a signed char and widens to 0xFFE9. Taking the low byte on the
  // way back restores it.
  EXPECT_EQ(wide[1], 0xFFE9);
  EXPECT_EQ(std::string(WideToNarrow(narrow, wide.c_str())), "A\xE9");
}

// A null text is an empty one for every helper that fills a string: what
// the output held before is gone.
TEST(TextConversions, ANullTextLeavesAnEmptyOutput) {
  std::u16string wide = u"stale";
  EXPECT_EQ(std::u16string(NarrowToWide(wide, nullptr)), u"");
  wide = u"stale";
  EXPECT_EQ(std::u16string(AssignOrClear(wide, nullptr)), u"");
  EXPECT_EQ(std::u16string(AssignOrClear(wide, u"x")), u"x");
  std::string narrow = "stale";
  EXPECT_EQ(std::string(WideToNarrow(narrow, nullptr)), "");
}

TEST(TextConversions, CodePageBlocks) {
  // This overload converts through the code page and returns a new block, where the two-argument
  // form just cuts off the high bytes.
  char* narrow = WideToNarrow(u"caf\u00e9");
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "caf\xE9");
  std::free(narrow);

  WCHAR* wide = NarrowToWide("caf\xE9");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");  // the code page, not sign extension
  std::free(wide);

  // The count comes first and must match the number of texts. They are joined as given, without
  // separators of the helper's own.
  WCHAR* joined = ConcatWide(3, u"\\a", u"\\", u"b.txt");
  EXPECT_EQ(std::u16string(joined), u"\\a\\b.txt");
  std::free(joined);

  WCHAR* copy = DuplicateWide(u"dup");
  EXPECT_EQ(std::u16string(copy), u"dup");
  std::free(copy);
}

TEST(Utf16LeUnits, LowByteFirstOddByteDroppedZeroEndsOnlyWhenAsked) {
  using namespace std::string_literals;
  // The s suffix keeps the zeros inside a literal; a string built from a plain pointer would end
  // at the first one.
  const struct {
    std::string bytes;
    bool untilZero;
    std::u16string units;
  } cases[] = {
      {""s, true, u""},
      {"a\0b\0"s, true, u"ab"},
      {"\x34\x12\xFF\xFF"s, true, u"\x1234\xFFFF"},
      {"a\0b"s, true, u"a"},
      {"a\0\0\0b\0"s, true, u"a"},
      {"a\0\0\0b\0"s, false, u"a\0b"s},
      {"\0\0"s, false, u"\0"s},
  };
  for (const auto& c : cases) {
    // The bytes 0x34 0x12 make the unit 0x1234. In "a\0\0\0b\0" the second pair is a zero unit:
    // with untilZero the result is "a", without it three units remain.
    EXPECT_EQ(Utf16LeUnits(c.bytes.data(), c.bytes.size(), c.untilZero), c.units)
        << c.bytes.size() << " " << c.untilZero;
  }
}

TEST(JoinPath, OneSeparatorBetweenParts) {
  struct Case {
    const char16_t* path;
    const char16_t* part;
    const char16_t* expected;
  };
  // An empty path takes the part as it is, but an empty part still gets a separator. When both
  // sides bring one, the path's is kept, so "a/" and "\b" give "a/b".
  const Case cases[] = {
      {u"", u"\\part", u"\\part"}, {u"", u"part", u"part"}, {u"a/", u"b", u"a/b"},
      {u"a", u"/b", u"a/b"},       {u"a", u"b", u"a\\b"},   {u"a\\", u"\\b", u"a\\b"},
      {u"a/", u"\\b", u"a/b"},     {u"a", u"", u"a\\"},
  };
  for (const Case& c : cases) {
    std::u16string path = c.path;
    EXPECT_EQ(std::u16string(JoinPath(path, c.part)), c.expected);
  }
}

TEST(LoadResourceString, MissingResourcesGiveAnEmptyText) {
  std::u16string out = u"old";
  EXPECT_EQ(std::u16string(LoadResourceString(out, GetModuleHandleW(nullptr), 100)),
            u"Hello resource");
  // The test program's string table has 100 but not 4321. The text loaded before must be gone, not
  // left in place.
  LoadResourceString(out, GetModuleHandleW(nullptr), 4321);
  EXPECT_TRUE(out.empty());
}

TEST(UrlText, CanonicalAndDecodedForms) {
  std::u16string out;
  CanonicalizeUrl(out, u"http://host/a b.html");
  EXPECT_EQ(out, u"http://host/a%20b.html");
  DecodeUrl(out, u"http://host/a%20b%26c.html");
  EXPECT_EQ(out, u"http://host/a b&c.html");
  out = u"http://host/x%41y";
  // "%41" is the code of 'A'. The text is source and target at once, so it has to be read before
  // it is overwritten.
  DecodeUrl(out, nullptr);  // out's own text
  EXPECT_EQ(out, u"http://host/xAy");
  const std::u16string long_ = u"http://host/" + std::u16string(3000, u'p');
  CanonicalizeUrl(out, long_.c_str());
  EXPECT_EQ(out, long_);
}

// A wide text stored as the bytes of its characters (the length helper's
// count of them) reads back whole, the units above 255 included.
TEST(WStringByteLength, TheBytesOfATextReadBackAsIt) {
  for (const std::u16string& text :
       {std::u16string(), std::u16string(u"abc"), std::u16string(u"caf\u00e9 \u263A\uFFFF")}) {
    // The count leaves out the terminator: "abc" gives 6 bytes. A terminator in the count would
    // come back as an extra zero unit, since untilZero is false here.
    const std::string bytes(reinterpret_cast<const char*>(text.data()), WStringByteLength(text));
    EXPECT_EQ(Utf16LeUnits(bytes.data(), bytes.size(), false), text);
  }
}

}  // namespace
