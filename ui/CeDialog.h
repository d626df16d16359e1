// The base of every dialog: built from a dialog template of the program's
// resources and always run modal, through the platform's modal dialog box
// or, for a dialog that asks for it, through a loop of its own. Its
// messages reach the handlers of CeMessageHandler.
//
// Any exception that escapes a dialog's handler, a fault or one the program
// threw, ends the program through the crash report.
#pragma once

#include "ui/CeMessageHandler.h"
#include "ui/CeWnd.h"

class CeDialog : public CeWnd, public CeMessageHandler {
 public:
  explicit CeDialog(UINT templateId);
  // A dialog object that never ran leaves the modeless set.
  ~CeDialog() override;

  // templateId 0: the dialog's own; instance null: the program's; parent
  // null: GetDefaultOwnerWindow(). Returns what ended the dialog, or the
  // platform's failure value when the template is missing.
  INT_PTR DoModal(UINT templateId = 0, HWND parent = nullptr, HINSTANCE instance = nullptr);
  void EndDialog(INT_PTR result);
  // The command the OK button (and Enter) stands for; 0 ignores OK.
  void SetOkCommand(UINT commandId) { m_okCommand = commandId; }
  UINT GetOkCommand() const { return m_okCommand; }
  UINT GetTemplateId() const { return m_templateId; }

  virtual bool UsesOwnMessageLoop() { return false; }
  // End a modal dialog with IDCANCEL / IDOK; nothing on one that never ran.
  virtual void OnCancel();
  virtual void OnOK();
  // Centres a modal dialog; 1 lets the platform focus the first control.
  virtual BOOL OnInitDialog();

  LRESULT DefaultProc() override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  bool IsModal() const { return m_modal; }

 private:
  static INT_PTR Dispatch(CeDialog* object, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR RunOwnLoop(const DLGTEMPLATE* tmpl, HWND parent, HINSTANCE instance);

  UINT m_okCommand = IDOK;
  bool m_destroyed = false;
  INT_PTR m_result = 0;
  bool m_modal = false;
  UINT m_templateId;
};
