// EDIT: a text field with a caret, typing, selection by messages, the
// number-only style read at every character, and a length limit.
#include <algorithm>
#include <string>

#include "controls/ControlState.h"
#include "controls/Controls.h"

namespace ce::controls {
namespace {

struct EditState : user::ControlState {
  HFONT font = nullptr;
  std::u16string text;
  int selStart = 0, selEnd = 0;
  int limit = 30000;
};

EditState* State(HWND hwnd) { return StateOf<EditState>(hwnd); }

void Changed(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, EN_CHANGE);
}

void ReplaceSelection(HWND hwnd, std::u16string_view with) {
  EditState* s = State(hwnd);
  if (!s) return;
  int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  std::u16string next = s->text.substr(0, a) + std::u16string(with) + s->text.substr(b);
  if (static_cast<int>(next.size()) > s->limit) {
    HWND parent = GetParent(hwnd);
    if (parent) Notify(hwnd, EN_MAXTEXT);
    return;
  }
  s->text = next;
  s->selStart = s->selEnd = a + static_cast<int>(with.size());
  Changed(hwnd);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  EditState* s = State(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLOREDIT);
  if (brush) FillRect(dc, &r, brush);
  if (s) {
    HGDIOBJ old = s->font ? SelectObject(dc, s->font) : nullptr;
    DWORD style = StyleOf(hwnd);
    std::u16string shown = s->text;
    if (style & ES_PASSWORD) shown.assign(shown.size(), u'*');
    RECT t = r;
    InflateRect(&t, -1, -1);
    UINT format = DT_NOPREFIX | ((style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE);
    if (style & ES_CENTER) format |= DT_CENTER;
    if (style & ES_RIGHT) format |= DT_RIGHT;
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &t, format);
    if (GetFocus() == hwnd && !(style & ES_MULTILINE)) {
      SIZE before{};
      GetTextExtentPoint32W(dc, shown.c_str(), s->selEnd, &before);
      TEXTMETRICW tm;
      GetTextMetricsW(dc, &tm);
      RECT caret{t.left + before.cx, t.top, t.left + before.cx + 1, t.top + tm.tmHeight};
      FillRect(dc, &caret, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (old) SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (EditState* s = State(hwnd); s && cs->lpszName) {
        s->text = cs->lpszName;
        s->selStart = s->selEnd = static_cast<int>(s->text.size());
      }
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      EditState* s = State(hwnd);
      if (!s) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      s->text = text ? std::u16string(text) : std::u16string();
      if (static_cast<int>(s->text.size()) > s->limit) s->text.resize(s->limit);
      s->selStart = s->selEnd = 0;
      DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT: {
      EditState* s = State(hwnd);
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!s || !buffer || wParam == 0) return 0;
      size_t n = std::min<size_t>(s->text.size(), wParam - 1);
      std::copy(s->text.begin(), s->text.begin() + n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      EditState* s = State(hwnd);
      return s ? static_cast<LRESULT>(s->text.size()) : 0;
    }
    case WM_SETFONT:
      if (EditState* s = State(hwnd)) s->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT: {
      EditState* s = State(hwnd);
      return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    }
    case WM_CHAR: {
      DWORD style = StyleOf(hwnd);
      if (style & ES_READONLY) return 0;
      WCHAR ch = static_cast<WCHAR>(wParam);
      EditState* s = State(hwnd);
      if (!s) return 0;
      if (ch == VK_BACK) {
        if (s->selStart == s->selEnd && s->selStart > 0) --s->selStart;
        ReplaceSelection(hwnd, u"");
        return 0;
      }
      if (ch == VK_RETURN) {
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) ReplaceSelection(hwnd, u"\r\n");
        return 0;
      }
      if (ch < 0x20) return 0;
      // The style is read at every character: it may change while typing.
      if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(0);
        return 0;
      }
      if (style & ES_UPPERCASE && ch >= u'a' && ch <= u'z') ch -= 32;
      if (style & ES_LOWERCASE && ch >= u'A' && ch <= u'Z') ch += 32;
      ReplaceSelection(hwnd, std::u16string_view(&ch, 1));
      return 0;
    }
    case WM_KEYDOWN: {
      EditState* s = State(hwnd);
      if (!s) return 0;
      int n = static_cast<int>(s->text.size());
      switch (wParam) {
        case VK_LEFT:
          s->selStart = s->selEnd = std::max(0, std::min(s->selStart, s->selEnd) - 1);
          break;
        case VK_RIGHT:
          s->selStart = s->selEnd = std::min(n, std::max(s->selStart, s->selEnd) + 1);
          break;
        case VK_HOME:
          s->selStart = s->selEnd = 0;
          break;
        case VK_END:
          s->selStart = s->selEnd = n;
          break;
        case VK_DELETE:
          if (s->selStart == s->selEnd && s->selEnd < n) ++s->selEnd;
          ReplaceSelection(hwnd, u"");
          return 0;
        default:
          return 0;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case EM_GETSEL: {
      EditState* s = State(hwnd);
      if (!s) return 0;
      int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      return MAKELRESULT(a, b);
    }
    case EM_SETSEL: {
      EditState* s = State(hwnd);
      if (!s) return 0;
      int n = static_cast<int>(s->text.size());
      int a = static_cast<int>(static_cast<LONG>(wParam)),
          b = static_cast<int>(static_cast<LONG>(lParam));
      if (a < 0) {
        s->selStart = s->selEnd = n;
      } else {
        if (b < 0 || b > n) b = n;
        s->selStart = std::min(a, n);
        s->selEnd = b;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(hwnd,
                       reinterpret_cast<LPCWSTR>(lParam) ? reinterpret_cast<LPCWSTR>(lParam) : u"");
      return 0;
    case EM_LIMITTEXT:
      if (EditState* s = State(hwnd)) s->limit = wParam ? static_cast<int>(wParam) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT: {
      EditState* s = State(hwnd);
      return s ? s->limit : 0;
    }
    case EM_SETREADONLY: {
      DWORD style = StyleOf(hwnd);
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      return TRUE;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      DWORD style = StyleOf(hwnd);
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterEdit() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = EditProc;
  wc.lpszClassName = u"EDIT";
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
