// The browser's page events: the HTML control's notifications, the page
// pipeline before a page is shown (read, find in the page tree, run the
// action block, place sponsor blocks, write back), the actions page script
// hands over, and the five operations the page actions call.
#include <cstdio>
#include <cstring>
#include <string>

#include "Mirevo/browser/BuildInfo.h"
#include "Mirevo/browser/CBrowserWnd.h"
#include "ce/htmlview.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "model/CAppSettings.h"
#include "model/CSubscrSync.h"
#include "model/CWidgetPrefs.h"
#include "sync/CAdRecord.h"
#include "sync/CAdUpdate.h"
#include "sync/CStrandDefList.h"
#include "ui/CeModule.h"

namespace {

constexpr const char* kFileScheme = "file://";
constexpr size_t kFileSchemeLength = 7;
constexpr const char* kPageOutputPrefix = "mirevo:";
constexpr size_t kPageOutputPrefixLength = 7;
// Compared with the dot included, ignoring case. ".xhtml" needs its own entry because the last
// five characters of "a.xhtml" are "xhtml", which does not match ".html".
constexpr const char* kPageEndings[] = {".html", ".xhtml", ".htm", ".xml"};
constexpr const WCHAR* kTempFolder = u"tempfiles\\";
// The page's new text while it is written, beside the page.
constexpr const WCHAR* kRewriteSuffix = u".mvnew";

std::u16string Widen(const char* text) {
  std::u16string wide;
  NarrowToWide(wide, text);
  return wide;
}

std::string Narrow(const WCHAR* text) {
  std::string narrow;
  WideToNarrow(narrow, text);
  return narrow;
}

void Trace(int level, const std::u16string& line) { TraceLog::Log(line.c_str(), level); }

bool StartsWithNoCase(const char* text, const char* prefix) {
  return _strnicmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  // The size test keeps the subtraction from wrapping below zero and also turns down a text that
  // is nothing but the ending: ".htm" alone is no page, while "a.HTM" is compared from index 1 and
  // matches.
  return text.size() > n && _stricmp(text.c_str() + text.size() - n, ending) == 0;
}

// %-decoded wide text; the text as it stands when it cannot be decoded.
std::u16string Decoded(const std::u16string& text) {
  std::u16string out;
  try {
    DecodeUrl(out, text.c_str());
  } catch (const MVException&) {
    // Assigned afresh, so nothing a failed decode may have left in out is returned.
    out = text;
  }
  return out;
}

// Everything after the last "/" or "\", removed; the separator stays.
std::u16string FolderOf(const std::u16string& path) {
  const size_t separator = path.find_last_of(u"\\/");
  // "\w\p\a.htm" gives "\w\p\", so a name can be appended directly. A path without a separator
  // gives an empty folder.
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

}  // namespace

LRESULT CBrowserWnd::OnNotify(int id, NMHDR* header, bool* handled) {
  Scoper scope("CBrowserWnd::OnNotify()");
  Scoper::SetNumber(static_cast<int>(reinterpret_cast<ULONG_PTR>(header)));
  Scoper::AddNote(u"pnmHTMLView");
  if (header == nullptr) return 0;
  Scoper::AddNote(u"pHdr");
  Scoper::SetNumber(static_cast<int>(header->code));
  Scoper::AddNote(u"hdr done");
  const auto* notice = reinterpret_cast<const NM_HTMLVIEW*>(header);
  // A missing target becomes an empty string, because the handlers pass it straight to strstr,
  // prefix tests and %hs.
  const char* target = notice->szTarget != nullptr ? notice->szTarget : "";
  switch (header->code) {
    case NM_BEFORENAVIGATE:
      OnBeforeNavigate(target);
      break;
    case NM_INLINE_IMAGE:
      OnInlineImage(target);
      break;
    case NM_NAVIGATECOMPLETE:
      OnNavigateComplete(target);
      break;
    case NM_DOCUMENTCOMPLETE:
      OnDocumentComplete(target);
      break;
    default:
      break;
  }
  // Never handled: the control always gets the default answer.
  return 0;
}

// Resets what belongs to the page being left, then, for a page file of the widget, reads it, runs
// its actions, places the ads and writes it back, all before the handler returns. The order
// matters: the actions step sets the title that the ad step takes. Several early returns end the
// work for targets that need less of it.
void CBrowserWnd::OnBeforeNavigate(const char* target) {
  std::u16string line;
  SetTimer(kWaitCursorTimer, kWaitCursorMs);
  m_navState = kNavigating;
  m_actionsRun = false;
  m_currWidgetItem = nullptr;
  m_pageController.ClearMenu();
  // Until the page shows it is one of the tree, the left key goes back.
  UpdateMenuForNav();

  // The ad ids survive just one kind of navigation: to a target that contains the landing address
  // the previous page's ad left behind. With "offer.htm" stored, a target ending in
  // "offer.htm?x=1" keeps them. The empty test comes first because strstr finds an empty string in
  // any text.
  m_followingLanding = true;
  if (m_landingUrl.empty() || std::strstr(target, m_landingUrl.c_str()) == nullptr) {
    m_followingLanding = false;
    m_adId.clear();
    m_landingId.clear();
  }
  // Cleared after the comparison, so a stored landing address counts for one navigation; the ad
  // step below may set the next one.
  m_landingUrl.clear();
  m_spare.clear();

  Trace(2, FormatString(line, u"NM_BEFORENAVIGATE [%hs] (build %hs rev %d)", target,
                        build_info::BuildLabel(), build_info::Revision()));
  Trace(3, u"NM_BEFORENAVIGATE: m_currWidgetItem = NULL");
  Trace(3, u"Profiling: NavStart reset to 0");
  m_navStart = GetTickCount();
  // Stays empty unless a widget page is read below. OnInlineImage then ignores script output, and
  // WriteFile refuses names that start with ".".
  m_strCachedPage.Empty();
  m_pageTitle.Empty();
  m_permalink.Empty();

  std::string contents;
  bool read = false;
  CeString pagePath;
  if (StartsWithNoCase(target, kFileScheme)) {
    std::string path = target + kFileSchemeLength;
    // Cuts the query: "\w\a.htm?id=2" becomes "\w\a.htm". Without a "?" find returns npos and
    // substr keeps the whole path.
    path = path.substr(0, path.find('?'));
    bool pageFile = false;
    for (const char* ending : kPageEndings) pageFile = pageFile || EndsWithNoCase(path, ending);
    if (!pageFile) return;
    // Decoded after the query is cut, so an encoded "?" in a file name does not end the path. The
    // same decoded path is checked by IsWidgetPath and then opened.
    const std::u16string widePath = Decoded(Widen(path.c_str()));
    pagePath = widePath.c_str();

    const bool storageGone =
        m_settings != nullptr && m_settings->UsesStorageCard() && !CFileMgr::IsStorageAvailable();
    // Only the widget's own pages are read, run and rewritten.
    if (!storageGone && IsWidgetPath(widePath.c_str())) {
      CFileMgr file;
      if (file.Open(pagePath, CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return;
      const long size = file.GetSize();
      if (size > 0) {
        contents.assign(static_cast<size_t>(size), '\0');
        // Shrinks the buffer to what was really read, so a short read leaves no zero bytes at the
        // end of the page. An empty file never gets here and leaves read false, which skips
        // parsing and rewriting.
        contents.resize(file.Read(contents.data(), contents.size()));
        read = true;
      }
      file.Close();
      Trace(3, FormatString(line, u"Loaded file of size %ld", size));
    }

    if (read) {
      // Unlike pagePath this keeps the query, and the tree is searched with it. OnInlineImage and
      // WriteFile cut the query off before they treat the value as a path.
      m_strCachedPage = Decoded(Widen(target + kFileSchemeLength)).c_str();
      // The first widget page read becomes the root page; WriteFile puts names without a leading
      // "." in its folder.
      if (m_rootPage.IsEmpty()) m_rootPage = m_strCachedPage;
      m_currWidgetItem = m_pageTree.FindItem(m_strCachedPage);
      Trace(3, FormatString(
                   line, u"FindItem():  m_currWidgetItem = 0x%lx",
                   static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(m_currWidgetItem))));
      // Updated only on a hit, so a page outside the tree leaves the last known item in place.
      if (m_currWidgetItem != nullptr) m_lastWidgetItem = m_currWidgetItem;
      UpdateMenuForNav();
      Trace(3, FormatString(line, u"widget framework: [%s]",
                            static_cast<const WCHAR*>(m_strCachedPage)));
      ProcessWidgetItemXml(contents);
      m_actionsRun = true;
      Trace(3, FormatString(line, u"Profiling: finished processing widget XML at NavStart+%d",
                            static_cast<int>(ElapsedSinceNavStart())));
    }
  }

  // Tested after the actions have run, because they call back into this window.
  if (m_bExited) return;
  m_bRenderPending = TRUE;
  m_currentTarget = Widen(target).c_str();
  // In an ad launch the ids come from the ad itself, and the return keeps the page from being
  // given sponsor blocks or rewritten.
  if (m_launchType == MVBROWSER_LAUNCHTYPE_AD && m_ad != nullptr) {
    m_adId = Narrow(m_ad->GetId());
    m_landingId = Narrow(m_ad->GetLandingId());
    return;
  }
  if (!read) return;

  CStrandDef* widget = CurrentWidget();
  const CeString categoryId = widget != nullptr ? widget->GetCategoryId() : CeString();
  // The returns above leave the old value, so OnDocumentComplete logs a web page reached from the
  // widget under the id set here.
  m_widgetId = widget != nullptr ? Narrow(widget->GetId()) : std::string();
  Trace(3, FormatString(line, u"Profiling: Beginning update of page at NavStart+%d",
                        static_cast<int>(ElapsedSinceNavStart())));
  std::string output;
  try {
    CAdUpdate inserter(m_pageTitle);
    inserter.Update(output, contents.c_str(), categoryId);
    m_adId = inserter.GetAdId();
    m_landingId = inserter.GetLandingId();
    m_landingUrl = inserter.GetLandingUrl();
    if (m_landingUrl.empty()) m_landingUrl = inserter.GetLandingPage();
  } catch (...) {
    TraceLog::Log(u"Exception doing ad update", 1);
    // Falls back to the text as read, so that RewritePage puts the page back unchanged rather than
    // with half-built output.
    output = contents;
  }
  Trace(3, FormatString(line, u"Profiling: Completed update of page at NavStart+%d",
                        static_cast<int>(ElapsedSinceNavStart())));
  RewritePage(pagePath, output);
  Trace(3, FormatString(line, u"Profiling: Completed overwriting of file at NavStart+%d",
                        static_cast<int>(ElapsedSinceNavStart())));
}

// Writes the new text to a sibling file, "a.htm.mvnew" for "a.htm", copies that over the page and
// removes the sibling whether or not the copy was made. If writing fails, the copy is skipped and
// the failure logged.
void CBrowserWnd::RewritePage(const CeString& path, const std::string& output) {
  CeString fresh = path;
  fresh += kRewriteSuffix;
  CFileMgr file;
  bool written = file.Open(fresh, CFileMgr::kModeWrite, CFileMgr::kBinary) == CFileMgr::kOk;
  if (written) {
    written = file.Write(output.data(), output.size()) == CFileMgr::kOk;
    // Close stands first in the expression so that it runs even after a failed write; with the
    // operands swapped, the short circuit would leave the file open. Its own result counts too.
    written = file.Close() == CFileMgr::kOk && written;
  }
  // The copy replaces the page in one step; a failed write leaves it whole.
  if (!written || !CopyFileW(fresh, path, FALSE)) {
    std::u16string line;
    TraceLog::LogError(FormatString(line, u"CBrowserWnd: page not rewritten [%s]",
                                    static_cast<const WCHAR*>(path)),
                       static_cast<LONG>(GetLastError()));
  }
  DeleteFileW(fresh);
}

// Page script reaches the window by asking for an image whose address starts with "mirevo:"; the
// rest of the address is the action text. Other images return at once. Unlike the file scheme
// test, this one minds the case.
void CBrowserWnd::OnInlineImage(const char* target) {
  if (std::strncmp(target, kPageOutputPrefix, kPageOutputPrefixLength) != 0) return;
  std::u16string line;
  const std::u16string page(m_strCachedPage);
  if (page.empty() || !IsWidgetPath(page.substr(0, page.find(u'?')).c_str())) {
    TraceLog::Log(u"Widget output ignored: the page is not one of the widget's", 1);
    return;
  }
  const char* text = target + kPageOutputPrefixLength;
  Trace(3, FormatString(line, u"Profiling: NM_INLINE_IMAGE at NavStart+%d",
                        static_cast<int>(ElapsedSinceNavStart())));
  Trace(3, FormatString(line, u"widget output: [%hs]\n", text));

  WidgetItem::ActionList actions;
  try {
    // A parse that throws is logged and the method carries on with whatever the list holds by
    // then.
    WidgetItem::ParseActions(text, actions);
  } catch (const MVException& e) {
    TraceLog::LogException(u"MVException parsing widget output", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  } catch (...) {
    TraceLog::Log(u"Unknown exception parsing widget output", 1);
  }

  // Must come before RunActions: DefineChildren does nothing without a current item, so a page
  // outside the tree that defines items first has to become the root.
  if (m_currWidgetItem == nullptr && WidgetItem::DefinesItems(actions)) {
    Trace(3, u"replacing m_currWidgetItem due to newly output items definition");
    auto* item = new WidgetItem(std::string(), CeString(), nullptr);
    m_lastWidgetItem = m_currWidgetItem = item;
    m_pageTree.SetRootNode(item, m_strCachedPage);
    UpdateMenuForNav();
  }
  RunActions(actions, "MVException processing widget output",
             "Unknown exception processing widget output");
  Trace(3, FormatString(line, u"Profiling: NM_INLINE_IMAGE completed at NavStart+%d",
                        static_cast<int>(ElapsedSinceNavStart())));
}

// The try surrounds the whole loop, so the first action that throws ends the run: if the second of
// three fails, the third is not processed. The two texts tell the log which caller it was.
void CBrowserWnd::RunActions(const WidgetItem::ActionList& actions, const char* failureText,
                             const char* unknownText) {
  try {
    for (const auto& action : actions) m_pageController.ProcessAction(action.get(), this);
  } catch (const MVException& e) {
    TraceLog::LogException(Widen(failureText).c_str(), static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  } catch (...) {
    TraceLog::Log(Widen(unknownText).c_str(), 1);
  }
}

void CBrowserWnd::OnNavigateComplete(const char* target) {
  std::u16string line;
  m_navState = kNavigationComplete;
  Trace(3, FormatString(line, u"Profiling: Navigation Complete [%hs] at NavStart+%d", target,
                        static_cast<int>(ElapsedSinceNavStart())));
  ProcessNavComplete(Widen(target).c_str());
}

void CBrowserWnd::OnDocumentComplete(const char* target) {
  std::u16string line;
  Trace(3, FormatString(line, u"Profiling: Document Complete [%hs] at NavStart+%d", target,
                        static_cast<int>(ElapsedSinceNavStart())));
  // m_landingId may belong to an ad placed on this very page, not to one the user followed, so it
  // is logged only when this navigation went to the stored landing address.
  UserActivityLog(m_widgetId.c_str(), m_spare.c_str(), m_adId.c_str(),
                  m_followingLanding ? m_landingId.c_str() : "", "");
  // Covers a document that completes without a navigation-complete notice before it. If
  // OnNavigateComplete already ran for this page, the state says so and the work is not done
  // twice.
  if (m_navState != kNavigationComplete) ProcessNavComplete(Widen(target).c_str());
  m_navState = kIdle;
  SetCursor(nullptr);
  UpdateMenuForNav();
}

// Parses into the tree's item for this page or, if there is none, into a temporary one. A
// temporary item whose actions define items is adopted as the new root; otherwise it is deleted at
// the end. A parse error is logged and the actions the item holds are still run.
void CBrowserWnd::ProcessWidgetItemXml(const std::string& contents) {
  WidgetItem* item = m_currWidgetItem;
  if (item == nullptr) {
    Trace(3,
          u"CBrowserWnd::ProcessWidgetItemXml(): m_currWidgetItem is NULL; creating temp "
          u"widget item");
    item = new WidgetItem(std::string(), CeString(), nullptr);
  }
  try {
    item->SetXml(contents);
    item->Parse();
    m_pageTitle = item->GetTitle();
    m_permalink = item->GetSourceHref();
    // Adoption comes before the actions run, so that DefineChildren finds a current item to hang
    // the children under.
    if (m_currWidgetItem == nullptr && WidgetItem::DefinesItems(item->GetActions())) {
      Trace(3, u"CBrowserWnd::ProcessWidgetItemXml(): setting m_currWidgetItem to new root");
      m_lastWidgetItem = m_currWidgetItem = item;
      m_pageTree.SetRootNode(item, m_strCachedPage);
    }
  } catch (...) {
    TraceLog::Log(u"Error loading widget framework\n", 1);
  }
  try {
    // Copied first: an action may hang new children under the item, and a
    // page parsed again replaces its list.
    std::vector<const WidgetItem::Action*> actions;
    for (const auto& action : item->GetActions()) actions.push_back(action.get());
    for (const WidgetItem::Action* action : actions) m_pageController.ProcessAction(action, this);
  } catch (...) {
    TraceLog::Log(u"Error processing widget onload actions\n", 1);
  }
  // Null here means the temporary item was not adopted and is still this method's to free. An item
  // found in the tree or made its root stays with the tree.
  if (m_currWidgetItem == nullptr) {
    Trace(3, u"CBrowserWnd::ProcessWidgetItemXml(): deleting pCurrWidgetItem");
    delete item;
  }
}

void CBrowserWnd::Goto(const CeString& location, bool redirect) {
  std::u16string line;
  Trace(3, FormatString(line, u"CBrowserWnd::Goto(%s, %d)", static_cast<const WCHAR*>(location),
                        redirect ? 1 : 0));
  // The page that redirects is not kept.
  if (redirect && !m_history.empty()) m_history.pop_back();
  NavigateTo(location);
}

void CBrowserWnd::SetPrefs(const CeString& tags) {
  Scoper scope("CBrowserWnd::SetPrefs()");
  CStrandDef* widget = CurrentWidget();
  if (widget == nullptr) return;
  if (CWidgetPrefs* prefs = widget->GetWidgetPrefs()) {
    // Stored values are loaded first, so the new tags are added to them and the store that follows
    // does not drop the earlier ones.
    prefs->LoadPrefValues();
    prefs->AddValue(tags);
    prefs->StorePrefValues();
  }
  MarkWidgetSettingsChanged();
}

void CBrowserWnd::MarkWidgetSettingsChanged() {
  CStrandDef* widget = CurrentWidget();
  if (widget == nullptr) return;
  CSubscrSync changes;
  // The change is added to those already waiting and stored before the user is asked, so declining
  // to sync now still leaves it recorded.
  changes.LoadChangesLocal();
  changes.AddChange(widget, CSubscrSync::kUpdate);
  changes.StoreChangesLocal();
  CeString text;
  // The same string as IDS_WIDGETS_CHANGED in CBrowserWndMenus.cpp; the two numbers have to change
  // together.
  text.LoadString(397, GetAppInstance());
  if (ShowMessageBox(text, 3, -1) == 4) SyncThisSource();
}

void CBrowserWnd::DefineChildren(std::vector<std::unique_ptr<WidgetItem>>& items) {
  if (m_currWidgetItem == nullptr) return;
  std::u16string line;
  m_pageTree.ClearChildren(m_currWidgetItem);
  for (auto& item : items) {
    Trace(3, FormatString(
                 line, u"Adding child [%s] to 0x%lx", static_cast<const WCHAR*>(item->GetHref()),
                 static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(m_currWidgetItem))));
    // Copied before the move: the order in which arguments are evaluated is not fixed, and item no
    // longer holds anything once it is handed over. The caller's vector is left with empty
    // pointers.
    const CeString href = item->GetHref();
    m_pageTree.AddChild(m_currWidgetItem, std::move(item), href);
  }
}

// Collects a file piece by piece under "tempfiles" and moves it into place on the call with done
// set. On page "\w\p\a.htm?i=1", "./x.js" grows as "\w\p\tempfiles\x.js" and ends as "\w\p\x.js".
// Without the leading "." the root page's folder is used instead.
void CBrowserWnd::WriteFile(const std::string& fileName, const std::string& contents, bool done) {
  std::u16string line;
  Trace(3, FormatString(line, u"CBrowserWnd::WriteFile(%hs, %d)", fileName.c_str(), done ? 1 : 0));
  const bool besidePage = !fileName.empty() && fileName[0] == '.';
  std::u16string base(besidePage ? m_strCachedPage : m_rootPage);
  // The folder comes from the page's path alone, never from its query.
  base = base.substr(0, base.find(u'?'));
  if (base.empty()) {
    TraceLog::Log(u"CBrowserWnd::WriteFile() targeting non-cached item folder", 1);
    return;
  }
  std::u16string name = Decoded(Widen(fileName.c_str()));
  // Done before the checks below, so a leading "/" and a leading "\" are both caught by the one
  // root test.
  for (char16_t& c : name) {
    if (c == u'/') c = u'\\';
  }
  // The trip through narrow text comes before the ".." test, so the test sees any dots the
  // conversion produces. It refuses two dots anywhere, even in "a..b.js".
  name = Widen(Narrow(name.c_str()).c_str());
  if (name.find(u"..") != std::u16string::npos) {
    TraceLog::Log(u"CBrowserWnd::WriteFile() called with '..' folder", 1);
    return;
  }
  if (!name.empty() && name[0] == u'\\') {
    TraceLog::Log(u"CBrowserWnd::WriteFile() called with root folder based path", 1);
    return;
  }
  if (besidePage) name = name.size() >= 2 ? name.substr(2) : std::u16string();

  const std::u16string folder = FolderOf(base);
  const std::u16string temp = folder + kTempFolder + name;
  const std::u16string destination = folder + name;
  // Both final paths are tested before any folder or file is created.
  if (!IsWidgetPath(temp.c_str()) || !IsWidgetPath(destination.c_str())) {
    TraceLog::Log(u"CBrowserWnd::WriteFile() refused a file outside the widget", 1);
    return;
  }
  const std::u16string tempFolder = FolderOf(temp);
  // A folder left from an earlier piece is the normal case. Another failure is only logged here,
  // and the open below then decides whether to go on.
  if (!CreateDirectoryW(tempFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    TraceLog::LogError(u"CBrowserWnd::WriteFile() failed to create directory",
                       static_cast<LONG>(GetLastError()));
  }

  // Append mode joins the pieces of successive calls; text mode writes each "\n" as "\r\n".
  FILE* file = _wfopen(temp.c_str(), u"at");
  if (file == nullptr) {
    TraceLog::LogError(
        FormatString(line, u"CBrowserWnd::WriteFile() failed to open file [%s]", temp.c_str()),
        static_cast<LONG>(GetLastError()));
    return;
  }
  const size_t written = fwrite(contents.data(), 1, contents.size(), file);
  if (written < contents.size()) {
    TraceLog::Log(FormatString(line, u"CBrowserWnd::WriteFile() failed to write to file, error %d",
                               static_cast<int>(GetLastError())),
                  1);
    fclose(file);
    return;
  }
  fclose(file);
  if (!done) return;

  CreateDirectoryW(FolderOf(destination).c_str(), nullptr);
  // MoveFileW fails when the destination exists, so the older file has to go first.
  DeleteFileW(destination.c_str());
  if (!MoveFileW(temp.c_str(), destination.c_str())) {
    TraceLog::LogError(
        FormatString(line, u"Failed to move file [%s] to [%s]", temp.c_str(), destination.c_str()),
        static_cast<LONG>(GetLastError()));
  }
}

void CBrowserWnd::Log(int level, const std::string& text) {
  TraceLog::Log(Widen(text.c_str()).c_str(), level);
}
