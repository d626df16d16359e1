// The browser's navigation: how a requested address becomes the control's
// target, paging through the page tree, the browser's own history and the
// Back key, and leaving for the home window.
#include <string>

#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/WindowManager.h"
#include "ce/htmlview.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

void Trace(int level, const std::u16string& line) { TraceLog::Log(line.c_str(), level); }

bool StartsWithNoCase(const std::u16string& text, const WCHAR* prefix) {
  const size_t n = std::char_traits<char16_t>::length(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

void CBrowserWnd::NavigateTo(const WCHAR* address) {
  if (address == nullptr || *address == 0) return;
  std::u16string line;
  Trace(2, FormatString(line, u"CBrowserWnd::NavigateTo(%s) m_strCachedPage(%s)", address,
                        static_cast<const WCHAR*>(m_strCachedPage)));
  SetTimer(kWaitCursorTimer, kWaitCursorMs);

  std::u16string target = address;
  if (!StartsWithNoCase(target, u"http://") && !StartsWithNoCase(target, u"https://")) {
    std::u16string rest = target;
    if (StartsWithNoCase(rest, u"file://")) rest = rest.substr(7);
    if (!rest.empty() && IsSeparator(rest[0])) {
      target = u"file://" + rest;
    } else {
      std::u16string base(m_rootPage);
      // Only a dot followed by a separator and at least one more character is relative to the
      // cached page. Everything else, including "..\x.htm", is joined to the folder of m_rootPage.
      if (rest.size() >= 3 && rest[0] == u'.' && IsSeparator(rest[1])) {
        base = std::u16string(m_strCachedPage);
        rest = rest.substr(2);
      }
      const size_t separator = base.find_last_of(u"/\\");
      // The separator stays at the end of the base, so the rest can be appended directly; a base
      // without any separator counts as empty.
      base = separator == std::u16string::npos ? std::u16string() : base.substr(0, separator + 1);
      target = u"file://" + base + rest;
    }
  }
  Trace(2, FormatString(line, u"CBrowserWnd::NavigateTo(%s)", target.c_str()));
  Navigate(target.c_str(), kNavigateFlags);
}

// Moves are relative to m_lastWidgetItem in the page tree, and each tree move goes through the
// address overload. Only the start page works without a last item.
void CBrowserWnd::NavigateTo(int direction) {
  std::u16string line;
  Trace(2, FormatString(line, u"CBrowserWnd::NavigateTo(%d)", direction));
  if (direction == kStartPage) {
    m_history.clear();
    Navigate(WidgetStartAddress(), kNavigateFlags);
    return;
  }
  if (direction != kNextPage && direction != kPreviousPage && direction != kParentPage) return;
  if (m_lastWidgetItem == nullptr) {
    Trace(3, u"no nav: m_lastWidgetItem is NULL");
    return;
  }
  WidgetItem* parent = m_pageTree.GetParent(m_lastWidgetItem);
  if (direction == kParentPage) {
    if (parent != nullptr) {
      NavigateTo(m_pageTree.GetPathname(parent));
    } else {
      // With the history empty, ProcessBack leaves the browser, or holds the Back until completion
      // if a navigation is still running.
      m_history.clear();
      ProcessBack();
    }
    return;
  }
  if (parent == nullptr) {
    Trace(3, u"no nav: parent is NULL");
    return;
  }
  std::vector<WidgetItem*> siblings;
  m_pageTree.GetChildren(parent, siblings);
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] != m_lastWidgetItem) continue;
    // No wrap-around at either end.
    if (direction == kNextPage && i + 1 < siblings.size()) {
      NavigateTo(m_pageTree.GetPathname(siblings[i + 1]));
    } else if (direction == kPreviousPage && i > 0) {
      NavigateTo(m_pageTree.GetPathname(siblings[i - 1]));
    }
    return;
  }
}

