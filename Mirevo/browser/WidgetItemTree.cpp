/*
 * Keeps page items in a tree of heap nodes, plus two lookup maps that point into it: one by item
 * address, one by normalized path. A node enters both maps through Map when it is added. A dying
 * node writes its address into m_deletions, and UnmapDeletions then drops the map entries that
 * lead to it, so it has to run after a partial delete and before the next lookup.
 */
#include "Mirevo/browser/WidgetItemTree.h"

#include "Mirevo/browser/WidgetItem.h"
#include "core/MVException.h"

WidgetItemTree::Node::~Node() {
  // Children first, then the page item, then the record of the deletion.
  children.clear();
  item.reset();
  // Only the address is recorded, for comparing; it must not be followed once this destructor
  // returns.
  if (deletions != nullptr) deletions->insert(this);
}

// Members are destroyed in reverse order of declaration, so without this call m_deletions would be
// gone before m_root, whose nodes still write to it.
WidgetItemTree::~WidgetItemTree() { Clear(); }

std::u16string WidgetItemTree::NormalizePath(const WCHAR* path) {
  std::u16string normal = path != nullptr ? path : u"";
  for (char16_t& c : normal) {
    if (c == u'/') c = u'\\';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return normal;
}

void WidgetItemTree::SetRootNode(WidgetItem* item, const WCHAR* path) {
  Clear();
  m_root = std::make_unique<Node>();
  m_root->item.reset(item);
  m_root->path = NormalizePath(path);
  m_root->deletions = &m_deletions;
  Map(m_root.get());
}

void WidgetItemTree::AddChild(WidgetItem* parent, std::unique_ptr<WidgetItem> child,
                              const WCHAR* href) {
  Node* parentNode = MustFind(parent);
  std::u16string path = parentNode->path;
  // With the parent at "news\main.htm" and the href "Img/A.htm", the folder part is "news\" and
  // the child is stored under "news\img\a.htm".
  const size_t separator = path.find_last_of(u"\\/");
  // A parent path without any separator leaves the href alone.
  path = separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
  path += href != nullptr ? href : u"";

  auto node = std::make_unique<Node>();
  node->parent = parentNode;
  node->item = std::move(child);
  node->path = NormalizePath(path.c_str());
  node->deletions = &m_deletions;
  Map(node.get());
  // The maps hold the raw pointer; moving the unique_ptr leaves the node where it is.
  parentNode->children.push_back(std::move(node));
}

void WidgetItemTree::ClearChildren(WidgetItem* item) {
  Node* node = MustFind(item);
  node->children.clear();
  UnmapDeletions();
}

WidgetItem* WidgetItemTree::FindItem(const WCHAR* path) const {
  auto found = m_paths.find(NormalizePath(path));
  return found != m_paths.end() ? found->second->item.get() : nullptr;
}

WidgetItem* WidgetItemTree::GetParent(WidgetItem* item) const {
  Node* node = NodeOf(item);
  return node != nullptr && node->parent != nullptr ? node->parent->item.get() : nullptr;
}

void WidgetItemTree::GetChildren(WidgetItem* item, std::vector<WidgetItem*>& children) const {
  Node* node = NodeOf(item);
  if (node == nullptr) return;
  for (const auto& child : node->children) children.push_back(child->item.get());
}

CeString WidgetItemTree::GetPathname(WidgetItem* item) const {
  return CeString(MustFind(item)->path.c_str());
}

void WidgetItemTree::Clear() {
  m_root.reset();
  m_items.clear();
  m_paths.clear();
  m_deletions.clear();
}

WidgetItemTree::Node* WidgetItemTree::NodeOf(WidgetItem* item) const {
  auto found = m_items.find(item);
  return found != m_items.end() ? found->second : nullptr;
}

WidgetItemTree::Node* WidgetItemTree::MustFind(WidgetItem* item) const {
  Node* node = NodeOf(item);
  if (node == nullptr) throw MVException(MVERR_PAGE_MODEL_CHILD, 0);
  return node;
}

void WidgetItemTree::Map(Node* node) {
  m_items[node->item.get()] = node;
  // A later page with the same path takes the entry.
  m_paths[node->path] = node;
}

void WidgetItemTree::UnmapDeletions() {
  for (auto it = m_items.begin(); it != m_items.end();) {
    it = m_deletions.count(it->second) != 0 ? m_items.erase(it) : std::next(it);
  }
  // Entries are matched by node, not by path, so one that a newer page has taken over survives the
  // deletion of the older page.
  for (auto it = m_paths.begin(); it != m_paths.end();) {
    it = m_deletions.count(it->second) != 0 ? m_paths.erase(it) : std::next(it);
  }
  // A leftover address could match a node allocated there later and cost it its entries.
  m_deletions.clear();
}
