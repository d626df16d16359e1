/*
 * Checks the XML helpers on small parsed documents and on files placed on the test device, then
 * the text helpers for URL encoding and splitting. Most cases pin down the edges: null against
 * empty results, limits on length, and whether output is replaced or appended. Tables of inputs
 * and expected values drive the cases with many variants.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/TextUtils.h"
#include "core/XmlUtils.h"

namespace {

// Node pointers must be taken from the returned document, which owns the nodes and has to outlive
// them.
TiXmlDocument Parse(const char* text) {
  TiXmlDocument document;
  document.Parse(text);
  return document;
}

TEST(XmlUtils, ElementTexts) {
  TiXmlDocument document =
      Parse("<w><title>News</title><nested><b>x</b>after</nested><empty/>name<name>y</name></w>");
  TiXmlElement* root = document.RootElement();
  EXPECT_TRUE(GetChildElementText(root, "title") == u"News");
  // The first child of "nested" is the element b, so the later text "after" is not used.
  EXPECT_TRUE(GetChildElementText(root, "nested").IsEmpty());
  EXPECT_TRUE(GetChildElementText(root, "empty").IsEmpty());
  EXPECT_TRUE(GetChildElementText(root, "missing").IsEmpty());
  EXPECT_STREQ(GetChildText(root, "title"), "News");
  // The pointer variant tells a missing element by null, where GetChildElementText gives an empty
  // string.
  EXPECT_EQ(GetChildText(root, "missing"), nullptr);
  EXPECT_EQ(GetElementText(root->FirstChild("nested")), nullptr);

  // The first child called "name" is a text node, not the element.
  TiXmlDocument textFirst = Parse("<w>name<name>y</name></w>");
  EXPECT_EQ(GetChildText(textFirst.RootElement(), "name"), nullptr);
}

TEST(XmlUtils, AttributeTexts) {
  const std::string longValue(300, 'v');
  TiXmlDocument document =
      Parse(("<w empty=\"\" plain=\"a&amp;b\" high=\"\xE9\" long=\"" + longValue + "\"/>").c_str());
  const TiXmlElement* element = document.RootElement();
  const std::u16string cut255(255, u'v');
  const std::u16string whole(300, u'v');
  const struct {
    const char* name;
    // The value -1 becomes the largest size_t and so sets no limit; 255 cuts the 300 characters of
    // "long", and 0 leaves nothing.
    size_t maxChars;
    std::u16string text;
  } cases[] = {
      {"missing", static_cast<size_t>(-1), u""},
      {"empty", static_cast<size_t>(-1), u""},
      {"plain", static_cast<size_t>(-1), u"a&b"},
      // Bytes widen as signed values, as the narrow CeString constructor does.
      {"high", static_cast<size_t>(-1), u"\xFFE9"},
      {"long", static_cast<size_t>(-1), whole},
      {"long", 255, cut255},
      {"plain", 0, u""},
      {"missing", 255, u""},
  };
  for (const auto& c : cases) {
    const CeString text = GetAttributeText(element, c.name, c.maxChars);
    EXPECT_EQ(std::u16string(text, text.GetLength()), c.text) << c.name << " " << c.maxChars;
  }
}

TEST(XmlUtils, CollectsNodesTopDownLeftToRight) {
  TiXmlDocument document =
      Parse("<pref id=\"1\"><pref id=\"2\"/><x><pref id=\"3\"><pref id=\"4\"/></pref></x></pref>");
  std::vector<TiXmlNode*> found;
  // The starting node itself is included, and the search goes on below a match: 4 lies inside 3,
  // and 3 is reached through x, which is not collected.
  FindAllNodesTopDownLR("pref", document.RootElement(), found);
  std::string ids;
  for (TiXmlNode* node : found) ids += node->ToElement()->Attribute("id");
  EXPECT_EQ(ids, "1234");

  std::vector<TiXmlNode*> again;
  CollectNodesByName(document.RootElement(), "x", again);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_STREQ(again[0]->Value(), "x");
}

TEST(XmlUtils, PrintsWithFourBlankIndent) {
  TiXmlDocument document = Parse("<a><b>t</b></a>");
  // The old content shows that the output replaces the string instead of being added to it.
  std::string text = "stale";
  NodeToString(document.RootElement(), text);
  EXPECT_EQ(text, "<a>\n    <b>t</b>\n</a>\n");
}

TEST(XmlUtils, LoadsDeviceFilesAndRefusesMalformedOnes) {
  coretest::WriteHostFile(coretest::HostPath(u"\\x\\good.xml"), "<a>\r\n<b>1</b>\r\n</a>");
  coretest::WriteHostFile(coretest::HostPath(u"\\x\\bad.xml"), "<a><b>1</a>");
  std::string deep;
  // The tags balance, so it is the depth that gets this file refused. A parser that recurses per
  // level would need 200000 nested calls.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  coretest::WriteHostFile(coretest::HostPath(u"\\x\\deep.xml"), deep);
  TiXmlDocument document;
  ASSERT_TRUE(LoadXmlFile(document, u"\\x\\good.xml"));
  EXPECT_STREQ(GetChildText(document.RootElement(), "b"), "1");
  EXPECT_FALSE(LoadXmlFile(document, u"\\x\\bad.xml"));
  EXPECT_FALSE(LoadXmlFile(document, u"\\x\\deep.xml"));
  EXPECT_FALSE(LoadXmlFile(document, u"\\x\\missing.xml"));
}

TEST(TextUtils, UrlEncode) {
  struct Case {
    const char16_t* text;
    const char16_t* encoded;
  };
  // Anything but ASCII letters and digits is escaped, even the hyphen, in lowercase hex. U+00E9
  // becomes the single %e9, not its two UTF-8 bytes.
  const Case cases[] = {
      {u"a b&c", u"a%20b%26c"},
      {u"caf\u00e9-1", u"caf%e9%2d1"},
      {u"AZaz09", u"AZaz09"},
  };
  for (const Case& c : cases) {
    WCHAR* encoded = UrlEncode(c.text);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(std::u16string(encoded), c.encoded);
    // The caller owns the result and releases it with free, not delete.
    std::free(encoded);
  }
  EXPECT_EQ(UrlEncode(u""), nullptr);
  EXPECT_EQ(UrlEncode(nullptr), nullptr);
}

TEST(TextUtils, SplitString) {
  struct Case {
    std::u16string text;
    bool found;
    std::vector<std::u16string> parts;
  };
  // A separator at either end yields an empty part there. Text without a separator returns false
  // and adds no part.
  const Case cases[] = {
      {u"a\\b\\c", true, {u"a", u"b", u"c"}},
      {u"a\\", true, {u"a", u""}},
      {u"\\a", true, {u"", u"a"}},
      {u"abc", false, {u"kept"}},
  };
  for (const Case& c : cases) {
    // The earlier element shows that parts are appended. It is dropped before comparing, except
    // when nothing was found and it must be the sole content.
    std::vector<std::u16string> parts = {u"kept"};
    EXPECT_EQ(SplitString(c.text, u"\\", parts), c.found);
    if (c.found) parts.erase(parts.begin());
    EXPECT_EQ(parts, c.parts);
  }
  std::vector<std::u16string> parts;
  // The separator is matched as a whole; splitting at each of its two characters would put an
  // empty part between x and y.
  EXPECT_TRUE(SplitString(u"x\r\ny", u"\r\n", parts));
  EXPECT_EQ(parts, (std::vector<std::u16string>{u"x", u"y"}));
  EXPECT_FALSE(SplitString(u"x", u"", parts));
}

}  // namespace
