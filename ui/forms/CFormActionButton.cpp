/*
 * Keeps the form action's tags and derives two things from them: the text on a soft key and, on
 * request, a new CFormAction. Init stores the host window, tags and command id before the first
 * labelling; ShowUpdateLabel reuses them later and does nothing while no host is set.
 */
#include "ui/forms/CFormActionButton.h"

#include "ce/aygshell.h"
#include "ce/crt.h"
#include "ui/forms/CFormAction.h"
#include "ui/forms/TagString.h"

namespace {

CeString TagOf(const CeString& tags, const WCHAR* key) {
  CeString value;
  GetTagValue(tags, key, value);
  return value;
}

}  // namespace

void CFormActionButton::Init(HWND parent, const CeString& tags, UINT commandId,
                             bool storedValuesExist) {
  m_commandId = commandId;
  m_parent = parent;
  m_tags = tags;
  PutLabel(storedValuesExist);
}

void CFormActionButton::ShowUpdateLabel() {
  if (m_parent != nullptr) PutLabel(true);
}

void CFormActionButton::PutLabel(bool update) {
  // Set before the menu bar is looked up, so GetLabel has the text even when no key can show it.
  m_label = TagOf(m_tags, update ? u"ul" : u"lbl");
  HWND bar = SHFindMenuBar(m_parent);
  if (bar == nullptr) return;
  TBBUTTONINFOW first{};
  first.cbSize = sizeof(first);
  first.dwMask = TBIF_BYINDEX | TBIF_LPARAM;
  SendMessageW(bar, TB_GETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&first));
  m_buttonValue = first.lParam;
  if (m_buttonValue == 0) return;
  TBBUTTONINFOW label{};
  label.cbSize = sizeof(label);
  label.dwMask = TBIF_TEXT;
  label.pszText = const_cast<WCHAR*>(static_cast<const WCHAR*>(m_label));
  label.cchText = m_label.GetLength();
  // Without TBIF_BYINDEX the button is found by its command id, not by position as above.
  SendMessageW(bar, TB_SETBUTTONINFO, m_commandId, reinterpret_cast<LPARAM>(&label));
  DrawMenuBar(bar);
}

CFormAction* CFormActionButton::ParseAction() const {
  return new CFormAction(TagOf(m_tags, u"at") == u"submit", TagOf(m_tags, u"am") == u"post",
                         TagOf(m_tags, u"au"));
}
