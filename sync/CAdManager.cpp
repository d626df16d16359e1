/*
 * Reads the ad index in the data folder into records and hands them out in rotation, separately
 * for each placement type. GetInstance() creates the manager, which loads the index, and on each
 * call looks for a reload request in the registry. GetNextAd() then searches the list and moves
 * the cursor of the type. The splash type's cursor can also be written to a file and read back.
 * The list, the cursors and the last id are shared under m_lock, which is recursive because the
 * methods call each other while holding it.
 */
#include "sync/CAdManager.h"

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "sync/AdsFolder.h"
#include "sync/ContentPaths.h"

namespace {

// Guards only the instance pointer; the manager's contents have their own lock.
std::mutex g_instanceLock;
CAdManager* g_instance = nullptr;

// Comma-separated ids; an empty value or "0" marks an item for any category.
// An empty piece before a comma is kept, an empty last piece dropped.
void SplitCategories(const CeString& text, CAdRecord& record) {
  // Counts the categories added: "3,,5," gives "3", an empty one and "5", while "0" and an empty
  // text give none.
  int added = 0;
  if (text != u"0") {
    std::u16string piece;
    for (const WCHAR* p = text; *p != 0; ++p) {
      if (*p == u',') {
        record.AddCategory(CeString(piece.c_str()));
        ++added;
        piece.clear();
      } else {
        piece.push_back(*p);
      }
    }
    if (!piece.empty()) {
      record.AddCategory(CeString(piece.c_str()));
      ++added;
    }
  }
  // Keeps the category list from being empty. NextAdForCategory() reads an empty first category as
  // fit for any.
  if (added == 0) record.AddCategory(CeString());
}

// The landing address: a given url (made an http address), else the
// landing page inside the ads folder. A local landing must stay inside
// that folder; one that would not gets no address.
void SetLanding(const TiXmlElement* landing, const CeString& adsFolder, CAdRecord& record) {
  const CeString url = GetAttributeText(landing, "url");
  const CeString id = GetAttributeText(landing, "id");
  const CeString page = GetAttributeText(landing, "page");
  record.SetLandingZip(GetAttributeText(landing, "zip"));
  record.SetGivenLandingUrl(url);
  record.SetLandingId(id);
  record.SetLandingPage(page);
  if (!url.IsEmpty()) {
    CeString address = url;
    if (url.Find(u"http://") < 0) {
      address = u"http://";
      address += url;
    }
    record.SetLandingUrl(address);
    return;
  }
  // Both parts go into the path, so both are checked. The ad itself stays in the list without a
  // landing address and so remains available to callers that allow no landing.
  if (!IsConfinedPath(id) || !IsConfinedPath(page)) {
    std::u16string text;
    FormatString(text, u"CAdManager::LoadAdIndex() landing outside the ads folder refused: %s\\%s",
                 static_cast<const WCHAR*>(id), static_cast<const WCHAR*>(page));
    TraceLog::Log(text.c_str(), 1);
    return;
  }
  CeString path;
  CombinePath(path, adsFolder, id, page);
  CeString address;
  if (page.Find(u"file://") < 0) address = u"file://";
  address += path;
  record.SetLandingUrl(address);
}

}  // namespace

CAdManager* CAdManager::GetInstance() {
  CAdManager* instance;
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_instance == nullptr) g_instance = new CAdManager();
    instance = g_instance;
  }
  // Runs after the instance lock is released, so a reload does not hold up other callers at that
  // lock.
  instance->ApplyReloadTrigger();
  return instance;
}

// Frees the records too, so no pointer from GetInstance() or GetNextAd() may be used after this.
void CAdManager::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

CAdManager::CAdManager() { LoadAdIndex(); }

CAdManager::~CAdManager() {
  ClearAds();
  for (int i = 0; i < m_cursors.GetSize(); ++i) delete m_cursors.GetAt(i);
  m_cursors.RemoveAll();
}

void CAdManager::ApplyReloadTrigger() {
  Scoper scope("CAdManager::ApplyReloadTrigger()");
  RegistryKey key(kLastAdSyncKey, HKEY_CURRENT_USER);
  DWORD load = 0;
  try {
    // A missing value counts as 0, and only exactly 1 asks for a reload.
    if (!key.GetDword(kLoadAdPackageValue, &load)) load = 0;
    if (load != 1) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // LoadAdIndex() only appends to the list, so without this step a reload would add the new ads
    // to the old ones.
    ClearAds();
    LoadAdIndex();
    // Reset last, so a program that ends during the load leaves the request standing for the next
    // start.
    key.SetDword(kLoadAdPackageValue, 0);
  } catch (const MVException&) {
    // Logged where raised; the items stay as they were.
  }
}

bool CAdManager::StorageUsable() { return IsDataStorageUsable(); }

bool CAdManager::DataFolder(std::u16string& out) {
  try {
    mvpath folders;
    folders.GetDataDir(out);
    return true;
  } catch (const MVException&) {
    return false;
  }
}

