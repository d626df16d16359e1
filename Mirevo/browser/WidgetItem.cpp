/*
 * Turns a page's text into a title, a source address and a list of action objects, and keeps the
 * tree of page items. Parse reads the head, then FindActions picks out the action blocks and
 * ParseActions passes each action element to MakeAction. Nested pieces are printed back to text
 * and parsed again by the constructor that takes them, so no object keeps a pointer into a TinyXML
 * document. A menu command reads its own actions through ParseActions too, which makes the reading
 * recursive. A parent owns its children through raw pointers and deletes them.
 */
#include "Mirevo/browser/WidgetItem.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"

namespace {

constexpr const char* kActionsElement = "actions";
constexpr const char* kActionElement = "action";
constexpr const char* kInputElement = "input";
constexpr const char* kActionBlockId = "mirevo-xml";
constexpr const char* kSourceRel = "mirevo.source";
constexpr const char* kTrue = "true";

[[noreturn]] void Raise(DWORD code) { throw MVException(code, 0); }

CeString Widen(const char* text) {
  // Null, as TinyXML gives for an absent attribute, becomes an empty string, so callers need no
  // test of their own.
  CeString wide;
  wide = text != nullptr ? text : "";
  return wide;
}

std::u16string WideText(const char* text) {
  return std::u16string(static_cast<const WCHAR*>(Widen(text)));
}

bool AttributeIs(const TiXmlElement* element, const char* name, const char* value) {
  const char* found = element->Attribute(name);
  // An absent attribute matches no value, and case counts: redirect="True" is not a redirect.
  return found != nullptr && std::strcmp(found, value) == 0;
}

// Parses text into document; 57 when it is not well-formed.
void ParseText(TiXmlDocument& document, const std::string& text) {
  document.Parse(text.c_str());
  if (document.Error()) Raise(MVERR_XML_PARSE);
}

// The root element of an action's or menu entry's own text, which must be
// named name; 58 otherwise.
TiXmlElement* OwnRoot(TiXmlDocument& document, const std::string& xml, const char* name) {
  ParseText(document, xml);
  TiXmlElement* root = document.FirstChildElement();
  if (root == nullptr || std::strcmp(root->Value(), name) != 0) Raise(MVERR_XML_MISSING_ELEMENT);
  // The element belongs to the caller's document, so that document must outlive each use of the
  // pointer.
  return root;
}

TiXmlElement* RequiredChild(TiXmlElement* parent, const char* name) {
  TiXmlElement* child = parent->FirstChildElement(name);
  if (child == nullptr) Raise(MVERR_XML_MISSING_ELEMENT);
  return child;
}

std::string Printed(TiXmlNode* node) {
  std::string text;
  NodeToString(node, text);
  return text;
}

// One action of a block, or none for an element that names no action (or
// names one without what it acts on).
std::unique_ptr<WidgetItem::Action> MakeAction(TiXmlElement* element) {
  const char* name = element->Attribute("name");
  if (name == nullptr) return nullptr;
  const std::string xml = Printed(element);
  if (std::strcmp(name, "goToUrl") == 0) {
    auto action = std::make_unique<WidgetItem::GotoAction>(xml);
    // An empty location drops this one action, while an action with no location element at all
    // raises 58 in the constructor and ends the reading of the block.
    if (action->GetLocation().IsEmpty()) return nullptr;
    return action;
  }
  if (std::strcmp(name, "defineWidgetItems") == 0) {
    return std::make_unique<WidgetItem::DefineWidgetItemsAction>(xml);
  }
  if (std::strcmp(name, "setPref") == 0) return std::make_unique<WidgetItem::SetPrefAction>(xml);
  if (std::strcmp(name, "defineMenu") == 0) {
    return std::make_unique<WidgetItem::DefineMenuAction>(xml);
  }
  if (std::strcmp(name, "saveFile") == 0) {
    auto action = std::make_unique<WidgetItem::WriteFileAction>(xml);
    // As with goToUrl, a missing file name only drops the action, but a missing contents element
    // raises 58.
    if (action->GetFileName().empty()) return nullptr;
    return action;
  }
  return nullptr;
}

}  // namespace

// Actions and menu entries.

WidgetItem::GotoAction::GotoAction(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* location = RequiredChild(OwnRoot(document, xml, kActionElement), "location");
  m_location = Widen(GetElementText(location));
  m_redirect = AttributeIs(location, "redirect", kTrue);
}

