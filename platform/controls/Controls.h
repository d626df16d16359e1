// The built-in control classes of the window system. Each control is one
// file here; its state lives in the window's ControlState, never in the
// slots the program may use.
#pragma once

namespace ce::controls {

// Registers every built-in class (called once, before the first lookup).
void RegisterControlClasses();

void RegisterStatic();
void RegisterButton();
void RegisterEdit();
void RegisterListBox();
void RegisterComboBox();
void RegisterScrollBar();
void RegisterListView();
void RegisterDatePicker();
void RegisterUpDown();
void RegisterProgress();

}  // namespace ce::controls
