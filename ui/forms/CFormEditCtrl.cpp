/*
 * Runs a one-line edit whose behaviour comes from small rules in the item's tag string. Create
 * reads the event rule and picks the window style; the edit window then holds both the value and
 * the current numeric state. When another control broadcasts a choice, OnEvent compares it with
 * the parsed event rule and may empty the field or switch numeric input. Validate applies the
 * item's checks in turn, and its last one, CrossFieldRuleHolds, looks up another control through
 * the view and reads that control's current value.
 */
#include "ui/forms/CFormEditCtrl.h"

#include <algorithm>
#include <string>

#include "ce/crt.h"
#include "core/DeviceInfo.h"
#include "ui/forms/CFormDropListCtrl.h"
#include "ui/forms/CWidgetFormView.h"

namespace {

// ES_AUTOHSCROLL lets the text scroll sideways; without it typing would stop at the visible width
// of the box.
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(towlower(c));
  return text;
}

bool SameNoCase(const std::u16string& a, const std::u16string& b) { return Lower(a) == Lower(b); }

void SkipBlanks(const std::u16string& text, size_t& i) {
  while (i < text.size() && text[i] == u' ') ++i;
}

// The characters from i up to stop (not included); false when stop is missing.
bool ReadUntil(const std::u16string& text, size_t& i, char16_t stop, std::u16string& out) {
  // The index moves past the stop character only on success, so successive calls can share it as a
  // cursor. Blanks before the stop stay in the result.
  const size_t end = text.find(stop, i);
  if (end == std::u16string::npos) return false;
  out = text.substr(i, end - i);
  i = end + 1;
  return true;
}

// Every non-blank character after the first "=" at or after from.
std::u16string MethodAfter(const std::u16string& text, size_t from) {
  // Later "=" signs are kept and blanks dropped, so "validateMethod = minlen = 5" gives
  // "minlen=5".
  std::u16string method;
  const size_t equals = text.find(u'=', from);
  if (equals == std::u16string::npos) return method;
  for (size_t i = equals + 1; i < text.size(); ++i) {
    if (text[i] != u' ') method.push_back(text[i]);
  }
  return method;
}

}  // namespace

SHORT CFormEditCtrl::Create() {
  ParseCommon();
  m_type = Tag(u"t");
  ParseEventRule(std::u16string(static_cast<const WCHAR*>(Tag(u"oe"))));
  if (IsSmartphone()) {
    WCHAR oem[kPlatformTextUnits] = {};
    GetPlatformInfo(oem, nullptr, nullptr);
    // This must be known before the style is chosen below; OnEvent also checks it, so that such a
    // device never gets the numeric style later.
    m_noNumberStyle = Lower(oem).find(u"motoq") != std::u16string::npos;
  }
  DWORD style = kEditStyle;
  CeString type = m_type;
  type.MakeLower();
  if (!m_noNumberStyle && type == u"numeric") style |= ES_NUMBER;
  m_font = MakeFont(kDefaultPoints, false);
  m_height = RowHeight();
  MakeCaption();
  m_mainWindow = MakeWindow(u"EDIT", u"", style, &m_mainWindowId);
  // Typing stops where the value would be cut or cannot be a zip code.
  const int limit = Tag(u"zip") == u"yes" ? kMaxZipChars : kMaxValueChars;
  SendMessageW(m_mainWindow, EM_LIMITTEXT, limit, 0);
  return m_height;
}

void CFormEditCtrl::Layout() { PlaceMainAndCaption(m_width / 2, m_height); }

void CFormEditCtrl::MoveBy(SHORT dy) {
  MoveWindowBy(m_mainWindow, m_valueX, dy);
  MoveWindowBy(m_captionWindow, m_x, dy);
}

void CFormEditCtrl::GetValue(CeString& out) {
  // One unit more than the longest value, for the terminating zero. The typing limit does not bind
  // text set by SetWindowTextW, so a longer stored value is cut here at 254.
  WCHAR text[kMaxValueChars + 1] = {};
  GetWindowTextW(m_mainWindow, text, kMaxValueChars + 1);
  out = text;
}

void CFormEditCtrl::SetValue(const CeString& tags) {
  const CeString value = GetOwnValue(tags);
  SetWindowTextW(m_mainWindow, value);
  // The caret after the value, so that Back deletes from its end and what is
  // typed goes after it.
  SendMessageW(m_mainWindow, EM_SETSEL, value.GetLength(), value.GetLength());
}

bool CFormEditCtrl::IsNumeric() const {
  return (GetWindowLongW(m_mainWindow, GWL_STYLE) & ES_NUMBER) != 0;
}

void CFormEditCtrl::SetNumeric(bool numeric) {
  // Only the ES_NUMBER bit changes. It filters what is typed from now on; text already in the
  // field stays, which is why Validate checks digits itself.
  const LONG_PTR style = GetWindowLongW(m_mainWindow, GWL_STYLE);
  SetWindowLongW(m_mainWindow, GWL_STYLE, numeric ? (style | ES_NUMBER) : (style & ~ES_NUMBER));
}

// Wants exactly one "@" and at least one dot, neither of them first or last, and no dot directly
// beside the "@". The dot may be on either side: "a.b@c" passes, "a.@b" and "a@.b" do not.
bool CFormEditCtrl::IsEmailAddress(const std::u16string& value) {
  bool seenAt = false;
  bool seenDot = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    const char16_t previous = i > 0 ? value[i - 1] : 0;
    if (c == u'@') {
      if (seenAt || i == 0 || previous == u'.') return false;
      seenAt = true;
    } else if (c == u'.') {
      if (i == 0 || previous == u'@') return false;
      seenDot = true;
    }
  }
  if (!seenAt || !seenDot) return false;
  return value.back() != u'@' && value.back() != u'.';
}

