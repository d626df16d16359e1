/*
 * Keeps the widget catalogue in memory as two owned lists, sources and categories, behind one
 * shared instance. Loading parses the catalogue XML from the data folder, then applies the stored
 * subscription status and entity tags to what was parsed. File stamps taken at load and save time
 * let a refresh tell whether the catalogue or the status was changed on disk, and reload just what
 * that needs. Downloads replace the file on disk and leave the lists alone, so new content shows
 * up at the next refresh. Entity tags have a lock of their own, while the lists have none.
 */
#include "sync/CStrandDefList.h"

#include <tinyxml.h>

#include <vector>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/CErrorManager.h"
#include "core/CFileMgr.h"
#include "core/CUnzipper.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/CSubScriptObj.h"
#include "model/CWidgetPrefs.h"
#include "model/SubChanges.h"
#include "server/HttpRequest.h"
#include "sync/CSyncFlag.h"
#include "sync/CSystemUpdateThread.h"
#include "sync/ContentPaths.h"
#include "sync/SyncResultCodes.h"

namespace {

// Recursive, so a call back into GetInstance() from the first load, on the same thread, passes the
// lock and gets the instance being filled instead of blocking.
std::recursive_mutex g_instanceLock;
CStrandDefList* g_instance = nullptr;

void Trace(const WCHAR* text, int level) { TraceLog::Log(text, level); }

void TraceWith(const WCHAR* text, const WCHAR* value, int level) {
  std::u16string line = text;
  line += value;
  TraceLog::Log(line.c_str(), level);
}

// A file of the data folder as it is now; a missing one when the folder is.
statefile::Stamp DataFileStamp(const WCHAR* name) {
  std::u16string path;
  try {
    mvpath().GetDataDir(path);
  } catch (const MVException&) {
    return statefile::Stamp{};
  }
  JoinPath(path, name);
  return statefile::StampOf(path.c_str());
}

// In this wide format %S takes the narrow text of what, and %s takes the wide id.
void LogRefusedId(const char* what, const CeString& id) {
  std::u16string text;
  FormatString(text, u"CStrandDefList::LoadWidgetMaster() %S with id \"%s\" skipped", what,
               static_cast<const WCHAR*>(id));
  TraceLog::Log(text.c_str(), 1);
}

}  // namespace

// For callers that can do without the catalogue: an MVException raised while it is created or
// loaded becomes null here.
CStrandDefList* CStrandDefList::GetInstanceOrNull() {
  try {
    return GetInstance();
  } catch (const MVException&) {
    return nullptr;
  }
}

// The result of the first load is not looked at, so a missing or broken catalogue file still gives
// an instance, with empty lists. Code that runs inside Reload() must not call this: it would wait
// for m_loading, which its own thread has yet to clear.
CStrandDefList* CStrandDefList::GetInstance() {
  CStrandDefList* instance;
  {
    std::lock_guard<std::recursive_mutex> guard(g_instanceLock);
    if (g_instance == nullptr) {
      // Published before the load, so that a nested call finds this object and does not create a
      // second one.
      g_instance = new CStrandDefList();
      g_instance->LoadWidgetMaster();
      SetWidgetCatalogue(g_instance);
    }
    // Copied out so that the wait for a running Reload() happens without the lock, and other
    // threads can still get in.
    instance = g_instance;
  }
  while (instance->m_loading != 0) Sleep(kLoadingPollMs);
  return instance;
}

void CStrandDefList::DestroyInstance() {
  CStrandDefList* instance;
  {
    std::lock_guard<std::recursive_mutex> guard(g_instanceLock);
    instance = g_instance;
  }
  if (instance == nullptr) return;
  // The registration goes first, so that nobody is handed the catalogue through it while the
  // object is being destroyed.
  SetWidgetCatalogue(nullptr);
  // Not under the lock: the destructor waits for the sync threads, which
  // may still look the catalogue up until they end.
  delete instance;
  std::lock_guard<std::recursive_mutex> guard(g_instanceLock);
  g_instance = nullptr;
}

CStrandDefList::CStrandDefList() : m_syncLock(CSyncFlag::GetInstance()) {}

CStrandDefList::~CStrandDefList() {
  // An update check it started reports to nobody once it is gone.
  CSystemUpdateThread::ReleaseListener(this);
  // A run still going on uses the list to its end.
  m_cancel = 1;
  // The cancel flag is set before this, and the source being worked on is told separately so that
  // it can stop in the middle of its work. The lists must stay whole until the wait below is over,
  // since the source belongs to them.
  if (CStrandDef* running = m_runningSource.load()) running->Cancel();
  WaitForPreviousRun();
  ClearLists();
}

