// The pages of the widget on screen as a tree of page items: the root page
// whose action block defined child pages, those children, and so on. The
// tree owns every item in it and finds an item by the path of its page
// file, compared with "/" and "\" alike and without regard to the case of
// A to Z.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CeString.h"

class WidgetItem;

class WidgetItemTree {
 public:
  WidgetItemTree() = default;
  WidgetItemTree(const WidgetItemTree&) = delete;
  WidgetItemTree& operator=(const WidgetItemTree&) = delete;
  ~WidgetItemTree();

  // Replaces the whole tree with one root; the tree owns the item.
  void SetRootNode(WidgetItem* item, const WCHAR* path);
  // Hangs child under parent, its path the parent's folder followed by
  // href. MVException 62 when parent is not in the tree (child goes then).
  void AddChild(WidgetItem* parent, std::unique_ptr<WidgetItem> child, const WCHAR* href);
  // Destroys the item's children with their subtrees. 62 when the item is
  // not in the tree.
  void ClearChildren(WidgetItem* item);
  // The item of the page at path, or null.
  WidgetItem* FindItem(const WCHAR* path) const;
  // Null for the root and for an item not in the tree.
  WidgetItem* GetParent(WidgetItem* item) const;
  // Appends the item's children in order; nothing for an item not in the tree.
  void GetChildren(WidgetItem* item, std::vector<WidgetItem*>& children) const;
  // 62 when the item is not in the tree.
  CeString GetPathname(WidgetItem* item) const;
  void Clear();
  bool IsEmpty() const { return m_root == nullptr; }

  static std::u16string NormalizePath(const WCHAR* path);

 private:
  struct Node {
    Node* parent = nullptr;
    std::unique_ptr<WidgetItem> item;
    std::u16string path;
    std::vector<std::unique_ptr<Node>> children;
    std::set<const Node*>* deletions = nullptr;
    ~Node();
  };

  Node* NodeOf(WidgetItem* item) const;
  Node* MustFind(WidgetItem* item) const;
  void Map(Node* node);
  void UnmapDeletions();

  std::unique_ptr<Node> m_root;
  std::set<const Node*> m_deletions;
  std::map<const WidgetItem*, Node*> m_items;
  std::map<std::u16string, Node*> m_paths;
};