// True for an empty string, so callers test for emptiness themselves.
bool CFormEditCtrl::IsAllDigits(const std::u16string& value) {
  return std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// On success i is just past the second quote, where the caller goes on reading. For example, ab'c
// d' gives "abc d".
bool CFormEditCtrl::ReadQuotedValue(const std::u16string& text, size_t& i, std::u16string& value) {
  value.clear();
  int quotes = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\'') {
      if (++quotes == 2) {
        ++i;
        return true;
      }
    } else if (c != u' ' || quotes >= 1) {
      value.push_back(c);
    }
  }
  return false;
}

// Reads a rule such as "select:country.value='US' attribute=numeric" from left to right with one
// cursor: source "country", property "value", trigger "US", method "numeric". The steps must keep
// this order, since each starts where the one before stopped.
void CFormEditCtrl::ParseEventRule(const std::u16string& rule) {
  const size_t colon = rule.find(u':');
  if (colon == std::u16string::npos || !SameNoCase(rule.substr(0, colon), u"select")) return;
  m_eventCode = CFormDropListCtrl::kSelectEvent;
  size_t i = colon + 1;
  SkipBlanks(rule, i);
  if (!ReadUntil(rule, i, u'.', m_sourceId)) return;
  if (!ReadUntil(rule, i, u'=', m_sourceProperty)) return;
  if (!ReadQuotedValue(rule, i, m_triggerValue)) return;
  const size_t attribute = rule.find(u"attribute", i);
  if (attribute != std::u16string::npos) m_method = MethodAfter(rule, attribute);
}

// With "if country.value='US' validateMethod=minlen=5", while country gives "US" the value "1234"
// fails and "12345" passes. A source id that the view cannot find also fails the rule.
bool CFormEditCtrl::CrossFieldRuleHolds(const std::u16string& value) const {
  const std::u16string rule(static_cast<const WCHAR*>(Tag(u"cfv")));
  const size_t start = rule.find(u"if");
  if (start == std::u16string::npos) return false;
  size_t i = start + 2;
  std::u16string sourceId;
  std::u16string property;
  std::u16string quoted;
  SkipBlanks(rule, i);
  if (!ReadUntil(rule, i, u'.', sourceId)) return false;
  SkipBlanks(rule, i);
  if (!ReadUntil(rule, i, u'=', property)) return false;
  if (!ReadQuotedValue(rule, i, quoted)) return false;
  const size_t methodAt = rule.find(u"validateMethod");
  if (methodAt == std::u16string::npos) return false;
  const std::u16string method = MethodAfter(rule, methodAt);
  CFormCtrl* source = m_view != nullptr ? m_view->FindById(sourceId.c_str()) : nullptr;
  if (source == nullptr) return false;

  CeString sourceValue;
  source->GetValue(sourceValue);
  // The condition is not met, so the rule asks nothing of this field and any value holds.
  if (!SameNoCase(property, u"value") ||
      !SameNoCase(std::u16string(static_cast<const WCHAR*>(sourceValue)), quoted)) {
    return true;
  }
  if (SameNoCase(method, u"numeric")) return !value.empty() && IsAllDigits(value);
  const size_t minlen = Lower(method).find(u"minlen");
  if (minlen != std::u16string::npos) {
    const size_t equals = method.find(u'=', minlen);
    // Without an "=" the index is the end of the method, the number reads as 0 and every length is
    // enough.
    size_t digits = equals == std::u16string::npos ? method.size() : equals + 1;
    SkipBlanks(method, digits);
    const long needed = wcstol(method.substr(digits).c_str(), nullptr, 10);
    return static_cast<long>(value.size()) >= needed;
  }
  return true;
}

bool CFormEditCtrl::Validate(CeString& message) {
  CeString text;
  GetValue(text);
  std::u16string value(static_cast<const WCHAR*>(text));
  // Leading blanks are dropped for the checks only, so a field of blanks counts as empty, while
  // GetValue still returns the text as typed. Trailing blanks count towards the length.
  const size_t first = value.find_first_not_of(u' ');
  value = first == std::u16string::npos ? std::u16string() : value.substr(first);
  if (value.empty()) return Fail(message);
  const CeString minimum = Tag(u"ml");
  if (!minimum.IsEmpty() && static_cast<long>(value.size()) < minimum.ToLong()) {
    return Fail(message);
  }
  if (Tag(u"email") == u"yes" && !IsEmailAddress(value)) return Fail(message);
  if (Tag(u"zip") == u"yes" && !IsAllDigits(value)) return Fail(message);
  if (!Tag(u"cfv").IsEmpty() && !CrossFieldRuleHolds(value)) return Fail(message);
  return true;
}

void CFormEditCtrl::OnEvent(SHORT code, CFormCtrl* sender) {
  if (code != m_eventCode || sender == nullptr || sender->GetId() != m_sourceId.c_str()) return;
  CeString text;
  sender->GetValue(text);
  const std::u16string value(static_cast<const WCHAR*>(text));
  // A change of the source's choice after the first empties the field.
  if (m_seenOnce && value != m_lastSourceValue) SetWindowTextW(m_mainWindow, u"");
  if (!m_noNumberStyle) {
    // A choice other than the trigger frees the input; the trigger itself turns digits on only for
    // the method "numeric", and with another method the style stays as it is.
    if (!SameNoCase(value, m_triggerValue)) {
      SetNumeric(false);
    } else if (SameNoCase(m_method, u"numeric")) {
      SetNumeric(true);
    }
  }
  // Recorded last, because the comparison above needs the previous choice. The first event only
  // fills this in, so a value set before it survives.
  m_lastSourceValue = value;
  m_seenOnce = true;
}