void CStrandDefList::WaitForPreviousRun() {
  // No handle means there is no run to wait for. A thread that waited for its own end would hang
  // for good, hence the comparison of thread ids.
  if (GetHandle() != nullptr && GetThreadId() != GetCurrentThreadId()) {
    WaitForSingleObject(GetHandle(), INFINITE);
  }
}

// Turns the exception for an unavailable data folder into false, so callers can give up quietly.
// The content of out counts only when the result is true.
bool CStrandDefList::DataFolder(std::u16string& out) {
  try {
    mvpath folders;
    folders.GetDataDir(out);
    return true;
  } catch (const MVException&) {
    return false;
  }
}

// A linear search in which the first match wins. The pointer stays owned by the list and is dead
// after ClearLists(), so it must not be kept across a Reload().
CStrandDef* CStrandDefList::FindById(const WCHAR* id) const {
  for (int i = 0; i < m_sources.GetSize(); ++i) {
    if (m_sources.GetAt(i)->GetId() == id) return m_sources.GetAt(i);
  }
  return nullptr;
}

// Returns an index into m_categories, or -1. The index holds until the next category is inserted,
// because insertion keeps the list sorted and shifts later entries.
int CStrandDefList::FindCategory(const WCHAR* name) const {
  for (int i = 0; i < m_categories.GetSize(); ++i) {
    if (m_categories.GetAt(i)->GetName() == name) return i;
  }
  return -1;
}

// Appends to out without clearing it, and the result is the size of the whole array: with 2
// entries already there and 3 matches it returns 5.
int CStrandDefList::GetCategories(SimpleArray<CCategoryDef*>& out, bool onlySubscribed) const {
  for (int i = 0; i < m_categories.GetSize(); ++i) {
    CCategoryDef* category = m_categories.GetAt(i);
    if (!onlySubscribed || category->HasSubscribed()) out.Add(category);
  }
  return out.GetSize();
}

CeString CStrandDefList::GetCategoryIdByName(const WCHAR* name) const {
  const int i = FindCategory(name);
  return i >= 0 ? m_categories.GetAt(i)->GetId() : CeString();
}

void CStrandDefList::SetCategoryHasSubscribed(const WCHAR* name, bool flag) {
  const int i = FindCategory(name);
  if (i >= 0) m_categories.GetAt(i)->SetHasSubscribed(flag);
}

// Counts over the sources themselves instead of reading the flag stored in the category, which
// makes it fit for working that flag out again.
bool CStrandDefList::HasSubscribedInCategory(const WCHAR* name) const {
  return CountSubscribedInCategory(name) > 0;
}

int CStrandDefList::CountSubscribedInCategory(const WCHAR* name) const {
  int count = 0;
  for (int i = 0; i < m_sources.GetSize(); ++i) {
    CStrandDef* source = m_sources.GetAt(i);
    if (source->IsSubscribed() && source->GetCategoryName() == name) ++count;
  }
  return count;
}

int CStrandDefList::CountInCategory(const WCHAR* name) const {
  int count = 0;
  for (int i = 0; i < m_sources.GetSize(); ++i) {
    if (m_sources.GetAt(i)->GetCategoryName() == name) ++count;
  }
  return count;
}

// The category text matters for kCategory alone. For kWidgetList the number of requested ids is
// returned as it is, whether or not the catalogue knows them; an unknown type counts as nothing to
// sync.
int CStrandDefList::CountToSync(SHORT type, const WCHAR* category) const {
  int count = 0;
  switch (type) {
    case kAllWidgets:
      for (int i = 0; i < m_sources.GetSize(); ++i) {
        if (m_sources.GetAt(i)->IsSubscribed()) ++count;
      }
      return count;
    case kCategory:
      return CountSubscribedInCategory(category);
    case kWidgetList:
      return m_ids.GetSize();
    default:
      return 0;
  }
}

void CStrandDefList::ReleaseSyncingSource(CStrandDef* source) {
  // Clears the pointer just when it still names this source. If another source has taken its place
  // in the meantime, the exchange fails and the newer one stays; the value written back on failure
  // lands in the local parameter.
  m_syncingSource.compare_exchange_strong(source, nullptr);
}

