// Shows a form definition inside an existing window: one control
// per item stacked in rows, scrolled with the keys and the window's scroll
// bar, on a black background, with the focus walking from row to row. It
// takes over the window's procedure to do so. It restores and hands back the
// fields' values as tag strings, and on the form's action key validates the
// fields marked "req" and posts to the window either the first failure's
// message or a form action with their values.
//
// The window is a dialog: the view keeps itself in the window's
// GWL_USERDATA, which a dialog leaves free (its own object sits in
// DWL_USER). The host deletes the view only after the window is gone: the
// view is the window's procedure to the end.
#pragma once

#include "ce/windows.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CFormActionButton;
class CFormCtrl;
class FormDef;

class CWidgetFormView {
 public:
  // Commands posted to the window (WM_COMMAND, notification 0).
  static constexpr UINT kCmdFormAction = 1025;   // lParam: a new CFormAction
  static constexpr UINT kCmdFormInvalid = 1026;  // lParam: the message text
  static constexpr UINT kCmdBackOutsideEdit = 1027;

  static constexpr SHORT kRowGap = 5;
  static constexpr SHORT kBottomMargin = 10;
  static constexpr SHORT kLineStep = 25;

  explicit CWidgetFormView(const CeString& valuesFolder);
  ~CWidgetFormView();
  CWidgetFormView(const CWidgetFormView&) = delete;
  CWidgetFormView& operator=(const CWidgetFormView&) = delete;

  // Builds the form in parent and takes over its procedure; true. The form
  // definition stays the caller's.
  bool LoadFormFrom(HWND parent, HINSTANCE instance, UINT commandId, const FormDef* form,
                    SHORT topOffset);

  // "<id=stored value>" of every control that has a value, in row order.
  CeString GetValues();
  void SetValues(const CeString& values);
  bool HasValues();
  CFormCtrl* FindById(const WCHAR* id);
  // OnEvent on every control but the sender.
  void Broadcast(SHORT code, CFormCtrl* sender);

  void ScrollBy(SHORT dy);
  void EnsureVisible(CFormCtrl* control, int index);
  void FocusNext();
  void FocusPrevious();
  bool OnCommand(WPARAM wParam, LPARAM lParam);
  // Validates the "req" fields in row order; the first failure stops.
  bool ValidateAll(CeString& message);

  int GetControlCount() const { return m_controls.GetSize(); }
  CFormCtrl* GetControl(int i) const { return m_controls[i]; }
  CFormActionButton* GetActionButton() const { return m_actionButton; }
  SHORT GetScrollPosition() const { return m_scrollPos; }
  SHORT GetTotalHeight() const { return m_totalHeight; }
  CeString GetFormId() const { return m_formId; }
  CeString GetFormTitle() const { return m_formTitle; }
  // The values file of the form: "<form id>F.data" in the values folder;
  // empty for a form id that is not plain letters and digits.
  CeString GetValuesFilePath() const;

  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void Build(const FormDef* form);
  int IndexOf(CFormCtrl* control) const;
  int FocusedIndex() const;
  void FocusAt(int index);
  void CollectValues(class CFormAction* action);
  SHORT ClientHeight() const { return static_cast<SHORT>(m_client.bottom - m_client.top); }
  LRESULT OnParentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnVScroll(WPARAM wParam);
  void OnHotKey(UINT msg, WPARAM wParam, LPARAM lParam);

  SimpleArray<CFormCtrl*> m_controls;
  CFormActionButton* m_actionButton = nullptr;
  HWND m_parent = nullptr;
  HINSTANCE m_instance = nullptr;
  CeString m_lastMessage;
  CeString m_formId;
  CeString m_formTitle;
  UINT m_commandId = 0;
  CeString m_valuesFolder;
  SHORT m_scrollPos = 0;
  RECT m_client{};
  SHORT m_totalHeight = 0;
  WNDPROC m_savedParentProc = nullptr;
  SHORT m_topOffset = 0;
};
