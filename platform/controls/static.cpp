// STATIC: a text that paints with its parent's colours and tells its parent
// when it is tapped.
#include "controls/ControlState.h"
#include "controls/Controls.h"

namespace ce::controls {
namespace {

// Holds the one thing the window itself does not: the font set by WM_SETFONT. StaticProc reads
// text and style afresh at each paint, so a change needs only a repaint. The font is borrowed and
// not deleted here, and null leaves the one already in the device context.
struct StaticState : user::ControlState {
  HFONT font = nullptr;
};

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      StaticState* s = StateOf<StaticState>(hwnd);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
      if (brush) FillRect(dc, &r, brush);
      DWORD style = StyleOf(hwnd);
      // The low five bits hold one type number, not separate flags, so they are compared as a
      // whole.
      if ((style & 0x1F) == SS_BLACKRECT) {
        FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      } else {
        WCHAR text[1024];
        // Text beyond 1023 characters is not drawn, since the buffer also holds the ending null.
        int n = GetWindowTextW(hwnd, text, 1024);
        HGDIOBJ old = s && s->font ? SelectObject(dc, s->font) : nullptr;
        UINT format = DT_WORDBREAK;
        switch (style & 0x1F) {
          case SS_CENTER:
            format = DT_CENTER | DT_WORDBREAK;
            break;
          case SS_RIGHT:
            format = DT_RIGHT | DT_WORDBREAK;
            break;
          case SS_LEFTNOWORDWRAP:
            format = DT_SINGLELINE;
            break;
        }
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        // DT_VCENTER works only on a single line, so word breaking is removed: SS_CENTER becomes
        // DT_CENTER, DT_SINGLELINE and DT_VCENTER.
        if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        DrawTextW(dc, text, n, &r, format);
        // The borrowed font must leave the device context before painting ends.
        if (old) SelectObject(dc, old);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      // The default handler stores the new text first, so the repaint finds it.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      if (StaticState* s = StateOf<StaticState>(hwnd)) s->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: {
      StaticState* s = StateOf<StaticState>(hwnd);
      return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    }
    case WM_ERASEBKGND:
      // WM_PAINT lays down the parent's brush itself.
      return 1;
    case WM_LBUTTONUP:
      // Every static tells its parent about a tap, SS_NOTIFY or not.
      Notify(hwnd, STN_CLICKED);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterStatic() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = StaticProc;
  wc.lpszClassName = u"STATIC";
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
