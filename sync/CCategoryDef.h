// One category of the widget catalogue. The icon paths are relative to the
// category icon folder under the support folder.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"
#include "model/CatalogueLink.h"

// Holds the strings of one catalogue category, fixed at construction, and one subscription flag
// that starts at 0 and changes only through SetHasSubscribed. The overrides hand out the same
// members to code that knows the category only through CatalogueCategory, so both views always
// agree.
class CCategoryDef : public CatalogueCategory {
 public:
  CCategoryDef(const CeString& name, const CeString& mainIcon, const CeString& navIcon,
               const CeString& prefIcon, const CeString& id)
      : m_name(name), m_mainIcon(mainIcon), m_navIcon(navIcon), m_prefIcon(prefIcon), m_id(id) {}

  CeString GetName() const { return m_name; }
  CeString GetMainIcon() const { return m_mainIcon; }
  CeString GetNavIcon() const { return m_navIcon; }
  CeString GetPrefIcon() const { return m_prefIcon; }
  CeString GetId() const { return m_id; }
  bool HasSubscribed() const { return m_hasSubscribed != 0; }
  void SetHasSubscribed(bool flag) { m_hasSubscribed = flag ? 1 : 0; }

  // The data model's view.
  CeString GetCategoryId() const override { return m_id; }
  CeString GetCategoryName() const override { return m_name; }
  // The large size maps to the main icon and the small one to the preferences icon; the navigation
  // icon can be reached only through GetNavIcon.
  CeString GetIconName(bool large) const override { return large ? m_mainIcon : m_prefIcon; }
  bool HasSubscribedWidget() const override { return HasSubscribed(); }

 private:
  CeString m_name;
  CeString m_mainIcon;
  CeString m_navIcon;
  CeString m_prefIcon;
  CeString m_id;
  LONG m_hasSubscribed = 0;
};
