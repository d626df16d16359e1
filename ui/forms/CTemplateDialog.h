// A dialog without a dialog resource: its template is built in memory, it
// is made over the work area with a soft-key bar, filled with a detail view
// rendered from a DetailView text, and run through a loop of its own until
// its window is destroyed. Derived dialogs supply the text and react through
// four hooks. It is independent of the framework's dialogs.
#pragma once

#include "ce/windows.h"
#include "ui/forms/CDetailViewPanel.h"

class CTemplateDialog {
 public:
  // Sent by the panel: wParam the changed field's id text, lParam its window.
  static constexpr UINT WM_FIELD_CHANGED = WM_USER + 200;
  static constexpr DWORD kTemplateStyle = 0x90010044;
  static constexpr size_t kTemplateBytes = 2000;
  static constexpr int kFontSize = 10;

  // The texts and table are the caller's and must outlive the dialog.
  CTemplateDialog(const WCHAR* caption, UINT menuBarId, const COLORREF colours[6],
                  const char* detailView, const DetailFieldText* fieldTexts);
  // Destroys a window the loop left behind.
  virtual ~CTemplateDialog();
  CTemplateDialog(const CTemplateDialog&) = delete;
  CTemplateDialog& operator=(const CTemplateDialog&) = delete;

  // 1 when closed with OK, 2 with Cancel, 0 when the loop ended otherwise.
  int DoModal(HWND parent, HINSTANCE instance);

  // Called once the panel is built.
  virtual bool OnSetup() { return true; }
  // Called on OK; false keeps the dialog open.
  virtual bool Validate() { return true; }
  // OK (1) and Cancel (2) close the dialog; handled stays clear.
  virtual void OnCommand(WPARAM wParam, LPARAM lParam, bool* handled);
  virtual void OnFieldChanged(const WCHAR* fieldId) {}

  // The in-memory template; a caption that would not fit the buffer is cut.
  static std::vector<BYTE> BuildTemplate(const WCHAR* caption);

  HWND GetDialog() const { return m_dialog; }
  CDetailViewPanel& GetPanel() { return m_panel; }
  HWND GetMenuBar() const { return m_menuBar; }

 protected:
  void Close(int result);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND hwnd);

  CDetailViewPanel m_panel;
  HWND m_dialog = nullptr;
  const WCHAR* m_caption;
  UINT m_menuBarId;
  COLORREF m_colours[6];
  const char* m_detailView;
  const DetailFieldText* m_fieldTexts;
  HWND m_parent = nullptr;
  HINSTANCE m_instance = nullptr;
  int m_result = 0;
  bool m_done = false;
  HWND m_menuBar = nullptr;
};