// Returns 0 once the index has been read and -1 when the storage, the data folder, the file or its
// root element is not available.
int CAdManager::LoadAdIndex() {
  Scoper scope("CAdManager::LoadAdIndex()");
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_lastItemId.Empty();
  std::u16string data;
  if (!StorageUsable() || !DataFolder(data)) return -1;
  // Must come before the index is read, since a replacement that was cut off may have left the
  // package in its backup folder.
  SettleAdsFolder(data);
  std::u16string adsFolder = data;
  JoinPath(adsFolder, kAdsFolder);
  std::u16string indexPath = adsFolder;
  JoinPath(indexPath, kAdIndexFile);
  TiXmlDocument document;
  if (!LoadXmlFile(document, indexPath.c_str())) return -1;
  TiXmlElement* root = document.FirstChildElement("ads");
  if (root == nullptr) return -1;
  SetLocation(GetAttributeText(root, "location"));

  const CeString folderText = (adsFolder + u"\\").c_str();
  for (TiXmlElement* type = root->FirstChildElement("type"); type != nullptr;
       type = type->NextSiblingElement()) {
    const CeString typeName = GetAttributeText(type, "name");
    for (TiXmlElement* ad = type->FirstChildElement("ad"); ad != nullptr;
         ad = ad->NextSiblingElement()) {
      const CeString fileName = GetAttributeText(ad, "filename");
      // An ad without a file name is kept. One whose name leads out of the folder is skipped
      // before its record is created, so there is nothing to free.
      if (!fileName.IsEmpty() && !IsConfinedPath(fileName)) {
        std::u16string text;
        FormatString(text, u"CAdManager::LoadAdIndex() image outside the ads folder refused: %s",
                     static_cast<const WCHAR*>(fileName));
        TraceLog::Log(text.c_str(), 1);
        continue;
      }
      auto* record = new CAdRecord();
      record->SetText(GetAttributeText(ad, "text"));
      record->SetId(GetAttributeText(ad, "id"));
      record->SetFileName(fileName);
      CeString filePath = folderText;
      filePath += fileName;
      record->SetFilePath(filePath);
      record->SetType(typeName);
      SplitCategories(GetAttributeText(ad, "categories"), *record);
      record->SetTextColor(
          CAdRecord::ParseColor(GetAttributeText(ad, "textcolor"), CAdRecord::kDefaultTextColor));
      record->SetBgColor(
          CAdRecord::ParseColor(GetAttributeText(ad, "bgcolor"), CAdRecord::kDefaultBgColor));
      if (const TiXmlElement* landing = ad->FirstChildElement("landing")) {
        SetLanding(landing, folderText, *record);
      }
      // The list takes over the record here; ClearAds() later moves it to m_retired.
      m_items.Add(record);
    }
  }
  m_lastItemId.Empty();
  return 0;
}

void CAdManager::ClearAds() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Pointers handed out stay valid: the records go only with the manager.
  for (int i = 0; i < m_items.GetSize(); ++i) m_retired.emplace_back(m_items.GetAt(i));
  m_items.RemoveAll();
}

void CAdManager::SetLocation(const CeString& location) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_location = location;
}

CeString CAdManager::GetLocation() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_location;
}

int CAdManager::GetAdCount() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_items.GetSize();
}

CeString CAdManager::GetLastItemId() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_lastItemId;
}

// Creates the cursor when a type is first asked for. Cursors are deleted only with the manager, so
// the pointer stays good across reloads.
AdCursor* CAdManager::GetCursor(const CeString& type) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (int i = 0; i < m_cursors.GetSize(); ++i) {
    if (m_cursors.GetAt(i)->m_type == type) return m_cursors.GetAt(i);
  }
  auto* cursor = new AdCursor();
  cursor->m_type = type;
  m_cursors.Add(cursor);
  return cursor;
}

// Walks the list cyclically from the item after the type's last pick: the
// rest of the list, then the whole list from the start, so the item picked
// last time comes again only when no other matches.
template <typename Test>
CAdRecord* CAdManager::NextAd(const CeString& type, Test test) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int n = m_items.GetSize();
  if (n == 0) return nullptr;
  AdCursor* cursor = GetCursor(type);
  int i = cursor->m_lastIndex + 1;
  bool wrapped = false;
  // True after the last item was picked, and also when a reload left a shorter list than the
  // cursor remembers. The search then starts at 0 and makes one pass only.
  if (i >= n) {
    i = 0;
    wrapped = true;
  }
  for (; i < n; ++i) {
    CAdRecord* item = m_items.GetAt(i);
    if (item->GetType() == type && test(*item)) {
      m_lastItemId = item->GetId();
      cursor->m_lastIndex = i;
      cursor->m_lastId = item->GetId();
      return item;
    }
    // With three items and 1 picked last, the search tries 2, then 0, 1 and 2. The index is set to
    // -1 because the loop's increment makes it 0, and the flag ends the search after the second
    // pass.
    if (i + 1 == n && !wrapped) {
      i = -1;
      wrapped = true;
    }
  }
  return nullptr;
}

