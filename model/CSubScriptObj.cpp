/*
 * Keeps the ids of the subscribed widgets in m_ids and moves them between the one-line status
 * file, the server's document and the upload document. Load fills the list from the file or, on
 * first use, through InstallDefaults, which also queues the matching change list. Update takes its
 * ids from a server document, hands the preference values to CWidgetPrefs and ends in Save.
 * GetSubsXml goes the other way: it reloads the list and joins it with the values held by the
 * catalogue. LoadObject and SaveObject are the two halves of the line format and have to stay in
 * step.
 */
#include "model/CSubScriptObj.h"

#include <string>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/MVFileWin.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CWidgetPrefs.h"
#include "model/CatalogueLink.h"
#include "model/ChangeMarkers.h"
#include "model/CountedFields.h"
#include "model/ObjectNumber.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"
#include "model/XmlText.h"

namespace {

std::u16string Joined(const WCHAR* folder, const WCHAR* name) {
  std::u16string path;
  mvpath::Join(folder, name, path);
  return path;
}

// Missing, as opposed to present but unreadable for the moment.
bool IsMissing(const WCHAR* path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
  // Read straight after the failed call, before another API call can overwrite it. An error other
  // than the two not-found codes, such as a denied access, counts as present, so Load does not
  // install the defaults over a list that exists.
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void Log(const WCHAR* prefix, const WCHAR* text) {
  std::u16string line(prefix);
  line += text;
  TraceLog::Log(line.c_str(), 4);
}

// TinyXML answers null for an absent attribute; it becomes an empty text here, so callers can
// format or parse the result without a null test.
CeString Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  CeString text;
  text = value != nullptr ? value : "";
  return text;
}

}  // namespace

CSubScriptObj::CSubScriptObj(const CeString& folder) : m_folder(folder) {}

CSubScriptObj::~CSubScriptObj() = default;

std::u16string CSubScriptObj::StatusPath() const {
  return Joined(m_folder, subchanges::kStatusFile);
}

CeString CSubScriptObj::GetAt(int i) const {
  return i >= 0 && i < m_ids.GetSize() ? m_ids[i] : CeString();
}

// Appends to m_ids without emptying it, which is why Load clears the list first. Empty fields are
// skipped, so the list can be shorter than the number of fields read.
void CSubScriptObj::LoadObject(CeString line) {
  for (const CeString& id : ReadCountedFields(line)) {
    if (id.IsEmpty()) continue;
    Log(u"CSubScriptObj::LoadObject adding sub id: ", id);
    m_ids.Add(id);
  }
}

// The count comes first and brings its own comma, so the loop puts commas only between ids. Ids 12
// and 34 give "2","12","34" and a line end; an empty list gives "0", with the comma kept.
void CSubScriptObj::SaveObject(CeString& out) const {
  std::u16string line;
  FormatString(line, u"\"%d\",", m_ids.GetSize());
  for (int i = 0; i < m_ids.GetSize(); ++i) {
    if (i > 0) line += u",";
    line += u"\"";
    line += static_cast<const WCHAR*>(m_ids[i]);
    line += u"\"";
  }
  line += u"\n";
  out = line.c_str();
}

void CSubScriptObj::Load() {
  Scoper scope("CSubScriptObj::Load()");
  // The file replaces the list: a second load must not list every id twice.
  m_ids.RemoveAll();
  const std::u16string path = StatusPath();
  // Tested before reading, because a failed read alone could not tell first use from a file that
  // is locked for the moment.
  if (IsMissing(path.c_str())) {
    InstallDefaults();
    return;
  }
  std::string bytes;
  if (!statefile::ReadAll(path.c_str(), bytes)) {
    TraceLog::LogError(u"CSubScriptObj::Load() status file not readable",
                       static_cast<LONG>(GetLastError()));
    return;
  }
  CeString line;
  if (statefile::FirstNarrowLine(bytes, line)) {
    LoadObject(line);
    Log(u"CSubScriptObj Subs Load: ", line);
  }
}

// The defaults are installed only when the status file is missing, and the
// status file is copied last: a program ended half-way installs them again
// at its next start instead of leaving a status without its queued upload.
void CSubScriptObj::InstallDefaults() {
  Scoper scope("CSubScriptObj::InstallDefaults()");
  // Held to the end of the method, so the second test for the file and the whole installation are
  // one step for other holders of this lock. Load made its own test without the lock, hence the
  // repeat below.
  SubChangesLock lock;
  const std::u16string status = StatusPath();
  if (!IsMissing(status.c_str())) {
    // Another program installed them meanwhile.
    std::string bytes;
    CeString line;
    if (statefile::ReadAll(status.c_str(), bytes) && statefile::FirstNarrowLine(bytes, line)) {
      LoadObject(line);
    }
    return;
  }
  TraceLog::Log(u"CSubScriptObj::Load() installing the default subscriptions", 2);
  std::u16string config;
  mvpath().GetConfigDir(config);
  const std::u16string defaultStatus = Joined(config.c_str(), kDefaultStatusFile);
  const std::u16string defaultOrder = Joined(config.c_str(), kDefaultOrderFile);

  std::string bytes;
  CeString line;
  if (statefile::ReadAll(defaultStatus.c_str(), bytes) && statefile::FirstNarrowLine(bytes, line)) {
    LoadObject(line);
  }

  MVFileWin(defaultOrder.c_str(), true).Copy(Joined(m_folder, subchanges::kOrderFile).c_str());
  // Written after the copy: when the copy throws, no marker is left for an order that never
  // arrived.
  statefile::Replace(Joined(m_folder, subchanges::kOrderChangedFile).c_str(), std::string("1"));

  // Queues one insert per default, with empty preferences. Id 12 gives widget_id="12" api="12"
  // widget_state="insert". An id that does not parse as a number is left out of the upload but
  // stays in m_ids.
  std::string changes("<subs>");
  for (int i = 0; i < m_ids.GetSize(); ++i) {
    DWORD number = 0;
    if (!ParseObjectNumber(m_ids[i], number, u"default subscription")) continue;
    std::string widget;
    changes += FormatStringA(widget,
                             "<widget widget_id=\"%i\" api=\"%i\" widget_state=\"insert\">"
                             "<preferences></preferences></widget>",
                             static_cast<int>(number), static_cast<int>(number));
  }
  changes += "</subs>";
  statefile::Replace(Joined(m_folder, subchanges::kChangesFile).c_str(), changes);
  changemarkers::MarkSubscriptionsChanged(nullptr);

  MVFileWin(defaultStatus.c_str(), true).Copy(status.c_str());
}

