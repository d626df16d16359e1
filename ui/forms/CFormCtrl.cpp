/*
 * Gives a form row its shared behaviour: a main window and an optional caption window whose
 * procedures are replaced while the control lives. Init calls Create and then hooks whichever
 * windows exist; Place stores the row's geometry and calls Layout. Key messages go through
 * HandleMessage to the On methods, which say through passOn whether the window's former procedure
 * sees them too. The remaining methods read tags, make fonts and windows, and position them.
 */
#include "ui/forms/CFormCtrl.h"

#include <atomic>

#include "ce/crt.h"
#include "ui/forms/TagString.h"

namespace {

std::atomic<HINSTANCE> g_formInstance{nullptr};
std::atomic<WORD> g_nextControlId{23};

constexpr COLORREF kWhite = RGB(255, 255, 255);

CFormCtrl* ControlOf(HWND hwnd) {
  return reinterpret_cast<CFormCtrl*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

}  // namespace

void SetFormInstance(HINSTANCE instance) { g_formInstance = instance; }

HINSTANCE GetFormInstance() { return g_formInstance.load(); }

WORD NextFormControlId() { return g_nextControlId++; }

// Clears each window's pointer to this control and puts its former procedure back, so that later
// messages don't reach a deleted object. IsWindow skips windows that are already destroyed.
CFormCtrl::~CFormCtrl() {
  if (m_font != nullptr) DeleteObject(m_font);
  if (m_mainWindow != nullptr && IsWindow(m_mainWindow)) {
    SetWindowLongW(m_mainWindow, GWL_USERDATA, 0);
    if (m_savedMainProc != nullptr) {
      SetWindowLongW(m_mainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_savedMainProc));
    }
  }
  if (m_captionWindow != nullptr && IsWindow(m_captionWindow)) {
    SetWindowLongW(m_captionWindow, GWL_USERDATA, 0);
    if (m_savedCaptionProc != nullptr) {
      SetWindowLongW(m_captionWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_savedCaptionProc));
    }
  }
}

SHORT CFormCtrl::Init(HWND parent, WNDPROC viewProc, CWidgetFormView* view, const CeString& tags) {
  m_parent = parent;
  m_tags = tags;
  m_view = view;
  m_height = Create();
  if (m_mainWindow != nullptr) {
    // The former procedure and the control's pointer are stored before the new procedure goes in,
    // since that one may need both from its first message.
    m_savedMainProc = reinterpret_cast<WNDPROC>(GetWindowLongW(m_mainWindow, GWL_WNDPROC));
    SetWindowLongW(m_mainWindow, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongW(m_mainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(viewProc));
  }
  if (m_captionWindow != nullptr) {
    m_savedCaptionProc = reinterpret_cast<WNDPROC>(GetWindowLongW(m_captionWindow, GWL_WNDPROC));
    SetWindowLongW(m_captionWindow, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongW(m_captionWindow, GWL_WNDPROC,
                   reinterpret_cast<LONG_PTR>(&CFormCtrl::CaptionWindowProc));
  }
  return m_height;
}

SHORT CFormCtrl::Place(SHORT x, SHORT valueX, SHORT y, SHORT width) {
  m_x = x;
  m_valueX = valueX;
  m_y = y;
  m_width = width;
  Layout();
  return m_height;
}

void CFormCtrl::SetFocus() {
  if (m_mainWindow != nullptr) ::SetFocus(m_mainWindow);
}

// Only the three key messages touch passOn; everything else goes straight to the former procedure
// and returns its result.
LRESULT CFormCtrl::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* passOn) {
  LRESULT answer = 0;
  switch (msg) {
    case WM_KEYDOWN:
      answer = OnKeyDown(wParam, LOWORD(lParam), HIWORD(lParam), passOn);
      break;
    case WM_KEYUP:
      answer = OnKeyUp(wParam, LOWORD(lParam), HIWORD(lParam), passOn);
      break;
    case WM_CHAR:
      answer = OnChar(wParam, lParam, passOn);
      break;
    default:
      return CallWindowProcW(m_savedMainProc, hwnd, msg, wParam, lParam);
  }
  // The former procedure's result is dropped here: the caller gets 1 for a non-zero answer from
  // the handler, otherwise 0.
  if (*passOn) CallWindowProcW(m_savedMainProc, hwnd, msg, wParam, lParam);
  return answer != 0 ? 1 : 0;
}

LRESULT CFormCtrl::OnKeyDown(WPARAM, UINT, UINT, bool* passOn) {
  *passOn = true;
  return 0;
}

LRESULT CFormCtrl::OnKeyUp(WPARAM, UINT, UINT, bool* passOn) {
  *passOn = true;
  return 0;
}

LRESULT CFormCtrl::OnChar(WPARAM, LPARAM, bool* passOn) {
  *passOn = true;
  return 0;
}

void CFormCtrl::PaintText(HWND hwnd, UINT format) {
  // BeginPaint and EndPaint also validate the window; without them WM_PAINT would keep coming.
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kWhite);
  HGDIOBJ oldFont = m_font != nullptr ? SelectObject(hdc, m_font) : nullptr;
  DrawTextW(hdc, m_caption, -1, &client, format | DT_VCENTER | DT_SINGLELINE);
  // The font is deselected before the device context is given back, because m_font belongs to the
  // control and is deleted with it.
  if (oldFont != nullptr) SelectObject(hdc, oldFont);
  EndPaint(hwnd, &ps);
}

