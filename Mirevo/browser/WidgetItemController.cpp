/*
 * Carries out page actions and keeps the menu that a page defines. ProcessAction stores the
 * entries of a defineMenu in m_pageMenu and passes the other known actions to the
 * WidgetItemHandler. BuildMenu inserts the stored entries into a menu and records each command in
 * m_commands under its id, and OnCommand turns a chosen id back into that command's actions. A new
 * definition empties the id map, so its commands can be run only after BuildMenu has been called
 * again.
 */
#include "Mirevo/browser/WidgetItemController.h"

#include <string>

#include "Mirevo/browser/WidgetItemHandler.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "ui/forms/TagString.h"

namespace {

void Trace(const std::u16string& line) { TraceLog::Log(line.c_str(), 3); }

// The tag string of a setPref action: "<name=value><stock_label=>" for each
// field, in name order.
CeString PrefTags(const WidgetItem::SetPrefAction& action) {
  std::u16string tags;
  for (const auto& [name, value] : action.GetFields()) {
    AppendTag(tags, name.c_str(), value.c_str());
    tags += u"<stock_label=>";
  }
  return CeString(tags.c_str());
}

}  // namespace

void WidgetItemController::ProcessAction(const WidgetItem::Action* action,
                                         WidgetItemHandler* handler) {
  std::u16string line;
  switch (action->GetType()) {
    case WidgetItem::kGoto: {
      const auto* go = static_cast<const WidgetItem::GotoAction*>(action);
      Trace(FormatString(line, u"WidgetItemController::ProcessAction(): Going to [%s]",
                         static_cast<const WCHAR*>(go->GetLocation())));
      handler->Goto(go->GetLocation(), go->IsRedirect());
      break;
    }
    case WidgetItem::kSetPref: {
      const CeString tags = PrefTags(*static_cast<const WidgetItem::SetPrefAction*>(action));
      Trace(FormatString(line, u"WidgetItemController::ProcessAction(): Setting prefs [%s]",
                         static_cast<const WCHAR*>(tags)));
      handler->SetPrefs(tags);
      break;
    }
    case WidgetItem::kDefineMenu: {
      const auto* define = static_cast<const WidgetItem::DefineMenuAction*>(action);
      // The action may belong to a command that these two containers hold; it then outlives the
      // clearing only through the hold in OnCommand. Emptying the map also stops ids of the old
      // menu from running anything.
      m_pageMenu.clear();
      m_commands.clear();
      m_pageMenu = define->GetEntries();
      Trace(FormatString(line, u"WidgetItemController::ProcessAction(): Defining %d menu items",
                         static_cast<int>(m_pageMenu.size())));
      break;
    }
    case WidgetItem::kDefineWidgetItems: {
      const auto* define = static_cast<const WidgetItem::DefineWidgetItemsAction*>(action);
      std::vector<std::unique_ptr<WidgetItem>> items = define->MakeItems();
      Trace(FormatString(line, u"WidgetItemController::ProcessAction(): Defining %d children",
                         static_cast<int>(items.size())));
      // Items that the handler does not take out of the vector are destroyed at the end of this
      // block.
      handler->DefineChildren(items);
      break;
    }
    case WidgetItem::kWriteFile: {
      const auto* write = static_cast<const WidgetItem::WriteFileAction*>(action);
      Trace(FormatString(line, u"WidgetItemController::ProcessAction(): Write to file [%hs]",
                         write->GetFileName().c_str()));
      handler->WriteFile(write->GetFileName(), write->GetContents(), write->IsDone());
      break;
    }
    case WidgetItem::kLog: {
      const auto* log = static_cast<const WidgetItem::LogAction*>(action);
      Trace(FormatString(line, u"WidgetItemController::ProcessAction(): Log output level %d",
                         log->GetLevel()));
      handler->Log(log->GetLevel(), log->GetText());
      break;
    }
    default:
      break;
  }
}

