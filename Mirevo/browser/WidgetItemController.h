// Runs the actions a widget page defines against the window that shows it,
// and keeps the page's own menu: its commands go into the window's menu
// each time the menu opens, under command ids from 50000 up, and a chosen
// command runs its actions.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Mirevo/browser/WidgetItem.h"
#include "ce/windows.h"

class WidgetItemHandler;

class WidgetItemController {
 public:
  static constexpr UINT kFirstCommandId = 50000;

  void ProcessAction(const WidgetItem::Action* action, WidgetItemHandler* handler);
  // Puts the page commands into a menu about to open, at position: first a
  // separator, then the entries. The entries of an earlier build go first.
  void BuildMenu(HMENU menu, int position);
  // Runs the actions of the page command with that id; false when the id
  // is no page command.
  bool OnCommand(UINT id, WidgetItemHandler* handler);
  // Forgets the page menu (a new page starts loading).
  void ClearMenu() { m_pageMenu.clear(); }

  void InsertMenuEntry(HMENU menu, const std::shared_ptr<WidgetItem::MenuEntry>& entry,
                       int position);
  // Takes out the page items of an earlier build, here and in submenus; a
  // position before them moves back with each one. Whether any went.
  bool RemoveDynamicItems(HMENU menu, int* position);

  size_t GetPageMenuSize() const { return m_pageMenu.size(); }

 private:
  using Command = WidgetItem::DefineMenuAction::Command;

  std::vector<std::shared_ptr<WidgetItem::MenuEntry>> m_pageMenu;
  std::map<UINT, std::shared_ptr<Command>> m_commands;
  UINT m_nextId = kFirstCommandId;
};
