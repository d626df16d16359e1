// The 20-pixel header strip of the main windows and several dialogs: a
// breadcrumb of up to three levels (an icon each and the deepest level's
// title) on a tiled background, with a small animation at its right end.
// In the main windows it tells its parent about taps on its zones.
#pragma once

#include "core/CeString.h"
#include "ui/CeWindowImpl.h"

class NavBar : public CeWindowImpl {
 public:
  // Sent to the parent: wParam the zone, lParam 0.
  static constexpr UINT MM_NAV_SELECTED = WM_USER + 31;
  // Zones of a tap.
  static constexpr int kZoneNone = 0;
  static constexpr int kZoneRoot = 1;
  static constexpr int kZoneCategory = 2;
  static constexpr int kZoneTitle = 3;
  static constexpr int kZoneAnimation = 4;
  // Animation modes.
  static constexpr int kSyncAnimation = 0;
  static constexpr int kSecondAnimation = 1;

  static constexpr int kHeight = 20;
  static constexpr UINT kChildId = 8;
  static constexpr int kMaxLevels = 3;
  static constexpr int kLevelStep = 23;
  static constexpr UINT_PTR kAnimationTimer = 1;
  static constexpr UINT kFrameMs = 500;
  static constexpr WORD kBackgroundImage = 166;
  static constexpr WORD kSyncFrameFirst = 160;
  static constexpr WORD kSecondFrameFirst = 171;
  static constexpr int kSyncFrames = 4;
  static constexpr int kSecondFrames = 3;

  // Level 1 is the root: the icon resource rootIconId and rootTitle.
  NavBar(WORD rootIconId, const WCHAR* rootTitle, bool withSecondFrames);
  ~NavBar() override;

  // A child strip of parent (which then hears of taps), id 8.
  bool Create(HINSTANCE instance, HWND parent, const RECT& rect);

  // The strip owns the icon from now on. A strip shows at most three
  // levels: a further push is dropped with its icon.
  void PushLevel(HBITMAP icon, const WCHAR* title);
  void PopLevel();
  void PopToRoot();
  void ShowCategory(const WCHAR* categoryName);
  void PushCategory(const WCHAR* categoryName, const WCHAR* title);
  void SetTitle(const WCHAR* title);
  void Reset(const WCHAR* categoryName, const WCHAR* title);
  void StartAnimation(int mode);
  void StopAnimation();

  int GetLevelCount() const { return m_levelCount; }
  const WCHAR* GetTitle() const { return m_titles[m_levelCount - 1]; }
  bool IsAnimating() const { return m_animating; }
  int GetAnimationMode() const { return m_mode; }
  int GetFrameIndex() const { return m_frame; }
  // The zone of a tap at x.
  int ZoneAt(int x) const;

  LRESULT OnEraseBkgnd(HDC hdc, bool* handled) override;
  void OnLButtonUp(WPARAM keys, int x, int y, bool* handled) override;
  void OnPaint(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;

 private:
  // The header icon of a category of the widget catalogue; null when the
  // category or its icon cannot be found.
  static HBITMAP LoadCategoryIcon(const WCHAR* categoryName);
  void PopDownToRoot();
  void Repaint(BOOL erase);

  HBITMAP m_icons[kMaxLevels] = {};
  // Copies: a title passed in need not outlive the strip's use of it.
  CeString m_titles[kMaxLevels];
  int m_levelCount = 1;
  HBRUSH m_background = nullptr;
  HWND m_parent = nullptr;
  int m_frame = 0;
  bool m_animating = false;
  int m_mode = kSyncAnimation;
  HBITMAP m_syncFrames[kSyncFrames] = {};
  HBITMAP m_secondFrames[kSecondFrames] = {};
  RECT m_client{};
};
