#include "ui/forms/CFormDropListCtrl.h"

#include <algorithm>

#include "ce/commctrl.h"
#include "ui/forms/CWidgetFormView.h"
#include "ui/forms/FormDef.h"

namespace {

constexpr DWORD kComboStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;

CeString Numbered(const WCHAR* key, int n) {
  CeString name;
  name.Format(u"%s%d", key, n);
  return name;
}

}  // namespace

SHORT CFormDropListCtrl::Create() {
  ParseCommon();
  m_selectEvents = Tag(u"sevt").Find(u"select") >= 0;
  m_font = MakeFont(kDefaultPoints, false);
  m_height = RowHeight();
  MakeCaption();
  m_mainWindow = MakeWindow(u"COMBOBOX", u"", kComboStyle, &m_mainWindowId);
  const LONG count = Tag(u"ni").ToLong();
  for (LONG i = 0; i < count; ++i) {
    const CeString text = Tag(Numbered(u"it", i));
    SendMessageW(m_mainWindow, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(static_cast<const WCHAR*>(text)));
  }
  // A missing "si" reads as 0: the first entry.
  const LONG selected = Tag(u"si").ToLong();
  if (selected >= 0) SendMessageW(m_mainWindow, CB_SETCURSEL, selected, 0);
  return m_height;
}

void CFormDropListCtrl::Layout() {
  // As wide as the widest entry and a little, at most half the row.
  int widest = 0;
  HDC hdc = GetDC(m_mainWindow);
  HGDIOBJ oldFont = m_font != nullptr ? SelectObject(hdc, m_font) : nullptr;
  const LRESULT count = SendMessageW(m_mainWindow, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    WCHAR text[256] = {};
    if (SendMessageW(m_mainWindow, CB_GETLBTEXTLEN, i, 0) >= 256) continue;
    SendMessageW(m_mainWindow, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    RECT measure{0, 0, m_width / 2, m_height};
    DrawTextW(hdc, text, -1, &measure, DT_CALCRECT);
    widest = std::max(widest, static_cast<int>(measure.right - measure.left));
  }
  if (oldFont != nullptr) SelectObject(hdc, oldFont);
  ReleaseDC(m_mainWindow, hdc);
  const int width = std::min(widest + kExtraWidth, m_width / 2);
  PlaceMainAndCaption(width, m_height * kListRows);
}

void CFormDropListCtrl::MoveBy(SHORT dy) {
  MoveWindowBy(m_mainWindow, m_valueX, dy);
  MoveWindowBy(m_captionWindow, m_x, dy);
}

int CFormDropListCtrl::GetSelection() const {
  return static_cast<int>(SendMessageW(m_mainWindow, CB_GETCURSEL, 0, 0));
}

void CFormDropListCtrl::GetValue(CeString& out) {
  out.Empty();
  const int selected = GetSelection();
  if (selected >= 0) out = Tag(Numbered(u"iv", selected));
}

// The entry's value, as pages store a choice and the server reads it, so
// that one choice has one stored form; an entry without a value is stored
// by its number.
void CFormDropListCtrl::GetStoredValue(CeString& out) {
  out.Empty();
  const int selected = GetSelection();
  if (selected < 0) return;
  out = Tag(Numbered(u"iv", selected));
  if (out.IsEmpty()) out.Format(u"%d", selected);
}

void CFormDropListCtrl::SetValue(const CeString& tags) {
  const CeString stored = GetOwnValue(tags);
  // An entry's value or number; anything else reads as a number, a missing
  // value as 0: the first entry.
  LONG index = FindListEntry(m_tags, stored);
  if (index < 0) index = stored.ToLong();
  if (index < 0) return;
  SendMessageW(m_mainWindow, CB_SETCURSEL, index, 0);
  if (m_selectEvents) {
    // Dependent controls follow as after the user's choice.
    PostMessageW(m_parent, WM_COMMAND, MAKEWPARAM(m_mainWindowId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(m_mainWindow));
  }
}

void CFormDropListCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (m_selectEvents && HIWORD(wParam) == CBN_SELCHANGE && m_view != nullptr) {
    m_view->Broadcast(kSelectEvent, this);
  }
}

bool CFormDropListCtrl::Validate(CeString& message) {
  CeString value;
  GetValue(value);
  if (!value.IsEmpty()) return true;
  return Fail(message);
}

LRESULT CFormDropListCtrl::OnKeyDown(WPARAM key, UINT, UINT, bool* passOn) {
  if ((key == VK_UP || key == VK_DOWN) &&
      SendMessageW(m_mainWindow, CB_GETDROPPEDSTATE, 0, 0) != 0) {
    *passOn = true;
    return 1;
  }
  return 0;
}
