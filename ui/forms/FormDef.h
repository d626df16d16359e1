// A form definition of the XML forms engine: the id and title of a "form"
// element and one item per child element, in document order. An item holds
// the child's element name and a tag string that packs its settings as
// "<key=value>" pairs under short keys; controls, the form view and the
// widget preferences read them back with GetTagValue.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"
#include "core/CeStringPair.h"
#include "core/SimpleArray.h"

class TiXmlElement;

// The entry of a droplist item (its tag string) that a stored value names:
// the entry whose value ("iv"N) it is, or else, for a value stored as the
// entry's number, the entry of that number. -1 when it names none.
int FindListEntry(const WCHAR* listTags, const WCHAR* stored);

class FormDef {
 public:
  // A form past these sizes is not one a person fills in: the items after
  // the first kMaxItems and the title past kMaxTitleLength are dropped.
  static constexpr int kMaxItems = 250;
  static constexpr int kMaxTitleLength = 256;

  FormDef();
  FormDef(const FormDef&) = delete;
  FormDef& operator=(const FormDef&) = delete;
  // Deletes the items.
  virtual ~FormDef();

  // Reads the definition from a parsed "form" element; returns true.
  bool LoadFromElement(const TiXmlElement* form);

  CeString GetId() const { return m_id; }
  CeString GetTitle() const { return m_title; }
  int GetItemCount() const { return m_items.GetSize(); }
  // Null when i is negative or not below the count.
  CeStringPair* GetItem(int i) const;

 private:
  CeString m_id;
  CeString m_title;
  SimpleArray<CeStringPair*> m_items;  // first: element name, second: tag string; owned
};
