/*
 * Runs a modal dialog whose template bytes are put together at run time. DoModal creates the
 * window, whose WM_INITDIALOG reaches OnInitDialog through DialogProc before creation returns, and
 * then pumps messages until m_done is set. OnMessage offers a message to the panel first and then
 * looks at it itself, so both may act on the same one. Closing goes through Close, which stores
 * m_result and destroys the window; the WM_DESTROY that follows sets m_done and lets DoModal
 * return.
 */
#include "ui/forms/CTemplateDialog.h"

#include <algorithm>
#include <cstring>

#include "ce/aygshell.h"
#include "ce/crt.h"
#include "core/Scoper.h"

namespace {

constexpr const WCHAR* kTemplateFace = u"MS Shell Dlg";
constexpr WORD kTemplatePoints = 8;
constexpr short kTemplateWidth = 320;
constexpr short kTemplateHeight = 240;

void PutWord(std::vector<BYTE>& out, WORD value) {
  out.push_back(static_cast<BYTE>(value & 0xFF));
  out.push_back(static_cast<BYTE>(value >> 8));
}

// Writes length characters and then a zero word, so an empty text still takes two bytes: "OK"
// becomes 4F 00 4B 00 00 00.
void PutText(std::vector<BYTE>& out, const WCHAR* text, size_t length) {
  for (size_t i = 0; i < length; ++i) PutWord(out, text[i]);
  PutWord(out, 0);
}

}  // namespace

CTemplateDialog::CTemplateDialog(const WCHAR* caption, UINT menuBarId, const COLORREF colours[6],
                                 const char* detailView, const DetailFieldText* fieldTexts)
    : m_caption(caption),
      m_menuBarId(menuBarId),
      m_detailView(detailView),
      m_fieldTexts(fieldTexts) {
  // The colours are copied, so the caller's array may go after construction; the caption, detail
  // view and field texts are kept as pointers.
  std::copy(colours, colours + 6, m_colours);
}

CTemplateDialog::~CTemplateDialog() {
  // A loop ended by the quit message leaves the window: it goes with the
  // object, without reaching the object on its way.
  if (m_dialog != nullptr && IsWindow(m_dialog)) {
    // With the user data at zero DialogProc answers FALSE at once, so the destruction calls no
    // hook of a derived class, whose part is already gone here.
    SetWindowLongW(m_dialog, GWL_USERDATA, 0);
    DestroyWindow(m_dialog);
  }
}

std::vector<BYTE> CTemplateDialog::BuildTemplate(const WCHAR* caption) {
  std::vector<BYTE> bytes;
  DLGTEMPLATE header{};
  header.style = kTemplateStyle;
  header.dwExtendedStyle = 0;
  header.cdit = 0;
  header.x = 0;
  header.y = 0;
  header.cx = kTemplateWidth;
  header.cy = kTemplateHeight;
  bytes.resize(sizeof(header));
  std::memcpy(bytes.data(), &header, sizeof(header));
  PutWord(bytes, 0);  // no menu
  PutWord(bytes, 0);  // the dialog class
  // What the caption may take of the buffer: the rest holds the font.
  const size_t fixed = bytes.size() + 2 /* its terminator */ + 2 /* points */ +
                       2 * (std::char_traits<char16_t>::length(kTemplateFace) + 1);
  // With an 18-byte header, fixed is 22 + 2 + 2 + 26 = 52, which leaves (2000 - 52) / 2 = 974
  // characters; a longer caption is cut there and the font still fits.
  const size_t room = (kTemplateBytes - fixed) / 2;
  const size_t length =
      std::min(caption != nullptr ? std::char_traits<char16_t>::length(caption) : 0, room);
  PutText(bytes, caption != nullptr ? caption : u"", length);
  PutWord(bytes, kTemplatePoints);
  PutText(bytes, kTemplateFace, std::char_traits<char16_t>::length(kTemplateFace));
  return bytes;
}

