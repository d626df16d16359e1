/*
 * Manages one widget's sync worker and reads facts from its content folder. StartSync waits out an
 * earlier run, sets the observer and starts the thread; the text and progress slots then forward
 * each report to the observer under m_lock and keep the first text and position for ReportStatus.
 * Cancel only raises a flag, which the running steps have to poll. The path helpers derive the
 * widget's folders from the widgets folder and m_id, so the id must be set before they are used.
 */
#include "sync/CStrandDef.h"

#include <tinyxml.h>

#include <cstring>
#include <vector>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/XmlUtils.h"
#include "model/CWidgetPrefs.h"
#include "server/HttpRequest.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/CSystemUpdateThread.h"

namespace {

// Limits the script text that is searched: a longer text is cut to 255 bytes, so a call that
// closes beyond that point is not found.
constexpr size_t kMaxNarrowBytes = 255;

CeString LoadText(UINT id) {
  CeString text;
  text.LoadString(id, nullptr);
  return text;
}

}  // namespace

CStrandDef::CStrandDef() : m_iconFile(kIconFile), m_syncLock(CSyncFlag::GetInstance()) {}

CStrandDef::~CStrandDef() {
  // An update check it started reports to nobody once it is gone.
  CSystemUpdateThread::ReleaseListener(this);
  // A run still going on uses this object to its end.
  m_cancel = 1;
  // The flag is raised before the wait so that the run can stop at its next check; the members
  // below are freed after it because the run uses them.
  WaitForPreviousRun();
  delete m_preferences;
  ResetServerFiles();
  delete m_iconEntry;
}

CStrandDefList* CStrandDef::Catalogue() const {
  return m_catalogue != nullptr ? m_catalogue : CStrandDefList::GetInstance();
}

void CStrandDef::WaitForPreviousRun() {
  // On the sync thread itself this wait would never end, so it is skipped there.
  if (GetHandle() != nullptr && GetThreadId() != GetCurrentThreadId()) {
    WaitForSingleObject(GetHandle(), INFINITE);
  }
}

void CStrandDef::ResetServerFiles() {
  // These entries are borrowed from m_serverFiles, so this list is emptied before their owner
  // deletes them.
  m_filesToFetch.RemoveAll();
  for (int i = 0; i < m_serverFiles.GetSize(); ++i) delete m_serverFiles.GetAt(i);
  m_serverFiles.RemoveAll();
}

void CStrandDef::SetSubscribed(bool subscribed) {
  if (subscribed) {
    m_subscription = kSubscribed;
  } else {
    // Only the step down from kSubscribed gives kUnsubscribed. Two calls with false take the state
    // from 2 to 1 and then to 0.
    m_subscription = m_subscription == kSubscribed ? kUnsubscribed : kNotSubscribed;
  }
}

void CStrandDef::SetPreferences(const TiXmlElement* preferences) {
  delete m_preferences;
  m_preferences = new CWidgetPrefs();
  // The id goes to the parser, so SetId has to come before this call.
  m_preferences->Parse(m_id, preferences);
}

bool CStrandDef::HasPreferences() const {
  return m_preferences != nullptr && m_preferences->GetFieldCount() > 0 &&
         m_preferences->GetList() != nullptr;
}

int CStrandDef::StartSync(ProgressListener* observer, int mode) {
  Scoper scope("CStrandDef::StartSync()");
  // The thread of an earlier run may still be on its last lines.
  WaitForPreviousRun();
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_observer = observer;
  }
  // Cleared only once the earlier run has ended; sooner, it would take back a cancel meant for
  // that run.
  m_cancel = 0;
  m_mode = mode;
  Start(nullptr);
  // The thread handle decides whether the start worked. On failure the observer is dropped again,
  // so no pointer to it is kept for a run that does not exist.
  if (GetHandle() != nullptr) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_observer = nullptr;
  m_mode = kIdleMode;
  return -1;
}

void CStrandDef::Cancel() {
  m_cancel = 1;
  SetText1(LoadText(kCancellingString));
}

void CStrandDef::SetObserver(ProgressListener* observer) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_observer = observer;
}

