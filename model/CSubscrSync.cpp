/*
 * Queues subscription changes, merges them into the change list file and uploads that file.
 * AddChange applies each change to m_changes, the merged view in memory, and also logs it in
 * m_operations. StoreChangesLocal replays that log on the file as it stands at that moment, so
 * entries saved there by others since the last load are kept. SyncWithServer sends the file and
 * not the memory, so a change has to be stored before it can be uploaded. A snapshot taken before
 * the upload decides afterwards whether the sent files may be deleted. SubChangesLock guards the
 * reads and writes of the list made here.
 */
#include "model/CSubscrSync.h"

#include <memory>

#include <tinyxml.h>

#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/CSubScriptObj.h"
#include "model/CWidgetPrefs.h"
#include "model/CatalogueLink.h"
#include "model/ChangeMarkers.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"
#include "model/SubscriptionUploadLink.h"
#include "model/XmlText.h"

namespace {

// These words are both the widget_state text in the file and what Apply compares with, so an entry
// read from the file merges just like one made in memory.
constexpr const WCHAR* kStateInsert = u"insert";
constexpr const WCHAR* kStateDelete = u"delete";
constexpr const WCHAR* kStateUpdate = u"update";
// Has the root but no widgets: ReadChangesFile accepts it as an empty list, while a file without
// the root gives -1.
constexpr const char* kEmptyChanges = "<subs></subs>";

// The text cut to max characters, in the system code page, with the XML
// escapes.
std::string AttributeText(const CeString& text, int max) {
  std::u16string cut(static_cast<const WCHAR*>(text));
  // Cut before escaping, so an escape sequence is never split. The limit therefore counts UTF-16
  // units of the raw text, and the escaped result can be longer than max.
  if (cut.size() > static_cast<size_t>(max)) cut.resize(static_cast<size_t>(max));
  return XmlEscape(statefile::ToNarrow(cut.c_str()));
}

std::u16string ChangesPath() { return subchanges::DataFilePath(subchanges::kChangesFile); }

void Log(const WCHAR* prefix, const WCHAR* text) {
  std::u16string line(prefix);
  line += text;
  TraceLog::Log(line.c_str(), 4);
}

}  // namespace

SubsChange::~SubsChange() { ClearFields(); }

// The change owns its fields and frees them in ClearFields; a field the array does not take is
// freed here at once.
void SubsChange::AddField(WORD entry, const CeString& name, const CeString& value, LONG send) {
  auto* field = new SubsChangeField;
  field->entry = entry;
  field->name = name;
  field->value = value;
  field->send = send;
  if (!m_fields.Add(field)) delete field;
}

void SubsChange::ClearFields() {
  for (int k = 0; k < m_fields.GetSize(); ++k) delete m_fields[k];
  m_fields.RemoveAll();
  m_cursor = -1;
}

// The highest entry number plus one, not the number of distinct entries. Fields with entries 0, 0
// and 2 give 3, so Serialize writes an empty pref for entry 1 and the numbering survives a reload.
int SubsChange::GetPrefCount() const {
  int count = 0;
  for (int k = 0; k < m_fields.GetSize(); ++k) {
    if (m_fields[k]->entry + 1 > count) count = m_fields[k]->entry + 1;
  }
  return count;
}

// Restarts the search that FindNextField continues. The position is kept in the change itself, so
// only one search per change can run at a time.
SubsChangeField* SubsChange::FindFirstField(int i) {
  m_cursor = -1;
  return FindNextField(i);
}

SubsChangeField* SubsChange::FindNextField(int i) {
  for (int k = m_cursor + 1; k < m_fields.GetSize(); ++k) {
    if (m_fields[k]->entry == i) {
      m_cursor = static_cast<SHORT>(k);
      return m_fields[k];
    }
  }
  // Parks the cursor behind the last field, so further calls keep answering null until
  // FindFirstField starts again.
  m_cursor = static_cast<SHORT>(m_fields.GetSize());
  return nullptr;
}

CSubscrSync::CSubscrSync() : m_settings(CAppSettings::Instance()) {}

CSubscrSync::~CSubscrSync() { DeleteAll(m_changes); }

