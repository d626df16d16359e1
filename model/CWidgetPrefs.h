// A widget's preference definition (fields, the list view of its entries,
// the entry form) from its "preferences" element in widgets.xml, and the
// user's stored entries: one value line per entry in the widget's value
// file <widget id>WP.dta, each line a tag string "<field=value>...".
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CAppSettings;
class FormDef;
class TiXmlElement;

class CPrefField {
 public:
  CeString GetId() const { return m_id; }
  void SetId(const CeString& id) { m_id = id; }
  // The id when the definition gives no name.
  CeString GetName() const { return m_name.IsEmpty() ? m_id : m_name; }
  void SetName(const CeString& name) { m_name = name; }
  // "false", in any letter case, keeps the field's value from being sent.
  void SetSend(const CeString& text) { m_send = text.CompareNoCase(u"false") == 0 ? 0 : 1; }
  bool IsSent() const { return m_send != 0; }

 private:
  CeString m_id;
  CeString m_name;
  LONG m_send = 1;
};

class CPrefColumn {
 public:
  CeString GetId() const { return m_id; }
  void SetId(const CeString& id) { m_id = id; }
  LONG GetWidth() const { return m_width; }
  void SetWidth(LONG width) { m_width = width; }

 private:
  CeString m_id;
  LONG m_width = 0;
};

class CPrefList {
 public:
  CPrefList() = default;
  CPrefList(const CPrefList&) = delete;
  CPrefList& operator=(const CPrefList&) = delete;
  ~CPrefList();
  int GetColumnCount() const { return m_columns.GetSize(); }
  CPrefColumn* GetColumn(int i) const;
  // Takes ownership.
  void AddColumn(CPrefColumn* column);
  CeString GetTitle() const { return m_title; }
  void SetTitle(const CeString& title) { m_title = title; }

 private:
  SimpleArray<CPrefColumn*> m_columns;
  CeString m_title;
};

class CWidgetPrefs : public SimpleArray<CPrefField*> {
 public:
  static constexpr const WCHAR* kValueFileSuffix = u"WP.dta";

  CWidgetPrefs();
  ~CWidgetPrefs() override;

  // Reads the definition of element, then the stored values when it has
  // fields.
  void Parse(const CeString& widgetId, const TiXmlElement* preferences);

  int GetFieldCount() const { return GetSize(); }
  CPrefField* GetField(int i) const;
  // Takes ownership.
  void AddField(CPrefField* field);
  CPrefList* GetList() const { return m_list; }
  FormDef* GetForm() const { return m_form; }
  void SetWidgetId(const CeString& widgetId) { m_widgetId = widgetId; }
  CeString GetWidgetId() const { return m_widgetId; }
  // Whether the form requires at least one entry.
  bool IsRequired() const { return m_notRequired == 0; }

  void LoadPrefValues();
  void StorePrefValues();
  void ClearPrefValues();

  int GetValueCount() const { return static_cast<int>(m_values.size()); }
  // Empty when i is out of range.
  CeString GetValue(int i) const;
  void SetValue(int i, const CeString& line);
  void AddValue(const CeString& line) { m_values.push_back(line); }
  bool RemoveValue(int i);
  // Moves line i to position j; the lines between move one place towards i.
  void SwapValues(int i, int j);

  CeString GetFieldValue(int i, const CPrefField* field) const;
  CeString GetColumnValue(int i, const CPrefColumn* column) const;
  // The label of a droplist option for the stored value, else the value.
  CeString GetCellText(int i, const CPrefColumn* column) const;

 private:
  bool InRange(int i) const { return i >= 0 && i < GetValueCount(); }
  // False for a widget id that cannot name a file of the data folder.
  bool GetValueFilePath(std::u16string& path) const;

  CPrefList* m_list = nullptr;
  std::vector<CeString> m_values;
  CeString m_widgetId;
  FormDef* m_form = nullptr;
  CAppSettings* m_settings;
  BYTE m_notRequired = 1;
};
