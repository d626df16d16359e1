/*
 * Paints a strip of stacked levels and turns taps and timer ticks into messages and frames. The
 * levels live in two parallel arrays, icons and titles, of which the first m_levelCount entries
 * are in use and entry 0 stays for good. The public methods change that stack through PushLevel
 * and PopDownToRoot and then repaint, whereas PushLevel and PopLevel themselves leave the repaint
 * to the caller. StartAnimation sets a timer, OnTimer advances the frame index, and OnPaint draws
 * the levels, the deepest title and the current frame. Every bitmap held is freed in the
 * destructor or when its level is popped.
 */
#include "ui/NavBar.h"

#include <string>

#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/mvpath.h"
#include "sync/CCategoryDef.h"
#include "sync/CStrandDefList.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

constexpr DWORD kStripStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

CImageLoader* Loader() { return CImageLoader::GetInstance(GetAppInstance()); }

// An icon name from the catalogue stays inside the categories folder.
bool IsSafeIconName(const WCHAR* name) {
  if (name == nullptr || name[0] == 0 || name[0] == u'\\' || name[0] == u'/') return false;
  const std::u16string text(name);
  if (text.find(u':') != std::u16string::npos) return false;
  // Each part between separators is compared as a whole: "a/../b" is refused, while "a..b" passes.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = text.size();
    if (text.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

NavBar::NavBar(WORD rootIconId, const WCHAR* rootTitle, bool withSecondFrames) {
  Scoper scope("NavBar::NavBar()");
  CImageLoader* loader = Loader();
  m_icons[0] = loader->LoadImageResource(rootIconId);
  m_titles[0] = rootTitle;
  for (int i = 0; i < kSyncFrames; ++i) {
    m_syncFrames[i] = loader->LoadImageResource(static_cast<WORD>(kSyncFrameFirst + i));
  }
  // Without these the second frames stay null, and DrawBitmap draws nothing for them.
  if (withSecondFrames) {
    for (int i = 0; i < kSecondFrames; ++i) {
      m_secondFrames[i] = loader->LoadImageResource(static_cast<WORD>(kSecondFrameFirst + i));
    }
  }
  HBITMAP tile = loader->LoadImageResource(kBackgroundImage);
  if (tile != nullptr) {
    m_background = CreatePatternBrush(tile);
    // The pattern brush keeps its own copy of the picture, so the tile can go at once.
    CImageLoader::DeleteImage(tile);
  }
}

NavBar::~NavBar() {
  for (HBITMAP icon : m_icons) CImageLoader::DeleteImage(icon);
  for (HBITMAP frame : m_syncFrames) CImageLoader::DeleteImage(frame);
  for (HBITMAP frame : m_secondFrames) CImageLoader::DeleteImage(frame);
  if (m_background != nullptr) DeleteObject(m_background);
}

bool NavBar::Create(HINSTANCE instance, HWND parent, const RECT& rect) {
  m_parent = parent;
  return CeWindowImpl::Create(nullptr, parent, rect, u"NavBar", kStripStyle, 0, kChildId, instance);
}

void NavBar::Repaint(BOOL erase) {
  // Before Create there is no window to refresh; the changed levels show at the first paint.
  if (m_hWnd != nullptr) InvalidateRect(nullptr, erase);
}

void NavBar::PushLevel(HBITMAP icon, const WCHAR* title) {
  if (m_levelCount >= kMaxLevels) {
    // The icon already belongs to the strip, so it is freed here or it would leak.
    CImageLoader::DeleteImage(icon);
    return;
  }
  m_icons[m_levelCount] = icon;
  m_titles[m_levelCount] = title;
  ++m_levelCount;
}

void NavBar::PopLevel() {
  // The root must stay, because OnPaint and GetTitle read entry m_levelCount - 1.
  if (m_levelCount <= 1) return;
  --m_levelCount;
  CImageLoader::DeleteImage(m_icons[m_levelCount]);
  m_icons[m_levelCount] = nullptr;
  m_titles[m_levelCount].Empty();
}

void NavBar::PopDownToRoot() {
  while (m_levelCount > 1) PopLevel();
}

void NavBar::PopToRoot() {
  // At the root nothing changes, so no repaint is caused.
  if (m_levelCount == 1) return;
  PopDownToRoot();
  Repaint(TRUE);
}

void NavBar::ShowCategory(const WCHAR* categoryName) {
  PopDownToRoot();
  PushLevel(LoadCategoryIcon(categoryName), categoryName);
  Repaint(TRUE);
}

void NavBar::PushCategory(const WCHAR* categoryName, const WCHAR* title) {
  PushLevel(LoadCategoryIcon(categoryName), title);
  Repaint(TRUE);
}

void NavBar::SetTitle(const WCHAR* title) {
  m_titles[0] = title;
  Repaint(TRUE);
}

void NavBar::Reset(const WCHAR* categoryName, const WCHAR* title) {
  PopDownToRoot();
  // With a category the title goes to the new level and the root keeps its own; without one the
  // title replaces the root's.
  if (categoryName != nullptr) {
    PushLevel(LoadCategoryIcon(categoryName), title);
  } else {
    m_titles[0] = title;
  }
  Repaint(TRUE);
}

void NavBar::StartAnimation(int mode) {
  // A start while already animating keeps the running timer and only switches the mode and goes
  // back to frame 0.
  if (!m_animating) SetTimer(kAnimationTimer, kFrameMs);
  m_mode = mode;
  m_animating = true;
  m_frame = 0;
}

void NavBar::StopAnimation() {
  if (m_animating) KillTimer(kAnimationTimer);
  m_animating = false;
  m_mode = kSyncAnimation;
  Repaint(TRUE);
}

HBITMAP NavBar::LoadCategoryIcon(const WCHAR* categoryName) {
  Scoper scope("NavBar::LoadCategoryIcon()");
  try {
    CStrandDefList* catalogue = CStrandDefList::GetInstance();
    const int index = catalogue->FindCategory(categoryName);
    if (index < 0) return nullptr;
    CCategoryDef* category = catalogue->GetCategoryAt(index);
    if (category == nullptr) return nullptr;
    const CeString icon = category->GetNavIcon();
    if (!IsSafeIconName(icon)) return nullptr;
    std::u16string path;
    mvpath().GetSupportDir(path);
    JoinPath(path, u"graphics");
    JoinPath(path, u"categories");
    JoinPath(path, icon);
    // The caller hands this bitmap to PushLevel, which takes ownership of it.
    return Loader()->LoadImageFile(path.c_str());
  } catch (...) {
    // No catalogue or no program folder: the level shows without an icon.
    return nullptr;
  }
}

int NavBar::ZoneAt(int x) const {
  // The ranges follow the icons, which OnPaint draws from x = 23 * level + 3: the root from 3 and
  // the first category from 26. The bounds themselves are excluded, so x = 30 is the category and
  // x = 24 belongs to neither.
  if (3 < x && x < 23) return kZoneRoot;
  if (26 < x && x < 46) return kZoneCategory;
  if (m_animating && m_mode == kSyncAnimation) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // In a strip 240 wide this is x from 218 to 236; while the sync animation runs, the title is
    // not a zone.
    return client.right - 23 < x && x < client.right - 3 ? kZoneAnimation : kZoneNone;
  }
  return kZoneTitle;
}

LRESULT NavBar::OnEraseBkgnd(HDC hdc, bool* handled) {
  RECT client{};
  GetClientRect(&client);
  if (m_background != nullptr) FillRect(hdc, &client, m_background);
  *handled = true;
  // Non-zero tells the platform that the background needs no further erasing.
  return 1;
}

void NavBar::OnLButtonUp(WPARAM keys, int x, int y, bool* handled) {
  const int zone = ZoneAt(x);
  if (m_parent != nullptr) SendMessageTo(m_parent, MM_NAV_SELECTED, zone, 0);
}

void NavBar::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  GetClientRect(&m_client);
  for (int i = 0; i < m_levelCount; ++i) {
    DrawBitmap(hdc, m_icons[i], kLevelStep * i + 3, 0, true);
  }
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, RGB(255, 255, 255));
  HGDIOBJ oldFont = SelectObject(hdc, CFontCache::GetInstance()->GetFont(hdc, 10, TRUE));
  RECT title = m_client;
  // The title starts where the next icon would: with two levels at 23 * 2 + 3 = 49.
  title.left = kLevelStep * m_levelCount + 3;
  DrawTextW(hdc, m_titles[m_levelCount - 1], -1, &title, DT_VCENTER);
  // The font must be out of the device context before EndPaint gives that back.
  SelectObject(hdc, oldFont);
  if (m_animating) {
    HBITMAP frame = m_mode != kSyncAnimation ? m_secondFrames[m_frame % kSecondFrames]
                                             : m_syncFrames[m_frame % kSyncFrames];
    DrawBitmap(hdc, frame, m_client.right - kLevelStep, 0, true);
  }
  EndPaint(&ps);
  *handled = true;
}

void NavBar::OnTimer(UINT_PTR id, bool* handled) {
  // KillTimer does not remove a WM_TIMER already in the queue, so a late tick can arrive after
  // StopAnimation.
  if (id != kAnimationTimer || !m_animating) return;
  const int frames = m_mode != kSyncAnimation ? kSecondFrames : kSyncFrames;
  m_frame = (m_frame + 1) % frames;
  Repaint(FALSE);
  *handled = true;
}
