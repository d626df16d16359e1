// The organize page: the user puts the rows of the home page into the order
// they want, by selecting a row, switching to drag mode, moving it with the
// arrow keys and dropping it. Done saves the order in the data folder; the
// sync service uploads it with the account data.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class COrganizeListCtrl;
class NavBar;

class COrganizeDlg : public CeDialog {
 public:
  COrganizeDlg();
  ~COrganizeDlg() override;

  // Template 110: 1 after Done.
  SHORT DoModal(HWND parent);
  // Whether the saved order differs from the one the page started with.
  bool IsOrderChanged() const;
  // The soft keys follow the list's drag mode.
  void UpdateDragButton();

  void OnCancel() override;
  void OnOK() override;
  BOOL OnInitDialog() override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) override;
  void OnPaint(bool* handled) override {}
  void OnSize(WPARAM type, int width, int height, bool* handled) override;

  COrganizeListCtrl* GetList() const { return m_list; }

 private:
  void CreateMenuBar();
  void Layout();

  bool m_firstLayout = true;
  NavBar* m_headerStrip = nullptr;
  COrganizeListCtrl* m_list = nullptr;
  HWND m_menuBar = nullptr;
  CeString m_title;
  CeString m_dragText;
  bool m_orderChanged = false;
};
