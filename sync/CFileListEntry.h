// One file of a widget manifest: where the server has it and where it goes
// in the widget's content folder.
#pragma once

#include "core/CeString.h"

class CFileListEntry {
 public:
  CFileListEntry(const CeString& source, const CeString& target)
      : m_source(source), m_target(target) {}

  CeString GetSource() const { return m_source; }
  CeString GetTarget() const { return m_target; }

 private:
  CeString m_source;
  CeString m_target;
};
