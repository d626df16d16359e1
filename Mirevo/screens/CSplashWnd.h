// The first top-level window of the main program: a background picture at
// once and a sponsor picture after one second; three seconds after it was
// made it hands over to the home window, or on a first launch runs the
// first-run flow: terms of service, the choice between signing in and a new
// account, registration, sign-in, the forgotten-password lookup and the
// login. Each step is one modal box or dialog; the steps are chained by
// messages the window posts to itself, and the list of the steps visited
// gives the Back behaviour. Backing out of the first step, rejecting the
// terms or choosing Quit ends the program.
#pragma once

#include <vector>

#include "core/CeString.h"
#include "ui/CBaseWindow.h"

class CImageLoader;

class CSplashWnd : public CBaseWindow {
 public:
  // Posted to itself, lParam 0: run the state in wParam / the flow ended.
  static constexpr UINT WM_FIRSTRUN_STATE = WM_USER + 17;
  static constexpr UINT WM_FIRSTRUN_END = WM_USER + 18;
  static constexpr UINT kCardRemovedMessage = 0x8042;
  static constexpr UINT_PTR kTickTimer = 1;
  static constexpr UINT kTickMs = 1000;
  static constexpr COLORREF kBackgroundKey = RGB(255, 0, 0);

  // The states of the flow.
  static constexpr DWORD kStateTerms = 0;
  static constexpr DWORD kStateAccountChoice = 1;
  static constexpr DWORD kStateRegistration = 2;
  static constexpr DWORD kStateSignIn = 3;
  static constexpr DWORD kStateForgottenPassword = 4;
  static constexpr DWORD kStateLogin = 5;

  CSplashWnd();
  ~CSplashWnd() override;

  // Ends, in order, the logging program, the sync service, the background
  // sync program and the main program where they run; false when one of
  // them could not be ended.
  static bool ShutDownExes();

  // Records the state as visited and runs it; false when the user went
  // back. A state above the last one runs nothing and answers true.
  bool RunState(DWORD state);
  bool ShowTerms();
  bool AskAccountChoice();
  bool RunRegistration();
  bool RunSignIn();
  bool RunForgottenPassword();
  bool RunLogin();

  const std::vector<DWORD>& GetVisitedStates() const { return m_visited; }
  const CeString& GetEmail() const { return m_email; }
  HBITMAP GetSponsorImage() const { return m_sponsor; }

  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  void OnClose(bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT OnNotify(int id, NMHDR* header, bool* handled) override;
  void OnDestroy(bool* handled) override;
  void OnLButtonDown(WPARAM keys, int x, int y, bool* handled) override;
  void OnPaint(bool* handled) override;
  void OnSize(WPARAM type, int width, int height, bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  struct Placement {
    LONG destX = 0;
    LONG destY = 0;
    LONG srcX = 0;
    LONG srcY = 0;
  };

  void Place(HBITMAP image, Placement& placement);
  void ShowSponsor();
  void PostState(DWORD state);
  // A result the state does not name: the same box again, without a second
  // entry in the visited list.
  bool Repeat(DWORD state);

  CeString m_email;
  CeString m_password;
  std::vector<DWORD> m_visited;
  HBITMAP m_background = nullptr;
  HBITMAP m_sponsor = nullptr;
  CImageLoader* m_imageLoader = nullptr;
  UINT_PTR m_timer = 0;
  DWORD m_ticks = 0;
  Placement m_backgroundPlace;
  Placement m_sponsorPlace;
};
