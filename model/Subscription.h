// One widget subscription: its widget, the pending change the change list
// records for it (api number and state), the owning profile, and its
// preference entries, which DoSave stores as the widget's value file.
#pragma once

#include <string>
#include <vector>

#include "core/CeString.h"
#include "core/MirevoUserObject.h"
#include "model/FileEntry.h"
#include "model/NameValue.h"

class Subscription : public MirevoUserObject {
 public:
  // Id 0 and no widget folder.
  Subscription();
  // widgetId: the widget's object id or its bare number; either way the
  // number part names the subscription and its widget folder.
  explicit Subscription(DWORD widgetId);

  // Writes the preference entries to the value file <number>WP.dta of the
  // data folder, one line per entry. MVException 94 for number 0.
  void DoSave() override;

  // MVException 94 for 0.
  virtual void SetWidgetID(DWORD id);
  virtual void SetApi(LONG api) { m_api = api; }
  virtual void SetState(const CeString& state) { m_state = state; }
  virtual void SetProfileID(DWORD id) { m_profileId = id; }
  virtual void SetExtraText(const std::string& text) { m_extraText = text; }
  virtual DWORD GetWidgetID() const { return m_widgetId; }
  virtual LONG GetApi() const { return m_api; }
  virtual CeString GetState() const { return m_state; }
  // The package flag of the catalogue widget with the same number; false
  // when the catalogue does not offer it.
  virtual bool IsWidgetArchived() const;
  virtual DWORD GetProfileID() const { return m_profileId; }
  virtual std::string GetExtraText() const { return m_extraText; }
  virtual CeString GetFolder() const { return m_folder; }
  // One entry per file (not folder) of the widget folder: an empty source
  // and the file name.
  virtual void GetFileList(std::vector<FileEntry>& entries) const;
  virtual void SetPrefs(NameValueList entry) { m_prefs.push_back(std::move(entry)); }
  virtual std::vector<NameValueList> GetPrefs() const { return m_prefs; }

 private:
  void SetFolderFor(DWORD widgetId);

  DWORD m_widgetId = 0;
  LONG m_api = 0;
  CeString m_state;
  CeString m_folder;
  DWORD m_profileId = 0;
  std::vector<NameValueList> m_prefs;
  std::string m_extraText;
};
