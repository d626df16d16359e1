// The subscriptions screen: the categories in home-page order, and inside a
// category its widgets, from which the user subscribes, unsubscribes, opens
// a widget's detail or edits its settings; it also leads to the sync
// schedule and to the organize page. Done stores the subscription status,
// the pending changes and the home-page order, and gives the caller the ids
// of the widgets whose content must now be synced. It never asks the sync
// service itself.
#pragma once

#include <vector>

#include "core/CeString.h"
#include "ui/CKeyForwardWnd.h"
#include "ui/CeDialog.h"

class CStrandDef;
class CSubscriptionListCtrl;
class NavBar;

class CPrefsDlg : public CeDialog {
 public:
  static constexpr int kModeAllCategories = 0;
  static constexpr int kModeOneCategory = 1;
  // Posted by the list after a tap.
  static constexpr UINT WM_SUBSCRIPTION_TOGGLED = WM_USER + 11;

  CPrefsDlg(int mode, const WCHAR* categoryName, HWND owner);
  ~CPrefsDlg() override;

  // Template 110: 1 after Done.
  SHORT DoModal(HWND parent);
  // Replaces the caller's ids by the changed widgets' ids; true when there
  // is one.
  bool GetChangedWidgets(std::vector<CeString>& ids) const;

  UINT GetMenuBarId() const;
  void SetMenuForWidget(CStrandDef* widget);
  void RecreateMenuBar();
  // The widget's detail over the screen: 0 Back, 1 Subscribe, 2 Unsubscribe.
  int ShowWidgetDetail(CStrandDef* widget);
  HWND GetOwnerWindow() const { return m_owner; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  int GetMode() const { return m_mode; }
  CSubscriptionListCtrl* GetList() const { return m_list; }
  const CeString& GetTitle() const { return m_title; }

 private:
  void ShowTitle(const WCHAR* title);
  void ShowCategoryTitle();
  void Done();
  void Organize();
  void OnInitMenuPopup(HMENU menu);

  CKeyForwardWnd m_keyForwarder;
  CSubscriptionListCtrl* m_list = nullptr;
  USHORT m_widgetMenuId;
  int m_mode;
  CeString m_categoryName;
  HWND m_menuBar = nullptr;
  HWND m_owner;
  std::vector<CeString> m_changedIds;
  CeString m_title;
  NavBar* m_headerStrip = nullptr;
};
