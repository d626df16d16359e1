// A category of the widget catalogue, as read from widgets.xml.
#pragma once

#include "core/CeString.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"

class Category : public MirevoUserObject {
 public:
  Category() : MirevoUserObject(0, 0) {}
  // number: the category id of widgets.xml.
  Category(DWORD number, const CeString& name)
      : MirevoUserObject(MakeObjID(number, OBJKIND_CATEGORY), 0), m_name(name) {}

  CeString GetName() const { return m_name; }

 private:
  CeString m_name;
};
