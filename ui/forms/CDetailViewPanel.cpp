/*
 * Shows a scrolling column of fields read from an XML description: edit boxes, choices stepped
 * through with the left and right keys, and plain text. CreateControls builds the windows from
 * what Create and Parse stored, and Layout does nothing before that. The parent's procedure must
 * pass its messages to HandleMessage, while keys arrive at FieldProc through the subclassed field
 * windows. MoveSelection and Layout call each other: they share m_currentIndex and m_topIndex, and
 * the positions worked out by the last Layout decide whether a move has to scroll.
 */
#include "ui/forms/CDetailViewPanel.h"

#include <algorithm>
#include <cstdlib>

#include <tinyxml.h>

#include "ce/commctrl.h"
#include "ce/crt.h"

namespace {

constexpr const WCHAR* kDefaultFace = u"MS Shell Dlg";
// Room the text fields leave at the right, besides the scroll bar.
constexpr int kTextFieldInset = 22;

CeString ChildText(const TiXmlElement* element, const char* name) {
  CeString text;
  const TiXmlElement* child = element->FirstChildElement(name);
  // GetText gives null for an element without text, so a missing child and an empty one both come
  // out as an empty string.
  text = child != nullptr && child->GetText() != nullptr ? child->GetText() : "";
  return text;
}

bool IsTrue(const CeString& text) { return text.CompareNoCase(u"true") == 0; }

std::u16string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // The extra character is room for the terminator that GetWindowTextW writes; the later resize
  // drops it again.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The right and bottom edges lie outside a RECT, hence the -1: a box from 0 to 10 has its last
// line at 9. LineTo leaves out its end point, which the following line draws as its start; the
// last line ends on the point drawn first.
void Frame(HDC hdc, const RECT& rect, HPEN pen) {
  HGDIOBJ old = SelectObject(hdc, pen);
  MoveToEx(hdc, rect.left, rect.top, nullptr);
  LineTo(hdc, rect.right - 1, rect.top);
  LineTo(hdc, rect.right - 1, rect.bottom - 1);
  LineTo(hdc, rect.left, rect.bottom - 1);
  LineTo(hdc, rect.left, rect.top);
  SelectObject(hdc, old);
}

}  // namespace

CDetailViewPanel::~CDetailViewPanel() {
  DeleteGdiObjects();
  for (CDetailViewField* field : m_fields) {
    // The choice must match CreateControls, which subclasses the caption of a text field and the
    // value window of the others.
    HWND subclassed =
        field->m_kind == CDetailViewField::kText ? field->m_captionWindow : field->m_valueWindow;
    if (subclassed != nullptr && IsWindow(subclassed) && field->m_savedProc != nullptr) {
      // The windows belong to the parent and can outlive the panel, so they get their own
      // procedure back before the field is freed. The procedure goes back before the pointer is
      // cleared, so FieldProc does not run without its field.
      SetWindowLongW(subclassed, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(field->m_savedProc));
      SetWindowLongW(subclassed, GWL_USERDATA, 0);
    }
    delete field;
  }
  m_fields.clear();
}

// Each handle is set to null after deletion, so a second call does nothing.
void CDetailViewPanel::DeleteGdiObjects() {
  for (HFONT* font : {&m_normalFont, &m_boldFont, &m_smallFont}) {
    if (*font != nullptr) DeleteObject(*font);
    *font = nullptr;
  }
  for (HBRUSH& brush : m_brushes) {
    if (brush != nullptr) DeleteObject(brush);
    brush = nullptr;
  }
  for (HPEN& pen : m_pens) {
    if (pen != nullptr) DeleteObject(pen);
    pen = nullptr;
  }
}

// Only stores the settings; no window is made here. The six colours are copied, so the caller's
// array may go away afterwards.
bool CDetailViewPanel::Create(int x, int y, int width, int height, int fontSize,
                              const COLORREF colours[6], HINSTANCE instance, UINT commitId,
                              UINT cancelId, UINT changeMessage, HWND parent) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  m_fontSize = fontSize;
  std::copy(colours, colours + 6, m_colours);
  m_instance = instance;
  m_commitId = commitId;
  m_cancelId = cancelId;
  m_changeMessage = changeMessage;
  m_parent = parent;
  m_topIndex = 0;
  m_currentIndex = 0;
  return true;
}

