// The list of subscribed widgets, kept as one line in Mirevo_SubStatus in the
// data folder: a quoted count, then the widget ids. On first use the shipped
// defaults are installed and queued for upload; a subscription document from
// the server replaces the list and the widgets' stored preference values;
// and the complete subscription document for the upload is built here.
#pragma once

#include <string>

#include "core/CCsvObj.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CSubScriptObj : public CCsvObj {
 public:
  static constexpr const WCHAR* kDefaultStatusFile = u"Mirevo_DefaultSubStatus";
  static constexpr const WCHAR* kDefaultOrderFile = u"DefaultMashupCatList";

  // folder: the folder of the status file (callers pass the data folder).
  explicit CSubScriptObj(const CeString& folder);
  ~CSubScriptObj() override;
  CSubScriptObj(const CSubScriptObj&) = delete;
  CSubScriptObj& operator=(const CSubScriptObj&) = delete;

  SHORT GetCount() const { return static_cast<SHORT>(m_ids.GetSize()); }
  // Empty when i is out of range.
  CeString GetAt(int i) const;
  void Add(const CeString& id) { m_ids.Add(id); }

  // Replaces the list with the status file's. Only when it does not exist are
  // the defaults installed; a file that exists but cannot be read leaves
  // the list empty and changes nothing. The file wrapper's MVException
  // passes when the defaults cannot be copied.
  void Load();
  // Replaces the status file with the list; silently nothing on failure.
  void Save();
  // Replaces the list and the preference value files from a server
  // subscription document, then saves; false, changing nothing, when the
  // document cannot be read or has no "subs" root.
  bool Update(const CeString& path);
  // The complete subscription document (after Load); always true.
  bool GetSubsXml(CeString& out);
  // The store keeps no record of a reset by the server.
  bool WasResetByServer() const { return false; }

  void LoadObject(CeString line);
  void SaveObject(CeString& out) const;

 private:
  void InstallDefaults();
  std::u16string StatusPath() const;

  SimpleArray<CeString> m_ids;
  CeString m_folder;
};
