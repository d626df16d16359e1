// The base of the form controls: one item of a form definition shown as a
// date picker, a label, a drop-down list or a one-line edit, with an
// optional caption to its left. A control reads its settings from its
// item's tag string, keeps its value in its own window, and gives that value
// in two forms: for submission (GetValue) and to store (GetStoredValue),
// which SetValue reads back from a stored-values text.
//
// The form view owns the controls; the windows go with the view's window.
#pragma once

#include "ce/windows.h"
#include "core/CeString.h"

class CWidgetFormView;

// The module instance of every control window, set by the form view.
void SetFormInstance(HINSTANCE instance);
HINSTANCE GetFormInstance();
// Control identifiers: one process-wide 16-bit counter from 23, one per
// window made (caption and main window each take one).
WORD NextFormControlId();

class CFormCtrl {
 public:
  static constexpr UINT IDS_FORM_FONT = 409;  // "Times New Roman"
  static constexpr SHORT kDefaultPoints = 10;

  CFormCtrl() = default;
  CFormCtrl(const CFormCtrl&) = delete;
  CFormCtrl& operator=(const CFormCtrl&) = delete;
  // Deletes the font and gives the two windows their procedures back.
  virtual ~CFormCtrl();

  virtual void GetValue(CeString& out) = 0;
  virtual void MoveBy(SHORT dy) = 0;
  virtual void SetFocus();
  virtual bool CanFocus() { return true; }
  virtual HWND GetWindow() { return m_mainWindow; }
  virtual HWND GetCaptionWindow() { return m_captionWindow; }
  virtual void SetValue(const CeString& tags) = 0;
  virtual bool IsCommandControl() { return false; }
  virtual void DoCommand() {}
  // Keys go to the key handlers; their answer decides the result (1 or 0),
  // and with the pass-on flag set the control's own procedure sees the key
  // too. Everything else goes to the control's own procedure.
  virtual LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* passOn);
  virtual bool HasValue() { return true; }
  virtual bool WantsBackKey() { return false; }
  virtual void OnCommand(WPARAM wParam, LPARAM lParam) {}
  // Makes the windows; the row height.
  virtual SHORT Create() = 0;
  virtual void Layout() = 0;
  virtual bool Validate(CeString& message) = 0;
  virtual void OnEvent(SHORT code, CFormCtrl* sender) {}
  virtual void GetStoredValue(CeString& out) { GetValue(out); }
  virtual LRESULT OnKeyDown(WPARAM key, UINT repeat, UINT flags, bool* passOn);
  virtual LRESULT OnKeyUp(WPARAM key, UINT repeat, UINT flags, bool* passOn);
  virtual LRESULT OnChar(WPARAM ch, LPARAM lParam, bool* passOn);
  // The caption draws itself: white, right-aligned, on black.
  virtual LRESULT CaptionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  // Keeps parent, tag string and view, makes the windows and takes over
  // their procedures (viewProc for the main window); the row height.
  SHORT Init(HWND parent, WNDPROC viewProc, CWidgetFormView* view, const CeString& tags);
  // Keeps the placement and lays the windows out; the row height.
  SHORT Place(SHORT x, SHORT valueX, SHORT y, SHORT width);

  CeString GetId() const { return m_id; }
  CeString GetCaption() const { return m_caption; }
  SHORT GetTop() const { return m_y; }
  SHORT GetHeight() const { return m_height; }
  bool IsSent() const { return m_send; }
  CWidgetFormView* GetView() const { return m_view; }
  WNDPROC GetSavedProc() const { return m_savedMainProc; }
  WORD GetMainWindowId() const { return m_mainWindowId; }
  // "<" id "=" stored value ">".
  CeString GetValueTag();
  // The value of this control's id in a stored-values text; empty when absent.
  CeString GetOwnValue(const CeString& tags) const;

  static LRESULT CALLBACK CaptionWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  // id, caption and the send flag from the tag string.
  void ParseCommon();
  CeString Tag(const WCHAR* key) const;
  // The text height of the parent's context as it comes, plus half of it.
  SHORT RowHeight() const;
  HFONT MakeFont(SHORT points, bool bold) const;
  // A "STATIC" caption of the row height when the caption is not empty.
  void MakeCaption();
  HWND MakeWindow(const WCHAR* className, const WCHAR* text, DWORD style, WORD* id) const;
  // Both windows at (x, y) / (valueX, y): the main window valueWidth wide
  // and mainHeight high, the caption W/2 wide, without repainting.
  void PlaceMainAndCaption(int valueWidth, int mainHeight);
  void MoveWindowBy(HWND hwnd, int x, SHORT dy) const;
  void PaintText(HWND hwnd, UINT format);
  // A failed validation: the caption between single quotes, unless a
  // message is there already. Returns false.
  bool Fail(CeString& message) const;

  HWND m_parent = nullptr;
  SHORT m_x = 0;
  SHORT m_valueX = 0;
  SHORT m_y = 0;
  SHORT m_width = 0;
  SHORT m_height = 0;
  CeString m_tags;
  CeString m_id;
  bool m_send = false;
  CeString m_caption;
  HFONT m_font = nullptr;
  CWidgetFormView* m_view = nullptr;
  HWND m_mainWindow = nullptr;
  WNDPROC m_savedMainProc = nullptr;
  WORD m_mainWindowId = 0;
  HWND m_captionWindow = nullptr;
  WNDPROC m_savedCaptionProc = nullptr;
};
