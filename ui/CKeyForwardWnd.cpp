/*
 * Rebuilds each key press as WM_KEYDOWN and sends it to the parent.
 */
#include "ui/CKeyForwardWnd.h"

void CKeyForwardWnd::OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {
  SendMessageTo(::GetParent(m_hWnd), WM_KEYDOWN, vk, MAKELPARAM(repeat, flags));
  *handled = true;
}
