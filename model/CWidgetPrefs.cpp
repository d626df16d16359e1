/*
 * Builds a widget's preference fields, list columns and entry form from XML and manages the user's
 * entries as lines of tag text. Parse runs first: it sets the widget id from which the value file
 * is named and, if there are fields, loads the lines into m_values. The editing methods change
 * m_values alone, so nothing reaches the file until StorePrefValues rewrites it whole. The
 * Get...Value methods pick one tag out of a line by field or column id, and GetCellText also
 * consults the form to turn a stored choice into its label.
 */
#include "model/CWidgetPrefs.h"

#include <tinyxml.h>

#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/ObjectNumber.h"
#include "model/StateFile.h"
#include "ui/forms/FormDef.h"
#include "ui/forms/TagString.h"

namespace {

// Drops GetTagValue's result, so a caller cannot tell a missing tag from an empty one; GetCellText
// calls GetTagValue itself where that matters.
CeString TagValue(const CeString& tags, const CeString& key) {
  CeString value;
  GetTagValue(tags, key, value);
  return value;
}

}  // namespace

CPrefList::~CPrefList() {
  for (int i = 0; i < m_columns.GetSize(); ++i) delete m_columns[i];
  m_columns.RemoveAll();
}

CPrefColumn* CPrefList::GetColumn(int i) const {
  return i >= 0 && i < m_columns.GetSize() ? m_columns[i] : nullptr;
}

// Owns the column from the call on, even when the array cannot take it: it is then deleted, so the
// caller must not use the pointer afterwards. AddField follows the same rule.
void CPrefList::AddColumn(CPrefColumn* column) {
  if (!m_columns.Add(column)) delete column;
}

CWidgetPrefs::CWidgetPrefs() : m_settings(CAppSettings::Instance()) {}

// The base array holds bare pointers, so the fields are deleted one by one before it is emptied.
CWidgetPrefs::~CWidgetPrefs() {
  for (int i = 0; i < GetSize(); ++i) delete GetAt(i);
  RemoveAll();
  delete m_list;
  delete m_form;
}

CPrefField* CWidgetPrefs::GetField(int i) const {
  return i >= 0 && i < GetSize() ? GetAt(i) : nullptr;
}

void CWidgetPrefs::AddField(CPrefField* field) {
  if (!Add(field)) delete field;
}

void CWidgetPrefs::Parse(const CeString& widgetId, const TiXmlElement* preferences) {
  Scoper scope("CWidgetPrefs::Parse()");
  // Set before the null check, so that the value file can be named even for a widget without a
  // definition.
  m_widgetId = widgetId;
  if (preferences == nullptr) return;
  if (const TiXmlElement* data = preferences->FirstChildElement("data")) {
    for (const TiXmlElement* element = data->FirstChildElement("field"); element != nullptr;
         element = element->NextSiblingElement("field")) {
      auto* field = new CPrefField;
      field->SetId(GetAttributeText(element, "id"));
      field->SetSend(GetAttributeText(element, "send"));
      field->SetName(GetAttributeText(element, "name"));
      // Comes after the setters because AddField may delete the field.
      AddField(field);
    }
  }
  if (const TiXmlElement* ui = preferences->FirstChildElement("ui")) {
    if (const TiXmlElement* list = ui->FirstChildElement("list")) {
      // Frees the list of an earlier Parse; a pointer taken from GetList does not survive another
      // call. The form is replaced in the same way.
      delete m_list;
      m_list = new CPrefList;
      m_list->SetTitle(GetAttributeText(list, "title"));
      for (const TiXmlElement* col = list->FirstChildElement("col"); col != nullptr;
           col = col->NextSiblingElement("col")) {
        auto* column = new CPrefColumn;
        column->SetId(GetAttributeText(col, "id"));
        column->SetWidth(GetAttributeText(col, "width").ToLong());
        m_list->AddColumn(column);
      }
    }
    if (const TiXmlElement* form = ui->FirstChildElement("form")) {
      delete m_form;
      m_form = new FormDef;
      m_form->LoadFromElement(form);
      std::vector<TiXmlNode*> edits;
      FindAllNodesTopDownLR("edit", const_cast<TiXmlElement*>(form), edits);
      for (TiXmlNode* node : edits) {
        const TiXmlElement* edit = node->ToElement();
        const char* req = edit != nullptr ? edit->Attribute("req") : nullptr;
        // One edit with exactly "yes" is enough to make an entry required, and no later edit takes
        // that back.
        if (req != nullptr && std::string(req) == "yes") m_notRequired = 0;
      }
    }
  }
  if (GetFieldCount() > 0) LoadPrefValues();
}

