// The "action" item of a form: puts the action's label on the host's soft
// key and, when that key is chosen, makes the form action.
#pragma once

#include "ce/windows.h"
#include "core/CeString.h"

class CFormAction;

class CFormActionButton {
 public:
  // The label is "lbl", or "ul" once the form has stored values; it goes on
  // the key with commandId when the host's menu bar has a first button with
  // a non-zero application value.
  void Init(HWND parent, const CeString& tags, UINT commandId, bool storedValuesExist);
  // The form was given stored values after all: the key shows "ul".
  void ShowUpdateLabel();
  UINT GetCommandId() const { return m_commandId; }
  CeString GetLabel() const { return m_label; }
  // A new action from the item (exact comparisons); the caller owns it.
  CFormAction* ParseAction() const;

 private:
  UINT m_commandId = 0;
  HWND m_parent = nullptr;
  CeString m_tags;
  CeString m_label;
  DWORD_PTR m_buttonValue = 0;

  void PutLabel(bool update);
};
