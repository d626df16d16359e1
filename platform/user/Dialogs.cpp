// The dialog manager: templates, the dialog class, modal loops and keyboard
// navigation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "gdi/GdiObjects.h"
#include "gdi/Screen.h"
#include "user/Dialogs.h"
#include "user/UiResources.h"
#include "user/Window.h"

namespace ce::user {

// Builds dialogs from binary templates, runs them and moves the focus between their controls.
// CreateDialogFromTemplate parses the template, parks a shared DialogState in a per-thread slot
// while the window is created, then adds the controls, sends WM_INITDIALOG and shows the result.
// DefDlgProcW lets the dialog procedure answer first and supplies the defaults. RunModalDialog
// pumps messages through IsDialogMessageW until EndDialog marks the state as ended. Because the
// state is held by shared_ptr, the loop can still read the result once the window is gone.
std::shared_ptr<DialogState>& PendingDialog() {
  thread_local std::shared_ptr<DialogState> pending;
  return pending;
}

bool IsDialog(const Window& w) { return w.dialog != nullptr; }

// Returns the address of the field, so one lookup serves both reading and writing. The pointer is
// good only as long as the dialog state lives.
LONG_PTR* DialogSlot(Window& w, int index) {
  if (!w.dialog) return nullptr;
  switch (index) {
    case DWL_MSGRESULT:
      return &w.dialog->msgResult;
    case DWL_DLGPROC:
      return &w.dialog->proc;
    case DWL_USER:
      return &w.dialog->user;
  }
  return nullptr;
}

namespace {

// A reader of the template's words, strings and ordinals.
class TemplateReader {
 public:
  explicit TemplateReader(const BYTE* p) : base_(p), p_(p) {}
  WORD Word() {
    WORD v;
    // Copied bytewise because a template guarantees no more than 2-byte alignment for many of its
    // fields.
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
  }
  DWORD Dword() {
    DWORD v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  BYTE Byte() { return *p_++; }
  std::u16string Text() {
    std::u16string s;
    for (WORD c = Word(); c; c = Word()) s.push_back(c);
    return s;
  }
  // A text or, after 0xFFFF, an ordinal.
  void TextOrOrdinal(std::u16string* text, WORD* ordinal) {
    WORD first = Word();
    if (first == 0xFFFF) {
      *ordinal = Word();
      return;
    }
    // An empty entry is a single zero word. Both outputs stay untouched, so callers must
    // initialise them.
    if (first == 0) return;
    text->push_back(first);
    for (WORD c = Word(); c; c = Word()) text->push_back(c);
  }
  void Align4() {
    // Alignment counts from the start of the template, not from the memory address. Offset 18
    // skips 2 bytes; offset 20 skips none, thanks to the second % 4.
    size_t off = p_ - base_;
    p_ += (4 - off % 4) % 4;
  }
  void Skip(size_t n) { p_ += n; }

 private:
  const BYTE* base_;
  const BYTE* p_;
};

std::u16string ClassForAtom(WORD atom) {
  switch (atom) {
    case 0x80:
      return u"BUTTON";
    case 0x81:
      return u"EDIT";
    case 0x82:
      return u"STATIC";
    case 0x83:
      return u"LISTBOX";
    case 0x84:
      return u"SCROLLBAR";
    case 0x85:
      return u"COMBOBOX";
  }
  // An unknown atom gives an empty class name.
  return u"";
}

}  // namespace

// Reads the fields strictly in the order they are stored, since the position of each depends on
// the length of those before it. The result is built in a local and moved to *out at the end.
bool ParseDialogTemplate(const void* data, ParsedDialog* out) {
  if (!data) return false;
  TemplateReader r(static_cast<const BYTE*>(data));
  ParsedDialog d;
  WORD first = r.Word(), second = r.Word();
  // An extended template starts with the words 1 and 0xFFFF. In a plain one the same two words are
  // the low and high halves of the style: 0x00C0 and 0x80C8 make 0x80C800C0.
  d.extended = first == 1 && second == 0xFFFF;
  if (d.extended) {
    r.Dword();  // help id
    d.exStyle = r.Dword();
    d.style = r.Dword();
  } else {
    d.style = MAKELONG(first, second);
    d.exStyle = r.Dword();
  }
  WORD count = r.Word();
  // The cast to short keeps negative positions: 0xFFF6 becomes -10, not 65526.
  d.x = static_cast<short>(r.Word());
  d.y = static_cast<short>(r.Word());
  d.cx = static_cast<short>(r.Word());
  d.cy = static_cast<short>(r.Word());
  WORD menuOrdinal = 0, classOrdinal = 0;
  std::u16string menuName;
  r.TextOrOrdinal(&menuName, &menuOrdinal);
  d.menu = menuOrdinal;
  r.TextOrOrdinal(&d.className, &classOrdinal);
  d.caption = r.Text();
  // The font fields are present only with DS_SETFONT. Reading them without it would throw off
  // everything that follows.
  if (d.style & DS_SETFONT) {
    d.pointSize = r.Word();
    if (d.extended) {
      d.weight = r.Word();
      d.italic = r.Byte();
      // This byte is skipped to reach the face name.
      r.Byte();
    }
    d.fontFace = r.Text();
  }
  for (WORD i = 0; i < count; ++i) {
    r.Align4();
    ParsedControl c;
    if (d.extended) {
      r.Dword();  // help id
      c.exStyle = r.Dword();
      c.style = r.Dword();
    } else {
      c.style = r.Dword();
      c.exStyle = r.Dword();
    }
    c.x = static_cast<short>(r.Word());
    c.y = static_cast<short>(r.Word());
    c.cx = static_cast<short>(r.Word());
    c.cy = static_cast<short>(r.Word());
    // Extended templates store the id in 32 bits, of which the low 16 are kept.
    c.id = d.extended ? static_cast<WORD>(r.Dword()) : r.Word();
    WORD atom = 0;
    r.TextOrOrdinal(&c.className, &atom);
    if (atom) c.className = ClassForAtom(atom);
    WORD titleOrdinal = 0;
    r.TextOrOrdinal(&c.text, &titleOrdinal);
    WORD extra = r.Word();
    // Creation data is stepped over; the controls are later created with a null parameter.
    r.Skip(extra);
    d.controls.push_back(std::move(c));
  }
  *out = std::move(d);
  return true;
}

namespace {

LONG MulDivInt(LONG a, LONG b, LONG c) {
  // Adding half the divisor rounds to nearest for positive values: 7 * 6 / 4 is (42 + 2) / 4 = 11.
  // The product is taken in 64 bits so that it can't overflow.
  return static_cast<LONG>((static_cast<long long>(a) * b + (c / 2)) / c);
}

SIZE BaseUnits(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (font) SelectObject(dc, font);
  static const WCHAR kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  DeleteDC(dc);
  // The width is an average over the 52 letters, rounded up at the half: 338 pixels / 26 is 13 for
  // two letters, and (13 + 1) / 2 gives 7.
  return {(size.cx / 26 + 1) / 2, tm.tmHeight};
}

HWND FirstTabStop(HWND dialog) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The style bit is tested rather than IsWindowVisible, because the dialog itself is still
    // hidden when this runs before WM_INITDIALOG.
    DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return c;
  }
  return nullptr;
}

// For these messages the dialog procedure's return value is itself the answer. For others it just
// says "handled", and the answer is in msgResult.
bool DirectReturn(UINT msg) {
  return msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON ||
         msg == WM_COMPAREITEM || msg == WM_INITDIALOG ||
         (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

// The lock covers only the lookup. The returned shared_ptr keeps the state alive even if the
// window is destroyed while the caller uses it.
std::shared_ptr<DialogState> StateOf(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  return w ? w->dialog : nullptr;
}

// The focus moved to a control by the keyboard (Tab, the arrows,
// WM_NEXTDLGCTL): a field that answers DLGC_HASSETSEL gets its whole text
// selected, so that what is typed next replaces the text instead of going in
// front of it. The caret stands at the end the focus came in by (the start
// going forwards), so that a field of several lines is walked on from there.
void FocusByKey(HWND control, bool backwards) {
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    if (backwards) {
      SendMessageW(control, EM_SETSEL, 0, length);
    } else {
      SendMessageW(control, EM_SETSEL, length, 0);
    }
  }
  SetFocus(control);
}

HWND ControlOfDialog(HWND dialog, HWND hwnd) {
  // The dialog's direct child that holds hwnd.
  while (hwnd && GetParent(hwnd) != dialog) {
    // A window without WS_CHILD ends the climb, since GetParent could lead from there to an owner
    // instead of a parent.
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;
    hwnd = GetParent(hwnd);
  }
  return hwnd;
}

}  // namespace

HWND CreateDialogFromTemplate(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc,
                              LPARAM param, bool modal) {
  ParsedDialog d;
  if (!ParseDialogTemplate(tmpl, &d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<DialogState>();
  state->proc = reinterpret_cast<LONG_PTR>(proc);
  state->modal = modal;
  HFONT font = nullptr;
  if (d.style & DS_SETFONT) {
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading. 9 points at 96 dpi
    // give (864 + 36) / 72 = 12, so -12.
    lf.lfHeight = -MulDivInt(d.pointSize, gdi::Geometry().dpi, 72);
    lf.lfWeight = d.weight ? d.weight : FW_NORMAL;
    lf.lfItalic = d.italic;
    size_t n = std::min<size_t>(d.fontFace.size(), LF_FACESIZE - 1);
    std::copy(d.fontFace.begin(), d.fontFace.begin() + n, lf.lfFaceName);
    font = CreateFontIndirectW(&lf);
    // Marks the font as one to delete with the dialog. The stock font in the other branch stays
    // unmarked.
    state->ownFont = true;
  } else {
    font = reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  }
  state->font = font;
  SIZE base = BaseUnits(font);
  state->baseUnits = base;
  // Dialog units are quarters of the average character width and eighths of the height. With base
  // units of 6 by 13, a width of 50 becomes 75 pixels and a height of 14 becomes 23.
  auto px = [&](short v, bool horizontal) {
    return MulDivInt(v, horizontal ? base.cx : base.cy, horizontal ? 4 : 8);
  };
  int x = px(d.x, true), y = px(d.y, false), w = px(d.cx, true), h = px(d.cy, false);
  bool child = (d.style & WS_CHILD) != 0;
  HWND parent = owner;
  if (!child && owner) parent = TopLevelOf(owner) ? TopLevelOf(owner) : owner;
  if (!child) {
    RECT wa = gdi::Geometry().WorkArea();
    if (d.style & DS_CENTER) {
      x = wa.left + (wa.right - wa.left - w) / 2;
      y = wa.top + (wa.bottom - wa.top - h) / 2;
    } else if (!(d.style & DS_ABSALIGN) && parent) {
      // Without DS_ABSALIGN the template's position counts from the parent's client area, so it is
      // moved to screen coordinates.
      POINT o{0, 0};
      ClientToScreen(parent, &o);
      x += o.x;
      y += o.y;
    }
  }
  // The template gives the client size; the frame and caption are added around it.
  RECT frame{0, 0, w, h};
  AdjustWindowRectEx(&frame, d.style, FALSE, d.exStyle);
  // The slot carries the state because the creation parameter is taken by the caller's param. It
  // is emptied right after the call, so the controls created below don't find it.
  PendingDialog() = state;
  LPCWSTR cls = d.className.empty() ? kDialogClass : d.className.c_str();
  // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run, so the dialog
  // isn't seen half built.
  HWND dlg = CreateWindowExW(d.exStyle, cls, d.caption.c_str(), d.style & ~WS_VISIBLE, x, y,
                             frame.right - frame.left, frame.bottom - frame.top, parent, nullptr,
                             instance, reinterpret_cast<LPVOID>(param));
  PendingDialog().reset();
  if (!dlg) {
    if (state->ownFont) DeleteObject(font);
    return nullptr;
  }
  SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const ParsedControl& c : d.controls) {
    HWND ctl =
        CreateWindowExW(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD,
                        px(c.x, true), px(c.y, false), px(c.cx, true), px(c.cy, false), dlg,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)), instance, nullptr);
    // Creating a control can run window procedures that destroy the dialog, so it is checked again
    // each time.
    if (!IsWindow(dlg)) return nullptr;
    if (ctl) SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND first = FirstTabStop(dlg);
  LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dlg)) return nullptr;
  // Focus goes to the first tab stop when WM_INITDIALOG asks for it; the
  // dialog hands it over when it becomes active.
  if (focus && first) state->savedFocus = first;
  // WM_INITDIALOG may already have called EndDialog. The dialog then stays hidden, and the modal
  // loop ends before its first message.
  if ((d.style & WS_VISIBLE) && !state->ended) ShowWindow(dlg, SW_SHOW);
  if (focus && first && IsWindowVisible(dlg) && GetActiveWindow() == dlg) SetFocus(first);
  return dlg;
}

