// The form controls: their validation rules, stored values and settings.
#include "FormFixture.h"
#include "ce/commctrl.h"
#include "ui/forms/CFormDateCtrl.h"
#include "ui/forms/CFormEditCtrl.h"
#include "ui/forms/CFormLabelCtrl.h"

namespace {

// Checks the form controls in real windows: each form test builds a form's XML, lets Show parse it
// and create the controls, sets values by window message, keystroke or SetValues, and reads them
// back through Validate, ValueOf or GetValues. The menu registered here carries the id Show passes
// to CreateSoftKeyBar. A test that shows more than one form destroys the host window and then
// drops the view before the next Show, because Show puts a fresh FormHost over the old one. The
// splitter for quoted date fields is a static function and needs no window.
const ce::res::Registration kMenu = ce::res::MenuResource(
    kFormMenu, {{.text = u"Save", .id = kCmdSave}, {.text = u"Cancel", .id = kCmdCancelForm}});

class FormControlsTest : public FormTest {};

TEST_F(FormControlsTest, EditRulesDecideValidity) {
  struct Case {
    const char* attributes;
    const char16_t* value;
    bool valid;
  };
  // Every case runs on a required field, so blanks alone fail even where no other rule is given.
  // Leading blanks are skipped before a rule is applied: " 12345" passes as a zip code, while "
  // abc" has five characters but counts as three and misses the minimum of four.
  const Case cases[] = {
      {"", u"", false},
      {"", u"   ", false},
      {"", u"x", true},
      {"zip=\"yes\"", u" 12345", true},
      {"zip=\"yes\"", u"1234a", false},
      {"minlen=\"4\"", u"abcd", true},
      {"minlen=\"4\"", u"abc", false},
      {"minlen=\"4\"", u"  abc", false},  // counted after the leading blanks
      {"email=\"yes\"", u"me@example.com", true},
      {"email=\"yes\"", u"first.last@host.org", true},
      {"email=\"yes\"", u"a.b@host", true},  // a full stop only before the at sign
      {"email=\"yes\"", u"@example.com", false},
      {"email=\"yes\"", u"me.@example.com", false},
      {"email=\"yes\"", u"me@.example.com", false},
      {"email=\"yes\"", u"me@example", false},
      {"email=\"yes\"", u"me.example.com", false},
      {"email=\"yes\"", u"me@example.com.", false},
      {"email=\"yes\"", u"me@example.com@", false},
      {"email=\"yes\"", u"me@a@example.com", false},
      {"email=\"Yes\"", u"not an address", true},  // the switch is exact
  };
  for (const Case& c : cases) {
    std::string xml = "<form id=\"f\"><edit id=\"e\" label=\"Name\" req=\"yes\" ";
    xml += c.attributes;
    xml += "/></form>";
    Show(xml);
    CFormCtrl* edit = Control(u"e");
    // Set as a whole and not typed, so that a value the keyboard limits might stop still reaches
    // Validate.
    SetWindowTextW(edit->GetWindow(), c.value);
    CeString message;
    // The value is narrowed character by character for the failure text, which works because the
    // cases hold only ASCII.
    EXPECT_EQ(edit->Validate(message), c.valid)
        << c.attributes << " ["
        << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)) << "]";
    // On failure the message is the field's label in single quotes, not its id.
    EXPECT_EQ(Text(message), c.valid ? u"" : u"'Name'");
    // Without this the old dialog would live on: Show overwrites the host's window handle without
    // destroying the window, and the dialog's stored pointer would still lead to the same host
    // object.
    DestroyWindow(host.GetHwnd());
    view.reset();
  }
}

TEST_F(FormControlsTest, ACrossFieldRuleAppliesWhenItsSourceMatches) {
  struct Case {
    int country;  // 0 US, 1 CA
    const char* rule;
    const char16_t* value;
    bool valid;
  };
  // The rule binds only while the source has the named value: "K1A 0B1" fails as numeric under US
  // and passes under CA. Case and blanks around the equals sign do not matter, so 'us' and "=
  // Numeric" work too. A rule that cannot be read, or that names an unknown field, fails the value
  // even though "12345" is numeric.
  const Case cases[] = {
      {0, "if country.value='US' validateMethod=numeric", u"12345", true},
      {0, "if country.value='US' validateMethod=numeric", u"K1A 0B1", false},
      {1, "if country.value='US' validateMethod=numeric", u"K1A 0B1", true},
      {0, "if  country.value='us' validateMethod = Numeric", u"1x", false},
      {0, "if country.value='US' validateMethod=minlen = 6", u"12345", false},
      {0, "if country.value='US' validateMethod=minlen=5", u"12345", true},
      {0, "if nowhere.value='US' validateMethod=numeric", u"12345", false},  // no such field
      {0, "if country.value='US validateMethod=numeric", u"12345", false},   // no closing quote
      {0, "country.value='US' validateMethod=numeric", u"12345", false},     // no "if"
  };
  for (const Case& c : cases) {
    // The order of the items gives the case's country number its meaning: index 0 is US, index 1
    // is CA.
    std::string xml =
        "<form id=\"f\"><droplist id=\"country\" label=\"Country\">"
        "<item value=\"US\">USA</item><item value=\"CA\">Canada</item></droplist>"
        "<edit id=\"zip\" label=\"Zip\" req=\"yes\" crossFieldValidation=\"";
    xml += c.rule;
    xml += "\"/></form>";
    Show(xml);
    // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the rule has to find the new choice
    // without being notified of it.
    SendMessageW(Control(u"country")->GetWindow(), CB_SETCURSEL, c.country, 0);
    SetWindowTextW(Control(u"zip")->GetWindow(), c.value);
    CeString message;
    EXPECT_EQ(Control(u"zip")->Validate(message), c.valid) << c.rule;
    DestroyWindow(host.GetHwnd());
    view.reset();
  }
}