// Appends to the lists and does not empty them, so they must be empty on entry; Reload() sees to
// that. Returns 0 on success, SYNC_RC_STORAGE_ERROR when the storage is not usable, and -1 when
// the folder, the file or its root element is missing.
int CStrandDefList::LoadWidgetMaster() {
  Scoper scope("CStrandDefList::LoadWidgetMaster()");
  CAppSettings* settings = CAppSettings::Instance();
  if (!settings->IsStorageSafe()) return SYNC_RC_STORAGE_ERROR;
  std::u16string path;
  if (!DataFolder(path)) return -1;
  JoinPath(path, kCatalogueFile);
  // Taken before the file is read: a file replaced meanwhile is read again
  // at the next refresh.
  m_catalogueStamp = statefile::StampOf(path.c_str());
  TiXmlDocument document;
  if (!LoadXmlFile(document, path.c_str())) return -1;
  TiXmlElement* root = document.FirstChildElement("subscriptions");
  if (root == nullptr) return -1;

  const double programVersion = settings->GetVersion().ToDouble();
  const CeString widgetsBase = settings->GetBaseURLWidgets();
  for (TiXmlElement* category = root->FirstChildElement("category"); category != nullptr;
       category = category->NextSiblingElement()) {
    const CeString categoryName = GetAttributeText(category, "name");
    const CeString categoryId = GetAttributeText(category, "id");
    // Ids name folders and files: anything but a plain number is refused.
    if (!IsPlainDecimalId(categoryId)) {
      LogRefusedId("category", categoryId);
      continue;
    }
    // Icon paths are relative and built from the id: category 7 gets 7\main.png, 7\nav.png and
    // 7\pref.png.
    const CeString mainIcon = (std::u16string(categoryId) + u"\\main.png").c_str();
    const CeString navIcon = (std::u16string(categoryId) + u"\\nav.png").c_str();
    const CeString prefIcon = (std::u16string(categoryId) + u"\\pref.png").c_str();
    // The category object is made when its first acceptable widget turns up, so a category whose
    // widgets are all filtered out does not appear in the list.
    bool categoryMade = false;

    for (TiXmlElement* widget = category->FirstChildElement("widget"); widget != nullptr;
         widget = widget->NextSiblingElement()) {
      const CeString id = GetAttributeText(widget, "id");
      if (!IsPlainDecimalId(id)) {
        LogRefusedId("widget", id);
        continue;
      }
      CeString minText = GetAttributeText(widget, "mv_min");
      CeString maxText = GetAttributeText(widget, "mv_max");
      // A missing limit becomes a very wide one, so a widget without limits passes for program
      // versions between 0 and 100. The filled-in texts are also what the source stores as its
      // limits.
      if (minText.IsEmpty()) minText = u"0.0";
      if (maxText.IsEmpty()) maxText = u"100.0";
      const double lower = minText.ToDouble();
      const double upper = maxText.ToDouble();
      // Both limits are exclusive: with mv_min 5.0 and mv_max 6.0, version 5.5 passes while 5.0
      // and 6.0 are skipped.
      if (!(lower < programVersion && programVersion < upper)) continue;

      if (!categoryMade) {
        auto* made = new CCategoryDef(categoryName, mainIcon, navIcon, prefIcon, categoryId);
        int at = 0;
        // Finds the first category whose name does not sort before the new one, ignoring case.
        // With News and Weather present, Sports stops at index 1 and ends up between them; an
        // equal name goes in front of the existing one.
        while (at < m_categories.GetSize() &&
               _wcsicmp(m_categories.GetAt(at)->GetName(), categoryName) < 0) {
          ++at;
        }
        // SimpleArray only appends: rebuild with the new one in its place.
        std::vector<CCategoryDef*> ordered;
        for (int i = 0; i < m_categories.GetSize(); ++i) ordered.push_back(m_categories.GetAt(i));
        ordered.insert(ordered.begin() + at, made);
        m_categories.RemoveAll();
        for (CCategoryDef* c : ordered) m_categories.Add(c);
        categoryMade = true;
      }

      auto* source = new CStrandDef();
      source->SetCatalogue(this);
      source->SetName(GetAttributeText(widget, "name"));
      source->SetId(id);
      source->SetDescription(GetAttributeText(widget, "desc"));
      const CeString version = GetAttributeText(widget, "version");
      // Without the attribute the source keeps the version it was constructed with.
      if (!version.IsEmpty()) source->SetVersion(version.ToDouble());
      source->SetMinVersion(minText);
      source->SetMaxVersion(maxText);
      source->SetIconFile(CStrandDef::kIconFile);
      source->SetCategoryName(categoryName);
      source->SetCategoryId(categoryId);
      source->SetLive(GetAttributeText(widget, "live") == u"1");
      source->SetIconAttribute(GetAttributeText(widget, "icon"));
      const CeString packageText = GetAttributeText(widget, "package");
      // Has to come before the address is built, because IsPackage() picks the extension there.
      if (packageText == u"1" || packageText == u"true") source->SetPackage();
      // The base address is joined without a separator, so it must end in one. Widget 42 becomes
      // widgets/42.zip below it as a package and widgets/42.xml otherwise.
      CeString url = widgetsBase;
      url += u"widgets/";
      url += id;
      url += source->IsPackage() ? u".zip" : u".xml";
      source->SetContentUrl(url);
      if (const TiXmlElement* preferences = widget->FirstChildElement("preferences")) {
        source->SetPreferences(preferences);
      }
      m_sources.Add(source);
    }
  }
  // The order counts: the status is matched against the sources just added, and the folders are
  // prepared for those the status marked as subscribed.
  LoadSubStatus();
  LoadETags();
  PrepareSubscribedFolders();
  return 0;
}