// On a rebuild, position must lie just behind the earlier section. With two fixed items, a
// separator at 2 and commands at 3 and 4, the caller passes 5: removing the commands brings it to
// 3, the step back to 2 finds the separator, and the new section starts at 2.
void WidgetItemController::BuildMenu(HMENU menu, int position) {
  if (RemoveDynamicItems(menu, &position)) {
    // The separator the earlier build put ahead of its section.
    --position;
    DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  }
  if (m_pageMenu.empty()) return;
  InsertMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  ++position;
  // Ids run on through popups, which take none themselves: a command, a popup of two commands and
  // a command get the first id plus 0, 1, 2 and 3. Building again from the same entries gives the
  // same ids.
  m_nextId = kFirstCommandId;
  for (const auto& entry : m_pageMenu) {
    InsertMenuEntry(menu, entry, position);
    ++position;
  }
}

void WidgetItemController::InsertMenuEntry(HMENU menu,
                                           const std::shared_ptr<WidgetItem::MenuEntry>& entry,
                                           int position) {
  std::u16string line;
  const CeString label = entry->GetLabel();
  // The casts rest on IsPopup alone, so a new kind of entry would need a branch of its own.
  if (!entry->IsPopup()) {
    const UINT id = m_nextId++;
    m_commands[id] = std::static_pointer_cast<Command>(entry);
    Trace(FormatString(line, u"Inserting menu item [%s] with id %d",
                       static_cast<const WCHAR*>(label), static_cast<int>(id)));
    InsertMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, id, label);
    return;
  }
  const auto popup = std::static_pointer_cast<WidgetItem::DefineMenuAction::Popup>(entry);
  HMENU submenu = CreatePopupMenu();
  int index = 0;
  for (const auto& command : popup->GetCommands()) {
    InsertMenuEntry(submenu, command, index++);
  }
  Trace(FormatString(line, u"Inserting popup menu [%s]", static_cast<const WCHAR*>(label)));
  // Once inserted, the submenu belongs to the menu and is destroyed with it, so its handle is not
  // kept.
  InsertMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP,
              reinterpret_cast<UINT_PTR>(submenu), label);
}

// Recognizes the inserted commands by id alone, so the fixed items of the menu must keep their ids
// below kFirstCommandId.
bool WidgetItemController::RemoveDynamicItems(HMENU menu, int* position) {
  bool removed = false;
  int index = 0;
  for (;;) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU;
    // The call fails for an index past the last item, which ends the loop.
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &info)) break;
    bool take = false;
    if (info.hSubMenu == nullptr) {
      take = info.wID >= kFirstCommandId;
    } else {
      // A popup goes as a whole once anything was removed inside it. It gets no position, since
      // the caller's counts only items of the outer menu.
      take = RemoveDynamicItems(info.hSubMenu, nullptr);
    }
    if (!take) {
      ++index;
      continue;
    }
    DeleteMenu(menu, static_cast<UINT>(index), MF_BYPOSITION);
    // After a deletion the next item moves into this index, so index stays put; position shifts
    // only for items ahead of it.
    if (position != nullptr && index < *position) --*position;
    removed = true;
  }
  return removed;
}

bool WidgetItemController::OnCommand(UINT id, WidgetItemHandler* handler) {
  auto found = m_commands.find(id);
  // Ids of a menu replaced since it was built also end here, and false tells the caller that
  // nothing was run.
  if (found == m_commands.end()) return false;
  // A defineMenu among the actions replaces the page menu and the map; the
  // command and its actions stay alive through this hold until the last
  // action has run.
  const std::shared_ptr<Command> command = found->second;
  std::vector<const WidgetItem::Action*> actions;
  for (const auto& action : command->GetActions()) actions.push_back(action.get());
  // The remaining actions still run after a defineMenu among them.
  for (const WidgetItem::Action* action : actions) ProcessAction(action, handler);
  return true;
}