TEST_F(FormControlsTest, StoredValuesComeBack) {
  Show(
      "<form id=\"f\"><date id=\"when\" label=\"When\"/>"
      "<droplist id=\"unit\" label=\"Unit\"><item value=\"C\">Celsius</item>"
      "<item value=\"F\">Fahrenheit</item></droplist>"
      "<edit id=\"city\" label=\"City\"/></form>");
  // The date is eight quoted numbers in the order of SYSTEMTIME, with the weekday third: 2009, 4,
  // 4 (Thursday), 16 reads as 2009-4-16. The list's 1 is a position counted from zero, so it picks
  // the second entry, F.
  view->SetValues(
      CeString(u"<when=\"2009\",\"4\",\"4\",\"16\",\"0\",\"0\",\"0\",\"0\"><unit=1><city=Oslo>"));
  EXPECT_EQ(ValueOf(Control(u"when")), u"2009-4-16");
  EXPECT_EQ(ValueOf(Control(u"unit")), u"F");
  EXPECT_EQ(ValueOf(Control(u"city")), u"Oslo");
  // A choice read from its entry's number (as stored before) is stored by
  // its value, as pages store it.
  const CeString stored = view->GetValues();
  EXPECT_EQ(Text(stored),
            u"<when=\"2009\",\"4\",\"4\",\"16\",\"0\",\"0\",\"0\",\"0\"><unit=F><city=Oslo>");

  // Read back into a second form, the same values.
  DestroyWindow(host.GetHwnd());
  view.reset();
  Show(
      "<form id=\"f\"><date id=\"when\" label=\"When\"/>"
      "<droplist id=\"unit\" label=\"Unit\"><item value=\"C\">Celsius</item>"
      "<item value=\"F\">Fahrenheit</item></droplist>"
      "<edit id=\"city\" label=\"City\"/></form>");
  // This time the list's pair holds the value F and not a position, so the other way of reading a
  // choice is used.
  view->SetValues(stored);
  EXPECT_EQ(ValueOf(Control(u"unit")), u"F");
  EXPECT_EQ(Text(view->GetValues()), Text(stored));
}

