/*
 * Shows a date item as a picker window and turns its date into text and back. Once Create has made
 * the windows, the picker itself holds the date: GetValue, GetStoredValue and Validate ask for it
 * through GetDate, and SetValue writes it. The stored text is a list of quoted numbers, which
 * SetValue takes apart with SplitQuotedField, so both sides must keep the same field order.
 */
#include "ui/forms/CFormDateCtrl.h"

#include <string>

#include "ce/commctrl.h"

namespace {

constexpr DWORD kPickerStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHORTDATECENTURYFORMAT;

}  // namespace

SHORT CFormDateCtrl::Create() {
  ParseCommon();
  m_font = MakeFont(kDefaultPoints, false);
  m_height = RowHeight();
  MakeCaption();
  m_mainWindow = MakeWindow(DATETIMEPICK_CLASSW, u"", kPickerStyle, &m_mainWindowId);
  return m_height;
}

void CFormDateCtrl::Layout() { PlaceMainAndCaption(m_width / 2, m_height); }

void CFormDateCtrl::MoveBy(SHORT dy) {
  MoveWindowBy(m_mainWindow, m_valueX, dy);
  MoveWindowBy(m_captionWindow, m_x, dy);
}

bool CFormDateCtrl::GetDate(SYSTEMTIME* date) const {
  return SendMessageW(m_mainWindow, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(date)) ==
         GDT_VALID;
}

void CFormDateCtrl::GetValue(CeString& out) {
  out.Empty();
  SYSTEMTIME date{};
  if (!GetDate(&date)) return;
  // The quotes in the pattern make the hyphens literal, and the single M and d add no leading
  // zero: 5 March 2024 gives "2024-3-5". If formatting fails, out stays empty.
  WCHAR text[64] = {};
  if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, u"yyyy'-'M'-'d", text, 64) > 0) out = text;
}

void CFormDateCtrl::GetStoredValue(CeString& out) {
  out.Empty();
  SYSTEMTIME date{};
  if (!GetDate(&date)) return;
  // The day of the week stands before the day of the month, as SetValue expects: Tuesday, 5 March
  // 2024 starts with "2024","3","2","5".
  out.Format(u"\"%d\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d\"", date.wYear, date.wMonth,
             date.wDayOfWeek, date.wDay, date.wHour, date.wMinute, date.wSecond,
             date.wMilliseconds);
}

CeString CFormDateCtrl::SplitQuotedField(CeString& text) {
  const std::u16string all(static_cast<const WCHAR*>(text));
  if (all.empty() || all[0] != u'"') return CeString();
  std::u16string field;
  size_t i = 1;
  while (i < all.size()) {
    if (all[i] == u'"') {
      if (i + 1 < all.size() && all[i + 1] == u'"') {
        field.push_back(u'"');
        i += 2;
        continue;
      }
      // The closing quote.
      if (i + 1 < all.size() && all[i + 1] == u',') {
        // Skips the quote and the comma: from "2024","3" the field is 2024 and "3" stays, so the
        // next call starts on an opening quote.
        text = all.substr(i + 2).c_str();
      } else if (i + 1 >= all.size() || all[i + 1] == u'\r' || all[i + 1] == u'\n') {
        text.Empty();
      } else {
        text = all.substr(i + 1).c_str();
      }
      return CeString(field.c_str());
    }
    field.push_back(all[i]);
    ++i;
  }
  // No closing quote: the rest is the field.
  text.Empty();
  return CeString(field.c_str());
}

void CFormDateCtrl::SetValue(const CeString& tags) {
  CeString text = GetOwnValue(tags);
  WORD fields[8] = {};
  // Each call takes one field off the front of text, so the loop order is the stored order; after
  // the last field the calls yield empty strings.
  for (WORD& field : fields) field = static_cast<WORD>(SplitQuotedField(text).ToLong());
  SYSTEMTIME date{};
  date.wYear = fields[0];
  date.wMonth = fields[1];
  date.wDayOfWeek = fields[2];
  date.wDay = fields[3];
  date.wHour = fields[4];
  date.wMinute = fields[5];
  date.wSecond = fields[6];
  date.wMilliseconds = fields[7];
  // The picker refuses a record of zeros and keeps its date.
  SendMessageW(m_mainWindow, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
}

bool CFormDateCtrl::Validate(CeString& message) {
  SYSTEMTIME date{};
  if (GetDate(&date)) return true;
  return Fail(message);
}

LRESULT CFormDateCtrl::OnKeyDown(WPARAM key, UINT, UINT, bool* passOn) {
  *passOn = !(key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT);
  return 0;
}