// The arrays hold plain pointers to objects they own; emptying one without this would leak them.
void CSubscrSync::DeleteAll(SimpleArray<SubsChange*>& changes) {
  for (int i = 0; i < changes.GetSize(); ++i) delete changes[i];
  changes.RemoveAll();
}

SubsChange* CSubscrSync::GetAt(int i) const {
  return i >= 0 && i < m_changes.GetSize() ? m_changes[i] : nullptr;
}

bool CSubscrSync::IsStorageSafe() const { return IsDataStorageUsable(); }

// Appends the file's entries to changes and answers 0, or -1 when the file cannot be loaded or has
// no subs root. It takes no lock itself; both callers hold it.
int CSubscrSync::ReadChangesFile(SimpleArray<SubsChange*>& changes) {
  TiXmlDocument document;
  if (!LoadXmlFile(document, ChangesPath().c_str())) return -1;
  const TiXmlElement* root = document.FirstChildElement("subs");
  if (root == nullptr) return -1;
  for (const TiXmlElement* widget = root->FirstChildElement("widget"); widget != nullptr;
       widget = widget->NextSiblingElement("widget")) {
    auto* change = new SubsChange;
    change->SetWidgetId(GetAttributeText(widget, "widget_id"));
    change->SetApi(GetAttributeText(widget, "api"));
    change->SetWidgetState(GetAttributeText(widget, "widget_state"));
    // Entries from the file are not changes of this session, so GetAddedOrUpdatedIds passes over
    // them.
    change->SetChanged(false);
    if (const TiXmlElement* preferences = widget->FirstChildElement("preferences")) {
      // Counts pref elements, including those without fields, so an entry number is the position
      // of its pref in the document.
      WORD entry = 0;
      for (const TiXmlElement* pref = preferences->FirstChildElement("pref"); pref != nullptr;
           pref = pref->NextSiblingElement("pref"), ++entry) {
        for (const TiXmlElement* field = pref->FirstChildElement("field"); field != nullptr;
             field = field->NextSiblingElement("field")) {
          // A field the user keeps private stays private after a reload.
          const LONG send = GetAttributeText(field, "send").CompareNoCase(u"false") == 0 ? 0 : 1;
          change->AddField(entry, GetAttributeText(field, "name"), GetAttributeText(field, "value"),
                           send);
        }
      }
    }
    if (!changes.Add(change)) delete change;
  }
  return 0;
}

std::string CSubscrSync::Serialize(const SimpleArray<SubsChange*>& changes) {
  std::string xml("<subs>");
  for (int i = 0; i < changes.GetSize(); ++i) {
    SubsChange* change = changes[i];
    xml += "<widget widget_id=\"" + AttributeText(change->GetWidgetId(), kMaxIdChars) +
           "\" api=\"" + AttributeText(change->GetApi(), kMaxIdChars) + "\" widget_state=\"" +
           AttributeText(change->GetWidgetState(), kMaxStateChars) + "\">";
    xml += "<preferences>";
    const int entries = change->GetPrefCount();
    for (int entry = 0; entry < entries; ++entry) {
      xml += "<pref>";
      for (const SubsChangeField* field = change->FindFirstField(entry); field != nullptr;
           field = change->FindNextField(entry)) {
        xml += "<field name=\"" + AttributeText(field->name, kMaxNameChars) + "\" value=\"" +
               AttributeText(field->value, kMaxValueChars) + "\"";
        // Written only for a withheld field; ReadChangesFile takes a missing attribute as 1, so
        // both values survive the round trip.
        if (field->send == 0) xml += " send=\"false\"";
        xml += "/>";
      }
      xml += "</pref>";
    }
    xml += "</preferences></widget>";
  }
  xml += "</subs>";
  return xml;
}

// Adds to m_changes without emptying it. A caller that wants just the file's entries clears the
// list first, as RebuildFromSubStatus does.
int CSubscrSync::LoadChangesLocal() {
  Scoper scope("CSubscrSync::LoadChangesLocal()");
  TraceLog::Log(u"Entered CSubscrSync::LoadChangesLocal ()", 4);
  SubChangesLock lock;
  return ReadChangesFile(m_changes);
}

