// Takes over a control (a list view) and passes every key press on to the
// control's parent, so that the parent's own key handling sees keys the
// focused control would otherwise eat.
#pragma once

#include "ui/CeWindowImpl.h"

class CKeyForwardWnd : public CeWindowImpl {
 public:
  CKeyForwardWnd() = default;
  // The key goes to the parent with the same key, repeat count and flags;
  // the control itself does not see it.
  void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) override;
};