// Disables the owner, pumps messages until the dialog has ended, then enables the owner and
// destroys the dialog. Returns -1 if dlg has no dialog state.
INT_PTR RunModalDialog(HWND dlg, HWND owner) {
  auto state = StateOf(dlg);
  if (!state) return -1;
  HWND ownerTop = owner ? TopLevelOf(owner) : nullptr;
  bool disabled = false;
  // An owner that was already disabled is not recorded, so a nested dialog doesn't enable a window
  // that an outer one still holds disabled.
  if (ownerTop && IsWindowEnabled(ownerTop) && !state->ended) {
    EnableWindow(ownerTop, FALSE);
    disabled = true;
  }
  state->ownerDisabled = disabled ? ownerTop : nullptr;
  if (!state->ended && !IsWindowVisible(dlg)) {
    ShowWindow(dlg, SW_SHOW);
    if (state->savedFocus && IsWindow(state->savedFocus)) SetFocus(state->savedFocus);
  }
  MSG msg;
  while (!state->ended && IsWindow(dlg)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (!got) {
      // The quit request ends this loop and stays for the loops outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageW(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // EndDialog has normally done this and cleared the field. This covers a loop left through a quit
  // request or a destroyed window.
  if (state->ownerDisabled && IsWindow(state->ownerDisabled)) {
    EnableWindow(state->ownerDisabled, TRUE);
  }
  state->ownerDisabled = nullptr;
  // A dialog that went away without EndDialog gives 0.
  INT_PTR result = state->ended ? state->result : 0;
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

void RegisterDialogClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefDlgProcW;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = kDialogClass;
  RegisterSystemClass(wc);
}

}  // namespace ce::user

using namespace ce::user;

LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto state = StateOf(hwnd);
  if (!state) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto proc = reinterpret_cast<DLGPROC>(state->proc);
  INT_PTR r = proc ? proc(hwnd, msg, wParam, lParam) : 0;
  // The procedure may have destroyed the window, and the defaults below need a live one.
  if (!IsWindow(hwnd)) return r;
  if (DirectReturn(msg)) {
    // Zero from WM_INITDIALOG is a real answer, "leave the focus alone", so it is returned as it
    // is. Zero for the other direct messages means unhandled and goes on to the defaults.
    if (r || msg == WM_INITDIALOG) return r;
  } else if (r) {
    return state->msgResult;
  }
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The dialog asks itself for the brush, which gives its own procedure the chance to choose
      // the background.
      auto brush = reinterpret_cast<HBRUSH>(
          SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      if (!brush) brush = GetSysColorBrush(COLOR_STATIC);
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(dc, &rc, brush);
      return 1;
    }
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero lParam means that wParam is the control to focus. Otherwise wParam is the
      // direction, nonzero for backwards.
      if (lParam) {
        target = reinterpret_cast<HWND>(wParam);
      } else {
        target = GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
      }
      if (target) FocusByKey(target, !lParam && wParam != 0);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        if (state->savedFocus && IsWindow(state->savedFocus)) SetFocus(state->savedFocus);
      } else {
        // The focused control is remembered on deactivation, so that the next activation can
        // return to it.
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) state->savedFocus = f;
      }
      return 0;
    case WM_SETFOCUS:
      if (state->savedFocus && IsWindow(state->savedFocus) && IsChild(hwnd, state->savedFocus)) {
        SetFocus(state->savedFocus);
      }
      return 0;
    case WM_CLOSE: {
      // A dialog without a cancel button makes GetDlgItem fail; the caller's last error is kept
      // across that.
      DWORD saved = GetLastError();
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      SetLastError(saved);
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      return MAKELRESULT(state->defId, DC_HASDEFID);
    case DM_SETDEFID:
      state->defId = static_cast<int>(wParam);
      return TRUE;
    case WM_COMMAND:
      // The dialog closes only through EndDialog or DestroyWindow.
      return 0;
    case WM_NCDESTROY:
      if (state->ownFont && state->font) DeleteObject(state->font);
      state->font = nullptr;
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc,
                                LPARAM param) {
  HWND dlg = CreateDialogFromTemplate(instance, tmpl, owner, proc, param, true);
  if (!dlg) return -1;
  return RunModalDialog(dlg, owner);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  auto bytes = FindUiResource(instance, RT_DIALOG, name);
  if (bytes.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  return DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                 proc, param);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc,
                                LPARAM param) {
  return CreateDialogFromTemplate(instance, tmpl, owner, proc, param, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  auto bytes = FindUiResource(instance, RT_DIALOG, name);
  if (bytes.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                    owner, proc, param);
}

// Ends the dialog without destroying it: the result is stored and the window hidden. For a modal
// dialog, RunModalDialog destroys the window once its loop has stopped.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto state = StateOf(dialog);
  if (!state) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->ended = true;
  state->result = result;
  // The owner comes back before the dialog goes, so it gets the activation.
  if (state->ownerDisabled && IsWindow(state->ownerDisabled)) {
    EnableWindow(state->ownerDisabled, TRUE);
    state->ownerDisabled = nullptr;
  }
  ShowWindow(dialog, SW_HIDE);
  // The modal loop may be blocked in GetMessageW. This empty message wakes it to test `ended`
  // again.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}

// TRUE means the message is dealt with, whether used for navigation or dispatched here, so the
// caller must not dispatch it again. FALSE leaves a message that isn't for this dialog to the
// caller.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!dialog || !msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  auto dispatch = [&] {
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
  };
  if (msg->message == WM_KEYDOWN) {
    // The control is asked first, with the key and the message, whether it wants the key for
    // itself.
    LRESULT code =
        SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTALLKEYS) return dispatch();
    switch (msg->wParam) {
      case VK_TAB: {
        if (code & DLGC_WANTTAB) return dispatch();
        bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        HWND next = GetNextDlgTabItem(dialog, ControlOfDialog(dialog, GetFocus()), back);
        if (next) FocusByKey(next, back);
        return TRUE;
      }
      case VK_UP:
      case VK_DOWN:
        // A Smartphone has no Tab key: Up and Down go from field to field,
        // unless the control has room to move with them itself (a list not
        // at its end, a multi-line field not on its last line), which it
        // answers with DLGC_WANTMESSAGE above.
        if (ce::device::Platform().smartphone) {
          HWND next =
              GetNextDlgTabItem(dialog, ControlOfDialog(dialog, GetFocus()), msg->wParam == VK_UP);
          if (next) FocusByKey(next, msg->wParam == VK_UP);
          return TRUE;
        }
        [[fallthrough]];
      case VK_LEFT:
      case VK_RIGHT: {
        if (code & DLGC_WANTARROWS) return dispatch();
        // Focus may sit in a window nested inside a control, so the direct child that holds it is
        // the starting point.
        HWND current = ControlOfDialog(dialog, GetFocus());
        if (!current) return dispatch();
        bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
        HWND next = GetNextDlgGroupItem(dialog, current, back);
        // In a group with no other usable member the same control comes back. Skipping it avoids
        // selecting its text again.
        if (next && next != current) FocusByKey(next, back);
        return TRUE;
      }
      case VK_RETURN: {
        // Enter presses the focused push button if there is one, else the dialog's default button,
        // else IDOK.
        int id = IDOK;
        HWND focus = ControlOfDialog(dialog, GetFocus());
        LRESULT fcode = focus ? SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
        // A Smartphone's action key checks the check box or option it is on.
        if (ce::device::Platform().smartphone && (fcode & DLGC_BUTTON) &&
            !(fcode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
          SendMessageW(focus, BM_CLICK, 0, 0);
          return TRUE;
        }
        if (fcode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
          id = GetDlgCtrlID(focus);
        } else {
          LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          // Without the DC_HASDEFID mark the low word is no button id, and IDOK stands.
          if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
        }
        DWORD saved = GetLastError();
        HWND button = GetDlgItem(dialog, id);
        SetLastError(saved);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return TRUE;
      }
      case VK_ESCAPE: {
        DWORD saved = GetLastError();
        HWND button = GetDlgItem(dialog, IDCANCEL);
        SetLastError(saved);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return TRUE;
      }
    }
    return dispatch();
  }
  if (msg->message == WM_CHAR) {
    WPARAM c = msg->wParam;
    if (c == u'\r' || c == u'\t' || c == 27) {
      LRESULT code =
          SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      // Escape never reaches a control as a character. Enter needs a control that wants all keys
      // or characters, and Tab must also be asked for with DLGC_WANTTAB.
      if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS)) || c == 27) return TRUE;
      if (c == u'\t' && !(code & DLGC_WANTTAB)) return TRUE;
    }
  }
  return dispatch();
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  // A null or unlisted control starts at the first stop, or at the last when going backwards.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  size_t n = stops.size();
  // Both directions wrap round. Adding n first keeps the unsigned index from going below zero:
  // with 3 stops, back from 0 is (0 + 3 - 1) % 3 = 2.
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
  auto it = std::find(all.begin(), all.end(), control);
  if (it == all.end()) return nullptr;
  // The group: from the control with WS_GROUP at or before it to the next one.
  size_t i = static_cast<size_t>(it - all.begin());
  // With six controls and WS_GROUP on 1 and 4, control 2 gives start 1 and end 4, so the group is
  // 1 to 3. With no WS_GROUP before it, the group begins at the first child.
  size_t start = i;
  while (start > 0 && !(GetWindowLongW(all[start], GWL_STYLE) & WS_GROUP)) --start;
  size_t end = i + 1;
  while (end < all.size() && !(GetWindowLongW(all[end], GWL_STYLE) & WS_GROUP)) ++end;
  std::vector<HWND> group;
  for (size_t k = start; k < end; ++k) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(all[k], GWL_STYLE));
    if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) group.push_back(all[k]);
  }
  auto g = std::find(group.begin(), group.end(), control);
  // A control that is hidden, disabled or alone in its group is returned itself, which callers
  // read as "no move".
  if (g == group.end() || group.size() < 2) return control;
  size_t gi = static_cast<size_t>(g - group.begin()), n = group.size();
  return group[previous ? (gi + n - 1) % n : (gi + 1) % n];
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int count) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // A missing item still leaves the caller with an empty, terminated string.
    if (buffer && count > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, buffer, count));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  WCHAR text[32];
  // Set to failure first, so that each early return below reports it.
  if (translated) *translated = FALSE;
  if (!GetDlgItemTextW(dialog, id, text, 32)) return 0;
  const WCHAR* p = text;
  while (*p == u' ') ++p;
  bool negative = false;
  if (isSigned && *p == u'-') {
    negative = true;
    ++p;
  }
  // At least one digit is required. Text after the digits is ignored, so "12ab" gives 12, while
  // "-5" read as unsigned fails here.
  if (*p < u'0' || *p > u'9') return 0;
  long long v = 0;
  while (*p >= u'0' && *p <= u'9') v = v * 10 + (*p++ - u'0');
  if (translated) *translated = TRUE;
  return static_cast<UINT>(negative ? -v : v);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits print differently: 0xFFFFFFFF is "-1" when signed and "4294967295" when not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string w(s.begin(), s.end());
  return SetDlgItemTextW(dialog, id, w.c_str());
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  // A missing item also gives 0 from the send, so its existence is tested separately.
  return SendDlgItemMessageW(dialog, id, BM_SETCHECK, check, 0) == 0 && GetDlgItem(dialog, id);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  auto state = StateOf(dialog);
  if (!state || !rect) return FALSE;
  // These are the units the dialog was laid out with, so the mapped sizes match its controls. With
  // 6 by 13, the point 4, 8 becomes 6, 13.
  SIZE b = state->baseUnits;
  rect->left = MulDivInt(rect->left, b.cx, 4);
  rect->right = MulDivInt(rect->right, b.cx, 4);
  rect->top = MulDivInt(rect->top, b.cy, 8);
  rect->bottom = MulDivInt(rect->bottom, b.cy, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  // Measured from the system font, so the values can differ from those of a dialog with its own
  // font.
  SIZE b = BaseUnits(reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  return MAKELONG(b.cx, b.cy);
}
