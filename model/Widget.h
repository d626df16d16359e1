// A widget of the catalogue, as read from widgets.xml. Its icon is not part
// of the record.
#pragma once

#include "core/CeString.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"

// A record fixed at construction, with getters and no setters. The widget number and the category
// number are both turned into object ids, each with its own kind, so GetCategoryId returns such an
// id and not the catalogue's bare number. A default-made widget has object id 0, category id 0,
// empty texts and both flags false.
class Widget : public MirevoUserObject {
 public:
  Widget() : MirevoUserObject(0, 0) {}
  Widget(DWORD categoryNumber, const CeString& description, const CeString& name,
         DWORD widgetNumber, const CeString& version, bool live, bool package)
      : MirevoUserObject(MakeObjID(widgetNumber, OBJKIND_WIDGET), 0),
        m_name(name),
        m_description(description),
        m_version(version),
        m_categoryId(MakeObjID(categoryNumber, OBJKIND_CATEGORY)),
        m_live(live),
        m_package(package) {}

  CeString GetName() const { return m_name; }
  CeString GetDescription() const { return m_description; }
  CeString GetVersion() const { return m_version; }
  DWORD GetCategoryId() const { return m_categoryId; }
  bool IsLive() const { return m_live; }
  bool IsPackage() const { return m_package; }

 private:
  CeString m_name;
  CeString m_description;
  CeString m_version;  // the catalogue's version text
  DWORD m_categoryId = 0;
  bool m_live = false;
  bool m_package = false;
};
