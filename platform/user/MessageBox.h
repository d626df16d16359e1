// The message boxes MessageBoxW puts up, for the shell and tests.
#pragma once

#include <string>
#include <vector>

#include "ce/user.h"

namespace ce::user {

inline const WCHAR* const kMessageBoxClass = u"MessageBox";

void RegisterMessageBoxClass();
// The boxes up now, the innermost last.
std::vector<HWND> MessageBoxWindows();
bool MessageBoxContents(HWND box, std::u16string* caption, std::u16string* text, UINT* type);
// Presses a button of a box by its result (IDOK, IDCANCEL, ...).
bool AnswerMessageBox(HWND box, int id);

}  // namespace ce::user
