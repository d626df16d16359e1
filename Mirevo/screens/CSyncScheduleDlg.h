// The sync schedule screen: how often the sync service syncs all subscribed
// widgets on its own: never, at one of six intervals, or at up to four
// times of the day. It reads the sync frequency record once when it opens
// and writes it on Done; the service reads the same record for its
// schedule. During the first-use wizard it offers Done only.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CAppSettings;
class NavBar;

class CSyncScheduleDlg : public CeDialog {
 public:
  static constexpr int kChoices = 8;
  static constexpr int kAtSpecificTimes = 7;
  static constexpr int kStartTimes = 4;
  static constexpr int kHalfHours = 48;
  // Posted by the Smartphone's Back key: Done.
  static constexpr UINT kCmdDone = 40033;

  CSyncScheduleDlg();
  ~CSyncScheduleDlg() override;

  // Template 111: IDOK after a save, IDCANCEL after Cancel.
  SHORT DoModal(HWND parent);

  // The label of choice i and the code it stores.
  static const WCHAR* ChoiceLabel(int i);
  static LONG ChoiceCode(int i);
  // The choice of a stored code; 0 ("Never") for any other text.
  static int ChoiceOfCode(const WCHAR* code);
  // The text of a half hour of the day (0 midnight ... 47 23:30).
  static CeString TimeText(int halfHour);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnPaint(bool* handled) override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  bool NeedsScroll() const { return m_needsScroll; }
  bool IsScrolled() const { return m_scrolled; }

 private:
  void ShowTimeRows(bool show);
  void OnFocus(int controlId);
  void ScrollChildren(int dy);
  int ClientBottom() const;
  int ControlBottom(int controlId) const;

  HWND m_menuBar = nullptr;
  CAppSettings* m_settings;
  NavBar* m_headerStrip = nullptr;
  CeString m_title;
  bool m_needsScroll = false;
  bool m_scrolled = false;
  int m_scrollOffset = 0;
};