WidgetItem::SetPrefAction::SetPrefAction(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* pref = RequiredChild(OwnRoot(document, xml, kActionElement), "pref");
  // A field without a name attribute is kept under the empty name, and one without a value gets an
  // empty value.
  for (TiXmlElement* field = pref->FirstChildElement("field"); field != nullptr;
       field = field->NextSiblingElement("field")) {
    // A name that comes again keeps its first value.
    m_fields.emplace(WideText(field->Attribute("name")), WideText(field->Attribute("value")));
  }
}

WidgetItem::DefineMenuAction::Command::Command(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* root = OwnRoot(document, xml, "menuItem");
  m_label = Widen(root->Attribute("label"));
  // These actions can themselves hold a defineMenu, whose commands are read by this same
  // constructor one level further in.
  ParseActions(Printed(RequiredChild(root, kActionsElement)), m_actions);
}

WidgetItem::DefineMenuAction::Popup::Popup(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* root = OwnRoot(document, xml, "subMenu");
  m_label = Widen(root->Attribute("label"));
  TiXmlElement* items = RequiredChild(root, "menuItems");
  // Menus are two levels deep at most: a popup holds commands only.
  for (TiXmlElement* item = items->FirstChildElement("menuItem"); item != nullptr;
       item = item->NextSiblingElement("menuItem")) {
    // Command's constructor raises 58 for an item without actions, which would lose the whole
    // menu, so such an item is skipped beforehand.
    if (item->FirstChildElement(kActionsElement) == nullptr) continue;
    m_commands.push_back(std::make_shared<Command>(Printed(item)));
  }
}

WidgetItem::DefineMenuAction::DefineMenuAction(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* items = RequiredChild(OwnRoot(document, xml, kActionElement), "menuItems");
  // Entries keep the order of the markup, which becomes their order in the menu; elements of other
  // names are passed over.
  for (TiXmlElement* entry = items->FirstChildElement(); entry != nullptr;
       entry = entry->NextSiblingElement()) {
    if (std::strcmp(entry->Value(), "menuItem") == 0) {
      m_entries.push_back(std::make_shared<Command>(Printed(entry)));
    } else if (std::strcmp(entry->Value(), "subMenu") == 0) {
      m_entries.push_back(std::make_shared<Popup>(Printed(entry)));
    }
  }
}

WidgetItem::DefineWidgetItemsAction::DefineWidgetItemsAction(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* items = RequiredChild(OwnRoot(document, xml, kActionElement), "items");
  for (TiXmlElement* item = items->FirstChildElement("item"); item != nullptr;
       item = item->NextSiblingElement("item")) {
    // An item element without text still adds an empty href, so the list has one entry for each
    // item element.
    m_hrefs.push_back(Widen(GetElementText(item)));
  }
}

std::vector<std::unique_ptr<WidgetItem>> WidgetItem::DefineWidgetItemsAction::MakeItems() const {
  std::vector<std::unique_ptr<WidgetItem>> items;
  for (const CeString& href : m_hrefs) {
    // The new items have neither page text nor parent; SetXml has to supply the text before Parse
    // can succeed.
    items.push_back(std::make_unique<WidgetItem>(std::string(), href, nullptr));
  }
  return items;
}

WidgetItem::WriteFileAction::WriteFileAction(const std::string& xml) {
  TiXmlDocument document;
  TiXmlElement* contents = RequiredChild(OwnRoot(document, xml, kActionElement), "contents");
  // A std::string must not be assigned from null, hence the two tests. A missing filename leaves
  // the member empty, which MakeAction takes as the sign to drop the action.
  if (const char* name = contents->Attribute("filename")) m_fileName = name;
  m_done = AttributeIs(contents, "done", kTrue);
  if (const char* text = GetElementText(contents)) m_contents = text;
}

// The page item.

WidgetItem::WidgetItem(const std::string& pageText, const CeString& href, WidgetItem* parent)
    : m_href(href), m_pageText(pageText) {
  // The parent deletes its children in its destructor, so an item that still has a parent by then
  // must have been created with new.
  if (parent != nullptr) SetParent(parent);
}

WidgetItem::~WidgetItem() {
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  m_actions.clear();
  while (!m_children.empty()) {
    WidgetItem* child = m_children.front();
    // The child leaves the list and loses its parent pointer before the delete; otherwise its
    // destructor would call RemoveChild on this half-destroyed item.
    m_children.erase(m_children.begin());
    child->m_parent = nullptr;
    delete child;
  }
}

