#include "controls/Controls.h"

#include "ce/commctrl.h"

namespace ce::controls {

void RegisterControlClasses() {
  RegisterStatic();
  RegisterButton();
  RegisterEdit();
  RegisterListBox();
  RegisterComboBox();
  RegisterScrollBar();
  RegisterListView();
  RegisterDatePicker();
  RegisterUpDown();
  RegisterProgress();
}

}  // namespace ce::controls

// The window system registers every class with its first window.
void InitCommonControls() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
