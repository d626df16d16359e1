// The home page's rows, a sponsor row and one row per category, in the order
// the user arranges: the order is kept as the row ids in mashupCatList in
// the data folder, marked as changed for the profile upload when the user
// saves it, sent to the server as a category-order document, and replaced
// by the order the server answers.
#pragma once

#include <vector>

#include "ce/gdi.h"
#include "ce/types.h"
#include "core/CDateTime.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "model/SubChanges.h"

class CAppSettings;
class CImageLoader;
class CatalogueCategory;
class SponsorRecord;

class MashupItem {
 public:
  static constexpr const WCHAR* kSponsorRowId = u"-1";
  static constexpr UINT kSponsorContentString = 415;

  MashupItem();
  MashupItem(const MashupItem&) = delete;
  MashupItem& operator=(const MashupItem&) = delete;
  ~MashupItem();

  // Makes this the sponsor row, showing record (null: no ad).
  void SetAdRecord(SponsorRecord* record);
  void SetCategoryDef(CatalogueCategory* category) { m_category = category; }
  SponsorRecord* GetAdRecord() const { return m_adRecord; }
  CatalogueCategory* GetCategoryDef() const { return m_category; }
  bool IsSponsorRow() const { return m_sponsor != 0; }

  // "-1" for the sponsor row, else the category id.
  CeString GetId() const;
  CeString GetName() const;
  // The sponsor's image, "-1" without an ad (the caller's own image); for a
  // category its icon under support\graphics\categories.
  CeString GetIconPath(bool large) const;
  // The row's small icon, loaded once and kept by the row: the file of
  // GetIconPath, or the resource resourceId when the path is "-1".
  HBITMAP GetIcon(CImageLoader* loader, SHORT resourceId);

 private:
  SponsorRecord* m_adRecord = nullptr;
  LONG m_sponsor = 0;
  CatalogueCategory* m_category = nullptr;
  CAppSettings* m_settings;
  HBITMAP m_icon = nullptr;
};

class CMashupList : public SimpleArray<MashupItem*> {
 public:
  static constexpr int kKeyLeft = 37;
  static constexpr int kKeyUp = 38;
  static constexpr int kKeyRight = 39;
  static constexpr int kKeyDown = 40;

  CMashupList();
  ~CMashupList() override;
  CMashupList(const CMashupList&) = delete;
  CMashupList& operator=(const CMashupList&) = delete;

  // Builds the rows from the catalogue in the stored order, and drops the
  // stored ids the catalogue judges stale from the file; see the .cpp.
  void Load(SponsorRecord* adRecord, bool keepSponsorRow, bool subscribedOnly);
  int GetCount() const { return GetSize(); }
  // Null when i is out of range.
  MashupItem* GetItem(SHORT i) const;
  // Moves row index one place with the arrow keys; returns its new index.
  int MoveItemByKey(int index, int key);
  // Whether the current order differs from the order after Load.
  bool IsOrderChanged() const;
  // Writes the current order and marks it changed, keeping the stored ids
  // the rows leave out without judging them (see Load); an order that is
  // the one stored already is neither written nor marked.
  void Save();
  // "profile=" and the encoded category-order document, and the time of the
  // pending change when there is one; true. The pending files are noted as
  // they are now, for ClearChangeMarkers.
  bool BuildCategoryOrderBody(CeString& out);
  // Applies the server's category order unless a local order change waits.
  void ParseCategoryOrder(const CeString& path);
  // Deletes Mirevo_SubTransDate and Mashup_Changed; after
  // BuildCategoryOrderBody, only while they and the order are unchanged.
  void ClearChangeMarkers();
  void MarkChanged();
  bool LoadTransDate();

  void Clear();
  void ReadOrder();
  void TransSave(const std::vector<CeString>& ids);
  void SaveObject(CeString& out) const;
  void LoadObject(CeString line);

 private:
  static CeString BuildLine(const std::vector<CeString>& ids);
  // The first line of mashupCatList, empty when it has none; false when the
  // file cannot be read.
  static bool ReadOrderLine(CeString& line);
  // The current rows' ids with the kept ids put back, each at the place it
  // had in the stored order.
  std::vector<CeString> IdsToSave() const;
  // Writes IdsToSave unless the file holds that order already; with the
  // change markers when asked.
  void WriteOrder(bool markChanged);
  void Exchange(int i, int j);

  SimpleArray<MashupItem*> m_loadedRows;
  SimpleArray<CeString> m_storedIds;
  // The stored order as Load read it, and the ids of it the rows do not
  // show that a save keeps: the sponsor row a list leaves out, and ids a
  // catalogue that cannot judge them (not yet fetched, or older than the
  // files) does not show.
  std::vector<CeString> m_readIds;
  std::vector<CeString> m_keptIds;
  CAppSettings* m_settings;
  CDateTime m_date;
  CeString m_transDatePath;
  CeString m_orderChangedPath;
  PendingChangesSnapshot m_sent;
};