void WidgetItem::Parse() {
  Scoper scope("WidgetItem::Parse()");
  m_actions.clear();
  TiXmlDocument document;
  ParseText(document, m_pageText);

  TiXmlElement* html = nullptr;
  for (TiXmlElement* top = document.FirstChildElement(); top != nullptr;
       top = top->NextSiblingElement()) {
    if (std::strcmp(top->Value(), "html") == 0) {
      html = top;
      break;
    }
  }
  TiXmlElement* head = html != nullptr ? html->FirstChildElement("head") : nullptr;
  TiXmlElement* title = head != nullptr ? head->FirstChildElement("title") : nullptr;
  // A missing html or head element ends here too, while a title element without text passes. On
  // this failure m_title and m_sourceHref keep the values of an earlier parse, although m_actions
  // is already empty.
  if (title == nullptr) {
    if (TiXmlNode* first = document.FirstChild()) {
      const std::string printed = Printed(first);
      TraceLog::Log(Widen(printed.c_str()), 4);
    }
    Raise(MVERR_XML_MISSING_ELEMENT);
  }

  m_title = Widen(GetElementText(title));
  // Emptied first, so that a page without a source link does not keep the address from an earlier
  // parse.
  m_sourceHref.Empty();
  std::vector<TiXmlNode*> links;
  FindAllNodesTopDownLR(head, "link", links);
  for (TiXmlNode* node : links) {
    TiXmlElement* link = node->ToElement();
    if (link == nullptr || link == head) continue;
    // The last matching link wins.
    if (AttributeIs(link, "rel", kSourceRel)) m_sourceHref = Widen(link->Attribute("href"));
  }
  // The search starts from the top of the document, so action blocks count wherever they stand in
  // the page, not just in the body.
  FindActions(m_pageText);
}

void WidgetItem::FindActions(const std::string& text) {
  TiXmlDocument document;
  ParseText(document, text);
  std::vector<TiXmlNode*> inputs;
  FindAllNodesTopDownLR(&document, kInputElement, inputs);
  for (TiXmlNode* node : inputs) {
    TiXmlElement* input = node->ToElement();
    if (input == nullptr || !AttributeIs(input, "id", kActionBlockId)) continue;
    // Only the first actions element of an input is read. Further matching inputs add their
    // actions to the same list.
    TiXmlElement* block = input->FirstChildElement(kActionsElement);
    if (block == nullptr) continue;
    ParseActions(Printed(block), m_actions);
  }
}

void WidgetItem::ParseActions(const std::string& text, ActionList& list) {
  // TinyXML reports an empty document as an error, so without this test an empty text would raise
  // 57 instead of giving no actions.
  if (text.empty()) return;
  TiXmlDocument document;
  ParseText(document, text);
  TiXmlElement* block = document.FirstChildElement(kActionsElement);
  if (block == nullptr) return;
  for (TiXmlElement* element = block->FirstChildElement(kActionElement); element != nullptr;
       element = element->NextSiblingElement(kActionElement)) {
    if (auto action = MakeAction(element)) list.push_back(std::move(action));
  }
}

// Looks only at the list itself: a defineWidgetItems inside a menu command does not count until
// that command runs.
bool WidgetItem::DefinesItems(const ActionList& list) {
  return std::any_of(list.begin(), list.end(), [](const std::unique_ptr<Action>& action) {
    return action->GetType() == kDefineWidgetItems;
  });
}

void WidgetItem::SetParent(WidgetItem* parent) {
  if (parent == m_parent) return;
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  // Set before AddChild, which then finds the link already in place and only appends to the list.
  // A null parent leaves the item detached, and its deletion falls to whoever holds it.
  m_parent = parent;
  if (parent != nullptr) parent->AddChild(this);
}

// Passes ownership of the child to this item, taking it from its former parent if it had another
// one.
bool WidgetItem::AddChild(WidgetItem* child) {
  if (child == nullptr || child == this || IsChild(child)) return false;
  m_children.push_back(child);
  if (child->m_parent != this) {
    if (child->m_parent != nullptr) child->m_parent->RemoveChild(child);
    child->m_parent = this;
  }
  return true;
}

void WidgetItem::RemoveChild(WidgetItem* child) {
  // Changes the list only: the child is not deleted and its m_parent stays as it was, so SetParent
  // and AddChild set that pointer themselves. A child not in the list changes nothing.
  m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
}

bool WidgetItem::IsChild(const WidgetItem* child) const {
  return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}
