/*
 * Builds the list of category rows plus one sponsor row, puts it in the user's stored order and
 * exchanges that order with the server. Load makes the rows from the widget catalogue, arranges
 * them by the ids of the order file and drops ids that no longer apply; MoveItemByKey then
 * rearranges them and Save writes the result. For an upload, BuildCategoryOrderBody takes a
 * snapshot of the order and marker files, and ClearChangeMarkers later checks against it; a
 * downloaded order goes through ParseCategoryOrder to TransSave. Writers of the order file hold
 * SubChangesLock, so their check and their write stay together.
 */
#include "model/CMashupList.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

#include <tinyxml.h>

#include "ce/crt.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TextUtils.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/CatalogueLink.h"
#include "model/ChangeMarkers.h"
#include "model/CountedFields.h"
#include "model/StateFile.h"
#include "model/XmlText.h"
#include "ui/CImageLoader.h"

namespace {

void Log(const WCHAR* prefix, const WCHAR* text) {
  std::u16string line(prefix);
  line += text;
  TraceLog::Log(line.c_str(), 4);
}

// The URL encoding of text appended to out; nothing when it fails.
void AppendEncoded(CeString& out, const WCHAR* text) {
  // The encoded text is a buffer this function must release, with std::free to match its
  // allocation.
  WCHAR* encoded = UrlEncode(text);
  if (encoded == nullptr) return;
  out += encoded;
  std::free(encoded);
}

}  // namespace

MashupItem::MashupItem() : m_settings(CAppSettings::Instance()) {}

MashupItem::~MashupItem() { CImageLoader::DeleteImage(m_icon); }

// The icon is loaded on the first call with a loader and kept until the row is destroyed, so
// callers must not delete it. A path equal to kSponsorRowId is no file but the sign to load
// resourceId instead. A load that gave null is tried again on the next call.
HBITMAP MashupItem::GetIcon(CImageLoader* loader, SHORT resourceId) {
  if (m_icon != nullptr || loader == nullptr) return m_icon;
  const CeString path = GetIconPath(false);
  if (path == kSponsorRowId) {
    m_icon = loader->LoadImageResource(static_cast<WORD>(resourceId));
  } else {
    m_icon = loader->LoadImageFile(path);
  }
  return m_icon;
}

// Makes this a sponsor row even when record is null; the row then falls back to the built-in text
// and icon. The destructor leaves the record alone, so it must outlive the row.
void MashupItem::SetAdRecord(SponsorRecord* record) {
  m_adRecord = record;
  m_sponsor = 1;
}

// A row with neither a sponsor mark nor a category also answers with the sponsor id, so m_category
// is not dereferenced while null.
CeString MashupItem::GetId() const {
  if (m_sponsor != 0 || m_category == nullptr) return CeString(kSponsorRowId);
  return m_category->GetCategoryId();
}

CeString MashupItem::GetName() const {
  if (m_sponsor != 0 || m_category == nullptr) {
    if (m_adRecord != nullptr) return m_adRecord->GetSponsorText();
    std::u16string text;
    return CeString(LoadResourceString(text, GetModuleInstance(), kSponsorContentString));
  }
  return m_category->GetCategoryName();
}

CeString MashupItem::GetIconPath(bool large) const {
  if (m_sponsor != 0 || m_category == nullptr) {
    return m_adRecord != nullptr ? m_adRecord->GetSponsorImagePath() : CeString(kSponsorRowId);
  }
  std::u16string support;
  mvpath().GetSupportDir(support);
  std::u16string path;
  mvpath::Join(support.c_str(), u"graphics\\categories", path);
  std::u16string icon;
  mvpath::Join(path.c_str(), m_category->GetIconName(large), icon);
  return CeString(icon.c_str());
}

CMashupList::CMashupList()
    : m_settings(CAppSettings::Instance()),
      m_transDatePath(subchanges::DataFilePath(subchanges::kTransDateFile).c_str()),
      m_orderChangedPath(subchanges::DataFilePath(subchanges::kOrderChangedFile).c_str()) {}

CMashupList::~CMashupList() { Clear(); }

// m_loadedRows holds the same pointers as the list, so it is emptied without deleting. Pointers
// got from GetItem dangle after this, and therefore after each Load. m_storedIds is left alone;
// ReadOrder replaces it.
void CMashupList::Clear() {
  for (int i = 0; i < GetSize(); ++i) delete GetAt(i);
  RemoveAll();
  m_loadedRows.RemoveAll();
  m_readIds.clear();
  m_keptIds.clear();
}

MashupItem* CMashupList::GetItem(SHORT i) const {
  return i >= 0 && i < GetSize() ? GetAt(i) : nullptr;
}

// Swaps in both lists, so that arranging rows during Load does not look like a user's change to
// IsOrderChanged.
void CMashupList::Exchange(int i, int j) {
  std::swap(GetAt(i), GetAt(j));
  std::swap(m_loadedRows[i], m_loadedRows[j]);
}

