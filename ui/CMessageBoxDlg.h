// The screens' own message box: a short text under a picture on a
// full-screen dialog, with a soft-key bar chosen by the box's type; the
// soft key the user picks becomes the answer. Only one can be open at a
// time in a process.
#pragma once

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CFontCache;
class CImageLoader;

class CMessageBoxDlg : public CeDialog {
 public:
  static constexpr UINT kTemplateId = 119;
  static constexpr WORD kPictureId = 134;
  static constexpr UINT IDS_MY_ACCOUNT = 342;
  static constexpr COLORREF kFramedBackground = RGB(0x42, 0x42, 0x42);

  // Types: which soft keys the box shows.
  static constexpr UINT kTypeOk = 1;
  static constexpr UINT kTypeSyncCancel = 2;
  static constexpr UINT kTypeSyncNowLater = 3;
  static constexpr UINT kTypeWaitViewSync = 4;
  static constexpr UINT kTypeMyAccount = 5;
  static constexpr UINT kTypeBackUnsubscribe = 7;
  static constexpr UINT kTypeAcceptReject = 8;
  static constexpr UINT kTypeDoneOptions = 9;
  static constexpr UINT kTypeOkCancel = 10;
  static constexpr UINT kTypeYesNo = 11;
  static constexpr UINT kTypeContinueExit = 12;
  static constexpr UINT kTypeContinueOptions = 13;
  static constexpr UINT kTypeSyncNowExit = 14;

  // Answers.
  static constexpr int kAnswerBusy = -1;  // another box is open; nothing shown
  static constexpr int kAnswerOk = 1;
  static constexpr int kAnswerCancel = 2;
  static constexpr int kAnswerSync = 3;
  static constexpr int kAnswerSyncNow = 4;
  static constexpr int kAnswerSyncLater = 5;
  static constexpr int kAnswerWait = 6;
  static constexpr int kAnswerNewAccount = 7;
  static constexpr int kAnswerSignIn = 9;
  static constexpr int kAnswerUnsubscribe = 10;
  static constexpr int kAnswerBack = 11;
  static constexpr int kAnswerAccept = 12;
  static constexpr int kAnswerReject = 13;
  static constexpr int kAnswerEditAccount = 14;
  static constexpr int kAnswerSignOut = 15;
  static constexpr int kAnswerQuit = 16;

  // Type 1 makes OK and Enter act as its "OK" soft key (40050).
  explicit CMessageBoxDlg(UINT type);
  ~CMessageBoxDlg() override;

  // The stored answer; -1 at once when a box is already open.
  SHORT DoModal(const WCHAR* text, HWND parent);

  // Framed: grey background, margins 10, no picture; else black, margins 0,
  // picture shown.
  void SetFramed(bool framed);
  void SetShowImage(bool show) { m_showImage = show; }
  void SetBackgroundColour(COLORREF colour) { m_background = colour; }
  void SetTextColour(COLORREF colour) { m_textColour = colour; }
  // The text the box shows.
  const CeString& GetText() const { return m_text; }

  // The menu bar of a type, and the title it sets (0 keeps the template's).
  static UINT MenuBarOfType(UINT type);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnPaint(bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  CFontCache* m_fontCache = nullptr;
  CImageLoader* m_imageLoader = nullptr;
  HWND m_menuBar = nullptr;
  HBITMAP m_picture = nullptr;
  CeString m_text;
  UINT m_type;
  int m_answer = 0;
  bool m_showImage = true;
  COLORREF m_background = RGB(0, 0, 0);
  COLORREF m_textColour = RGB(255, 255, 255);
  int m_marginX = 0;
  int m_marginY = 0;
};