bool CWidgetPrefs::GetValueFilePath(std::u16string& path) const {
  // The id names a file: only a plain widget number may.
  DWORD number = 0;
  // The number serves only as a check; the name is built from the id text itself, so id 12 gives
  // 12WP.dta.
  if (!ParseObjectNumber(m_widgetId, number, u"preference widget")) return false;
  std::u16string folder;
  mvpath().GetDataDir(folder);
  std::u16string name(static_cast<const WCHAR*>(m_widgetId));
  name += kValueFileSuffix;
  mvpath::Join(folder.c_str(), name.c_str(), path);
  return true;
}

// The old lines go first, so a file that cannot be read leaves an empty list, not the previous
// entries.
void CWidgetPrefs::LoadPrefValues() {
  Scoper scope("CWidgetPrefs::LoadPrefValues()");
  TraceLog::Log(u"CWidgetPrefs::LoadPrefValues()", 4);
  m_values.clear();
  std::u16string path;
  std::string bytes;
  if (!GetValueFilePath(path) || !statefile::ReadAll(path.c_str(), bytes)) {
    TraceLog::Log(u"CWidgetPrefs::LoadPrefValues() failed load", 4);
    return;
  }
  for (const CeString& line : statefile::Utf16Lines(bytes)) {
    TraceLog::Log((u"Pref Loaded: " + std::u16string(line)).c_str(), 4);
    m_values.push_back(line);
  }
  TraceLog::Log(u"CWidgetPrefs::LoadPrefValues() success", 4);
}

// The whole text is put together before the file is touched. Every line gets a line end, the last
// one too, and an empty list writes an empty file instead of removing it.
void CWidgetPrefs::StorePrefValues() {
  Scoper scope("CWidgetPrefs::StorePrefValues()");
  std::u16string path;
  std::string bytes;
  for (const CeString& line : m_values) {
    TraceLog::Log((u"Pref stored: " + std::u16string(line)).c_str(), 4);
    bytes += statefile::ToUtf16Bytes(line);
    bytes += statefile::ToUtf16Bytes(u"\n");
  }
  if (!GetValueFilePath(path) || !statefile::Replace(path.c_str(), bytes)) {
    TraceLog::Log(u"CWidgetPrefs::StorePrefValues() open failed", 4);
    return;
  }
  TraceLog::Log(u"CWidgetPrefs::StorePrefValues() success", 4);
}

// Removes only the file; the lines in m_values stay, and a later StorePrefValues would write them
// again.
void CWidgetPrefs::ClearPrefValues() {
  std::u16string path;
  if (GetValueFilePath(path)) statefile::Remove(path.c_str());
}

CeString CWidgetPrefs::GetValue(int i) const { return InRange(i) ? m_values[i] : CeString(); }

void CWidgetPrefs::SetValue(int i, const CeString& line) {
  if (InRange(i)) m_values[i] = line;
}

// The entries behind i move down one index, so a loop that removes several should run from the
// end.
bool CWidgetPrefs::RemoveValue(int i) {
  if (!InRange(i)) return false;
  m_values.erase(m_values.begin() + i);
  return true;
}

// The target j counts in the list after the removal. With A B C D, i = 0 and j = 2, erasing leaves
// B C D and inserting at 2 gives B C A D. For the last j the insert lands at the end, which is
// valid.
void CWidgetPrefs::SwapValues(int i, int j) {
  if (!InRange(i) || !InRange(j) || i == j) return;
  CeString moved = m_values[i];
  m_values.erase(m_values.begin() + i);
  m_values.insert(m_values.begin() + j, moved);
}

CeString CWidgetPrefs::GetFieldValue(int i, const CPrefField* field) const {
  if (field == nullptr) return CeString();
  return TagValue(GetValue(i), field->GetId());
}

CeString CWidgetPrefs::GetColumnValue(int i, const CPrefColumn* column) const {
  if (column == nullptr) return CeString();
  return TagValue(GetValue(i), column->GetId());
}

CeString CWidgetPrefs::GetCellText(int i, const CPrefColumn* column) const {
  if (column == nullptr) return CeString();
  if (m_form != nullptr) {
    for (int k = 0; k < m_form->GetItemCount(); ++k) {
      const CeStringPair* item = m_form->GetItem(k);
      if (item->first != u"droplist" || TagValue(item->second, u"id") != column->GetId()) continue;
      // A choice shows its entry's label whether it was stored as the
      // entry's value (by a page or the editor) or as its number.
      CeString value;
      if (GetTagValue(GetValue(i), column->GetId(), value)) {
        // If the stored value belongs to entry 2, the key becomes "it2" and that tag of the
        // droplist holds the label. A negative entry or a missing label falls through to the
        // stored value.
        const int entry = FindListEntry(item->second, value);
        CeString key;
        key.Format(u"it%d", entry);
        CeString label;
        if (entry >= 0 && GetTagValue(item->second, key, label)) return label;
      }
      // Only the first droplist with the column's id is consulted.
      break;
    }
  }
  return GetColumnValue(i, column);
}
