// The rotation cursor of one placement type: which item of the ad manager's
// list was picked last for that type. The manager owns its cursors; they
// survive reloads of the index.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class AdCursor {
 public:
  AdCursor() = default;
  ~AdCursor() = default;

  CeString m_type;
  // Index in the manager's list of the item last picked; -1 before the first.
  LONG m_lastIndex = -1;
  CeString m_lastId;
};