// Merges one operation into a list by looking at the first entry with the same widget id. For
// widget 12, delete then insert leaves one update, insert then delete leaves nothing, update then
// delete leaves one delete, and insert then update leaves one insert with the newer fields. Both
// m_changes and the list read from the file go through here, so they follow the same rules.
void CSubscrSync::Apply(SimpleArray<SubsChange*>& changes, const Operation& operation) {
  int pendingIndex = -1;
  for (int i = 0; i < changes.GetSize(); ++i) {
    if (changes[i]->GetWidgetId() == operation.widgetId) {
      pendingIndex = i;
      break;
    }
  }
  SubsChange* pending = pendingIndex >= 0 ? changes[pendingIndex] : nullptr;
  const CeString pendingState = pending != nullptr ? pending->GetWidgetState() : CeString();
  // Afterwards pendingIndex no longer points at this entry, so it can run only once per call and
  // only while pending is set.
  auto removePending = [&]() {
    delete pending;
    changes.RemoveAt(pendingIndex);
    pending = nullptr;
  };

  SubsChange* target = nullptr;
  const WCHAR* newState = nullptr;
  switch (operation.type) {
    case kInsert:
      if (pending != nullptr && pendingState == kStateDelete) {
        removePending();
        newState = kStateUpdate;
        Log(u"Change Type Switched: ", kStateUpdate);
      } else {
        // A pending insert or update stays; the new insert follows it.
        newState = kStateInsert;
      }
      break;
    case kDelete:
      if (pending != nullptr) {
        const bool cancels = pendingState == kStateInsert;
        removePending();
        // A subscription and its unsubscription before any upload cancel out.
        if (cancels) return;
      }
      newState = kStateDelete;
      break;
    case kUpdate:
      if (pending != nullptr) {
        // The entry keeps its state: a widget whose insert is still waiting must go out as an
        // insert, not as an update.
        target = pending;
      } else {
        newState = kStateUpdate;
      }
      break;
    default:
      return;
  }
  // Each path that leaves target null has set newState. The new entry goes to the end of the list.
  if (target == nullptr) {
    target = new SubsChange;
    target->SetWidgetState(newState);
    if (!changes.Add(target)) {
      delete target;
      return;
    }
  }
  target->SetWidgetId(operation.widgetId);
  target->SetApi(operation.widgetId);
  // An operation without preferences leaves the fields of a pending entry as they are; one with
  // preferences but no values empties them. A delete carries no fields.
  if (operation.type != kDelete && operation.hasPrefs) {
    target->ClearFields();
    for (const SubsChangeField& field : operation.fields) {
      target->AddField(field.entry, field.name, field.value, field.send);
    }
  }
  target->SetChanged(true);
}

void CSubscrSync::AddChange(CatalogueWidget* source, int type) {
  Scoper scope("CSubscrSync::AddChange()");
  if (source == nullptr) return;
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Change Type: %i", type), 4);
  // Serves only to reject unknown types and for the log. The state that is stored is chosen in
  // Apply, which may turn an insert into an update.
  const WCHAR* state = type == kInsert   ? kStateInsert
                       : type == kDelete ? kStateDelete
                       : type == kUpdate ? kStateUpdate
                                         : nullptr;
  if (state == nullptr) return;
  Log(u"Change Type Set: ", state);

  // The values are copied now, so a later replay does not depend on the catalogue's widget or on
  // what its preferences hold by then.
  Operation operation;
  operation.widgetId = source->GetWidgetId();
  operation.type = type;
  const CWidgetPrefs* prefs = source->GetWidgetPrefs();
  if (type != kDelete && prefs != nullptr) {
    operation.hasPrefs = true;
    for (int i = 0; i < prefs->GetValueCount(); ++i) {
      for (int k = 0; k < prefs->GetFieldCount(); ++k) {
        const CPrefField* field = prefs->GetField(k);
        SubsChangeField copy;
        copy.entry = static_cast<WORD>(i);
        copy.name = field->GetId();
        copy.value = prefs->GetFieldValue(i, field);
        copy.send = field->IsSent() ? 1 : 0;
        operation.fields.push_back(copy);
      }
    }
  }
  // Applied at once so that m_changes shows the change before any store. The logging follows,
  // because it moves the operation away.
  Apply(m_changes, operation);
  m_operations.push_back(std::move(operation));
}