// Deletes and rebuilds all sources and categories, so pointers handed out earlier are invalid
// afterwards. Threads that ask GetInstance() meanwhile are held back by m_loading; those that
// already hold the instance are not.
int CStrandDefList::Reload() {
  Scoper scope("CStrandDefList::Reload()");
  m_loading = 1;
  CeString name;
  // The name is copied while the source still exists; the pointer is then dropped because
  // ClearLists() deletes its object.
  if (m_currentSource != nullptr) name = m_currentSource->GetName();
  m_currentSource = nullptr;
  int result = ClearLists();
  if (result == 0) {
    result = LoadWidgetMaster();
    if (result == 0) m_reloaded = 1;
  }
  if (!name.IsEmpty()) {
    // Assumed gone until a source of the same name is found, which also covers a failed load that
    // left the list empty. The match is by name, so a renamed widget counts as removed even if its
    // id is the same.
    m_sourceRemoved = 1;
    for (int i = 0; i < m_sources.GetSize(); ++i) {
      if (m_sources.GetAt(i)->GetName() == name) {
        m_sourceRemoved = 0;
        m_currentSource = m_sources.GetAt(i);
        break;
      }
    }
  }
  m_loading = 0;
  return result;
}

// The lists own their objects, and RemoveAll() drops just the pointers, so each object is deleted
// first.
int CStrandDefList::ClearLists() {
  for (int i = 0; i < m_sources.GetSize(); ++i) delete m_sources.GetAt(i);
  m_sources.RemoveAll();
  for (int i = 0; i < m_categories.GetSize(); ++i) delete m_categories.GetAt(i);
  m_categories.RemoveAll();
  return 0;
}

// The catalogue is checked first because a reload applies the status as well, which makes the
// second check needless. kReloaded is returned whatever Reload() answers, so it tells callers to
// drop old pointers and not that the load succeeded.
int CStrandDefList::RefreshFromFiles() {
  Scoper scope("CStrandDefList::RefreshFromFiles()");
  if (DataFileStamp(kCatalogueFile) != m_catalogueStamp) {
    Trace(u"CStrandDefList::RefreshFromFiles() widgets.xml changed: reloading", 2);
    Reload();
    return kReloaded;
  }
  if (DataFileStamp(subchanges::kStatusFile) != m_statusStamp) {
    Trace(u"CStrandDefList::RefreshFromFiles() the subscription status changed", 2);
    LoadSubStatus();
    PrepareSubscribedFolders();
    return kStatusApplied;
  }
  return kUnchanged;
}

// The same two comparisons as in RefreshFromFiles(), but nothing is loaded. A file that was
// missing before and still is counts as unchanged.
bool CStrandDefList::IsCurrent() const {
  return DataFileStamp(kCatalogueFile) == m_catalogueStamp &&
         DataFileStamp(subchanges::kStatusFile) == m_statusStamp;
}

// The stored status is read first and the given changes are laid over it, so they win where the
// two differ. Nothing is written to disk here.
void CStrandDefList::ApplyStoredStatus(const std::vector<std::pair<CeString, bool>>& changes) {
  Scoper scope("CStrandDefList::ApplyStoredStatus()");
  LoadSubStatus();
  for (const auto& [id, subscribed] : changes) {
    CStrandDef* source = FindById(id);
    if (source == nullptr) continue;
    source->SetSubscribed(subscribed);
    const CeString category = source->GetCategoryName();
    // Worked out from all sources of the category: after one of two subscribed widgets is switched
    // off the flag must stay set, and after the second it must be cleared.
    SetCategoryHasSubscribed(category, HasSubscribedInCategory(category));
  }
}

