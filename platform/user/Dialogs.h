// The dialog manager's own state of a dialog window, and templates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ce/user.h"

namespace ce::user {

inline const WCHAR* const kDialogClass = u"Dialog";

struct DialogState {
  LONG_PTR msgResult = 0;  // DWL_MSGRESULT
  LONG_PTR proc = 0;       // DWL_DLGPROC
  LONG_PTR user = 0;       // DWL_USER
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;
  bool ownFont = false;
  int defId = IDOK;
  HWND savedFocus = nullptr;
  HWND ownerDisabled = nullptr;
  SIZE baseUnits{4, 8};
};

// A dialog window made next by this thread gets this state.
std::shared_ptr<DialogState>& PendingDialog();

struct ParsedControl {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  std::u16string className, text;
};

struct ParsedDialog {
  bool extended = false;
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD menu = 0;
  std::u16string className, caption, fontFace;
  WORD pointSize = 8, weight = 0;
  BYTE italic = 0;
  std::vector<ParsedControl> controls;
};

// Reads a DLGTEMPLATE (or its extended form).
bool ParseDialogTemplate(const void* data, ParsedDialog* out);

HWND CreateDialogFromTemplate(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc,
                              LPARAM param, bool modal);
// Runs the modal loop of a created dialog and destroys it; EndDialog's value.
INT_PTR RunModalDialog(HWND dialog, HWND owner);

void RegisterDialogClass();

}  // namespace ce::user