// Rebuilds the rows in four steps: create them, prune the stored ids, place the rows by those ids,
// then sort the rest by name. The sponsor row takes part throughout and is removed only at the
// end, so the positions of the stored order hold while rows are placed.
void CMashupList::Load(SponsorRecord* adRecord, bool keepSponsorRow, bool subscribedOnly) {
  Scoper scope("CMashupList::Load()");
  Clear();
  std::vector<CatalogueCategory*> categories;
  if (WidgetCatalogue* catalogue = GetWidgetCatalogue()) {
    catalogue->GetCatalogueCategories(categories, subscribedOnly);
  }
  auto append = [this](MashupItem* row) {
    Add(row);
    m_loadedRows.Add(row);
  };
  // Added first, so the sponsor row leads the list when no order is stored.
  auto* sponsor = new MashupItem;
  sponsor->SetAdRecord(adRecord);
  append(sponsor);
  for (CatalogueCategory* category : categories) {
    auto* row = new MashupItem;
    row->SetCategoryDef(category);
    append(row);
  }

  ReadOrder();
  // The order as read, before pruning: IdsToSave needs the original positions to put kept ids
  // back.
  for (int i = 0; i < m_storedIds.GetSize(); ++i) m_readIds.push_back(m_storedIds[i]);

  // Only a catalogue that holds categories and is that of the files now can
  // tell that a stored id is stale. One that cannot (the installation's
  // empty one before the first fetch, or one the sync service has replaced
  // the files of since) shows what it knows, but the ids it leaves out stay
  // in the stored order, and are no reason to rewrite it.
  std::vector<CatalogueCategory*> known;
  // Asked again without the subscription filter, to tell a category that merely lost its
  // subscription from one the catalogue does not know.
  WidgetCatalogue* catalogue = GetWidgetCatalogue();
  if (catalogue != nullptr) catalogue->GetCatalogueCategories(known, false);
  const bool canJudge = catalogue != nullptr && !known.empty() && catalogue->IsCurrent();
  auto isKnown = [&known](const CeString& id) {
    for (CatalogueCategory* category : known) {
      if (category->GetCategoryId() == id) return true;
    }
    return false;
  };

  bool removed = false;
  // Runs backwards, so that RemoveAt does not shift the ids still to be looked at.
  for (int i = m_storedIds.GetSize() - 1; i >= 0; --i) {
    const CeString id = m_storedIds[i];
    if (id == MashupItem::kSponsorRowId) continue;
    const MashupItem* row = nullptr;
    for (int k = 0; k < GetSize() && row == nullptr; ++k) {
      if (GetAt(k)->GetId() == id) row = GetAt(k);
    }
    const bool subscribed = row != nullptr && row->GetCategoryDef() != nullptr &&
                            row->GetCategoryDef()->HasSubscribedWidget();
    if (subscribed) continue;
    if (row != nullptr) TraceLog::Log(u"CMashupList::Load Removed, no longer subsribed", 4);
    std::u16string line;
    TraceLog::Log(FormatString(line, u"CMashupList::Load Removed category: %i", i), 4);
    m_storedIds.RemoveAt(i);
    if (!canJudge) {
      m_keptIds.push_back(id);
    } else if (isKnown(id)) {
      // An id a current catalogue does not know goes with the next save,
      // but is no reason for one.
      removed = true;
    }
  }

  // Each stored id pulls its row to the same index, and the row that stood there moves to the
  // vacated place. With rows S, A, B, C and stored ids S, C, the second pass swaps A and C and
  // gives S, C, B, A.
  for (int i = 0; i < m_storedIds.GetSize() && i < GetSize(); ++i) {
    for (int k = i; k < GetSize(); ++k) {
      if (GetAt(k)->GetId() == m_storedIds[i]) {
        Exchange(i, k);
        break;
      }
    }
  }

  // Rows the stored order does not name start after the placed ones and are sorted by name,
  // ignoring case. In the example above sorting starts at 2 and gives S, C, A, B. The minimum of 1
  // keeps the sponsor row first when nothing is stored.
  const int sortFrom = std::max(m_storedIds.GetSize(), 1);
  for (int i = sortFrom; i < GetSize(); ++i) {
    int least = i;
    for (int k = i + 1; k < GetSize(); ++k) {
      if (_wcsicmp(GetAt(k)->GetName(), GetAt(least)->GetName()) < 0) least = k;
    }
    if (least != i) Exchange(i, least);
  }

  if (adRecord == nullptr && !keepSponsorRow) {
    for (int i = 0; i < GetSize(); ++i) {
      if (GetAt(i)->GetId() != MashupItem::kSponsorRowId) continue;
      MashupItem* row = GetAt(i);
      RemoveAt(i);
      // The row must leave m_loadedRows as well before it is deleted, or IsOrderChanged would read
      // freed memory.
      for (int k = 0; k < m_loadedRows.GetSize(); ++k) {
        if (m_loadedRows[k] == row) {
          m_loadedRows.RemoveAt(k);
          break;
        }
      }
      delete row;
      TraceLog::Log(u"CMashupList::Load microsite removed", 4);
      break;
    }
    // The sponsor row is left out of what this list shows, not out of the
    // user's order.
    const CeString sponsor(MashupItem::kSponsorRowId);
    if (std::find(m_readIds.begin(), m_readIds.end(), sponsor) != m_readIds.end()) {
      m_keptIds.push_back(sponsor);
    }
  }

  // The stored order loses what the catalogue judged stale, but no user
  // changed it: nothing is marked for the server, whose order stays the
  // account's until the user saves one.
  if (removed) WriteOrder(false);
}