// Without a data folder the flags stay as they were. Otherwise the file replaces the whole state
// in memory, including changes not yet saved.
void CStrandDefList::LoadSubStatus() {
  Scoper scope("CStrandDefList::LoadSubStatus()");
  std::u16string folder;
  if (!DataFolder(folder)) return;
  m_statusStamp = DataFileStamp(subchanges::kStatusFile);
  CSubScriptObj status(folder.c_str());
  try {
    status.Load();
  } catch (const MVException&) {
    // Logged where raised: the defaults could not be installed.
  }
  // Everything is cleared first, as the file lists just the subscribed ids and says nothing of the
  // others. The loop below then only has to switch sources and their categories on.
  for (int i = 0; i < m_sources.GetSize(); ++i) m_sources.GetAt(i)->SetSubscribed(false);
  for (int i = 0; i < m_categories.GetSize(); ++i) m_categories.GetAt(i)->SetHasSubscribed(false);
  for (int n = 0; n < status.GetCount(); ++n) {
    CStrandDef* source = FindById(status.GetAt(n));
    if (source == nullptr) continue;
    source->SetSubscribed(true);
    SetCategoryHasSubscribed(source->GetCategoryName(), true);
  }
}

// Does more than write the file: the content folders of unsubscribed widgets are deleted on the
// way. Their preference values are left to ClearUnSubscribedDirs().
void CStrandDefList::SaveSubStatus() {
  Scoper scope("CStrandDefList::SaveSubStatus()");
  std::u16string folder;
  if (!DataFolder(folder)) return;
  CSubScriptObj status(folder.c_str());
  // Ids the status holds for widgets this catalogue does not have (one
  // older than the status, or filtered by the program version) are not the
  // catalogue's to drop.
  std::vector<CeString> unknown;
  std::u16string path = folder;
  JoinPath(path, subchanges::kStatusFile);
  if (statefile::Exists(path.c_str())) {
    CSubScriptObj stored(folder.c_str());
    try {
      stored.Load();
    } catch (const MVException&) {
      // Logged where raised.
    }
    // Must be collected before Save() replaces the file. If it holds 3, 8 and 99, the catalogue
    // knows 3 and 8, and 8 alone is still subscribed, then 8 and 99 are written.
    for (int n = 0; n < stored.GetCount(); ++n) {
      if (FindById(stored.GetAt(n)) == nullptr) unknown.push_back(stored.GetAt(n));
    }
  }
  for (int i = 0; i < m_sources.GetSize(); ++i) {
    CStrandDef* source = m_sources.GetAt(i);
    if (source->IsSubscribed()) {
      status.Add(source->GetId());
      TraceWith(u"CStrandDefList::SaveSubStatus adding sub id: ", source->GetId(), 4);
    } else if (source->IsUnsubscribed()) {
      RemoveContentFolder(source->GetId());
      Trace(u"CStrandDefList::SaveSubStatus unsubscribed", 4);
    } else {
      Trace(u"CStrandDefList::SaveSubStatus never was subscribed?", 4);
    }
  }
  for (const CeString& id : unknown) status.Add(id);
  status.Save();
  // Stamped again after the write, so that RefreshFromFiles() does not take our own save for a
  // change made elsewhere.
  m_statusStamp = DataFileStamp(subchanges::kStatusFile);
}

void CStrandDefList::ClearUnSubscribedDirs() {
  Trace(u"CStrandDefList::ClearUnSubscribedDirs Begin", 1);
  for (int i = 0; i < m_sources.GetSize(); ++i) {
    CStrandDef* source = m_sources.GetAt(i);
    if (!source->IsUnsubscribed()) continue;
    Trace(u"CStrandDefList::ClearUnSubscribedDirs Call remove folder", 1);
    RemoveContentFolder(source->GetId());
    // A source may have no preferences object, hence the check.
    if (CWidgetPrefs* preferences = source->GetWidgetPrefs()) preferences->ClearPrefValues();
  }
  Trace(u"CStrandDefList::ClearUnSubscribedDirs End", 1);
}