CAdRecord* CAdManager::NextAdForCategory(const CeString& type, const CeString& category,
                                         bool allowLanding) {
  return NextAd(type, [&](const CAdRecord& item) {
    if (!item.GetLandingUrl().IsEmpty() && !allowLanding) return false;
    // An empty category asks for the ads meant for any category. The test for "0" is needed for a
    // list such as "0,5", whose first piece SplitCategories() keeps as it is.
    if (category.IsEmpty()) {
      const CeString first = item.GetCategoryCount() > 0 ? item.GetCategoryAt(0) : CeString();
      return first.IsEmpty() || first == u"0";
    }
    for (int c = 0; c < item.GetCategoryCount(); ++c) {
      if (item.GetCategoryAt(c) == category) return true;
    }
    return false;
  });
}

CAdRecord* CAdManager::NextAdAnyCategory(const CeString& type, bool allowLanding) {
  return NextAd(
      type, [&](const CAdRecord& item) { return item.GetLandingUrl().IsEmpty() || allowLanding; });
}

CAdRecord* CAdManager::GetNextAd(const CeString& type, const CeString& category,
                                 bool allowLanding) {
  Scoper scope("CAdManager::GetNextAd()");
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CAdRecord* item = nullptr;
  // Falls back from the wanted category to ads for any category, and then to any ad of the type.
  // All steps share the type's cursor, which moves only on a hit, so a step that finds nothing
  // does not disturb the rotation. An empty category goes straight to the last step.
  if (!category.IsEmpty()) {
    item = NextAdForCategory(type, category, allowLanding);
    if (item == nullptr) item = NextAdForCategory(type, CeString(), allowLanding);
  }
  if (item == nullptr) item = NextAdAnyCategory(type, allowLanding);
  return item;
}

// Needs the index loaded, because the stored id is looked up in the current list.
void CAdManager::LoadSplashCursor() {
  Scoper scope("CAdManager::LoadSplashCursor()");
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  AdCursor* cursor = GetCursor(LoadText(kSplashTypeString));
  std::u16string path;
  if (!StorageUsable() || !DataFolder(path)) return;
  JoinPath(path, kSplashCursorFile);
  CFileMgr file;
  if (file.Open(path.c_str(), CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return;
  const long size = file.GetSize();
  std::u16string id;
  if (size > 0) {
    std::string bytes(static_cast<size_t>(size), '\0');
    const size_t read = file.Read(bytes.data(), bytes.size());
    // Two bytes make one character, low byte first: 0x31 0x00 gives "1". An odd last byte is
    // ignored. The casts to BYTE keep values from 0x80 up from turning negative.
    for (size_t i = 0; i + 1 < read; i += 2) {
      const WCHAR unit =
          static_cast<WCHAR>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8));
      if (unit == 0) break;
      id.push_back(unit);
    }
  }
  file.Close();
  if (id.empty()) return;
  // Kept even when no item has this id. The index then stays as it was, and a later save writes
  // the same id back.
  cursor->m_lastId = id.c_str();
  for (int i = 0; i < m_items.GetSize(); ++i) {
    if (m_items.GetAt(i)->GetId() == id.c_str()) {
      cursor->m_lastIndex = i;
      break;
    }
  }
}

void CAdManager::SettleAdsFolder(const std::u16string& dataFolder) {
  AdsFolder ads(dataFolder);
  // Leaves without taking the lock in the usual case, where no backup folder exists.
  if (!ads.IsUnsettled()) return;
  // Left to the program that holds the ads: it settles them itself.
  AdsFolderLock lock;
  if (!lock.IsHeld()) return;
  try {
    // A failure is only logged, and the load goes on with whatever the folder holds.
    ads.Recover();
  } catch (const MVException& e) {
    TraceLog::LogException(u"CAdManager: the ads folder could not be settled",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
}

void CAdManager::SaveSplashCursor() {
  Scoper scope("CAdManager::SaveSplashCursor()");
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::u16string path;
  if (!StorageUsable() || !DataFolder(path)) return;
  AdCursor* cursor = GetCursor(LoadText(kSplashTypeString));
  JoinPath(path, kSplashCursorFile);
  CFileMgr file;
  if (file.Open(path.c_str(), CFileMgr::kModeWrite, CFileMgr::kBinary) != CFileMgr::kOk) return;
  std::string bytes;
  // Writes the low byte first and no closing zero, the order LoadSplashCursor() reads; the file's
  // size marks the end.
  for (const WCHAR* p = cursor->m_lastId; *p != 0; ++p) {
    bytes.push_back(static_cast<char>(*p & 0xFF));
    bytes.push_back(static_cast<char>(*p >> 8));
  }
  if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
  file.Close();
}