// Returns the index where the moved row now stands, so that the selection can follow it; at either
// end, or for another key, nothing moves. Only the list is swapped, not m_loadedRows, which is
// what lets IsOrderChanged see the move.
int CMashupList::MoveItemByKey(int index, int key) {
  if (index < 0 || index >= GetSize()) return index;
  switch (key) {
    case kKeyUp:
    case kKeyRight:
      if (index == 0) return index;
      std::swap(GetAt(index), GetAt(index - 1));
      return index - 1;
    case kKeyDown:
    case kKeyLeft:
      if (index == GetSize() - 1) return index;
      std::swap(GetAt(index), GetAt(index + 1));
      return index + 1;
    default:
      return index;
  }
}

// Compares ids place by place with the order Load left, so moving a row away and back counts as
// unchanged. Saving does not refresh m_loadedRows; only the next Load does.
bool CMashupList::IsOrderChanged() const {
  for (int i = 0; i < GetSize() && i < m_loadedRows.GetSize(); ++i) {
    if (GetAt(i)->GetId() != m_loadedRows[i]->GetId()) return true;
  }
  return false;
}

// Writes the count, then the ids, each in quotes: the ids 12 and 7 give "2","12","7" and a line
// end. ReadCountedFields reads this form back.
CeString CMashupList::BuildLine(const std::vector<CeString>& ids) {
  std::u16string line;
  FormatString(line, u"\"%d\",", static_cast<int>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) line += u",";
    line += u"\"";
    line += static_cast<const WCHAR*>(ids[i]);
    line += u"\"";
  }
  line += u"\n";
  return CeString(line.c_str());
}

// The shown rows in their present order, with the kept ids that have no row put back at the index
// they were read from. If A, S, B was read, S is kept and the user now has B, A, the result is B,
// S, A. Going through m_readIds from the front makes earlier insertions count for later indexes;
// an index past the end is cut to the end.
std::vector<CeString> CMashupList::IdsToSave() const {
  std::vector<CeString> ids;
  for (int i = 0; i < GetSize(); ++i) ids.push_back(GetAt(i)->GetId());
  for (size_t i = 0; i < m_readIds.size(); ++i) {
    const CeString& id = m_readIds[i];
    if (std::find(m_keptIds.begin(), m_keptIds.end(), id) == m_keptIds.end() ||
        std::find(ids.begin(), ids.end(), id) != ids.end()) {
      continue;
    }
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(i, ids.size())), id);
  }
  return ids;
}

void CMashupList::SaveObject(CeString& out) const { out = BuildLine(IdsToSave()); }

void CMashupList::LoadObject(CeString line) {
  // Appends, so the caller empties m_storedIds first.
  for (const CeString& id : ReadCountedFields(line)) m_storedIds.Add(id);
}

// False only when the file cannot be read; an empty file gives true and an empty line.
bool CMashupList::ReadOrderLine(CeString& line) {
  line.Empty();
  std::string bytes;
  if (!statefile::ReadAll(subchanges::DataFilePath(subchanges::kOrderFile).c_str(), bytes)) {
    return false;
  }
  statefile::FirstNarrowLine(bytes, line);
  return true;
}

void CMashupList::ReadOrder() {
  CeString line;
  if (!ReadOrderLine(line)) return;
  m_storedIds.RemoveAll();
  if (line.IsEmpty()) return;
  LoadObject(line);
  Log(u"CMashupList Mashup Read: ", line);
}

void CMashupList::Save() {
  Scoper scope("CMashupList::Save()");
  WriteOrder(true);
}