LRESULT CFormCtrl::CaptionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PaintText(hwnd, DT_RIGHT);
    return 0;
  }
  return CallWindowProcW(m_savedCaptionProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CFormCtrl::CaptionWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CFormCtrl* control = ControlOf(hwnd);
  // Null before Init has stored the pointer and after the destructor has cleared it.
  if (control == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return control->CaptionProc(hwnd, msg, wParam, lParam);
}

// Writes the stored value under the field's id, the same key by which GetOwnValue reads it back.
CeString CFormCtrl::GetValueTag() {
  CeString stored;
  GetStoredValue(stored);
  std::u16string tag;
  AppendTag(tag, m_id, stored);
  return CeString(tag.c_str());
}

CeString CFormCtrl::GetOwnValue(const CeString& tags) const {
  CeString value;
  GetTagValue(tags, m_id, value);
  return value;
}

CeString CFormCtrl::Tag(const WCHAR* key) const {
  CeString value;
  GetTagValue(m_tags, key, value);
  return value;
}

// Fills the id and caption that later steps rely on: MakeCaption makes no window while the caption
// is empty. Only "yes" sets m_send.
void CFormCtrl::ParseCommon() {
  m_id = Tag(u"id");
  m_caption = Tag(u"lbl");
  m_send = Tag(u"req") == u"yes";
}

SHORT CFormCtrl::RowHeight() const {
  HDC hdc = GetDC(m_parent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(hdc, &metrics);
  ReleaseDC(m_parent, hdc);
  // One and a half text lines: a text height of 16 gives a row of 24.
  return static_cast<SHORT>(metrics.tmHeight + metrics.tmHeight / 2);
}

// Returns a new font that the caller must delete; the destructor does so for the one kept in
// m_font.
HFONT CFormCtrl::MakeFont(SHORT points, bool bold) const {
  HDC hdc = GetDC(m_parent);
  LOGFONTW font{};
  // A negative height asks for character height without internal leading. 9 points at 96 dots per
  // inch give 9 * 96 / 72 = 12, so -12.
  font.lfHeight = -(points * GetDeviceCaps(hdc, LOGPIXELSY) / 72);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  ReleaseDC(m_parent, hdc);
  const CeString face(reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(IDS_FORM_FONT)));
  // The structure starts zeroed, so copying at most LF_FACESIZE - 1 characters leaves the name
  // terminated.
  wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

// The window starts with no size and gets its place later. A font reaches it only if m_font is set
// before this call. The id is written even when creation fails.
HWND CFormCtrl::MakeWindow(const WCHAR* className, const WCHAR* text, DWORD style, WORD* id) const {
  const WORD controlId = NextFormControlId();
  if (id != nullptr) *id = controlId;
  HWND hwnd = CreateWindowExW(0, className, text, style, 0, 0, 0, 0, m_parent,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)),
                              GetFormInstance(), nullptr);
  if (hwnd != nullptr && m_font != nullptr) {
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  }
  return hwnd;
}

void CFormCtrl::MakeCaption() {
  if (m_caption.IsEmpty()) return;
  m_captionWindow = MakeWindow(u"STATIC", m_caption, WS_CHILD | WS_VISIBLE | SS_RIGHT, nullptr);
  if (m_captionWindow != nullptr) {
    SetWindowPos(m_captionWindow, nullptr, 0, 0, m_width / 2, m_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The caption takes half the row's width and its full height, while the main window's size is the
// caller's choice. Neither is repainted by the move.
void CFormCtrl::PlaceMainAndCaption(int valueWidth, int mainHeight) {
  if (m_mainWindow != nullptr) {
    MoveWindow(m_mainWindow, m_valueX, m_y, valueWidth, mainHeight, FALSE);
  }
  if (m_captionWindow != nullptr) {
    MoveWindow(m_captionWindow, m_x, m_y, m_width / 2, m_height, FALSE);
  }
}

// Here x is absolute and only dy is relative to the row: with m_y at 40 and dy 24 the window goes
// to 64. Its size stays.
void CFormCtrl::MoveWindowBy(HWND hwnd, int x, SHORT dy) const {
  if (hwnd == nullptr) return;
  SetWindowPos(hwnd, nullptr, x, m_y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns false in every case, so a check can end by returning this call. A message already
// present is kept, so the first failing field is the one named.
bool CFormCtrl::Fail(CeString& message) const {
  if (message.IsEmpty()) {
    message = u"'";
    message += m_caption;
    message += u"'";
  }
  return false;
}