void CSubScriptObj::Save() {
  Scoper scope("CSubScriptObj::Save()");
  CeString line;
  SaveObject(line);
  Log(u"CSubScriptObj Subs Save: ", line);
  // Narrowed to bytes because Load reads the line back with FirstNarrowLine.
  statefile::Replace(StatusPath().c_str(), statefile::ToNarrow(line));
}

bool CSubScriptObj::Update(const CeString& path) {
  Scoper scope("CSubScriptObj::Update()");
  TiXmlDocument document;
  if (!LoadXmlFile(document, path)) return false;
  const TiXmlElement* root = document.FirstChildElement("subs");
  if (root == nullptr) return false;

  // Emptied only now that the document has loaded and has its root; the failure exits above leave
  // the old list in place.
  m_ids.RemoveAll();
  TraceLog::Log(u"CSubScriptObj::Update cleared subs", 4);

  for (const TiXmlElement* widget = root->FirstChildElement("widget"); widget != nullptr;
       widget = widget->NextSiblingElement("widget")) {
    const CeString id = Attribute(widget, "widget_id");
    DWORD number = 0;
    // The id names the widget's files: only a plain widget number is taken.
    if (!ParseObjectNumber(id, number, u"server subscription")) continue;
    m_ids.Add(id);
    const TiXmlElement* preferences = widget->FirstChildElement("preferences");
    // Without a preferences element the widget's stored values are left alone. An element that is
    // present but empty goes on, and an empty set of values is stored.
    if (preferences == nullptr) continue;
    CWidgetPrefs prefs;
    prefs.SetWidgetId(id);
    prefs.ClearPrefValues();
    for (const TiXmlElement* pref = preferences->FirstChildElement("pref"); pref != nullptr;
         pref = pref->NextSiblingElement("pref")) {
      // Each pref becomes one value line, its fields run together in document order: city with
      // Rome and unit with C give city=Rome and unit=C, each in its own angle brackets.
      CeString line;
      for (const TiXmlElement* field = pref->FirstChildElement("field"); field != nullptr;
           field = field->NextSiblingElement("field")) {
        std::u16string tag;
        // The temporary texts from Attribute live until the end of this full expression, so the
        // pointers passed to FormatString stay valid during the call.
        line += FormatString(tag, u"<%s=%s>", static_cast<const WCHAR*>(Attribute(field, "name")),
                             static_cast<const WCHAR*>(Attribute(field, "value")));
      }
      prefs.AddValue(line);
    }
    prefs.StorePrefValues();
  }
  Save();
  return true;
}

// Starts with Load, so ids added in memory but not saved are dropped, and on first use the
// defaults are installed as a side effect.
bool CSubScriptObj::GetSubsXml(CeString& out) {
  Scoper scope("CSubScriptObj::GetSubsXml()");
  Load();
  WidgetCatalogue* catalogue = GetWidgetCatalogue();
  std::u16string xml(u"<subs>");
  for (int i = 0; i < m_ids.GetSize(); ++i) {
    const std::u16string id = XmlEscape(m_ids[i]);
    xml += u"<widget widget_id=\"" + id + u"\" api=\"" + id + u"\"><preferences>";
    // A widget the catalogue does not know, or any widget while there is no catalogue, is still
    // listed, with empty preferences.
    CatalogueWidget* widget = catalogue != nullptr ? catalogue->FindWidget(m_ids[i]) : nullptr;
    const CWidgetPrefs* prefs = widget != nullptr ? widget->GetWidgetPrefs() : nullptr;
    if (prefs != nullptr) {
      for (int j = 0; j < prefs->GetValueCount(); ++j) {
        xml += u"<pref>";
        for (int k = 0; k < prefs->GetFieldCount(); ++k) {
          const CPrefField* field = prefs->GetField(k);
          xml += u"<field name=\"" + XmlEscape(field->GetId()) + u"\" value=\"" +
                 XmlEscape(prefs->GetFieldValue(j, field)) + u"\"";
          // Such a field is still written with its value; only the send attribute sets it apart.
          if (!field->IsSent()) xml += u" send=\"false\"";
          xml += u"/>";
        }
        xml += u"</pref>";
      }
    }
    xml += u"</preferences></widget>";
  }
  xml += u"</subs>";
  out = xml.c_str();
  return true;
}
