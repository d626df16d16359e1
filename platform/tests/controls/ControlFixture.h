// A fresh device and a parent window that records what its controls tell it.
#pragma once

#include <functional>
#include <vector>

#include "../user/UiFixture.h"
#include "ce/commctrl.h"

struct Heard {
  UINT msg;
  int id = 0;         // WM_COMMAND, WM_NOTIFY: the control's id
  int code = 0;       // the notification code, or the scroll code
  int item = -100;    // list views: iItem; scroll: the position
  UINT newState = 0;  // LVN_ITEMCHANGED
  HWND from = nullptr;
};

class ControlTest : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A child control of the parent.
  HWND Make(LPCWSTR cls, DWORD style, int x, int y, int w, int h, int id = 100, LPCWSTR text = u"");

  // Notifications of one kind, in order.
  std::vector<Heard> Of(UINT msg) const;
  std::vector<int> Codes(UINT msg) const;
  void Forget() { heard.clear(); }

  HWND parent = nullptr;
  std::vector<Heard> heard;
  // Answers the parent gives; null means DefWindowProc's.
  std::function<LRESULT(UINT, WPARAM, LPARAM, bool*)> answer;

  static ControlTest* current;
  static LRESULT CALLBACK ParentProc(HWND, UINT, WPARAM, LPARAM);
};