int CSubscrSync::StoreChangesLocal() {
  Scoper scope("CSubscrSync::StoreChangesLocal()");
  TraceLog::Log(u"Entered CSubscrSync::StoreChangesLocal ()", 4);
  if (!IsStorageSafe()) return kFailed;

  // Held from the read to the write; otherwise an entry another holder of the lock saved in
  // between would be overwritten.
  SubChangesLock lock;
  SimpleArray<SubsChange*> current;
  // A missing file is the normal case and passes silently. One that exists but cannot be read is
  // logged, and the new list then holds only the replayed operations.
  if (ReadChangesFile(current) != 0 && ChangesFileExists()) {
    TraceLog::Log(u"CSubscrSync::StoreChangesLocal() unreadable change list replaced", 1);
  }
  for (const Operation& operation : m_operations) Apply(current, operation);
  if (statefile::Replace(ChangesPath().c_str(), Serialize(current))) {
    // Dropped only once they are in the file, since replaying an insert over itself would add a
    // second entry. After a failed write they stay for the next store.
    m_operations.clear();
  } else {
    TraceLog::Log(u"CSubscrSync::StoreChangesLocal() change list not written", 1);
  }
  // m_changes takes over the merged entries, including those that came from the file. Clearing
  // current then drops only its pointers, so each entry has one owner.
  DeleteAll(m_changes);
  for (int i = 0; i < current.GetSize(); ++i) m_changes.Add(current[i]);
  current.RemoveAll();
  changemarkers::MarkSubscriptionsChanged(nullptr);
  return kOk;
}

// Reports entries touched by an operation, in memory or replayed in the last store. Deletes are
// left out, as are entries merely read from the file.
void CSubscrSync::GetAddedOrUpdatedIds(SimpleArray<CeString>& ids) const {
  ids.RemoveAll();
  for (int i = 0; i < m_changes.GetSize(); ++i) {
    const SubsChange* change = m_changes[i];
    if (!change->IsChanged()) continue;
    const CeString state = change->GetWidgetState();
    if (state == kStateInsert || state == kStateUpdate) ids.Add(change->GetWidgetId());
  }
}

bool CSubscrSync::ChangesFileExists() const { return statefile::Exists(ChangesPath().c_str()); }

void CSubscrSync::WriteEmptyChangesFile() {
  SubChangesLock lock;
  statefile::Replace(ChangesPath().c_str(), std::string(kEmptyChanges));
}

// Empties memory and file alike; RemoveAllChanges leaves the file as it is.
void CSubscrSync::ClearChanges() {
  RemoveAllChanges();
  WriteEmptyChangesFile();
}

void CSubscrSync::RemoveAllChanges() {
  DeleteAll(m_changes);
  // The log has to go together with the list, or the next store would bring the dropped changes
  // back.
  m_operations.clear();
}

void CSubscrSync::RebuildFromSubStatus() {
  Scoper scope("CSubscrSync::RebuildFromSubStatus()");
  // Must come before status.Load, which can install the defaults and write their change list; in
  // the other order that list would be wiped.
  ClearChanges();
  std::u16string data;
  mvpath().GetDataDir(data);
  CSubScriptObj status(data.c_str());
  status.Load();
  LoadChangesLocal();
  WidgetCatalogue* catalogue = GetWidgetCatalogue();
  for (int i = 0; i < status.GetCount(); ++i) {
    CatalogueWidget* widget =
        catalogue != nullptr ? catalogue->FindWidget(status.GetAt(i)) : nullptr;
    // A subscribed widget the catalogue does not know is not queued, because AddChange needs its
    // catalogue object.
    if (widget != nullptr) AddChange(widget, kInsert);
  }
  // The upload reads the file, so the rebuilt list has to be written before the next attempt.
  StoreChangesLocal();
}

