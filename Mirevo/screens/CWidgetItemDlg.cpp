#include "Mirevo/screens/CWidgetItemDlg.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/CErrorManager.h"
#include "core/Scoper.h"
#include "model/CWidgetPrefs.h"
#include "ui/CeModule.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"
#include "ui/forms/CFormAction.h"
#include "ui/forms/CWidgetFormView.h"

namespace {

// The error manager's "Field %s is not valid" message.
constexpr int kInvalidFieldError = 102;

}  // namespace

CWidgetItemDlg::CWidgetItemDlg() : CeDialog(IDD_ITEM_EDITOR) {}

CWidgetItemDlg::~CWidgetItemDlg() {
  // The view stays the window's procedure until the window is gone.
  delete m_formView;
  delete m_headerStrip;
}

int CWidgetItemDlg::DoModal(CWidgetPrefs* preferences, CeString& entry, const WCHAR* widgetName,
                            HWND parent) {
  m_preferences = preferences;
  m_entry = entry;
  m_widgetName = widgetName;
  m_dataFolder = DataFolder();
  CeDialog::DoModal(IDD_ITEM_EDITOR, parent);
  entry = m_entry;
  return m_result;
}

BOOL CWidgetItemDlg::OnInitDialog() {
  Scoper scope("CWidgetItemDlg::OnInitDialog()");
  LogUsage("preferences");
  InitFullScreenDialog(m_hWnd);
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_ITEM_EDITOR, false);
  RECT client{};
  GetClientRect(&client);
  m_headerStrip = AttachHeaderStrip(m_hWnd, IDC_HEADER_PLACEHOLDER, m_widgetName, client.right);
  m_formView = new CWidgetFormView(m_dataFolder);
  m_formView->LoadFormFrom(m_hWnd, GetAppInstance(), ID_ITEM_EDITOR_DONE,
                           m_preferences != nullptr ? m_preferences->GetForm() : nullptr, kFormTop);
  m_formView->SetValues(m_entry);
  // The field that took the focus shows its value selected, as a field the
  // keys move to does, so that what is typed replaces the old value instead
  // of running on after it.
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(m_hWnd, focus) &&
      (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    ::SendMessageW(focus, EM_SETSEL, 0, -1);
  }
  return FALSE;
}

void CWidgetItemDlg::OnCancel() {
  m_result = kResultCancelled;
  EndDialog(kResultCancelled);
}

LRESULT CWidgetItemDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case CWidgetFormView::kCmdFormAction:
      *handled = true;
      delete reinterpret_cast<CFormAction*>(lParam);
      // A form left empty keeps the entry as it was.
      if (m_formView != nullptr && m_formView->HasValues()) m_entry = m_formView->GetValues();
      m_result = kResultAccepted;
      EndDialog(kResultAccepted);
      break;
    case CWidgetFormView::kCmdFormInvalid:
      *handled = true;
      CErrorManager::Instance().ShowError(kInvalidFieldError,
                                          reinterpret_cast<const WCHAR*>(lParam));
      break;
    case ID_ITEM_EDITOR_CANCEL:
      *handled = true;
      m_result = kResultCancelled;
      EndDialog(kResultCancelled);
      break;
    case CWidgetFormView::kCmdBackOutsideEdit:
      *handled = true;
      // A press and a release of Back cancel the editor.
      if (m_backPressed) {
        PostMessage(WM_COMMAND, MAKEWPARAM(ID_ITEM_EDITOR_CANCEL, 0), 0);
      } else {
        m_backPressed = true;
      }
      break;
    default:
      break;
  }
  return 0;
}
