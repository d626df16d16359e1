/*
 * Holds a profile's numbers, change flags and category order, and saves the profile number to the
 * registry and the order to its data file. The constructor keeps both numbers whole beside the
 * ids, because MakeRecordId gives the kind alone for a number that does not fit. DoSave needs a
 * nonzero profile number and writes the order as earlier removals have left it.
 */
#include "model/Profile.h"

#include <cstdio>
#include <string>

#include "ce/registry.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/ObjectNumber.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"

Profile::Profile() : MirevoUserObject(0, 0) {}

Profile::Profile(DWORD profileNumber, DWORD userNumber, std::vector<LONG> categoryOrder,
                 const CeString& transDate, bool subscriptionsChanged, bool orderChanged)
    : MirevoUserObject(MakeRecordId(profileNumber, OBJKIND_PROFILE), 0),
      m_userId(MakeRecordId(userNumber, OBJKIND_USER)),
      m_categoryOrder(std::move(categoryOrder)),
      m_transDate(transDate),
      m_subscriptionsChanged(subscriptionsChanged),
      m_orderChanged(orderChanged),
      m_profileNumber(profileNumber),
      m_userNumber(userNumber) {}

void Profile::RemoveCategoryOrderElement(int i) {
  if (i < 0 || static_cast<size_t>(i) >= m_categoryOrder.size()) return;
  m_categoryOrder.erase(m_categoryOrder.begin() + i);
}

// The count comes first, then the ids in order: 7 and 12 give "2","7","12", and an empty order
// gives "0".
std::string Profile::BuildOrderLine() const {
  std::string line;
  FormatStringA(line, "\"%i\"", static_cast<int>(m_categoryOrder.size()));
  for (LONG id : m_categoryOrder) {
    std::string field;
    line += FormatStringA(field, ",\"%i\"", static_cast<int>(id));
  }
  return line;
}

void Profile::DoSave() {
  Scoper scope("Profile::DoSave()");
  if (m_profileNumber == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
  std::u16string number;
  FormatString(number, u"%lu", m_profileNumber);
  try {
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
        .SetString(CAppSettings::kProfileIdValue, number.c_str());
  } catch (const MVException&) {
    // Not checked: the order file is still written.
  }

  const std::string line = BuildOrderLine();
  // Held across both the marker test and the replacement, so nobody else who takes this lock can
  // set the marker in between. The registry number is already written when the marker ends the
  // save early.
  SubChangesLock lock;
  if (statefile::Exists(subchanges::DataFilePath(subchanges::kOrderChangedFile).c_str())) {
    TraceLog::Log(u"Profile Mashup Save: kept the local order that waits for the server", 2);
    return;
  }
  std::u16string wide;
  NarrowToWide(wide, line.c_str());
  TraceLog::Log((u"Profile Mashup Save: " + wide).c_str(), 4);
  statefile::Replace(subchanges::DataFilePath(subchanges::kOrderFile).c_str(), line);
}
