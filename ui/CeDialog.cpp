/*
 * Runs a dialog template modally and routes its window messages to the C++ object behind it.
 * DoModal passes the object as the creation parameter; DialogProc stores it in DWL_USER at
 * WM_INITDIALOG, and Dispatch then sends each message through ProcessMessage. EndDialog supplies
 * the result that DoModal returns, either through the platform's modal box or through m_result and
 * RunOwnLoop. WM_DESTROY unbinds the object, after which the window's messages no longer reach it.
 */
#include "ui/CeDialog.h"

#include "core/Scoper.h"
#include "ui/CeModule.h"
#include "ui/CrashGuard.h"

namespace {

// Messages whose result the dialog procedure returns itself rather than
// through DWL_MSGRESULT, so that a colour handler hands back its brush.
bool ReturnsResultDirectly(UINT msg) {
  switch (msg) {
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_COMPAREITEM:
    case WM_INITDIALOG:
      return true;
    default:
      return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC;
  }
}

// A static control has no id of its own: a tap on it arrives as 0xFFFF.
constexpr WORD kStaticControlId = 0xFFFF;

}  // namespace

CeDialog::CeDialog(UINT templateId) : m_templateId(templateId) {}

CeDialog::~CeDialog() {
  if (!m_modal) RemoveModelessDialog(m_hWnd);
  // The window's last messages must not reach handlers that are gone.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::SetWindowLongW(m_hWnd, DWL_USER, 0);
}

INT_PTR CeDialog::DoModal(UINT templateId, HWND parent, HINSTANCE instance) {
  Scoper scope("CeDialog::DoModal()");
  m_modal = true;
  if (templateId == 0) templateId = m_templateId;
  if (instance == nullptr) instance = GetModuleHandleW(nullptr);
  if (parent == nullptr) parent = GetDefaultOwnerWindow();

  const DLGTEMPLATE* tmpl = nullptr;
  if (HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(templateId), RT_DIALOG)) {
    tmpl = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(instance, found)));
  }
  if (!UsesOwnMessageLoop()) {
    return DialogBoxIndirectParamW(instance, tmpl, parent, &CeDialog::DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  }
  return RunOwnLoop(tmpl, parent, instance);
}

INT_PTR CeDialog::RunOwnLoop(const DLGTEMPLATE* tmpl, HWND parent, HINSTANCE instance) {
  HWND dialog = CreateDialogIndirectParamW(instance, tmpl, parent, &CeDialog::DialogProc,
                                           reinterpret_cast<LPARAM>(this));
  if (dialog == nullptr) return -1;
  ShowWindow(dialog, SW_SHOW);
  m_destroyed = false;
  MSG msg{};
  // The quit message ends this loop and is not posted again.
  while (!m_destroyed && GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return m_result;
}

void CeDialog::EndDialog(INT_PTR result) {
  if (UsesOwnMessageLoop()) {
    // The result is stored first because DestroyWindow sends WM_DESTROY before it returns. That
    // sets m_destroyed, and RunOwnLoop stops without waiting for another message.
    m_result = result;
    DestroyWindow();
  } else {
    ::EndDialog(m_hWnd, result);
  }
}

void CeDialog::OnCancel() {
  if (m_modal) EndDialog(IDCANCEL);
}

void CeDialog::OnOK() {
  if (m_modal) EndDialog(IDOK);
}

BOOL CeDialog::OnInitDialog() {
  if (m_modal) CenterWindow(nullptr);
  return TRUE;
}

LRESULT CeDialog::DefaultProc() {
  if (m_savedProc != nullptr) {
    return CallWindowProcW(m_savedProc, m_msgHwnd, m_msg, m_wParam, m_lParam);
  }
  return 0;
}

LRESULT CeDialog::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (msg == WM_INITDIALOG) {
    *handled = true;
    return OnInitDialog();
  }
  if (msg != WM_COMMAND) return CeMessageHandler::ProcessMessage(msg, wParam, lParam, handled);

  *handled = false;
  // OK is translated to m_okCommand with the notification code kept. With 40001 set, a command
  // word of 1 becomes 40001 and goes to OnCommand; with IDCANCEL set, it ends in OnCancel. With 0
  // the message stays unhandled.
  if (LOWORD(wParam) == IDOK) {
    if (m_okCommand == 0) return 0;
    wParam = MAKEWPARAM(LOWORD(m_okCommand), HIWORD(wParam));
  }
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      *handled = true;
      break;
    case IDCANCEL:
      OnCancel();
      *handled = true;
      break;
    case kStaticControlId:
      if (HIWORD(wParam) == 0) {
        // The focus moves to the control after the static in window order, so a tap on a label
        // reaches its field when the field follows it. The 1 says that wParam is a window handle,
        // not a direction.
        HWND next = GetWindow(reinterpret_cast<HWND>(lParam), GW_HWNDNEXT);
        if (next != nullptr) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
      }
      *handled = true;
      break;
    default:
      OnCommand(wParam, lParam, handled);
      break;
  }
  return 0;
}

INT_PTR CALLBACK CeDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* object = reinterpret_cast<CeDialog*>(::GetWindowLongW(hwnd, DWL_USER));
  // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no object and return FALSE,
  // which leaves them to default processing.
  if (object == nullptr) {
    if (msg != WM_INITDIALOG || lParam == 0) return FALSE;
    object = reinterpret_cast<CeDialog*>(lParam);
    ::SetWindowLongW(hwnd, DWL_USER, lParam);
    object->OnAttach(hwnd);
    object->Attach(hwnd);
  }
  return GuardEverything<INT_PTR>("CeDialog",
                                  [&] { return Dispatch(object, hwnd, msg, wParam, lParam); });
}

INT_PTR CeDialog::Dispatch(CeDialog* object, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  object->RecordMessage(hwnd, msg, wParam, lParam);
  if (msg == WM_DESTROY) object->m_destroyed = true;

  bool handled = false;
  const LRESULT result = object->ProcessMessage(msg, wParam, lParam, &handled);
  INT_PTR answer = handled ? TRUE : FALSE;
  if (handled) {
    // A dialog procedure's return value normally says only whether the message was handled, so the
    // result goes into DWL_MSGRESULT. The direct kind returns the value itself: a brush handle for
    // a colour message, the focus choice for WM_INITDIALOG.
    if (ReturnsResultDirectly(msg)) {
      answer = result;
    } else {
      ::SetWindowLongW(hwnd, DWL_MSGRESULT, result);
    }
  }

  if (msg == WM_DESTROY) {
    if (object->m_savedProc != nullptr) {
      ::SetWindowLongW(hwnd, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(object->m_savedProc));
    }
    ::SetWindowLongW(hwnd, DWL_USER, 0);
    object->Detach();
    // Only the local answer is used after this call, so the object is not touched again here.
    object->OnFinalMessage(hwnd);
  }
  return answer;
}