int CTemplateDialog::DoModal(HWND parent, HINSTANCE instance) {
  Scoper scope("CTemplateDialog::DoModal()");
  m_parent = parent;
  m_instance = instance;
  m_result = 0;
  m_done = false;
  const std::vector<BYTE> tmpl = BuildTemplate(m_caption);
  HWND dialog = CreateDialogIndirectParamW(
      instance, reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()), parent,
      &CTemplateDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (dialog == nullptr) return m_result;
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  MoveWindow(dialog, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
  ShowWindow(dialog, SW_SHOW);
  MSG msg{};
  // A quit message ends the loop with the result so far and is not posted
  // again.
  while (!m_done && GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return m_result;
}

void CTemplateDialog::Close(int result) {
  m_result = result;
  // WM_DESTROY is sent before this call returns, so m_done is set by then; the loop ends once the
  // current message has been dispatched.
  DestroyWindow(m_dialog);
}

void CTemplateDialog::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  const UINT id = LOWORD(wParam);
  if (id != IDOK && id != IDCANCEL) return;
  if (id == IDOK && !Validate()) return;
  Close(static_cast<int>(id));
}

void CTemplateDialog::OnInitDialog(HWND hwnd) {
  m_dialog = hwnd;
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.hwndParent = hwnd;
  bar.dwFlags = SHCMBF_HMENU;
  bar.nToolBarId = m_menuBarId;
  bar.hInstRes = m_instance;
  if (SHCreateMenuBar(&bar)) m_menuBar = bar.hwndMB;
  RECT client{};
  GetClientRect(hwnd, &client);
  m_panel.Create(client.left, client.top, client.right - client.left, client.bottom - client.top,
                 kFontSize, m_colours, m_instance, 0, 0, WM_FIELD_CHANGED, hwnd);
  if (m_detailView != nullptr) m_panel.Parse(m_detailView, m_fieldTexts, m_instance);
  m_panel.CreateControls();
  m_panel.Layout(true, -1, -1, -1, -1);
  OnSetup();
}

INT_PTR CTemplateDialog::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT panelResult = 0;
  bool unchanged = false;
  const bool panelHandled = m_dialog != nullptr && m_panel.HandleMessage(hwnd, msg, wParam, lParam,
                                                                         &panelResult, &unchanged);
  switch (msg) {
    case WM_COMMAND: {
      bool handled = false;
      OnCommand(wParam, lParam, &handled);
      if (handled) {
        // OnCommand may have destroyed the window, hence the test before writing to it.
        if (IsWindow(hwnd)) SetWindowLongW(hwnd, DWL_MSGRESULT, 0);
        return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      m_done = true;
      break;
    case WM_SIZE: {
      RECT rect{};
      GetWindowRect(hwnd, &rect);
      m_panel.Layout(false, 0, 0, rect.right - rect.left, rect.bottom - rect.top);
      break;
    }
    case WM_HOTKEY:
      // The Back key released: a Backspace for the focused field.
      if ((LOWORD(lParam) & MOD_KEYUP) != 0 && HIWORD(lParam) == VK_ESCAPE) {
        // The press has no MOD_KEYUP and is passed over, so one stroke of Back gives one
        // Backspace, down and up.
        keybd_event(VK_BACK, 0, KEYEVENTF_SILENT, 0);
        keybd_event(VK_BACK, 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
      }
      break;
    case WM_FIELD_CHANGED:
      OnFieldChanged(reinterpret_cast<const WCHAR*>(wParam));
      break;
    default:
      break;
  }
  if (!panelHandled) return FALSE;
  if (IsWindow(hwnd)) SetWindowLongW(hwnd, DWL_MSGRESULT, panelResult);
  // A dialog procedure normally leaves its result in DWL_MSGRESULT and returns TRUE; for messages
  // such as WM_CTLCOLORSTATIC Windows takes the returned value itself, which the panel asks for by
  // setting unchanged.
  return unchanged ? panelResult : TRUE;
}

INT_PTR CALLBACK CTemplateDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CTemplateDialog*>(lParam);
    SetWindowLongW(hwnd, GWL_USERDATA, lParam);
    dialog->OnInitDialog(hwnd);
    // Zero tells the dialog manager not to move the focus to its default control, so a focus set
    // during OnInitDialog stays.
    return 0;
  }
  auto* dialog = reinterpret_cast<CTemplateDialog*>(GetWindowLongW(hwnd, GWL_USERDATA));
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG has stored the object;
  // they get the default handling.
  if (dialog == nullptr) return FALSE;
  return dialog->OnMessage(hwnd, msg, wParam, lParam);
}
