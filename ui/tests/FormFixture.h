// A window that hosts a form view the way the item editor does: a soft-key
// bar whose left key is the form's action, and a record of what the view
// posts to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "ToolkitFixture.h"
#include "ce/uiresources.h"
#include "ui/MenuUtils.h"
#include "ui/forms/CFormAction.h"
#include "ui/forms/CFormCtrl.h"
#include "ui/forms/CWidgetFormView.h"
#include "ui/forms/FormDef.h"

constexpr UINT kFormMenu = 940;
constexpr UINT kCmdSave = 40150;
constexpr UINT kCmdCancelForm = 40151;

// A dialog, as the view's hosts are: the dialog keeps its own data in
// DWL_USER, so that the window's GWL_USERDATA is free for the view.
class FormHost {
 public:
  std::vector<UINT> commands;
  std::unique_ptr<CFormAction> action;
  std::u16string invalid;

  bool Create(int height) {
    const std::vector<BYTE> tmpl = ce::res::BuildDialogTemplate(ce::res::Dialog{
        .style = WS_POPUP | WS_VISIBLE, .cx = 160, .cy = static_cast<short>(height * 2 / 3)});
    m_hWnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                        reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()), nullptr,
                                        &FormHost::DialogProc, reinterpret_cast<LPARAM>(this));
    if (m_hWnd == nullptr) return false;
    SetWindowPos(m_hWnd, nullptr, 0, 26, 240, height, SWP_NOZORDER);
    return true;
  }
  HWND GetHwnd() const { return m_hWnd; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongW(hwnd, DWL_USER, lParam);
      return FALSE;
    }
    auto* host = reinterpret_cast<FormHost*>(GetWindowLongW(hwnd, DWL_USER));
    // Only commands: the notifications of the controls are not recorded.
    if (host == nullptr || msg != WM_COMMAND || HIWORD(wParam) != 0) return FALSE;
    host->commands.push_back(LOWORD(wParam));
    if (LOWORD(wParam) == CWidgetFormView::kCmdFormAction) {
      host->action.reset(reinterpret_cast<CFormAction*>(lParam));
    } else if (LOWORD(wParam) == CWidgetFormView::kCmdFormInvalid) {
      host->invalid = reinterpret_cast<const WCHAR*>(lParam);
    }
    return TRUE;
  }

  HWND m_hWnd = nullptr;
};

class FormTest : public ToolkitTest {
 protected:
  void TearDown() override {
    if (host.GetHwnd() != nullptr) DestroyWindow(host.GetHwnd());
    view.reset();
    ToolkitTest::TearDown();
  }

  // Parses the form's XML and shows it in a fresh host window with 20
  // pixels above the rows.
  CWidgetFormView* Show(const std::string& xml, int height = 240) {
    TiXmlDocument document;
    document.Parse(xml.c_str());
    form = std::make_unique<FormDef>();
    form->LoadFromElement(document.FirstChildElement("form"));
    host = FormHost();
    EXPECT_TRUE(host.Create(height));
    bar = CreateSoftKeyBar(host.GetHwnd(), kFormMenu);
    view = std::make_unique<CWidgetFormView>(CeString(valuesFolder.c_str()));
    view->LoadFormFrom(host.GetHwnd(), GetModuleHandleW(nullptr), kCmdSave, form.get(), 20);
    uitest::PumpMessages();
    return view.get();
  }
  CFormCtrl* Control(const WCHAR* id) { return view->FindById(id); }
  static std::u16string Text(const CeString& text) { return std::u16string(text); }
  static std::u16string ValueOf(CFormCtrl* control) {
    CeString value;
    control->GetValue(value);
    return std::u16string(value);
  }
  void Submit() {
    SendMessageW(host.GetHwnd(), WM_COMMAND, MAKEWPARAM(kCmdSave, 0), 0);
    uitest::PumpMessages();
  }

  std::u16string valuesFolder = u"\\Program Files\\Mirevo\\data";
  FormHost host;
  HWND bar = nullptr;
  std::unique_ptr<FormDef> form;
  std::unique_ptr<CWidgetFormView> view;
};