int CSubscrSync::SyncWithServer(ProgressListener* progress) {
  Scoper scope("CSubscrSync::SyncWithServer()");
  if (!IsStorageSafe()) return kFailed;
  std::unique_ptr<SubscriptionUpload> upload = CreateSubscriptionUpload();
  if (!upload) {
    TraceLog::Log(u"CSubscrSync::SyncWithServer() no subscription transaction", 1);
    return kFailed;
  }
  const std::u16string changesPath = ChangesPath();
  const std::u16string answerPath = subchanges::DataFilePath(subchanges::kServerAnswerFile);

  // What the upload sends, as it stands before it starts; whatever is saved
  // after this stays for the next upload.
  PendingChangesSnapshot snapshot;
  // One lock covers the check, the creation of an empty list and the snapshot, so the three see
  // the same state. The empty list gives the upload a file to send when nothing is queued.
  auto takeSnapshot = [&]() {
    SubChangesLock lock;
    if (!statefile::Exists(changesPath.c_str())) {
      statefile::Replace(changesPath.c_str(), std::string(kEmptyChanges));
    }
    snapshot.Take(
        {subchanges::kChangesFile, subchanges::kTransDateFile, subchanges::kSubsChangedFile});
  };
  takeSnapshot();

  bool answerStored = false;
  bool newUserId = false;
  SHORT r = upload->Execute(changesPath.c_str(), answerPath.c_str(), &answerStored, &newUserId,
                            progress, snapshot);
  // For a new user id the full subscription list is queued and sent once more. The snapshot is
  // taken again because the rebuild rewrote the files and the old one would no longer match. Both
  // flags are reset so they describe the second attempt, and there is no third.
  if (newUserId) {
    RebuildFromSubStatus();
    takeSnapshot();
    answerStored = false;
    newUserId = false;
    r = upload->Execute(changesPath.c_str(), answerPath.c_str(), &answerStored, &newUserId,
                        progress, snapshot);
  }

  // A server reset counts as accepted for storing the answer and deleting the sent files, yet the
  // result below is kFailed.
  const bool accepted = r == SubscriptionUpload::kAccepted || r == SubscriptionUpload::kServerReset;
  int result;
  if (accepted) {
    if (answerStored) {
      std::u16string data;
      mvpath().GetDataDir(data);
      CSubScriptObj status(data.c_str());
      // The catalogue is touched only after the answer has replaced the list, so an unreadable
      // answer removes no content.
      if (status.Update(answerPath.c_str())) {
        if (WidgetCatalogue* catalogue = GetWidgetCatalogue()) {
          catalogue->ApplySubscriptionStatus();
          catalogue->RemoveUnsubscribedContent();
        }
      }
    }
    result = r == SubscriptionUpload::kAccepted ? kOk : kFailed;
  } else {
    result = upload->HasTransportError() ? kFailed : kRefused;
  }

  // The server has taken the changes when it accepted them or refused them
  // with a subscription error; after any other failure they stay for the
  // next attempt. The list and, after an acceptance, its markers go only
  // while they are still what was sent.
  const bool delivered =
      accepted || r == SubscriptionUpload::kRejected || upload->HadSubscriptionError();
  if (delivered && !upload->HasTransportError()) {
    // After a refusal only the list goes and the other two files stay; after an acceptance all
    // three go.
    const bool removed =
        accepted ? snapshot.DeleteIfUnchanged({subchanges::kChangesFile, subchanges::kTransDateFile,
                                               subchanges::kSubsChangedFile})
                 : snapshot.DeleteIfUnchanged({subchanges::kChangesFile});
    if (removed) {
      SubChangesLock lock;
      // The lock is taken only after the deletion, so another program may have written a new list
      // by now; that one must not be replaced by an empty one.
      if (!statefile::Exists(changesPath.c_str())) {
        statefile::Replace(changesPath.c_str(), std::string(kEmptyChanges));
      }
    }
  }
  // Placed last so that a subscription error overrides each result chosen above, even kOk.
  if (upload->HadSubscriptionError()) result = kFailed;
  return result;
}
