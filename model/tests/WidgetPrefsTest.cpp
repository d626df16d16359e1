// Widget preference definitions, their stored values in <id>WP.dta and the
// form definitions they carry.
#include <gtest/gtest.h>

#include <string>

#include <tinyxml.h>

#include "ModelTestDevice.h"
#include "model/CWidgetPrefs.h"
#include "ui/forms/FormDef.h"
#include "ui/forms/TagString.h"

using namespace modeltest;

namespace {

// Checks how widget preference definitions, stored values and server forms are read from XML and
// tag strings, comparing the results with literal text, counts and flags. The widget tests also
// write value files on the host side or compare their bytes, so storing is not judged by reloading
// alone. The form and tag tests need no fixture and work on strings directly. Text narrows each
// UTF-16 unit to one char, so it suits ASCII results; where other characters matter, the tests
// compare std::u16string instead.
std::string Text(const CeString& text) {
  std::string out;
  for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

class WidgetPrefsTest : public ModelTest {
 protected:
  // The returned element belongs to m_document and is gone after the next call, which clears the
  // document. Null when the widget or its preferences element is absent.
  const TiXmlElement* Preferences(const std::string& xml) {
    // Parse adds nodes after those already in the document, so without this a second call would
    // find the first call's widget again.
    m_document.Clear();
    m_document.Parse(xml.c_str());
    const TiXmlElement* widget = m_document.FirstChildElement("widget");
    return widget != nullptr ? widget->FirstChildElement("preferences") : nullptr;
  }
  TiXmlDocument m_document;
};

TEST_F(WidgetPrefsTest, DefinitionAndStoredValues) {
  // A drop-down field's entry is stored by its value (pages, the editor)
  // or, as the editor stored it before, by its number.
  WriteHostFile(DataFile("101WP.dta"),
                Utf16("<zipcode=55><zip=12345><units=1>\n<units=K>\n<units=C>\n<units=2>\n"));
  CWidgetPrefs prefs;
  // Parse also loads 101WP.dta, as the value counts below are checked without a LoadPrefValues
  // call, so the file has to be written first.
  prefs.Parse(u"101", Preferences(Fixture("preferences.xml")));
  ASSERT_EQ(prefs.GetFieldCount(), 3);
  EXPECT_EQ(Text(prefs.GetField(0)->GetName()), "Zip code");
  EXPECT_EQ(Text(prefs.GetField(1)->GetName()), "zip");  // the id stands in
  EXPECT_FALSE(prefs.GetField(1)->IsSent());
  EXPECT_TRUE(prefs.GetField(2)->IsSent());
  ASSERT_NE(prefs.GetList(), nullptr);
  EXPECT_EQ(Text(prefs.GetList()->GetTitle()), "Places");
  ASSERT_EQ(prefs.GetList()->GetColumnCount(), 2);
  EXPECT_EQ(prefs.GetList()->GetColumn(0)->GetWidth(), 60);
  EXPECT_EQ(prefs.GetList()->GetColumn(1)->GetWidth(), 0);
  EXPECT_TRUE(prefs.IsRequired());  // a nested edit with req="yes"

  // One record per line: the first line holds three tags and the other three one each, which makes
  // four records, not six.
  ASSERT_EQ(prefs.GetValueCount(), 4);
  // A field id that begins another one stored before it reads its own value.
  EXPECT_EQ(Text(prefs.GetFieldValue(0, prefs.GetField(1))), "12345");
  // zipcode is stored before zip in the same record, so a search by prefix would have given 55 to
  // both fields.
  EXPECT_EQ(Text(prefs.GetFieldValue(0, prefs.GetField(0))), "55");
  const CPrefColumn* units = prefs.GetList()->GetColumn(1);
  // Row 0 stores units=1. That is taken as an entry number and shown as that entry's label.
  EXPECT_EQ(Text(prefs.GetCellText(0, units)), "Fahrenheit");  // the option's label
  EXPECT_EQ(Text(prefs.GetCellText(1, units)), "K");           // not an option: as stored
  EXPECT_EQ(Text(prefs.GetCellText(2, units)), "Celsius");     // one text for one value
  EXPECT_EQ(Text(prefs.GetCellText(3, units)), "2");           // no entry of that number
  // Row 5 lies past the four records and gives empty text.
  EXPECT_EQ(Text(prefs.GetCellText(5, units)), "");
}

// The form's own req attribute must not count: the first case sets it on the form and expects
// false, the third sets it on an edit and expects true.
TEST_F(WidgetPrefsTest, RequiredOnlyByReqYes) {
  struct Case {
    const char* form;
    bool required;
  };
  const Case cases[] = {{"<form req=\"yes\"><edit id=\"a\"/></form>", false},
                        {"<form><edit id=\"a\"/><edit id=\"b\" req=\"no\"/></form>", false},
                        {"<form><edit id=\"a\" req=\"yes\"/></form>", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // A new object for each case, so that a required flag from one form cannot carry over to the
    // next.
    CWidgetPrefs prefs;
    prefs.Parse(u"7", Preferences(std::string("<widget><preferences><ui>") + c.form +
                                  "</ui></preferences></widget>"));
    EXPECT_EQ(prefs.IsRequired(), c.required);
  }
}

// With no fields defined, Parse leaves the stored record unread. The explicit LoadPrefValues call
// then reads it, so loading itself does not depend on fields.
TEST_F(WidgetPrefsTest, NoFieldsReadsNoValues) {
  WriteHostFile(DataFile("7WP.dta"), Utf16("<a=1>\n"));
  CWidgetPrefs prefs;
  prefs.Parse(u"7", Preferences("<widget><preferences><ui/></preferences></widget>"));
  EXPECT_EQ(prefs.GetValueCount(), 0);
  EXPECT_EQ(prefs.GetList(), nullptr);
  EXPECT_EQ(prefs.GetForm(), nullptr);
  prefs.LoadPrefValues();
  EXPECT_EQ(prefs.GetValueCount(), 1);
}

TEST_F(WidgetPrefsTest, StoreEditAndClearValues) {
  CWidgetPrefs prefs;
  prefs.SetWidgetId(u"9");
  prefs.AddValue(u"<a=1>");
  prefs.AddValue(u"<a=\u00e9\u4e2d>");  // kept whole in UTF-16
  prefs.AddValue(u"<a=3>");
  // This moves record 0 to position 2 and shifts the others down by one; it does not exchange the
  // two. The order 1, accented, 3 becomes accented, 3, 1, as the next two checks and the stored
  // file show.
  prefs.SwapValues(0, 2);
  EXPECT_EQ(std::u16string(prefs.GetValue(2)), u"<a=1>");
  EXPECT_EQ(std::u16string(prefs.GetValue(0)), u"<a=\u00e9\u4e2d>");
  prefs.SwapValues(0, 5);  // out of range: nothing
  // Three records have the indexes 0 to 2, so 3 is refused. Removing 1 then drops <a=3> and leaves
  // two.
  EXPECT_FALSE(prefs.RemoveValue(3));
  EXPECT_TRUE(prefs.RemoveValue(1));
  // Past the end as well: the stored file below shows that no record is added or changed.
  prefs.SetValue(7, u"x");
  prefs.StorePrefValues();
  // The length 14 is given because the literal holds zero bytes, at which a plain C string would
  // end. It covers seven UTF-16 units, low byte first, so U+4E2D is stored as 2d 4e.
  const std::string expected = std::string("<\0a\0=\0\xe9\0\x2d\x4e>\0\n\0", 14) + Utf16("<a=1>\n");
  EXPECT_EQ(ReadHostFile(DataFile("9WP.dta")), expected);

  // A second object has no records of its own, so what it returns must come from the file.
  CWidgetPrefs reloaded;
  reloaded.SetWidgetId(u"9");
  reloaded.LoadPrefValues();
  ASSERT_EQ(reloaded.GetValueCount(), 2);
  EXPECT_EQ(std::u16string(reloaded.GetValue(0)), u"<a=\u00e9\u4e2d>");
  reloaded.ClearPrefValues();
  EXPECT_FALSE(HostFileExists(DataFile("9WP.dta")));
  reloaded.ClearPrefValues();  // a missing file is no error
}

// The widget id names a file of the data folder: anything but a plain
// widget number touches no file.
TEST_F(WidgetPrefsTest, WidgetIdMustBeANumber) {
  WriteHostFile(DataFile("x.dta"), "keep");
  CWidgetPrefs prefs;
  // With the WP.dta suffix this id would make ..\xWP.dta, a path that leaves the data folder.
  prefs.SetWidgetId(u"..\\x");
  prefs.AddValue(u"<a=1>");
  prefs.StorePrefValues();
  prefs.ClearPrefValues();
  EXPECT_EQ(ReadHostFile(DataFile("x.dta")), "keep");
  EXPECT_FALSE(HostFileExists(HostPath(u"\\Program Files\\Mirevo\\xWP.dta")));
}

TEST(FormDefTest, ItemsAndTagStrings) {
  TiXmlDocument document;
  document.Parse(
      "<form id=\"place\" title=\"Place\">"
      "<edit id=\"zip\" label=\"Zip\" req=\"yes\" type=\"numeric\" zip=\"yes\"/>"
      "<label justify=\"1\" bold=\"yes\">Hello</label>"
      "<date id=\"d\"/>"
      "<droplist id=\"u\"><item value=\"C\">Celsius</item><other/>"
      "<item value=\"F\" selected=\"yes\">Fahrenheit</item><item selected=\"yes\"/></droplist>"
      "<droplist id=\"e\"/>"
      "<action type=\"submit\" url=\"http://x/\"/>"
      "<blink id=\"b\"/>"
      "</form>");
  FormDef form;
  ASSERT_TRUE(form.LoadFromElement(document.FirstChildElement("form")));
  EXPECT_EQ(Text(form.GetId()), "place");
  EXPECT_EQ(Text(form.GetTitle()), "Place");
  ASSERT_EQ(form.GetItemCount(), 7);
  // Item type and tag string, in document order. A missing attribute still writes its tag, with
  // nothing after the equals sign. In the first droplist the <other/> child takes no number, so
  // Fahrenheit is it1; both selected items write an si tag, and ni counts three items. The unknown
  // blink keeps its place in the list with an empty string.
  const char* expected[][2] = {
      {"edit", "<id=zip><lbl=Zip><req=yes><t=numeric><ml=><email=><zip=yes><cfv=><oe=>"},
      {"label", "<id=><lbl=><req=><j=1><b=yes><fs=><t=Hello>"},
      {"date", "<id=d><lbl=><req=>"},
      {"droplist",
       "<id=u><lbl=><req=><it0=Celsius><iv0=C><it1=Fahrenheit><iv1=F><si=1><it2=><iv2=><si=2>"
       "<ni=3><sevt=>"},
      {"droplist", "<id=e><lbl=><req=><ni=0><sevt=>"},
      {"action", "<id=><lbl=><req=><at=submit><am=><au=http://x/><ul=>"},
      {"blink", ""}};
  for (int i = 0; i < form.GetItemCount(); ++i) {
    EXPECT_EQ(Text(form.GetItem(i)->first), expected[i][0]);
    EXPECT_EQ(Text(form.GetItem(i)->second), expected[i][1]);
  }
  EXPECT_EQ(form.GetItem(-1), nullptr);
  EXPECT_EQ(form.GetItem(7), nullptr);
}

// A server's form of 40,000 items and a 100,000-character title: the form
// keeps its first items and the start of its title instead of wrapping its
// count to nothing or holding the screen up.
TEST(FormDefTest, AnOversizedFormKeepsItsFirstItemsAndTheStartOfItsTitle) {
  std::string xml = "<form id=\"big\" title=\"" + std::string(100000, 'T') + "\">";
  for (int i = 0; i < 40000; ++i) xml += "<edit id=\"e" + std::to_string(i) + "\"/>";
  xml += "</form>";
  TiXmlDocument document;
  document.Parse(xml.c_str());
  FormDef form;
  ASSERT_TRUE(form.LoadFromElement(document.FirstChildElement("form")));
  ASSERT_EQ(form.GetItemCount(), FormDef::kMaxItems);
  // Reads the id back out of an item's tag string, as the form keeps no separate id for it.
  const auto idOf = [&form](int i) {
    CeString id;
    GetTagValue(form.GetItem(i)->second, u"id", id);
    return Text(id);
  };
  EXPECT_EQ(idOf(0), "e0");
  // The last kept item must carry the number of its own position, which shows that the surplus is
  // cut from the end.
  EXPECT_EQ(idOf(FormDef::kMaxItems - 1), "e" + std::to_string(FormDef::kMaxItems - 1));
  EXPECT_EQ(Text(form.GetTitle()), std::string(FormDef::kMaxTitleLength, 'T'));
}

// A key has to match a whole tag name, so name passes over name2 and zip does not match zipcode. A
// tag without an equals sign is found with an empty value, while the unclosed <a= is not found. A
// value ends at the first raw >, so <a=x>y> gives x. Names are decoded before they are compared:
// <a&gt;=1> answers to a> and not to a.
TEST(TagValueTest, KeyMatchesWholeName) {
  struct Case {
    const char16_t* tags;
    const char16_t* key;
    bool found;
    const char16_t* value;
  };
  const Case cases[] = {{u"<name2=x><name=y>", u"name", true, u"y"},
                        {u"<name=y><name2=x>", u"name2", true, u"x"},
                        {u"<it10=a><it1=b>", u"it1", true, u"b"},
                        {u"<flag><a=1>", u"flag", true, u""},
                        {u"<zipcode=1>", u"zip", false, u""},
                        {u"<a=1>", u"a", true, u"1"},
                        {u"<a=", u"a", false, u""},
                        {u"<a=x>y>", u"a", true, u"x"},
                        // What a tag carries written out comes back as given.
                        {u"<a=x&lt;&gt;&amp;y&#10;>", u"a", true, u"x<>&y\n"},
                        {u"<a=AT&T &amp>", u"a", true, u"AT&T &amp"},
                        {u"<a&gt;=1><a=2>", u"a", true, u"2"},
                        {u"<a&gt;=1><a=2>", u"a>", true, u"1"}};
  for (const Case& c : cases) {
    // Starts out filled, so the cases that find nothing prove that the output is emptied and not
    // left alone.
    CeString value(u"stale");
    EXPECT_EQ(GetTagValue(c.tags, c.key, value), c.found) << Text(c.tags);
    EXPECT_EQ(std::u16string(value), c.value) << Text(c.tags);
  }
}

}  // namespace
