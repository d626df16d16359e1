// The full-screen "About Mirevo" dialog: a picture and three lines (the
// version, the last-updated date and the user's server id), closed with its
// one soft key, "Done".
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CFontCache;
class CImageLoader;

class CAboutDlg : public CeDialog {
 public:
  static constexpr UINT kTemplateId = 116;
  static constexpr UINT kMenuBarId = 116;
  static constexpr UINT kDoneCommand = 40047;
  static constexpr WORD kPictureId = 134;
  static constexpr UINT IDS_LAST_UPDATED = 365;
  static constexpr UINT IDS_USER_ID = 366;
  static constexpr int kLineHeight = 20;

  CAboutDlg();
  ~CAboutDlg() override;

  SHORT DoModal(HWND parent);

  // The three lines as they are drawn.
  static CeString VersionLine();
  static CeString LastUpdatedLine();
  static CeString UserIdLine();

  BOOL OnInitDialog() override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnPaint(bool* handled) override;

 private:
  CFontCache* m_fontCache = nullptr;
  CImageLoader* m_imageLoader = nullptr;
  HWND m_menuBar = nullptr;
  HBITMAP m_picture = nullptr;
};
