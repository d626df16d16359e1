/*
 * Turns the messages that controls send their parent window into a record a test can check, and
 * lets the test answer them. SetUp stores the running test in a static pointer before it creates
 * the window, as that pointer is how the window procedure finds the test. For each message the
 * procedure first adds to the record, then asks the test's answer, and otherwise falls back to
 * DefWindowProcW. Of and Codes pick one message out of the record in order of arrival.
 */
#include "ControlFixture.h"

ControlTest* ControlTest::current = nullptr;

LRESULT CALLBACK ControlTest::ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ControlTest* t = current;
  if (t) {
    Heard h{msg};
    switch (msg) {
      case WM_COMMAND:
        h.id = LOWORD(wParam);
        h.code = HIWORD(wParam);
        h.from = reinterpret_cast<HWND>(lParam);
        t->heard.push_back(h);
        break;
      case WM_NOTIFY: {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        h.id = static_cast<int>(n->idFrom);
        h.code = static_cast<int>(n->code);
        h.from = n->hwndFrom;
        if (n->code == LVN_ITEMCHANGED || n->code == LVN_ITEMCHANGING || n->code == NM_CLICK) {
          auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
          h.item = lv->iItem;
          h.newState = lv->uNewState;
        }
        if (n->code == UDN_DELTAPOS) h.item = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
        if (n->code == LVN_KEYDOWN) h.item = reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey;
        t->heard.push_back(h);
        break;
      }
      case WM_VSCROLL:
      case WM_HSCROLL:
        h.code = LOWORD(wParam);
        // The cast to SHORT keeps a negative position negative: 0xFFFF is read as -1, not 65535.
        h.item = static_cast<SHORT>(HIWORD(wParam));
        h.from = reinterpret_cast<HWND>(lParam);
        t->heard.push_back(h);
        break;
      case WM_MEASUREITEM:
      case WM_DRAWITEM:
        t->heard.push_back(h);
        break;
    }
    if (t->answer) {
      bool handled = false;
      // The result counts only if the callback sets handled, so one that merely watches leaves the
      // default processing in place.
      LRESULT r = t->answer(msg, wParam, lParam, &handled);
      if (handled) return r;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void ControlTest::SetUp() {
  UiTest::SetUp();
  current = this;
  WNDCLASSW wc{};
  wc.lpfnWndProc = ParentProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = u"CtlParent";
  RegisterClassW(&wc);
  parent = CreateWindowExW(0, u"CtlParent", u"Controls", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ce::uitest::PumpMessages();
}

void ControlTest::TearDown() {
  // A test's lambda may capture locals of the test body, which are gone by now, so it is dropped
  // before the base teardown can cause more messages.
  answer = nullptr;
  UiTest::TearDown();
  current = nullptr;
}

HWND ControlTest::Make(LPCWSTR cls, DWORD style, int x, int y, int w, int h, int id, LPCWSTR text) {
  return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

std::vector<Heard> ControlTest::Of(UINT msg) const {
  std::vector<Heard> out;
  for (const Heard& h : heard) {
    if (h.msg == msg) out.push_back(h);
  }
  return out;
}

std::vector<int> ControlTest::Codes(UINT msg) const {
  std::vector<int> out;
  for (const Heard& h : heard) {
    if (h.msg == msg) out.push_back(h.code);
  }
  return out;
}