// Either source may be null: without XML only the string table is applied, to fields that exist
// already. Fields are appended, so a second call adds to the first instead of replacing it.
void CDetailViewPanel::Parse(const char* detailView, const DetailFieldText* fieldTexts,
                             HINSTANCE instance) {
  if (detailView != nullptr) {
    TiXmlDocument document;
    document.Parse(detailView);
    const TiXmlElement* root = document.FirstChildElement("DetailView");
    const TiXmlElement* fields = root != nullptr ? root->FirstChildElement("Fields") : nullptr;
    for (const TiXmlElement* element = fields != nullptr ? fields->FirstChildElement("Field")
                                                         : nullptr;
         element != nullptr; element = element->NextSiblingElement()) {
      const CeString type = ChildText(element, "Type");
      if (type.IsEmpty()) continue;
      int kind;
      // Only the first letter counts, and only in upper case. A field of another type is left out
      // altogether and takes no index.
      switch (static_cast<const WCHAR*>(type)[0]) {
        case u'E':
          kind = CDetailViewField::kEdit;
          break;
        case u'S':
          kind = CDetailViewField::kChoice;
          break;
        case u'T':
          kind = CDetailViewField::kText;
          break;
        default:
          continue;
      }
      auto* field = new CDetailViewField;
      field->m_panel = this;
      // The index is the field's place in m_fields; GetColours compares it with m_currentIndex, so
      // the order of the vector must not change.
      field->m_index = static_cast<int>(m_fields.size());
      field->m_kind = kind;
      field->m_id = ChildText(element, "ID");
      field->m_caption = ChildText(element, "Label");
      // The limit has to be known before the "Text" value is set below, because SetFieldValue cuts
      // to it. Zero means no limit.
      field->m_maxChars = static_cast<int>(ChildText(element, "MaxChars").ToLong());
      CeString editType = ChildText(element, "EditType");
      editType.MakeLower();
      if (editType == u"phone" || editType == u"number") {
        field->m_flags |= CDetailViewField::kNumeric;
      } else if (editType == u"password") {
        field->m_flags |= CDetailViewField::kHidden;
      }
      if (IsTrue(ChildText(element, "Bold"))) field->m_flags |= CDetailViewField::kBold;
      if (IsTrue(ChildText(element, "Centered"))) field->m_flags |= CDetailViewField::kCentred;
      if (IsTrue(ChildText(element, "Expandable"))) field->m_flags |= CDetailViewField::kExpandable;
      m_fields.push_back(field);
      // A choice gets its options only afterwards, so a "Text" there selects
      // nothing.
      if (element->FirstChildElement("Text") != nullptr) {
        SetFieldValue(field, ChildText(element, "Text"));
      }
      if (kind == CDetailViewField::kChoice) {
        const TiXmlElement* options = element->FirstChildElement("Options");
        for (const TiXmlElement* option = options != nullptr ? options->FirstChildElement("Option")
                                                             : nullptr;
             option != nullptr; option = option->NextSiblingElement()) {
          CeString text;
          text = option->GetText() != nullptr ? option->GetText() : "";
          field->m_options.push_back(text);
        }
      }
    }
  }
  if (fieldTexts == nullptr || instance == nullptr) return;
  // The table ends at the entry whose fieldId is null. These strings replace captions, not values.
  for (const DetailFieldText* entry = fieldTexts; entry->fieldId != nullptr; ++entry) {
    CeString text;
    text.LoadString(entry->stringId, instance);
    SetFieldText(entry->fieldId, text);
  }
}

int CDetailViewPanel::ScrollBarWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }

// The room for the scroll bar is taken off even while it is hidden, so the wrapping does not
// change when it appears. With a width of 240 and a bar of 13, the text wraps at 205, and Layout
// gives its window 207.
int CDetailViewPanel::MeasureText(const CDetailViewField& field) const {
  HDC hdc = GetDC(m_parent);
  if (hdc == nullptr) return 0;
  // The font must be the one CreateControls gives this caption, or the measured height would not
  // fit the text.
  HGDIOBJ old =
      SelectObject(hdc, (field.m_flags & CDetailViewField::kBold) != 0 ? m_boldFont : m_smallFont);
  RECT rect{0, 0, m_width - kTextFieldInset - ScrollBarWidth(), 0};
  DrawTextW(hdc, field.m_caption, -1, &rect, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(hdc, old);
  ReleaseDC(m_parent, hdc);
  return rect.bottom - rect.top;
}

// Call it after Parse, as it makes windows only for the fields present now. The windows start with
// no size; Layout places them.
bool CDetailViewPanel::CreateControls() {
  HDC hdc = GetDC(m_parent);
  if (hdc == nullptr) return false;
  LOGFONTW font{};
  wcsncpy(font.lfFaceName, kDefaultFace, LF_FACESIZE - 1);
  // The parent's font, if it has one, replaces the default face; the size and weight are then set
  // from the panel's own settings.
  if (auto parentFont = reinterpret_cast<HFONT>(SendMessageW(m_parent, WM_GETFONT, 0, 0))) {
    GetObjectW(parentFont, sizeof(font), &font);
  }
  const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
  // A negative height asks for the character height, converted from points. At size 9 and 96 dpi
  // this gives -12, the bold font one point larger -13 and the small one -10, as the division
  // drops the fraction.
  font.lfHeight = -(m_fontSize * dpi / 72);
  m_normalFont = CreateFontIndirectW(&font);
  if (m_normalFont == nullptr) {
    ReleaseDC(m_parent, hdc);
    return false;
  }
  font.lfWeight = FW_BOLD;
  font.lfHeight = -((m_fontSize + 1) * dpi / 72);
  m_boldFont = CreateFontIndirectW(&font);
  font.lfWeight = FW_DONTCARE;
  font.lfHeight = -((m_fontSize - 1) * dpi / 72);
  m_smallFont = CreateFontIndirectW(&font);
  auto heightOf = [hdc](HFONT f) {
    // The old font goes back before the DC is released, so the panel's fonts are not left selected
    // in it.
    HGDIOBJ old = SelectObject(hdc, f);
    SIZE size{};
    GetTextExtentPoint32W(hdc, u"Xy", 2, &size);
    SelectObject(hdc, old);
    return static_cast<int>(size.cy);
  };
  m_normalHeight = heightOf(m_normalFont);
  m_boldHeight = heightOf(m_boldFont);
  m_smallHeight = heightOf(m_smallFont);
  ReleaseDC(m_parent, hdc);
  SendMessageW(m_parent, WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), FALSE);

  // The two caption text colours get no brush or pen: GetColours hands them out as text colours
  // only.
  for (int colour : {kValueText, kBackground, kCurrentValueText, kCurrentValueBackground}) {
    m_brushes[colour] = CreateSolidBrush(m_colours[colour]);
    m_pens[colour] = CreatePen(PS_SOLID, 1, m_colours[colour]);
  }

  const size_t count = m_fields.size();
  for (size_t i = 0; i < count; ++i) {
    CDetailViewField* field = m_fields[i];
    field->m_height = m_normalHeight + 2;
    // This total must agree with the placement in Layout. With a normal height of 15 and a bold
    // one of 16 it is 15 + 2 + 16 + 8 = 41, and there the value starts at 16 + 4 and is 15 + 6
    // high, which also ends at 41. The 6 added next is the gap to the following field.
    if (field->IsSelectable()) field->m_height += m_boldHeight + 8;
    if (i + 1 < count) field->m_height += 6;
  }

  auto make = [this](const WCHAR* cls, const WCHAR* text, DWORD style, HFONT font) {
    // The controls get no id, so HandleMessage recognizes them by the window handle in lParam.
    HWND hwnd =
        CreateWindowExW(0, cls, text, style, 0, 0, 0, 0, m_parent, nullptr, m_instance, nullptr);
    if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hwnd;
  };
  auto subclass = [](CDetailViewField* field, HWND hwnd) {
    if (hwnd == nullptr) return;
    // The old procedure and the field pointer are stored before the new procedure goes in, because
    // FieldProc needs both from its first message on.
    field->m_savedProc = reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_WNDPROC));
    SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(field));
    SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CDetailViewPanel::FieldProc));
  };

  for (size_t i = 0; i < count; ++i) {
    CDetailViewField* field = m_fields[i];
    if (field->m_kind == CDetailViewField::kText) {
      const bool bold = (field->m_flags & CDetailViewField::kBold) != 0;
      field->m_captionWindow =
          make(u"STATIC", field->m_caption, WS_CHILD | WS_VISIBLE | SS_NOPREFIX,
               bold ? m_boldFont : m_smallFont);
      const bool nextIsText = i + 1 < count && m_fields[i + 1]->m_kind == CDetailViewField::kText;
      // Replaces the height set above with that of the wrapped text. Layout uses the same sum to
      // see whether a text has changed its height, so both must be altered together.
      field->m_height = MeasureText(*field) + 2 + (nextIsText ? 5 : 0);
      subclass(field, field->m_captionWindow);
      continue;
    }
    DWORD captionStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_NOPREFIX;
    if ((field->m_flags & CDetailViewField::kCentred) != 0) captionStyle |= SS_CENTER;
    field->m_captionWindow = make(u"STATIC", field->m_caption, captionStyle, m_boldFont);
    if (field->m_kind == CDetailViewField::kEdit) {
      DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_WANTRETURN | ES_AUTOHSCROLL;
      if ((field->m_flags & CDetailViewField::kExpandable) != 0) {
        style |= ES_MULTILINE | ES_AUTOVSCROLL;
      }
      if ((field->m_flags & CDetailViewField::kHidden) != 0) style |= ES_PASSWORD;
      field->m_valueWindow = make(u"EDIT", field->m_value, style, m_normalFont);
    } else {
      // A choice without options has nothing at m_selected, so an empty text stands in.
      const WCHAR* shown = field->m_options.empty()
                               ? u""
                               : static_cast<const WCHAR*>(field->m_options[field->m_selected]);
      field->m_valueWindow =
          make(u"STATIC", shown, WS_CHILD | WS_VISIBLE | WS_TABSTOP, m_normalFont);
    }
    if ((field->m_flags & CDetailViewField::kNumeric) != 0) {
      SendMessageW(field->m_valueWindow, EM_SETINPUTMODE, 0, IM_NUMBERS);
    }
    subclass(field, field->m_valueWindow);
    if (field->m_kind == CDetailViewField::kEdit && field->m_maxChars > 0) {
      SendMessageW(field->m_valueWindow, EM_LIMITTEXT, field->m_maxChars, 0);
    }
  }

  m_scrollBar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT,
                                m_x + m_width - ScrollBarWidth(), m_y, ScrollBarWidth(), m_height,
                                m_parent, nullptr, m_instance, nullptr);
  // One hidden multi-line editor serves all expandable fields; OpenEditor fills and shows it.
  m_editor = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VSCROLL | ES_WANTRETURN | ES_MULTILINE,
                             m_x, m_y, m_width, m_height, m_parent, nullptr, m_instance, nullptr);
  // From here on Layout works. Before this, SetFieldText can call it without effect, as Parse
  // does.
  m_created = true;
  return true;
}