// The decision rests on the history depth and on whether a page is still rendering. That page may
// or may not be in the history yet, so the last entry is compared with m_currentTarget before
// anything is popped.
void CBrowserWnd::ProcessBack() {
  std::u16string line;
  SetTimer(kWaitCursorTimer, kWaitCursorMs);
  Trace(3, FormatString(line, u"Profiling: ProcessBack() at NavStart+%d",
                        static_cast<int>(ElapsedSinceNavStart())));
  if (m_navState == kNavigating) {
    Trace(3, u"ProcessBack(): Back pressed while kNavigating");
    // This is a flag, not a counter: several presses during one navigation give a single Back,
    // which ProcessNavComplete carries out.
    m_backPending = true;
    return;
  }
  PrepareForSyncDialog();
  const size_t count = m_history.size();
  if (count == 0 || (count == 1 && !m_bRenderPending)) {
    LeaveBrowser();
    return;
  }
  if (count == 1) {
    if (m_history[0] == m_currentTarget) {
      LeaveBrowser();
      return;
    }
    // The entry is copied because clearing the history destroys the original before Navigate uses
    // it.
    const CeString entry = m_history[0];
    m_history.clear();
    m_bAddToHistory = FALSE;
    m_bRenderPending = FALSE;
    Navigate(entry, kNavigateFlags);
    SetContentAreaFocus(false);
    return;
  }
  if (m_bRenderPending) {
    // The page still rendering is stopped before the one before it shows.
    if (m_history.back() != m_currentTarget) {
      m_bAddToHistory = FALSE;
      ::SendMessageW(m_htmlControl, DTM_STOP, 0, 0);
      Navigate(m_history.back(), kNavigateFlags);
      SetContentAreaFocus(false);
      return;
    }
    m_history.pop_back();
    if (!m_history.empty()) {
      m_bAddToHistory = FALSE;
      ::SendMessageW(m_htmlControl, DTM_STOP, 0, 0);
      Navigate(m_history.back(), kNavigateFlags);
      SetContentAreaFocus(false);
    }
    return;
  }
  // At least two entries exist here and the last is the page on display: A, B, C becomes A, B and
  // B is loaded.
  m_history.pop_back();
  if (!m_history.empty()) {
    // Going back must not record the page again; ProcessNavComplete turns recording on again after
    // this one load.
    m_bAddToHistory = FALSE;
    Navigate(m_history.back(), kNavigateFlags);
    SetContentAreaFocus(false);
  }
}

void CBrowserWnd::LeaveBrowser() {
  m_history.clear();
  // A completion that arrives after this point sees the flag and leaves the history alone.
  m_bExited = TRUE;
  m_bAddToHistory = FALSE;
  ::SendMessageW(m_htmlControl, DTM_STOP, 0, 0);
  DWORD argument = 1;  // the category's widgets
  // An ad launch passes 0 unless m_returnMode is 2; every other launch type passes 1.
  if (m_launchType == MVBROWSER_LAUNCHTYPE_AD) argument = m_returnMode == 2 ? 1 : 0;
  WindowManager::Instance()->Show(WindowManager::kHome, argument);
}

void CBrowserWnd::ProcessNavComplete(const CeString& address) {
  if (!m_actionsRun) m_pageController.ClearMenu();
  if (!m_bExited) {
    m_bRenderPending = FALSE;
    if (m_bAddToHistory) {
      bool known = false;
      // The whole history is searched, not just its end, so with A, B recorded a completed load of
      // A adds nothing.
      for (const CeString& entry : m_history) known = known || entry == address;
      if (!known) m_history.push_back(address);
    } else {
      m_bAddToHistory = TRUE;
    }
    SubclassHTML();
  }
  if (m_backPending) {
    // The flag is cleared before the call because ProcessBack sets it again if the state is still
    // kNavigating.
    m_backPending = false;
    Trace(3, u"ProcessBack(): Executing delayed Back");
    ProcessBack();
  }
}

void CBrowserWnd::GoToMainCategories(DWORD homeArgument) {
  // Once m_leaving is set, further calls do nothing, so the home window is not asked for twice.
  if (m_leaving) return;
  WindowManager::Instance()->Show(WindowManager::kHome, homeArgument);
  m_leaving = TRUE;
}
