/*
 * Checks a reference-counted UTF-16 string class through its public calls: what each source
 * yields, when strings share one text block and when a change splits them, and how numbers,
 * formats and raw buffers behave. Contents are compared through Text, while sharing is observed by
 * comparing text pointers and reference counts. The resource tests need strings 100 and 350 to be
 * present and 999 to be absent.
 */
#include "core/CeString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ce/windows.h"
#include "core/TextHelpers.h"

namespace {

// Copies by GetLength instead of stopping at the terminator, so a stored length that disagrees
// with the characters makes the comparison fail.
std::u16string Text(const CeString& s) { return std::u16string(s, s.GetLength()); }

TEST(CeString, ConstructsFromEachSource) {
  EXPECT_EQ(CeString().GetLength(), 0);
  EXPECT_EQ(CeString(static_cast<const WCHAR*>(nullptr)).GetLength(), 0);
  EXPECT_EQ(Text(CeString(u"abc")), u"abc");
  EXPECT_EQ(Text(CeString(u'x')), u"x");
  // A null character counts as one character: the length is stored, not found by looking for a
  // terminator.
  CeString zeroChar(u'\0');
  EXPECT_EQ(zeroChar.GetLength(), 1);
  EXPECT_EQ(Text(CeString(static_cast<DWORD>(255), 16)), u"ff");
  EXPECT_EQ(Text(CeString(0xFFFFFFFFu, 10)), u"4294967295");
  EXPECT_EQ(Text(CeString("abcdef", 3)), u"abc");
  // A count of 0 means the whole narrow string, so all six characters arrive, not an empty text.
  EXPECT_EQ(Text(CeString("abcdef", 0)), u"abcdef");
  EXPECT_EQ(CeString(static_cast<const char*>(nullptr), 0).GetLength(), 0);
}

TEST(CeString, StringResources) {
  // A pointer value that fits in 16 bits is taken as a string resource id, not as an address to
  // read.
  CeString loaded(reinterpret_cast<const WCHAR*>(100));
  EXPECT_EQ(Text(loaded), u"Hello resource");
  // 0xFFFF is the largest value still taken as an id; with no such resource the string is empty
  // and the address is not read.
  EXPECT_EQ(CeString(reinterpret_cast<const WCHAR*>(0xFFFF)).GetLength(), 0);

  CeString s(u"kept");
  // A failed load returns 0 and keeps the old text; a successful one returns the number of
  // characters loaded.
  EXPECT_EQ(s.LoadString(999, nullptr), 0);
  EXPECT_EQ(Text(s), u"kept");
  EXPECT_EQ(s.LoadString(350, GetModuleInstance()), 44);
  EXPECT_EQ(Text(s), u"An unknown error occured.  Please try again.");
}

TEST(CeString, LoadTextTakesAnyIdAndGivesEmptyForMissingOnes) {
  const struct {
    UINT id;
    const char16_t* text;
  } cases[] = {
      {100, u"Hello resource"},
      {350, u"An unknown error occured.  Please try again."},
      {999, u""},
      {0, u""},
      // Above 16 bits an id was once taken for a text pointer.
      {0x10000 + 100, u""},
  };
  // 0x10000 + 100 has 100 in its low 16 bits, so its empty result also shows that an id is not cut
  // down to a valid one.
  for (const auto& c : cases) EXPECT_EQ(Text(LoadText(c.id)), c.text) << c.id;
}

// The byte 0xE9 is -23 as a signed char and widens to 0xFFE9, not to 0x00E9. Narrowing gives the
// byte 0xE9 back, so the round trip loses nothing.
TEST(CeString, NarrowBytesWidenAsSignedAndNarrowBack) {
  const char bytes[] = {0x41, static_cast<char>(0xE9), 0};
  CeString fromConstructor(bytes, 0);
  ASSERT_EQ(fromConstructor.GetLength(), 2);
  EXPECT_EQ(fromConstructor[0], 0x0041);
  EXPECT_EQ(fromConstructor[1], 0xFFE9);
  CeString assigned;
  assigned = bytes;
  EXPECT_EQ(Text(assigned), Text(fromConstructor));
  std::string back;
  EXPECT_STREQ(WideToNarrow(back, assigned), bytes);
}

// Equal text addresses prove the sharing, also for a string that became empty through Empty(). The
// count stays 0 even after a copy, so code must not expect an empty string to report 1.
TEST(CeString, EmptyStringsShareOneRepAndNeverCount) {
  CeString a;
  CeString b(u"");
  CeString c(u"x");
  c.Empty();
  EXPECT_EQ(static_cast<const WCHAR*>(a), static_cast<const WCHAR*>(b));
  EXPECT_EQ(static_cast<const WCHAR*>(a), static_cast<const WCHAR*>(c));
  EXPECT_EQ(a.GetRefCount(), 0);
  CeString copy(a);
  EXPECT_EQ(copy.GetRefCount(), 0);
}

TEST(CeString, CopiesShareUntilOneIsChanged) {
  CeString first(u"hello");
  CeString second(first);
  EXPECT_EQ(static_cast<const WCHAR*>(first), static_cast<const WCHAR*>(second));
  EXPECT_EQ(first.GetRefCount(), 2);

  // The change must first give second a block of its own; both counts then fall from 2 to 1.
  second.MakeUpper();
  EXPECT_EQ(Text(first), u"hello");
  EXPECT_EQ(Text(second), u"HELLO");
  EXPECT_EQ(first.GetRefCount(), 1);
  EXPECT_EQ(second.GetRefCount(), 1);

  // GetBufferAt hands out a writable pointer, so the split must happen before it returns;
  // otherwise the write would reach first as well.
  CeString third(first);
  *third.GetBufferAt(0) = u'j';
  EXPECT_EQ(Text(first), u"hello");
  EXPECT_EQ(Text(third), u"jello");
}

// Source and target are the same block here. Releasing the old text before taking the new one
// would free it at count 1, and an append must still read the source after growing: 2, 4, then 8
// characters.
TEST(CeString, SelfAssignmentAndSelfAppend) {
  CeString s(u"ab");
  CeString& alias = s;
  s = alias;
  EXPECT_EQ(s.GetRefCount(), 1);
  EXPECT_EQ(Text(s), u"ab");
  s += alias;
  EXPECT_EQ(Text(s), u"abab");
  s.Append(alias);
  EXPECT_EQ(Text(s), u"abababab");
}

TEST(CeString, AssigningPartOfItsOwnTextKeepsTheText) {
  CeString s(u"prefix-tail");
  // The source points into the block being replaced, just past the 7 characters of "prefix-", so
  // it must be copied before that block is released or overwritten.
  s = static_cast<const WCHAR*>(s) + 7;
  EXPECT_EQ(Text(s), u"tail");
}

TEST(CeString, ConcatenationForms) {
  CeString s;
  s += u"one";
  s += CeString(u"-two");
  s.Append(u"");
  s.Append(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(Text(s), u"one-two");
}

TEST(CeString, ComparisonsAreOrdinal) {
  CeString s(u"apple");
  EXPECT_TRUE(s == u"apple");
  EXPECT_TRUE(s != u"Apple");
  EXPECT_LT(s.Compare(u"banana"), 0);
  EXPECT_GT(s.Compare(u"Apple"), 0);  // 'a' is above 'A' by unit value
  EXPECT_TRUE(s <= u"apple");
  EXPECT_TRUE(s <= u"b");
  // "a" is a prefix of "apple", and the longer text ranks higher.
  EXPECT_FALSE(s <= u"a");
  EXPECT_EQ(s.CompareNoCase(u"APPLE"), 0);
}

TEST(CeString, FindAndStrStr) {
  CeString s(u"abcabc");
  EXPECT_EQ(s.Find(u"ca"), 2);
  EXPECT_EQ(s.Find(u"xyz"), -1);
  // An empty pattern matches at the start, unlike a missing one, which gives -1.
  EXPECT_EQ(s.Find(u""), 0);
  EXPECT_EQ(s.StrStr(u"bc"), static_cast<const WCHAR*>(s) + 1);
  EXPECT_EQ(s.StrStr(u"zz"), nullptr);
}

TEST(CeString, Trimming) {
  struct Case {
    const char16_t* text;
    int which;  // 0 left, 1 right, 2 both
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"  ab", 0, u"ab"}, {u"   ", 0, u""},  {u"ab  ", 1, u"ab"}, {u" \t\r\n", 1, u""},
      {u" ab ", 2, u"ab"}, {u"ab", 2, u"ab"}, {u"a b", 2, u"a b"}, {u"", 2, u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    CeString s(c.text);
    if (c.which == 0) s.TrimLeft();
    if (c.which == 1) s.TrimRight();
    if (c.which == 2) s.Trim();
    EXPECT_EQ(Text(s), c.expected) << "case " << i;
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::u16string(c.expected).size()));
  }
}

