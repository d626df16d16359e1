// The pending subscription changes of the device: subscribing,
// unsubscribing and changing a widget's preferences are recorded as
// SubsChange records, merged with a pending change of the same widget, kept
// in MVSubsChanges.xml in the data folder until the server has taken them,
// and uploaded through the server layer's subscription transaction.
//
// The main program and the sync service both change that file. A save takes
// Mirevo_SubChangesMutex, reads the file as it is now and applies this
// object's own changes to it, so that what another program saved meanwhile
// is kept; after an upload the file is emptied only while it still holds
// what was sent.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CAppSettings;
class CatalogueWidget;
class ProgressListener;

// One preference value sent with a change: which entry (value line) of the
// widget it belongs to, the field id, its value, and whether it may be sent
// to the server.
struct SubsChangeField {
  WORD entry = 0;
  CeString name;
  CeString value;
  LONG send = 1;
};

class SubsChange {
 public:
  SubsChange() = default;
  SubsChange(const SubsChange&) = delete;
  SubsChange& operator=(const SubsChange&) = delete;
  ~SubsChange();

  CeString GetWidgetId() const { return m_widgetId; }
  void SetWidgetId(const CeString& id) { m_widgetId = id; }
  CeString GetApi() const { return m_api; }
  void SetApi(const CeString& api) { m_api = api; }
  CeString GetWidgetState() const { return m_widgetState; }
  void SetWidgetState(const CeString& state) { m_widgetState = state; }

  void AddField(WORD entry, const CeString& name, const CeString& value, LONG send);
  void ClearFields();
  int GetFieldCount() const { return m_fields.GetSize(); }
  const SubsChangeField* GetField(int k) const { return m_fields[k]; }
  // The highest entry index among the fields plus one; 0 without fields.
  int GetPrefCount() const;
  // The fields of entry i in list order: the first call starts over, each
  // call answers the next one, null after the last.
  SubsChangeField* FindFirstField(int i);
  SubsChangeField* FindNextField(int i);

  bool IsChanged() const { return m_changed != 0; }
  void SetChanged(bool changed) { m_changed = changed ? 1 : 0; }

 private:
  CeString m_widgetId;
  CeString m_api;
  CeString m_widgetState;
  SHORT m_cursor = -1;
  SimpleArray<SubsChangeField*> m_fields;
  LONG m_changed = 1;
};

class CSubscrSync {
 public:
  // Change types of AddChange.
  static constexpr int kInsert = 0;
  static constexpr int kDelete = 1;
  static constexpr int kUpdate = 2;
  // Results of StoreChangesLocal and SyncWithServer.
  static constexpr int kOk = 0;
  static constexpr int kRefused = 1;
  static constexpr int kFailed = 2;

  // Cut lengths of the written texts.
  static constexpr int kMaxIdChars = 10;
  static constexpr int kMaxStateChars = 20;
  static constexpr int kMaxNameChars = 50;
  static constexpr int kMaxValueChars = 200;

  CSubscrSync();
  ~CSubscrSync();
  CSubscrSync(const CSubscrSync&) = delete;
  CSubscrSync& operator=(const CSubscrSync&) = delete;

  // Appends the file's records; 0, or -1 when the file cannot be parsed or
  // has no "subs" root.
  int LoadChangesLocal();
  // Records a change of the widget (kInsert, kDelete, kUpdate).
  void AddChange(CatalogueWidget* source, int type);
  // Saves the changes made through this object onto the file as it is now
  // and stamps the change markers; 0, or 2 when the storage is unavailable.
  // MVException 0xFFFFFFFF when the change lock is not obtained in time.
  int StoreChangesLocal();
  // 0 accepted, 1 refused without a subscription error, 2 failed.
  int SyncWithServer(ProgressListener* progress);
  // Replaces the changes by one insert per subscribed widget and saves.
  void RebuildFromSubStatus();
  // Ids of the records this object inserted or updated, in list order.
  void GetAddedOrUpdatedIds(SimpleArray<CeString>& ids) const;
  bool ChangesFileExists() const;
  void WriteEmptyChangesFile();
  void ClearChanges();
  void RemoveAllChanges();

  int GetCount() const { return m_changes.GetSize(); }
  SubsChange* GetAt(int i) const;

 private:
  // One AddChange, kept until it is saved so that it can be applied again
  // to the file as another program left it.
  struct Operation {
    CeString widgetId;
    int type = kInsert;
    bool hasPrefs = false;
    std::vector<SubsChangeField> fields;
  };

  static void Apply(SimpleArray<SubsChange*>& changes, const Operation& operation);
  static int ReadChangesFile(SimpleArray<SubsChange*>& changes);
  static std::string Serialize(const SimpleArray<SubsChange*>& changes);
  static void DeleteAll(SimpleArray<SubsChange*>& changes);
  bool IsStorageSafe() const;

  SimpleArray<SubsChange*> m_changes;
  CAppSettings* m_settings;
  std::vector<Operation> m_operations;
};
