/*
 * Turns a form's XML element into a list of pairs, each an element name and a tag string with that
 * element's settings. LoadFromElement walks the child elements and has BuildTagString put
 * attributes and texts under short keys, which the view then hands to the controls it makes.
 * FindListEntry works on a drop list's tags and finds the entry that a stored text stands for. The
 * form owns its pairs, and GetItem lends them out.
 */
#include "ui/forms/FormDef.h"

#include <cstdio>

#include <tinyxml.h>

#include "core/TraceLog.h"
#include "ui/forms/TagString.h"

namespace {

// Appends "<key=value>"; a missing value gives the key with nothing after "=".
void AppendItemTag(CeString& tags, const char* key, const char* value) {
  CeString wideKey;
  wideKey = key;
  CeString wideValue;
  // A missing attribute arrives as null and becomes an empty text, so readers of the tags cannot
  // tell it from an empty one.
  wideValue = value != nullptr ? value : "";
  std::u16string tag;
  AppendTag(tag, wideKey, wideValue);
  tags += tag.c_str();
}

void AppendAttribute(CeString& tags, const char* key, const TiXmlElement* element,
                     const char* attribute) {
  AppendItemTag(tags, key, element->Attribute(attribute));
}

// Keys of every item first, then those of its kind.
CeString BuildTagString(const TiXmlElement* element) {
  CeString tags;
  const std::string& name = element->ValueStr();
  AppendAttribute(tags, "id", element, "id");
  AppendAttribute(tags, "lbl", element, "label");
  AppendAttribute(tags, "req", element, "req");
  if (name == "edit") {
    AppendAttribute(tags, "t", element, "type");
    AppendAttribute(tags, "ml", element, "minlen");
    AppendAttribute(tags, "email", element, "email");
    AppendAttribute(tags, "zip", element, "zip");
    AppendAttribute(tags, "cfv", element, "crossFieldValidation");
    AppendAttribute(tags, "oe", element, "onEvent");
  } else if (name == "label") {
    AppendAttribute(tags, "j", element, "justify");
    AppendAttribute(tags, "b", element, "bold");
    AppendAttribute(tags, "fs", element, "fontsize");
    // Key t holds the text here but the type attribute in an edit, so a reader has to know the
    // item's kind.
    AppendItemTag(tags, "t", element->GetText());
  } else if (name == "droplist") {
    SHORT n = 0;
    char key[16];
    for (const TiXmlElement* item = element->FirstChildElement(); item != nullptr;
         item = item->NextSiblingElement()) {
      // Other children take no number, so the entries are numbered without gaps. Two items with
      // the second selected give it0, iv0, it1, iv1, si = 1 and ni = 2.
      if (item->ValueStr() != "item") continue;
      std::snprintf(key, sizeof key, "it%d", n);
      AppendItemTag(tags, key, item->GetText());
      std::snprintf(key, sizeof key, "iv%d", n);
      AppendAttribute(tags, key, item, "value");
      const char* selected = item->Attribute("selected");
      if (selected != nullptr && std::string(selected) == "yes") {
        std::snprintf(key, sizeof key, "%d", n);
        AppendItemTag(tags, "si", key);
      }
      ++n;
    }
    std::snprintf(key, sizeof key, "%d", n);
    AppendItemTag(tags, "ni", key);
    AppendAttribute(tags, "sevt", element, "sendEvent");
  } else if (name == "action") {
    AppendAttribute(tags, "at", element, "type");
    AppendAttribute(tags, "am", element, "method");
    AppendAttribute(tags, "au", element, "url");
    AppendAttribute(tags, "ul", element, "updLabel");
  } else if (name != "date") {
    // Elements the engine does not know keep their name and no settings.
    tags.Empty();
  }
  return tags;
}

}  // namespace

int FindListEntry(const WCHAR* listTags, const WCHAR* stored) {
  if (listTags == nullptr || stored == nullptr || *stored == 0) return -1;
  CeString countText;
  GetTagValue(listTags, u"ni", countText);
  const LONG count = countText.ToLong();
  // A match by value goes before a number: with iv0 = 2, the stored text 2 gives entry 0, not
  // entry 2.
  for (LONG i = 0; i < count; ++i) {
    CeString key;
    key.Format(u"iv%d", static_cast<int>(i));
    CeString value;
    if (GetTagValue(listTags, key, value) && !value.IsEmpty() && value == stored) {
      return static_cast<int>(i);
    }
  }
  LONG number = 0;
  for (const WCHAR* c = stored; *c != 0; ++c) {
    // The running number is checked before it grows, so a long row of digits stops early: with
    // five entries, 123 fails at the 3, because 12 is already too large, while 3 alone gives entry
    // 3.
    if (*c < u'0' || *c > u'9' || number >= count) return -1;
    number = number * 10 + (*c - u'0');
  }
  return number < count ? static_cast<int>(number) : -1;
}

FormDef::FormDef() = default;

FormDef::~FormDef() {
  for (int i = 0; i < m_items.GetSize(); ++i) delete m_items[i];
  m_items.RemoveAll();
}

bool FormDef::LoadFromElement(const TiXmlElement* form) {
  // A null element counts as success and leaves the form as it was.
  if (form == nullptr) return true;
  const char* id = form->Attribute("id");
  const char* title = form->Attribute("title");
  m_id = id != nullptr ? id : "";
  m_title = title != nullptr ? title : "";
  if (m_title.GetLength() > kMaxTitleLength) {
    m_title = CeString(std::u16string(static_cast<const WCHAR*>(m_title), kMaxTitleLength).c_str());
    TraceLog::Log(u"FormDef: the form's title is cut to its first 256 characters", 1);
  }
  // Comments and text between the children are not items.
  for (const TiXmlElement* child = form->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    // Tested ahead of the add, so a form of exactly 250 items loads whole and logs nothing.
    if (m_items.GetSize() == kMaxItems) {
      TraceLog::Log(u"FormDef: the form has more than 250 items; the rest are not shown", 1);
      break;
    }
    CeString name;
    name = child->Value();
    auto* item = new CeStringPair(name, BuildTagString(child));
    if (!m_items.Add(item)) delete item;
  }
  return true;
}

CeStringPair* FormDef::GetItem(int i) const {
  // An index out of range gives null; a returned pair stays the form's and is deleted with it.
  if (i < 0 || i >= m_items.GetSize()) return nullptr;
  return m_items[i];
}