// An argument of -1 keeps the present value. With force, the visible fields are also repainted
// when they have not moved.
void CDetailViewPanel::Layout(bool force, int x, int y, int width, int height) {
  if (!m_created) return;
  // Tells the MoveSelection call at the end that it runs inside a layout.
  ++m_layoutDepth;
  bool changed = false;
  if (x != -1 && x != m_x) {
    m_x = x;
    changed = true;
  }
  if (width != -1 && width != m_width) {
    m_width = width;
    changed = true;
  }
  if (y != -1) m_y = y;
  if (height != -1) m_height = height;

  const int left = m_x + 10;
  const int inner = m_width - 20;
  const int scrollWidth = ScrollBarWidth();
  const int centredWidth = 3 * m_width / 5;
  const int centredX = (m_width - centredWidth) / 2;
  const int count = GetFieldCount();

  // Pass 1: where each field lies in the column.
  int running = m_y + 2;
  for (int i = 0; i < count; ++i) {
    CDetailViewField* field = m_fields[i];
    // Positions are those of the whole unscrolled column. MoveSelection relies on them too, so
    // they are set for hidden fields as well.
    field->m_y = running;
    field->m_remeasured = false;
    if (field->m_kind == CDetailViewField::kText) {
      const bool nextIsText = i + 1 < count && m_fields[i + 1]->m_kind == CDetailViewField::kText;
      const int measured = MeasureText(*field) + 2 + (nextIsText ? 5 : 0);
      field->m_remeasured = measured != field->m_height;
      field->m_height = measured;
    }
    running += field->m_height;
  }
  // Keeps the top index valid for a shorter list, and 0 for an empty one.
  if (m_topIndex >= count) m_topIndex = std::max(count - 1, 0);
  const int topY = count > 0 ? m_fields[m_topIndex]->m_y : m_y + 2;
  int page = 0;
  for (int i = m_topIndex; i < count; ++i) {
    if (m_fields[i]->m_y + m_fields[i]->m_height < m_height + topY + (m_y + 2)) ++page;
  }

  const bool needScrollBar = running >= m_y + m_height;
  // When the bar comes or goes the captions and values change their width, so the visible fields
  // must be moved even at the same place.
  const bool toggled = needScrollBar != m_scrollBarShown;
  int captionWidth = inner;
  if (!needScrollBar) {
    ShowWindow(m_scrollBar, SW_HIDE);
  } else {
    captionWidth = inner - scrollWidth;
    changed = true;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The bar counts fields, not pixels: its position is the index of the top field and its page
    // the number of fields counted above.
    info.nMax = std::max(count - 1, 0);
    info.nPage = static_cast<UINT>(page);
    info.nPos = m_topIndex;
    SetScrollInfo(m_scrollBar, SB_CTL, &info, TRUE);
    MoveWindow(m_scrollBar, m_x + m_width - scrollWidth, m_y, scrollWidth, m_height, TRUE);
    ShowWindow(m_scrollBar, SW_SHOW);
  }
  m_scrollBarShown = needScrollBar;

  // Pass 2: the fields of the page, one under the other from the top.
  running = m_y + 2;
  for (int i = 0; i < count; ++i) {
    CDetailViewField* field = m_fields[i];
    // A field that only begins within the page is shown too, cut off at the bottom.
    const bool shown = i >= m_topIndex && field->m_y < m_height + topY;
    const int show = shown ? SW_SHOW : SW_HIDE;
    if (field->m_captionWindow != nullptr) ShowWindow(field->m_captionWindow, show);
    if (field->m_valueWindow != nullptr) ShowWindow(field->m_valueWindow, show);
    if (!shown) continue;
    // After scrolling, the place on screen differs from the place in the column. With fields 47
    // high and field 1 on top, that field has position 49 but is drawn at 2, so it has to move.
    const bool move = changed || field->m_remeasured || field->m_y != running || toggled;
    if (field->m_kind == CDetailViewField::kText) {
      if (move) {
        MoveWindow(field->m_captionWindow, left, running, inner - scrollWidth, field->m_height,
                   TRUE);
      }
    } else {
      if (move) {
        const bool centred = (field->m_flags & CDetailViewField::kCentred) != 0;
        MoveWindow(field->m_captionWindow, left, running, captionWidth, m_boldHeight, TRUE);
        const int valueHeight = m_normalHeight + 6;
        MoveWindow(field->m_valueWindow, centred ? centredX : left, running + m_boldHeight + 4,
                   centred ? centredWidth : captionWidth, valueHeight, TRUE);
        SetWindowTextW(field->m_captionWindow, field->m_caption);
        if (field->m_kind == CDetailViewField::kEdit) {
          // The edit may answer with EN_CHANGE, but its text then equals m_value, so HandleMessage
          // does not report a change.
          SetWindowTextW(field->m_valueWindow, field->m_value);
          const int length = field->m_value.GetLength();
          SendMessageW(field->m_valueWindow, EM_SETSEL, length, length);
          if ((field->m_flags & CDetailViewField::kExpandable) != 0) {
            // Room for the arrow at the right end.
            RECT format{};
            SendMessageW(field->m_valueWindow, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
            format.left += 3;
            format.top += 3;
            // The arrow square drawn by EditFieldProc is as wide as the field is high, so that
            // much is kept free of text.
            format.right -= valueHeight;
            SendMessageW(field->m_valueWindow, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
            InvalidateRect(field->m_valueWindow, nullptr, TRUE);
          }
        } else {
          SetWindowTextW(field->m_valueWindow,
                         field->m_options.empty()
                             ? u""
                             : static_cast<const WCHAR*>(field->m_options[field->m_selected]));
        }
      }
      if (i == m_currentIndex) SendMessageW(field->m_valueWindow, WM_FIELD_FOCUS, 0, 0);
      if (force) {
        SendMessageW(field->m_valueWindow, WM_FIELD_REPAINT, 0, 0);
        SendMessageW(field->m_captionWindow, WM_FIELD_REPAINT, 0, 0);
      }
    }
    running += field->m_height;
  }

  // A step of 0 keeps a selectable current field, and otherwise goes on to the next selectable
  // one: with a text at 0 and an edit at 1, the first layout selects 1. It also scrolls if the
  // current field is not fully in view.
  MoveSelection(0);
  InvalidateRect(m_parent, nullptr, TRUE);
  UpdateWindow(m_parent);
  --m_layoutDepth;
}

// Finds the highest field that can be on top with this one still wholly in the panel, by adding
// heights upwards. With a panel height of 100 and fields of 47, index 3 gives 47, 94, then 141,
// which is too much, so the top is 2. A field taller than the panel becomes the top itself.
int CDetailViewPanel::TopFor(int index) const {
  int sum = 0;
  int top = index;
  for (int j = index; j >= 0; --j) {
    sum += m_fields[j]->m_height;
    if (sum > m_height) break;
    top = j;
  }
  return top;
}

void CDetailViewPanel::RepaintField(CDetailViewField* field) {
  // The caption of an edit or a choice is not subclassed and would not understand
  // WM_FIELD_REPAINT, so it is invalidated directly.
  if (field->m_captionWindow != nullptr) InvalidateRect(field->m_captionWindow, nullptr, TRUE);
  if (field->m_valueWindow != nullptr) SendMessageW(field->m_valueWindow, WM_FIELD_REPAINT, 0, 0);
}

// Steps over plain texts to the next selectable field, then scrolls if needed. If there is none in
// that direction the selection stays, and the view moves instead, so that texts before the first
// or after the last selectable field can be read.
void CDetailViewPanel::MoveSelection(int delta) {
  const int count = GetFieldCount();
  if (count == 0) return;
  const int previous = m_currentIndex;
  const int step = delta < 0 ? -1 : 1;
  int i = m_currentIndex + delta;
  while (i >= 0 && i < count && !m_fields[i]->IsSelectable()) i += step;
  int top = m_topIndex;
  if (i < 0) {
    top = TopFor(m_currentIndex);
  } else if (i >= count) {
    top = TopFor(count - 1);
  } else {
    m_currentIndex = i;
  }
  CDetailViewField* current = m_fields[m_currentIndex];
  const int topY = m_fields[top]->m_y;
  // If the top stays and the field fits wholly, only the old and the new field are repainted,
  // which spares a full layout.
  if (top == m_topIndex && top <= m_currentIndex &&
      current->m_y + current->m_height < m_height + topY) {
    RepaintField(m_fields[previous]);
    if (previous != m_currentIndex) RepaintField(current);
    if (current->m_valueWindow != nullptr) {
      SendMessageW(current->m_valueWindow, WM_FIELD_FOCUS, 0, 0);
    }
    return;
  }
  // Scrolling towards the end must not push the selected field off the top.
  if (m_currentIndex < top) top = m_currentIndex;
  // With a panel height of 200 and fields of 47 from position 2, field 4 ends at 237, past 202, so
  // TopFor makes field 1 the top; the limit is then 249.
  if (current->m_y + current->m_height >= m_height + m_fields[top]->m_y) {
    top = TopFor(m_currentIndex);
  }
  const bool topChanged = top != m_topIndex;
  m_topIndex = top;
  // Within a layout, lay out again only when the top moved: a field taller
  // than the panel would otherwise ask for a layout after every layout.
  if (m_layoutDepth == 0 || topChanged) Layout(true, -1, -1, -1, -1);
}

// A null id stands for the current field. If two fields have the same id, the first is found.
CDetailViewField* CDetailViewPanel::Find(const WCHAR* fieldId) const {
  if (fieldId == nullptr) {
    return m_currentIndex < GetFieldCount() ? m_fields[m_currentIndex] : nullptr;
  }
  for (CDetailViewField* field : m_fields) {
    if (field->m_id == fieldId) return field;
  }
  return nullptr;
}

CDetailViewField* CDetailViewPanel::FieldOfWindow(HWND hwnd) const {
  // A text field has no value window, so a null handle would otherwise match it.
  if (hwnd == nullptr) return nullptr;
  for (CDetailViewField* field : m_fields) {
    if (field->m_captionWindow == hwnd || field->m_valueWindow == hwnd) return field;
  }
  return nullptr;
}

// Fails for an unknown field or one that is not a choice. It asks for no repaint; PaintChoice
// picks up the new option when it next draws.
bool CDetailViewPanel::AddOption(const WCHAR* fieldId, const WCHAR* text) {
  CDetailViewField* field = Find(fieldId);
  if (field == nullptr || field->m_kind != CDetailViewField::kChoice) return false;
  field->m_options.push_back(CeString(text));
  return true;
}

bool CDetailViewPanel::SetFieldText(const WCHAR* fieldId, const WCHAR* text) {
  CDetailViewField* field = Find(fieldId);
  if (field == nullptr) return false;
  field->m_caption = text;
  if (field->m_captionWindow != nullptr) SetWindowTextW(field->m_captionWindow, text);
  if (field->m_kind == CDetailViewField::kText) {
    // A new text can wrap into more or fewer lines and so shift the fields below it.
    Layout(false, -1, -1, -1, -1);
    if (field->m_captionWindow != nullptr) {
      PostMessageW(field->m_captionWindow, WM_FIELD_REPAINT, 0, 0);
    }
  }
  return true;
}

bool CDetailViewPanel::SetFieldValue(CDetailViewField* field, const WCHAR* text) {
  CeString value(text);
  if (field->m_maxChars > 0 && value.GetLength() > field->m_maxChars) {
    // The cut comes before the search in the options, so a choice is compared with the shortened
    // text as well.
    value = std::u16string(text, static_cast<size_t>(field->m_maxChars)).c_str();
  }
  if (field->m_kind == CDetailViewField::kChoice) {
    auto found = std::find_if(field->m_options.begin(), field->m_options.end(),
                              [&](const CeString& option) { return option == value; });
    // Text that matches no option leaves the old choice in place and reports failure.
    if (found == field->m_options.end()) return false;
    field->m_selected = static_cast<int>(found - field->m_options.begin());
  } else {
    // The value is stored before the window gets it: an EN_CHANGE sent by the window then finds
    // nothing new, and setting a value from code posts no change message.
    field->m_value = value;
  }
  if (field->m_valueWindow != nullptr) SetWindowTextW(field->m_valueWindow, value);
  return true;
}

bool CDetailViewPanel::SetValueText(const WCHAR* fieldId, const WCHAR* text) {
  CDetailViewField* field = Find(fieldId);
  return field != nullptr && SetFieldValue(field, text);
}

// The pointer leads into the field's own string, so copy the text before the field is changed. A
// text field gives its value here, not the caption it shows. Null means no such field, or a choice
// without options.
const WCHAR* CDetailViewPanel::GetFieldText(const WCHAR* fieldId) const {
  const CDetailViewField* field = Find(fieldId);
  if (field == nullptr) return nullptr;
  if (field->m_kind == CDetailViewField::kChoice) {
    if (field->m_options.empty()) return nullptr;
    return field->m_options[field->m_selected];
  }
  return field->m_value;
}

int CDetailViewPanel::GetOptionCount(const WCHAR* fieldId) const {
  const CDetailViewField* field = Find(fieldId);
  if (field == nullptr || field->m_kind != CDetailViewField::kChoice) return 0;
  return static_cast<int>(field->m_options.size());
}

int CDetailViewPanel::GetSelectedOption(const WCHAR* fieldId) const {
  const CDetailViewField* field = Find(fieldId);
  // An empty choice gives -1, because its m_selected does not point at an option.
  if (field == nullptr || field->m_kind != CDetailViewField::kChoice || field->m_options.empty()) {
    return -1;
  }
  return field->m_selected;
}

// A caption marks the current field by its text colour alone, while a value also changes its
// background. The last brush has the text's colour: with the background pen it draws a pressed
// arrow inverted.
CDetailViewPanel::Colours CDetailViewPanel::GetColours(int index, bool caption) const {
  const bool current = index == m_currentIndex;
  if (caption) {
    return {m_colours[current ? kCurrentCaptionText : kCaptionText],
            m_colours[kBackground],
            m_brushes[kBackground],
            m_pens[kValueText],
            m_pens[kBackground],
            m_brushes[kValueText]};
  }
  if (current) {
    return {m_colours[kCurrentValueText],       m_colours[kCurrentValueBackground],
            m_brushes[kCurrentValueBackground], m_pens[kCurrentValueText],
            m_pens[kCurrentValueBackground],    m_brushes[kCurrentValueText]};
  }
  return {m_colours[kValueText], m_colours[kBackground], m_brushes[kBackground],
          m_pens[kValueText],    m_pens[kBackground],    m_brushes[kValueText]};
}

// Draws one of two boxes side by side at the right end, direction 0 the left and 1 the right, and
// returns its left edge. For a height of 20 the arrow is 9 high and 5 wide and the box 13 wide, so
// the boxes start 26 and 13 pixels before the right edge.
int CDetailViewPanel::DrawArrowBox(HDC hdc, const RECT& rect, int direction, HPEN pen,
                                   HBRUSH brush) {
  const int height = rect.bottom - rect.top;
  // The lowest bit makes the height odd, so the lines shrink 9, 7, 5, 3, 1 and end in a tip of one
  // pixel.
  const int size = static_cast<int>(height * 0.4) | 1;
  const int half = (size + 1) / 2;
  const int boxWidth = half + 8;
  const int boxLeft = rect.right - 2 * boxWidth + direction * boxWidth;
  RECT box{boxLeft, rect.top, boxLeft + boxWidth, rect.bottom};
  FillRect(hdc, &box, brush);
  HGDIOBJ old = SelectObject(hdc, pen);
  for (int k = 0; k < half; ++k) {
    const int length = size - 2 * k;
    if (length <= 0) break;
    const int top = rect.top + (height - length) / 2;
    // The longest line comes first: for the right arrow it is at the left and the tip grows
    // rightwards, for the left arrow the other way round.
    const int x = direction == 1 ? boxLeft + 4 + k : boxLeft + boxWidth - 5 - k;
    MoveToEx(hdc, x, top, nullptr);
    LineTo(hdc, x, top + length);
  }
  SelectObject(hdc, old);
  return boxLeft;
}

void CDetailViewPanel::NotifyChange(CDetailViewField* field) {
  if (m_changeMessage == 0) return;
  // The message is posted, so the id it points to must still exist when the parent handles it; the
  // panel must not be destroyed in between.
  PostMessageW(m_parent, m_changeMessage,
               reinterpret_cast<WPARAM>(static_cast<const WCHAR*>(field->m_id)),
               reinterpret_cast<LPARAM>(field->m_valueWindow));
}

void CDetailViewPanel::OpenEditor(CDetailViewField* field) {
  m_activeField = field;
  SetWindowTextW(m_editor, field->m_value);
  DWORD caret = 0;
  // With a null first argument EM_GETSEL still stores the end of the selection, so the editor
  // opens with the caret where it was in the field.
  SendMessageW(field->m_valueWindow, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  SendMessageW(m_editor, EM_SETSEL, caret, caret);
  // A limit of 0 gives the control its own maximum, which agrees with the meaning of no limit.
  SendMessageW(m_editor, EM_LIMITTEXT, field->m_maxChars, 0);
  SendMessageW(m_editor, WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), FALSE);
  MoveWindow(m_editor, 0, 0, m_width, m_height, TRUE);
  ShowWindow(m_editor, SW_SHOW);
  SetFocus(m_editor);
}

void CDetailViewPanel::CloseEditor(bool commit) {
  CDetailViewField* field = m_activeField;
  if (field == nullptr) return;
  if (commit) {
    // The value is stored before it goes to the field's window, as in SetFieldValue, so no change
    // message follows from it. Without commit the editor's text is dropped, and the next
    // OpenEditor overwrites it.
    field->m_value = WindowText(m_editor).c_str();
    SetWindowTextW(field->m_valueWindow, field->m_value);
    SendMessageW(field->m_valueWindow, EM_SETSEL, 0, 0);
  }
  ShowWindow(m_editor, SW_HIDE);
  SetFocus(field->m_valueWindow);
  m_activeField = nullptr;
}

// Returns whether the message was dealt with; only then is the result meaningful. A WM_COMMAND
// counts as dealt with even when it matches nothing here.
bool CDetailViewPanel::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                     LRESULT* result, bool* returnUnchanged) {
  *returnUnchanged = false;
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, m_brushes[kBackground]);
      *result = 1;
      return true;
    }
    case WM_COMMAND: {
      CDetailViewField* field = FieldOfWindow(reinterpret_cast<HWND>(lParam));
      if (HIWORD(wParam) == EN_CHANGE && field != nullptr &&
          reinterpret_cast<HWND>(lParam) == field->m_valueWindow) {
        const std::u16string text = WindowText(field->m_valueWindow);
        // Setting a window's text from code can also raise EN_CHANGE; the comparison lets only
        // real differences through to the parent.
        if (field->m_value != text.c_str()) {
          field->m_value = text.c_str();
          NotifyChange(field);
        }
      }
      // The editor's own notifications do not close it.
      if (m_activeField != nullptr && HIWORD(wParam) == 0 &&
          reinterpret_cast<HWND>(lParam) != m_editor) {
        // The two commands act only while the editor is open; at other times they change nothing.
        if (LOWORD(wParam) == m_commitId) {
          CloseEditor(true);
        } else if (LOWORD(wParam) == m_cancelId) {
          CloseEditor(false);
        }
      }
      *result = 0;
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HWND control = reinterpret_cast<HWND>(lParam);
      CDetailViewField* field = FieldOfWindow(control);
      // The multi-line editor belongs to no field and keeps its default colours.
      if (field == nullptr) return false;
      const bool caption = control == field->m_captionWindow;
      const Colours colours = GetColours(field->m_index, caption);
      HDC hdc = reinterpret_cast<HDC>(wParam);
      SetTextColor(hdc, colours.text);
      SetBkColor(hdc, colours.background);
      SetBkMode(hdc, OPAQUE);
      *result = reinterpret_cast<LRESULT>(colours.brush);
      *returnUnchanged = true;
      return true;
    }
    default:
      return false;
  }
}