ProgressListener* CStrandDef::GetObserver() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_observer;
}

// Lets an observer attached in mid-run show the current state at once. The second text and
// position are not stored, so they are not repeated here.
void CStrandDef::ReportStatus() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer == nullptr) return;
  m_observer->SetText1(m_lastText);
  m_observer->SetProgress1(m_lastPosition, m_lastRange);
}

void CStrandDef::SyncComplete(LONG) {}

void CStrandDef::SetText1(CeString text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The observer is called with m_lock held. The lock is recursive, so a callback on the same
  // thread may use SetObserver without blocking itself.
  if (m_observer != nullptr) m_observer->SetText1(text);
  m_lastText = text;
}

void CStrandDef::SetProgress1(LONG position, LONG range) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetProgress1(position, range);
  m_lastPosition = position;
  m_lastRange = range;
}

void CStrandDef::SetText2(CeString text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetText2(text);
}

void CStrandDef::SetProgress2(LONG position, LONG range) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_observer != nullptr) m_observer->SetProgress2(position, range);
}

BOOL CStrandDef::IsCancelled() { return m_cancel != 0 ? TRUE : FALSE; }

std::u16string CStrandDef::WidgetsFolder() const {
  std::u16string folder;
  m_folders.GetWidgetsDir(folder);
  return folder;
}

std::u16string CStrandDef::ContentFolder() const {
  std::u16string folder = WidgetsFolder();
  JoinPath(folder, m_id);
  return folder;
}

std::u16string CStrandDef::SiblingPath(const WCHAR* suffix) const {
  std::u16string path = ContentFolder();
  path += suffix;
  return path;
}

std::u16string CStrandDef::TempPath(const WCHAR* name) const {
  std::u16string path = ContentFolder();
  JoinPath(path, kTempFolder);
  if (name != nullptr) JoinPath(path, name);
  return path;
}

bool CStrandDef::HasContentFolder() {
  WIN32_FIND_DATAW data;
  // The path has no wildcard, so the search looks for the folder itself and an empty one counts as
  // present.
  HANDLE find = FindFirstFileW(ContentFolder().c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// The script is assigned only on success; with -1 the caller's text is unchanged.
int CStrandDef::GetPageScript(CeString& script) {
  Scoper scope("CStrandDef::GetPageScript()");
  std::u16string path = ContentFolder();
  JoinPath(path, (std::u16string(m_id) + u".xml").c_str());
  TiXmlDocument document;
  if (!LoadXmlFile(document, path.c_str())) return -1;
  std::vector<TiXmlNode*> widgets;
  FindAllNodesTopDownLR("widget", &document, widgets);
  TiXmlNode* widget = nullptr;
  for (TiXmlNode* node : widgets) {
    if (node->ToElement() != nullptr) {
      widget = node;
      break;
    }
  }
  if (widget == nullptr) return -1;
  const CeString text = GetChildElementText(widget, "script");
  if (text.IsEmpty()) return -1;
  script = text;
  return 0;
}

// From "openURL(' page.htm')" this yields "page.htm": leading blanks inside the quotes are
// skipped. On false, url is left as it was.
bool CStrandDef::ExtractOpenUrl(const CeString& text, CeString& url) {
  std::string narrow;
  WideToNarrow(narrow, text);
  if (narrow.size() > kMaxNarrowBytes) narrow.resize(kMaxNarrowBytes);
  const size_t call = narrow.find("openURL");
  if (call == std::string::npos) return false;
  // The 7 is the length of "openURL", so the search for the bracket begins right behind the name.
  const size_t open = narrow.find('(', call + 7);
  if (open == std::string::npos || narrow.find(')', open + 1) == std::string::npos) return false;
  const size_t first = narrow.find('\'', open + 1);
  if (first == std::string::npos) return false;
  const size_t second = narrow.find('\'', first + 1);
  if (second == std::string::npos) return false;
  size_t start = first + 1;
  while (start < second && narrow[start] == ' ') ++start;
  std::string address = narrow.substr(start, second - start);
  if (address.size() > kMaxNarrowBytes) address.resize(kMaxNarrowBytes);
  url = CeString(address.c_str(), 0);
  return true;
}