TEST(CeString, NumbersInAndOut) {
  // Reading stops at the first character that is not part of the number; with no digits at all the
  // result is 0.
  EXPECT_EQ(CeString(u"12abc").ToLong(), 12);
  EXPECT_EQ(CeString(u"abc").ToLong(), 0);
  EXPECT_EQ(CeString(u"-42").ToLong(), -42);
  EXPECT_DOUBLE_EQ(CeString(u"1.25").ToDouble(), 1.25);

  CeString s;
  s.AssignLong(-17, 10);
  EXPECT_EQ(Text(s), u"-17");
  s.AssignShort(255, 16);
  EXPECT_EQ(Text(s), u"ff");
  s.AssignULong(1234567, 10);
  EXPECT_EQ(Text(s), u"1234567");

  struct DoubleCase {
    double value;
    int decimals;
    const char16_t* expected;
  };
  // The decimals are a fixed count: -0.05 with 3 is padded to -0.050 and keeps its sign, and 12.0
  // with 0 gets no point.
  const DoubleCase doubles[] = {
      {3.14159, 2, u"3.14"}, {-0.05, 3, u"-0.050"}, {12.0, 0, u"12"},
      {0.25, 2, u"0.25"},    {100.5, 1, u"100.5"},
  };
  for (const DoubleCase& c : doubles) {
    s.AssignDouble(c.value, c.decimals);
    EXPECT_EQ(Text(s), c.expected) << c.value << " with " << c.decimals;
  }
}

