#include "controls/Controls.h"

#include "aygshell/Shell.h"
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
  // The shell's soft-key bar and its library come with every program's
  // window system, before the program can ask for them.
  aygshell::RegisterMenuBarClass();
  aygshell::RegisterLibrary();
}

}  // namespace ce::controls

// The window system registers every class with its first window.
void InitCommonControls() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