void CStrandDefList::RemoveContentFolder(const WCHAR* id) {
  Trace(u"CStrandDefList::RemoveContentFolder Begin", 1);
  Trace(id, 1);
  // The id becomes the name of a folder that is deleted with its content. A text such as .. would
  // lead out of the widgets folder, so it must be a plain number.
  if (!IsPlainDecimalId(id)) {
    Trace(u"CStrandDefList::RemoveContentFolder refused: not a widget id", 1);
    return;
  }
  std::u16string folder;
  try {
    mvpath folders;
    folders.GetWidgetsDir(folder);
  } catch (const MVException&) {
    return;
  }
  JoinPath(folder, id);
  CFileMgr::DeleteFolder(folder.c_str(), true);
  Trace(folder.c_str(), 1);
  Trace(u"CStrandDefList::RemoveContentFolder End", 1);
}

int CStrandDefList::PrepareSubscribedFolders() {
  if (!CAppSettings::Instance()->IsStorageSafe()) return 0;
  for (int i = 0; i < m_sources.GetSize(); ++i) {
    CStrandDef* source = m_sources.GetAt(i);
    // Folders that exist are left alone, which makes repeated calls after each status change
    // cheap.
    if (source->IsSubscribed() && !source->HasContentFolder()) source->PrepareContentFolder();
  }
  return 0;
}

