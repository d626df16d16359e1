#include "ui/forms/CFormAction.h"

void CFormAction::AddParam(const CeString& name, const CeString& value) {
  if (!m_names.Add(name)) return;
  // The two lists keep the same length.
  if (!m_values.Add(value)) m_names.RemoveAt(m_names.GetSize() - 1);
}
