// The editor of one entry of a widget's preferences, in the widget's own
// form: the form checks its fields on Done and the entry becomes the
// fields' values.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CWidgetFormView;
class CWidgetPrefs;
class NavBar;

class CWidgetItemDlg : public CeDialog {
 public:
  static constexpr int kResultAccepted = 1;
  static constexpr int kResultCancelled = 0;
  static constexpr SHORT kFormTop = 25;

  CWidgetItemDlg();
  ~CWidgetItemDlg() override;

  // Template 184: entry holds the edited entry afterwards; kResultAccepted
  // or kResultCancelled.
  int DoModal(CWidgetPrefs* preferences, CeString& entry, const WCHAR* widgetName, HWND parent);

  BOOL OnInitDialog() override;
  // Enter is the form's.
  void OnOK() override {}
  // The platform's cancel is Cancel.
  void OnCancel() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;

  CWidgetFormView* GetFormView() const { return m_formView; }

 private:
  CWidgetPrefs* m_preferences = nullptr;
  CeString m_entry;
  CeString m_widgetName;
  CeString m_dataFolder;
  CWidgetFormView* m_formView = nullptr;
  HWND m_menuBar = nullptr;
  int m_result = kResultAccepted;
  bool m_backPressed = false;
  NavBar* m_headerStrip = nullptr;
};