void CMashupList::WriteOrder(bool markChanged) {
  const std::vector<CeString> ids = IdsToSave();
  const CeString line = BuildLine(ids);
  SubChangesLock lock;
  // Marking the order the device holds already would send it as the user's
  // change, over whatever the account's order has become since.
  CeString stored;
  // The parsed ids are compared, not the text, and under the lock, so no other holder of it can
  // change the file between this check and the write.
  if (ReadOrderLine(stored) && ReadCountedFields(stored) == ids) {
    Log(u"CMashupList Mashup Save: unchanged ", line);
    return;
  }
  Log(markChanged ? u"CMashupList Mashup Save: " : u"CMashupList Mashup Tidy: ", line);
  auto write = [&] {
    statefile::Replace(subchanges::DataFilePath(subchanges::kOrderFile).c_str(),
                       statefile::ToNarrow(line));
    if (markChanged) MarkChanged();
  };
  // While an upload body is built, the order it tidies is the order it
  // sends: the upload's snapshot follows that rewrite.
  if (m_sent.IsTaken()) {
    m_sent.TakeOwnRewrite(write);
  } else {
    write();
  }
}

void CMashupList::MarkChanged() { changemarkers::MarkOrderChanged(&m_date); }

bool CMashupList::LoadTransDate() { return changemarkers::LoadTransDate(m_date); }

void CMashupList::ClearChangeMarkers() {
  if (m_sent.IsTaken()) {
    if (!m_sent.DeleteIfUnchanged({subchanges::kTransDateFile, subchanges::kOrderChangedFile})) {
      TraceLog::Log(u"CMashupList::ClearChangeMarkers() kept the markers of a newer change", 2);
    }
    return;
  }
  changemarkers::ClearOrderMarkers();
}

// Appends the form fields to out. Without a pending change the categoryOrder element stays empty
// and save_time is left out.
bool CMashupList::BuildCategoryOrderBody(CeString& out) {
  Scoper scope("CMashupList::BuildCategoryOrderBody()");
  // Noted before anything is read for the body: a change saved from here on
  // keeps its markers after the upload.
  m_sent.Take({subchanges::kTransDateFile, subchanges::kOrderChangedFile, subchanges::kOrderFile});
  const bool pending = LoadTransDate();
  std::u16string xml(u"<mirevo><categoryOrder>");
  if (pending) {
    // Keeps the sponsor row and takes in unsubscribed categories, so each has a position in the
    // body. Load may tidy the order file here, which is why WriteOrder looks at the snapshot.
    Load(nullptr, true, false);
    for (int i = 0; i < GetSize(); ++i) {
      std::u16string element;
      xml += FormatString(element, u"<category id=\"%s\" position=\"%d\"/>",
                          XmlEscape(GetAt(i)->GetId()).c_str(), i);
    }
  }
  xml += u"</categoryOrder></mirevo>";
  out += u"profile=";
  // The ids were escaped for XML above; the whole document is now encoded once more as a form
  // value.
  AppendEncoded(out, xml.c_str());
  if (pending) {
    CeString date;
    m_date.Format(date, CDateTime::kStyleDateTime);
    out += u"&save_time=";
    AppendEncoded(out, date);
  }
  return true;
}

// A file that does not load, or has no categoryOrder element, leaves rows and stored order
// untouched. Otherwise the rows are dropped and only the order file is written, so the list stays
// empty until the next Load.
void CMashupList::ParseCategoryOrder(const CeString& path) {
  Scoper scope("CMashupList::ParseCategoryOrder()");
  TiXmlDocument document;
  if (!LoadXmlFile(document, path)) return;
  const TiXmlElement* root = document.FirstChildElement("mirevo");
  const TiXmlElement* order = root != nullptr ? root->FirstChildElement("categoryOrder") : nullptr;
  if (order == nullptr) return;
  Clear();
  std::vector<std::pair<LONG, CeString>> positions;
  for (const TiXmlElement* category = order->FirstChildElement("category"); category != nullptr;
       category = category->NextSiblingElement("category")) {
    CeString id;
    id = category->Attribute("id") != nullptr ? category->Attribute("id") : "";
    CeString position;
    position = category->Attribute("position") != nullptr ? category->Attribute("position") : "";
    positions.emplace_back(position.ToLong(), id);
  }
  // Categories with equal positions keep their order in the document.
  std::stable_sort(positions.begin(), positions.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CeString> ids;
  for (const auto& entry : positions) ids.push_back(entry.second);
  TransSave(ids);
}

void CMashupList::TransSave(const std::vector<CeString>& ids) {
  const CeString line = BuildLine(ids);
  SubChangesLock lock;
  // Checked under the lock, so that a local save cannot come between the check and the write.
  // While the marker exists the user's own order wins; a server order that is written sets no
  // marker, so it is not sent back.
  if (statefile::Exists(m_orderChangedPath)) {
    TraceLog::Log(u"CMashupList::TransSave() kept the local order that waits for the server", 2);
    return;
  }
  Log(u"CMashupList Mashup TransSave: ", line);
  statefile::Replace(subchanges::DataFilePath(subchanges::kOrderFile).c_str(),
                     statefile::ToNarrow(line));
}