LRESULT CDetailViewPanel::EditFieldProc(CDetailViewField* field, HWND hwnd, UINT msg, WPARAM wParam,
                                        LPARAM lParam) {
  if ((field->m_flags & CDetailViewField::kExpandable) == 0) {
    return CallWindowProcW(field->m_savedProc, hwnd, msg, wParam, lParam);
  }
  if (msg == WM_KEYDOWN) {
    bool open = wParam == VK_SELECT || wParam == VK_RETURN;
    if (wParam == VK_RIGHT) {
      DWORD caret = 0;
      SendMessageW(hwnd, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
      const std::u16string text = WindowText(hwnd);
      // The right key opens the editor only where the caret cannot go further on its line. In
      // "abc" it does so at position 3, while at 1 the caret just moves on.
      open = caret >= text.size() || text[caret] == u'\r' || text[caret] == u'\n';
    }
    if (open) OpenEditor(field);
  } else if (msg == WM_ERASEBKGND) {
    // Background, frame and arrow are drawn at the erase step, because the control then draws its
    // text only within the narrowed area set by Layout. Returning 1 keeps it from erasing them
    // again.
    HDC hdc = reinterpret_cast<HDC>(wParam);
    const Colours colours = GetColours(field->m_index, false);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(hdc, &client, colours.brush);
    Frame(hdc, client, colours.textPen);
    RECT square{client.right - (client.bottom - client.top), client.top, client.right,
                client.bottom};
    DrawArrowBox(hdc, square, 1, colours.textPen, colours.brush);
    return 1;
  }
  return CallWindowProcW(field->m_savedProc, hwnd, msg, wParam, lParam);
}

// Draws the whole choice from the field's options, not from the window's text. The frame of a
// field that is not current has the background's colour and so cannot be seen.
void CDetailViewPanel::PaintChoice(CDetailViewField* field, HWND hwnd) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  const bool current = field->m_index == m_currentIndex;
  const Colours colours = GetColours(field->m_index, false);
  FillRect(hdc, &client, colours.brush);
  Frame(hdc, client, current ? m_pens[kCurrentValueText] : colours.backgroundPen);
  const bool leftPressed = field->m_arrowPressed[0];
  const bool rightPressed = field->m_arrowPressed[1];
  DrawArrowBox(hdc, client, 1, rightPressed ? colours.backgroundPen : colours.textPen,
               rightPressed ? colours.pressedBrush : colours.brush);
  // The left box gives the limit for the text: in a client area 200 wide and 20 high the boxes
  // start at 187 and 174, so the text runs from 2 to 174.
  const int arrows =
      DrawArrowBox(hdc, client, 0, leftPressed ? colours.backgroundPen : colours.textPen,
                   leftPressed ? colours.pressedBrush : colours.brush);
  RECT text{client.left + 2, client.top + 1, arrows, client.bottom - 1};
  HGDIOBJ oldFont = SelectObject(hdc, m_normalFont);
  SetTextColor(hdc, colours.text);
  SetBkColor(hdc, colours.background);
  SetBkMode(hdc, OPAQUE);
  if (!field->m_options.empty()) {
    DrawTextW(hdc, field->m_options[field->m_selected], -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(hdc, oldFont);
  EndPaint(hwnd, &ps);
}

LRESULT CDetailViewPanel::ChoiceFieldProc(CDetailViewField* field, HWND hwnd, UINT msg,
                                          WPARAM wParam, LPARAM lParam) {
  const bool arrow = wParam == VK_LEFT || wParam == VK_RIGHT;
  if (msg == WM_KEYDOWN && arrow) {
    const int count = static_cast<int>(field->m_options.size());
    const int side = wParam == VK_RIGHT ? 1 : 0;
    if (count > 0) {
      // Adding the count before the remainder lets the step wrap at both ends: with 3 options,
      // left from 0 gives (0 - 1 + 3) % 3 = 2. The check for an empty list also prevents a
      // division by zero.
      field->m_selected = (field->m_selected + (side == 1 ? 1 : -1) + count) % count;
      SetWindowTextW(hwnd, field->m_options[field->m_selected]);
    }
    field->m_arrowPressed[side] = true;
    // A static control sends no EN_CHANGE, so the change is reported from here.
    NotifyChange(field);
    SendMessageW(hwnd, WM_FIELD_REPAINT, 0, 0);
    return 0;
  }
  if (msg == WM_KEYUP && arrow) {
    // The key going up ends the inverted look that the key going down began.
    field->m_arrowPressed[wParam == VK_RIGHT ? 1 : 0] = false;
    SendMessageW(hwnd, WM_FIELD_REPAINT, 0, 0);
    return 0;
  }
  if (msg == WM_PAINT) {
    PaintChoice(field, hwnd);
    return 0;
  }
  return CallWindowProcW(field->m_savedProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CDetailViewPanel::FieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* field = reinterpret_cast<CDetailViewField*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (field == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  CDetailViewPanel* panel = field->m_panel;
  switch (msg) {
    case WM_KEYDOWN:
      // Up and down always leave the field, even one with several lines; moving between lines is
      // left to the multi-line editor, which is not subclassed.
      if (wParam == VK_UP || wParam == VK_DOWN) {
        panel->MoveSelection(wParam == VK_UP ? -1 : 1);
        return 0;
      }
      break;
    case WM_FIELD_REPAINT:
      InvalidateRect(hwnd, nullptr, FALSE);
      // Paints at once instead of waiting for the queue, so a pressed arrow shows immediately.
      UpdateWindow(hwnd);
      return 0;
    case WM_FIELD_FOCUS:
      SetFocus(hwnd);
      return 0;
    default:
      break;
  }
  // A text field is subclassed on its caption, so it does not enter here and goes on to its
  // original procedure.
  if (hwnd == field->m_valueWindow) {
    if (field->m_kind == CDetailViewField::kEdit) {
      return panel->EditFieldProc(field, hwnd, msg, wParam, lParam);
    }
    if (field->m_kind == CDetailViewField::kChoice) {
      return panel->ChoiceFieldProc(field, hwnd, msg, wParam, lParam);
    }
  }
  return CallWindowProcW(field->m_savedProc, hwnd, msg, wParam, lParam);
}