TEST(CeString, FormatCutsLongOutputAtTheLimit) {
  const std::u16string argument(5000, u'x');
  CeString s;
  // Uncut, the result would have 8 + 5000 = 5008 characters; the cut drops the end and keeps the
  // start.
  s.Format(u"abcdefgh%s", argument.c_str());  // a 10-character format
  EXPECT_EQ(s.GetLength(), 1540);
  EXPECT_EQ(Text(s).substr(0, 9), u"abcdefghx");

  s.Format(u"%d-%s-%lx", -5, u"mid", 0xABCDu);
  EXPECT_EQ(Text(s), u"-5-mid-abcd");
}

TEST(CeString, SystemErrorTexts) {
  CeString s;
  // A code without a system text gives the fallback with the code in decimal. The wording for a
  // known code belongs to the system, so below only its presence is checked.
  s.FormatSystemError(0x7654321);
  EXPECT_EQ(Text(s), u"Error 124076833 occured");
  s.FormatSystemError(ERROR_FILE_NOT_FOUND);
  EXPECT_GT(s.GetLength(), 0);
  EXPECT_EQ(Text(s).find(u"Error 2 occured"), std::u16string::npos);
}

TEST(CeString, BufferCalls) {
  CeString s(u"abc");
  WCHAR* buffer = s.GetBuffer(10);
  ASSERT_NE(buffer, nullptr);
  // GetBuffer makes the requested size the length at once; ReleaseBuffer then sets it to the first
  // null, here 2.
  EXPECT_EQ(s.GetLength(), 10);
  buffer[0] = u'h';
  buffer[1] = u'i';
  buffer[2] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(Text(s), u"hi");
  EXPECT_EQ(s.GetBuffer(0), nullptr);

  CeString shared(s);
  // The block is shared with the copy, so a writable buffer must be a separate one.
  WCHAR* own = s.GetBufferSetLength(2);
  own[0] = u'y';
  EXPECT_EQ(Text(shared), u"hi");
  EXPECT_EQ(Text(s), u"yi");

  s.GetBufferSetLength(4)[0] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 0);

  CeString kept(u"ab");
  kept.Reserve(6);
  EXPECT_EQ(kept.GetLength(), 6);
  EXPECT_EQ(kept[0], u'a');
  EXPECT_EQ(kept[1], u'b');
  // Reserve raises the length as well, and a smaller request does not shrink it.
  kept.Reserve(3);
  EXPECT_EQ(kept.GetLength(), 6);
}

TEST(CeString, FillSetAllReplace) {
  CeString s;
  s.Fill('z', 3);
  EXPECT_EQ(Text(s), u"zzz");
  s.Fill('z', 0);
  EXPECT_EQ(s.GetLength(), 0);
  s = u"abca";
  CeString copy(s);
  s.Replace(u'a', u'x');
  EXPECT_EQ(Text(s), u"xbcx");
  EXPECT_EQ(Text(copy), u"abca");
  // Each of the 4 characters is replaced and the length stays; the narrow character widens as
  // signed, as in the constructors.
  s.SetAll(static_cast<char>(0xE9));
  EXPECT_EQ(Text(s), std::u16string(4, u'\xFFE9'));
  s = u"MiXeD";
  s.MakeLower();
  EXPECT_EQ(Text(s), u"mixed");
}

// The threads only read shared itself, so what they contend for is its reference count. A lost
// update would leave a final count other than 1 or free the text while it is in use.
TEST(CeString, CopiesOnManyThreadsKeepTheCount) {
  CeString shared(u"shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        CeString copy(shared);
        CeString another;
        another = copy;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.GetRefCount(), 1);
  EXPECT_EQ(Text(shared), u"shared text");
}

}  // namespace