TEST_F(FormControlsTest, StoredValuesThatDoNotFit) {
  Show(
      "<form id=\"f\"><date id=\"when\" label=\"When\"/>"
      "<droplist id=\"unit\" label=\"Unit\"><item value=\"C\">C</item><item value=\"F\">F</item>"
      "<item value=\"K\">K</item><item value=\"R\">R</item></droplist>"
      "<edit id=\"city\" label=\"City\"/></form>");
  // Taken before SetValues, since the expected date is whatever the picker held when the form
  // opened.
  const std::u16string today = ValueOf(Control(u"when"));
  // The 5 fits neither way: the four entries have positions 0 to 3, and none has the value "5".
  view->SetValues(CeString(u"<when=garbage><unit=5><city=>"));
  EXPECT_EQ(ValueOf(Control(u"when")), today);  // the picker keeps its date
  EXPECT_EQ(SendMessageW(Control(u"unit")->GetWindow(), CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(ValueOf(Control(u"unit")), u"");
  // A text without the list's pair selects its first entry.
  view->SetValues(CeString(u"<city=Rome>"));
  // The list had no choice left from the step before, so C shows that a missing pair actively
  // selects the first entry, unlike a pair that does not fit, which clears the choice.
  EXPECT_EQ(ValueOf(Control(u"unit")), u"C");
  EXPECT_EQ(ValueOf(Control(u"city")), u"Rome");
}

// Typed as a user types: a field takes no more than its value can hold, a
// zip code no more than a postal code of digits.
TEST_F(FormControlsTest, TypingStopsAtWhatAFieldTakes) {
  Show(
      "<form id=\"f\"><edit id=\"zip\" label=\"Zip\" type=\"numeric\" zip=\"yes\"/>"
      "<edit id=\"city\" label=\"City\"/></form>");
  // The 301 keystrokes have to outnumber both limits. If a limit is raised to 301 or more, nothing
  // is cut off any more and the typed text has to grow with it.
  const struct {
    const WCHAR* id;
    char16_t typed;
    size_t kept;
  } cases[] = {
      {u"zip", u'9', CFormEditCtrl::kMaxZipChars},
      {u"city", u'a', CFormEditCtrl::kMaxValueChars},
  };
  for (const auto& c : cases) {
    // TypeText names no window, so the keys go to whichever field has the focus.
    Control(c.id)->SetFocus();
    uitest::TypeText(std::u16string(301, c.typed));
    uitest::PumpMessages();
    EXPECT_EQ(ValueOf(Control(c.id)), std::u16string(c.kept, c.typed));
  }
}

TEST_F(FormControlsTest, QuotedFieldsSplitLikeCsv) {
  // Each call returns the first quoted field and shortens its argument to what follows. The first
  // call turns the doubled quote into one and takes the comma along, leaving "c" and the line end;
  // the second takes the line end too.
  CeString text(u"\"a\"\"b\",\"c\"\r\n");
  EXPECT_EQ(Text(CFormDateCtrl::SplitQuotedField(text)), u"a\"b");
  EXPECT_EQ(Text(text), u"\"c\"\r\n");
  EXPECT_EQ(Text(CFormDateCtrl::SplitQuotedField(text)), u"c");
  EXPECT_EQ(Text(text), u"");
  // Text that does not start with a quote is left as it is, so a loop that waits for the text to
  // run out must also stop here.
  CeString unquoted(u"12,13");
  EXPECT_EQ(Text(CFormDateCtrl::SplitQuotedField(unquoted)), u"");
  EXPECT_EQ(Text(unquoted), u"12,13");
  // A missing closing quote lets the field run to the end of the text.
  CeString open(u"\"12");
  EXPECT_EQ(Text(CFormDateCtrl::SplitQuotedField(open)), u"12");
}

TEST_F(FormControlsTest, AListWhoseChoiceHasNoValueFails) {
  // The test picks nothing, so the list is judged as the form opens it. The first entry has no
  // value attribute and cannot satisfy a required field.
  Show(
      "<form id=\"f\"><droplist id=\"unit\" label=\"Unit\" req=\"yes\">"
      "<item>Pick one</item><item value=\"C\">Celsius</item></droplist></form>");
  CeString message;
  EXPECT_FALSE(Control(u"unit")->Validate(message));
  EXPECT_EQ(Text(message), u"'Unit'");
}

TEST_F(FormControlsTest, LabelsTakeTheirSizeWeightAndAlignment) {
  struct Case {
    const char* attributes;
    SHORT points;
    bool bold;
    int justification;
  };
  // Size words and alignment ignore case. A size that is not one of the known words, such as "12",
  // gives 10 points and is not read as a number; bold takes TRUE but not "yes"; without justify
  // the text stands left.
  const Case cases[] = {
      {"fontsize=\"LARGE\" bold=\"TRUE\" justify=\"Center\"", 14, true, CFormLabelCtrl::kCentre},
      {"fontsize=\"small\" justify=\"right\"", 6, false, CFormLabelCtrl::kRight},
      {"fontsize=\"12\" bold=\"yes\"", 10, false, CFormLabelCtrl::kLeft},
  };
  for (const Case& c : cases) {
    Show(std::string("<form id=\"f\"><label id=\"l\" ") + c.attributes + ">Hello</label></form>");
    // The cast is unchecked and relies on the id "l" belonging to a label element.
    auto* label = static_cast<CFormLabelCtrl*>(Control(u"l"));
    EXPECT_EQ(label->GetPoints(), c.points) << c.attributes;
    EXPECT_EQ(label->IsBold(), c.bold) << c.attributes;
    EXPECT_EQ(label->GetJustification(), c.justification) << c.attributes;
    EXPECT_FALSE(label->CanFocus());
    EXPECT_EQ(uitest::TextOf(label->GetCaptionWindow()), u"Hello");
    DestroyWindow(host.GetHwnd());
    view.reset();
  }
}

TEST_F(FormControlsTest, ControlIdsKeepCountingAcrossForms) {
  Show("<form id=\"f\"><edit id=\"a\" label=\"A\"/></form>");
  // The test compares with this id and not with a fixed number, because the ids depend on how many
  // controls the process has made before.
  const int first = GetDlgCtrlID(Control(u"a")->GetWindow());
  DestroyWindow(host.GetHwnd());
  view.reset();
  Show("<form id=\"f\"><edit id=\"a\" label=\"A\"/></form>");
  // Each control takes two: its caption and its edit.
  EXPECT_EQ(GetDlgCtrlID(Control(u"a")->GetWindow()), first + 2);
  EXPECT_GE(first, 24);
}

TEST_F(FormControlsTest, ANumericFieldTakesOnlyDigits) {
  Show("<form id=\"f\"><edit id=\"n\" label=\"N\" type=\"Numeric\"/></form>");
  auto* edit = static_cast<CFormEditCtrl*>(Control(u"n"));
  EXPECT_TRUE(edit->IsNumeric());
  edit->SetFocus();
  // Characters are judged one at a time: the letter is dropped, and the digits on both sides of it
  // stay and join to 42.
  uitest::TypeText(u"4a2");
  uitest::PumpMessages();
  EXPECT_EQ(ValueOf(edit), u"42");
}

}  // namespace
