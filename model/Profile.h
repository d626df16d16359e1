// The user's profile: its category order (the home page's row ids), the time
// of the last local subscription or order change, and whether subscription
// or order changes wait for the server. DoSave stores PROFILEID and the
// order file mashupCatList.
//
// As with the user, the server's profile id is kept whole beside the object
// id, which carries it only while it fits an object number.
#pragma once

#include <vector>

#include "core/CeString.h"
#include "core/MirevoUserObject.h"

class Profile : public MirevoUserObject {
 public:
  Profile();
  Profile(DWORD profileNumber, DWORD userNumber, std::vector<LONG> categoryOrder,
          const CeString& transDate, bool subscriptionsChanged, bool orderChanged);

  // PROFILEID, then the order line into mashupCatList. MVException 94 when
  // the profile number is 0. The order is not written over a local order
  // change that still waits for the server (Mashup_Changed present): the
  // order this record carries is then older than the user's.
  void DoSave() override;

  // Removes the entry at position i; nothing when i is out of range.
  void RemoveCategoryOrderElement(int i);

  DWORD GetProfileNumber() const { return m_profileNumber; }
  DWORD GetUserNumber() const { return m_userNumber; }
  DWORD GetUserId() const { return m_userId; }
  const std::vector<LONG>& GetCategoryOrder() const { return m_categoryOrder; }
  void SetCategoryOrder(std::vector<LONG> order) { m_categoryOrder = std::move(order); }
  CeString GetTransDate() const { return m_transDate; }
  bool AreSubscriptionsChanged() const { return m_subscriptionsChanged; }
  bool IsOrderChanged() const { return m_orderChanged; }

  // The order line: the count and each id, quoted and separated by commas.
  std::string BuildOrderLine() const;

 private:
  DWORD m_userId = 0;
  std::vector<LONG> m_categoryOrder;
  CeString m_transDate;
  bool m_subscriptionsChanged = false;
  bool m_orderChanged = false;
  DWORD m_profileNumber = 0;
  DWORD m_userNumber = 0;
};