// Reads entries of the form id:tag, each closed by a comma. The old entries are dropped before the
// file is opened, so a missing file means no tags.
void CStrandDefList::LoadETags() {
  Scoper scope("CStrandDefList::LoadETags()");
  std::lock_guard<std::mutex> guard(m_etagLock);
  m_etagKeys.RemoveAll();
  m_etagValues.RemoveAll();
  std::u16string path;
  if (!DataFolder(path)) return;
  JoinPath(path, kETagFile);
  CFileMgr file;
  if (file.Open(path.c_str(), CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return;
  std::string bytes(kETagFileBytes, '\0');
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  file.Close();
  // One element more than there are bytes, so a zero always follows the text and ends the loop
  // below.
  std::vector<WCHAR> wide(bytes.size() + 1, 0);
  if (!bytes.empty()) {
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        static_cast<int>(wide.size()));
  }
  std::u16string key;
  std::u16string value;
  bool inValue = false;
  for (const WCHAR* p = wide.data(); *p != 0; ++p) {
    // The first colon of an entry ends the key; a later one is kept as part of the value.
    if (*p == u':' && !inValue) {
      inValue = true;
    } else if (*p == u',') {
      // An entry longer than a reader keeps is dropped rather than cut.
      if (key.size() <= kMaxETagKey && value.size() <= kMaxETagValue) {
        m_etagKeys.Add(CeString(key.c_str()));
        m_etagValues.Add(CeString(value.c_str()));
      }
      key.clear();
      value.clear();
      inValue = false;
    } else {
      (inValue ? value : key).push_back(*p);
    }
  }
}

// Empty means there is no usable tag: the id is unknown, or its stored value is shorter than
// kMinETag.
CeString CStrandDefList::GetETag(const WCHAR* id) {
  std::lock_guard<std::mutex> guard(m_etagLock);
  for (int i = 0; i < m_etagKeys.GetSize(); ++i) {
    if (m_etagKeys.GetAt(i) == id) {
      const CeString& value = m_etagValues.GetAt(i);
      return value.GetLength() >= static_cast<int>(kMinETag) ? value : CeString();
    }
  }
  return CeString();
}

void CStrandDefList::SetETag(const WCHAR* id, const WCHAR* entityTag) {
  if (entityTag == nullptr || wcslen(entityTag) < kMinETag) return;
  // A tag the file cannot hold faithfully is not kept: the package is then
  // fetched whole next time instead of being matched against a wrong tag.
  const CeString tag = entityTag;
  // Colon and comma are the separators of the file, so a tag containing them would be split when
  // read back. The length limit is the one LoadETags() applies.
  if (tag.GetLength() > static_cast<int>(kMaxETagValue) || tag.Find(u":") >= 0 ||
      tag.Find(u",") >= 0) {
    return;
  }
  std::lock_guard<std::mutex> guard(m_etagLock);
  bool replaced = false;
  for (int i = 0; i < m_etagKeys.GetSize(); ++i) {
    if (m_etagKeys.GetAt(i) == id) {
      // Replaced in place, since GetETag() stops at the first match and a second entry for the id
      // would not be seen.
      m_etagValues.GetAt(i) = tag;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    m_etagKeys.Add(CeString(id));
    m_etagValues.Add(tag);
  }
  WriteETags();
}

void CStrandDefList::ForgetETag(const WCHAR* id) {
  std::lock_guard<std::mutex> guard(m_etagLock);
  for (int i = 0; i < m_etagKeys.GetSize(); ++i) {
    if (m_etagKeys.GetAt(i) == id) {
      // Keys and values are parallel arrays, so both must lose the same index or later ids would
      // get the tags of their neighbours.
      m_etagKeys.RemoveAt(i);
      m_etagValues.RemoveAt(i);
      WriteETags();
      return;
    }
  }
}

// The caller must hold m_etagLock. It is not taken here because it is not recursive and the
// callers already own it.
void CStrandDefList::WriteETags() {
  std::u16string text;
  for (int i = 0; i < m_etagKeys.GetSize(); ++i) {
    text += static_cast<const WCHAR*>(m_etagKeys.GetAt(i));
    text += u":";
    text += static_cast<const WCHAR*>(m_etagValues.GetAt(i));
    text += u",";
  }
  // Room for two bytes per character, as a double-byte ANSI code page may need: 10 characters get
  // 21 bytes.
  std::string bytes(text.size() * 2 + 1, '\0');
  int length = text.empty() ? 0
                            : WideCharToMultiByte(CP_ACP, 0, text.data(),
                                                  static_cast<int>(text.size()), bytes.data(),
                                                  static_cast<int>(bytes.size()), nullptr, nullptr);
  if (length < 0) length = 0;
  // Cut to what LoadETags() reads at most. With a longer list the entries at the end are lost, and
  // a partly written one is ignored on reading because its comma is missing.
  bytes.resize(std::min(static_cast<size_t>(length), kETagFileBytes));
  std::u16string path;
  if (!DataFolder(path)) return;
  JoinPath(path, kETagFile);
  CFileMgr file;
  if (file.Open(path.c_str(), CFileMgr::kModeWrite, CFileMgr::kBinary) != CFileMgr::kOk) return;
  if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
  file.Close();
}

// Downloads the catalogue to target and turns the HTTP result into a sync code. SYNC_RC_OK is also
// returned when m_cancel is already set and nothing was requested, so callers must check the file
// itself before using it.
LONG CStrandDefList::GetServerWidgetMaster(const WCHAR* target) {
  Scoper scope("CStrandDefList::GetServerWidgetMaster()");
  if (m_cancel != 0) return SYNC_RC_OK;
  CAppSettings* settings = CAppSettings::Instance();
  if (!settings->IsStorageSafe()) return SYNC_RC_STORAGE_ERROR;
  try {
    CeString address = settings->GetBaseURLWidgets();
    address += kCatalogueFile;
    HttpRequest request(&m_requestCancel);
    const int http =
        request.GetToFile(address, target, settings->UsesStorageCard(), CStrandDef::kAcceptAny);
    LONG result;
    if (http == HttpRequest::kOk) {
      result = SYNC_RC_OK;
    } else if (http == HttpRequest::kCancelled) {
      result = SYNC_RC_CANCELED;
    } else if (http == HttpRequest::kLocalWriteFailed || http == HttpRequest::kStorageCardMissing) {
      result = SYNC_RC_STORAGE_ERROR;
    } else {
      result = SYNC_RC_MANIFEST_FAILED;
    }
    // A cancelled request is no failure and is neither reported nor logged.
    if (http != HttpRequest::kOk && http != HttpRequest::kCancelled) {
      CErrorManager::Instance().ReportSyncResult(kMasterReportName, request.GetServerErrorCode());
      TraceLog::LogHttpError(http, request.GetServerErrorCode(),
                             u"Failed to retrieve widget master",
                             u"CStrandDefList::GetServerWidgetMaster", 1);
    }
    return result;
  } catch (const MVException&) {
    CErrorManager::Instance().ShowError(HttpRequest::kConnectErrorId);
    return SYNC_RC_TRANSPORT_ERROR;
  }
}

LONG CStrandDefList::DownloadCategoryIcons() {
  Scoper scope("CStrandDefList::DownloadCategoryIcons()");
  CAppSettings* settings = CAppSettings::Instance();
  if (!settings->IsStorageSafe()) return SYNC_RC_STORAGE_ERROR;
  std::u16string support;
  try {
    mvpath folders;
    folders.GetSupportDir(support);
  } catch (const MVException&) {
    return SYNC_RC_STORAGE_ERROR;
  }
  std::u16string icons = support;
  JoinPath(icons, u"graphics");
  // Copied while the path still ends in graphics, so categories and Ziptemp become sibling
  // folders. The archive is unpacked into Ziptemp and copied over to categories from there.
  std::u16string unpacked = icons;
  JoinPath(icons, u"categories");
  JoinPath(unpacked, u"Ziptemp");
  CFileMgr::CreateFolderPath(icons.c_str());
  try {
    CeString address = settings->GetBaseURLWidgets();
    address += kCategoryIconsZip;
    std::u16string archive = icons;
    JoinPath(archive, kCategoryIconsZip);
    HttpRequest request(&m_requestCancel);
    const int http = request.GetToFile(address, archive.c_str(), settings->UsesStorageCard(),
                                       u"Accept: application/zip\r\n");
    if (http == HttpRequest::kOk) {
      // The archive is deleted and the icons copied just after a successful unpack, so a damaged
      // archive does not touch the installed icons.
      if (CUnzipper::Unzip(archive.c_str(), unpacked.c_str(), nullptr)) {
        CFileMgr::DeleteFile(archive.c_str());
        CFileMgr::CopyFolder(unpacked.c_str(), icons.c_str(), true);
      }
      return SYNC_RC_OK;
    }
    if (http == HttpRequest::kCancelled) return SYNC_RC_CANCELED;
    if (http == HttpRequest::kServerError) {
      CErrorManager::Instance().ReportSyncResult(kIconsReportName, request.GetServerErrorCode());
      return SYNC_RC_CONTENT_REFUSED;
    }
    if (HttpRequest::IsTransportError(http)) return SYNC_RC_TRANSPORT_ERROR;
    return SYNC_RC_OK;
  } catch (const MVException&) {
    CErrorManager::Instance().ShowError(HttpRequest::kConnectErrorId);
    return SYNC_RC_TRANSPORT_ERROR;
  }
}

// Runs when the date stamp says a refresh is due; progress must not be null then. The stamp is
// written whatever the download gave, so a failed attempt also waits until the next one is due.
void CStrandDefList::RefreshWidgetMaster(ProgressListener* progress) {
  Scoper scope("CStrandDefList::RefreshWidgetMaster()");
  CDateStampFile stamp(CDateStampFile::kCatalogueRefresh);
  if (!stamp.IsDue(1)) return;
  progress->SetText1(LoadText(kCheckingVersionsString));
  FetchWidgetMaster();
  stamp.Stamp();
}

// Downloads into a separate folder and checks the file there, so a broken answer cannot overwrite
// the installed catalogue. True means the installed file was replaced; the lists change when
// RefreshFromFiles() notices the new stamp.
bool CStrandDefList::FetchWidgetMaster() {
  Scoper scope("CStrandDefList::FetchWidgetMaster()");
  std::u16string data;
  if (!DataFolder(data)) return false;
  std::u16string folder = data;
  JoinPath(folder, kDownloadFolder);
  CFileMgr::CreateFolderPath(folder.c_str());
  std::u16string downloaded = folder;
  JoinPath(downloaded, kCatalogueFile);
  bool replaced = false;
  if (GetServerWidgetMaster(downloaded.c_str()) == SYNC_RC_OK) {
    // Only a catalogue replaces the catalogue; the device replaces the file
    // whole.
    TiXmlDocument document;
    if (LoadXmlFile(document, downloaded.c_str()) &&
        document.FirstChildElement("subscriptions") != nullptr) {
      std::u16string installed = data;
      JoinPath(installed, kCatalogueFile);
      replaced = CFileMgr::CopyFile(downloaded.c_str(), installed.c_str()) == CFileMgr::kOk;
    } else {
      Trace(u"CStrandDefList: the downloaded widgets.xml is no catalogue; kept the old one", 1);
    }
  }
  // Removed in each case, so that a later attempt cannot mistake an old download for a new one.
  CFileMgr::DeleteFile(downloaded.c_str());
  return replaced;
}

// Null for an unknown id. The widget stays owned by the list and must not be deleted by the
// caller.
CatalogueWidget* CStrandDefList::FindWidget(const WCHAR* widgetId) { return FindById(widgetId); }

// Appends like GetCategories(), so the result also counts what the vector held before the call.
int CStrandDefList::GetCatalogueCategories(std::vector<CatalogueCategory*>& categories,
                                           bool subscribedOnly) {
  for (int i = 0; i < m_categories.GetSize(); ++i) {
    CCategoryDef* category = m_categories.GetAt(i);
    if (!subscribedOnly || category->HasSubscribed()) categories.push_back(category);
  }
  return static_cast<int>(categories.size());
}

// Reads the status without comparing stamps, and prepares no content folders, unlike
// RefreshFromFiles().
void CStrandDefList::ApplySubscriptionStatus() { LoadSubStatus(); }

void CStrandDefList::RemoveUnsubscribedContent() { ClearUnSubscribedDirs(); }
