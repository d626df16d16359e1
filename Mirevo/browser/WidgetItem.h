// One page of a widget as the program reads it: its title, the address of
// the content source it was made from, and the actions of its action blocks
// (go to an address, set a preference, define menu commands, define child
// pages, save a file).
//
// The markup, read with TinyXML over the page's 8-bit text:
//   <html><head><title>T</title>
//     <link rel="mirevo.source" href="..."/></head>
//   <body>... <input id="mirevo-xml"><actions>
//     <action name="goToUrl"><location redirect="true">a.html</location></action>
//     <action name="setPref"><pref><field name="zip" value="94710"/></pref></action>
//     <action name="defineMenu"><menuItems>
//       <menuItem label="L"><actions>...</actions></menuItem>
//       <subMenu label="S"><menuItems><menuItem label="L"><actions>...</actions>
//       </menuItem></menuItems></subMenu></menuItems></action>
//     <action name="defineWidgetItems"><items><item>p2.html</item></items></action>
//     <action name="saveFile"><contents filename="f.txt" done="true">text</contents></action>
//   </actions></input></body></html>
// Names and fixed values are compared exactly. Failures raise MVException
// 57 (text not well-formed) and 58 (a required element missing).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"

class WidgetItem {
 public:
  class Action;
  using ActionList = std::vector<std::unique_ptr<Action>>;

  // Kinds of actions.
  static constexpr int kGoto = 0;
  static constexpr int kSetPref = 1;
  static constexpr int kDefineMenu = 2;
  static constexpr int kDefineWidgetItems = 3;
  static constexpr int kWriteFile = 4;
  static constexpr int kLog = 5;

  class Action {
   public:
    virtual ~Action() = default;
    virtual int GetType() const = 0;
  };

  class GotoAction : public Action {
   public:
    explicit GotoAction(const std::string& xml);
    int GetType() const override { return kGoto; }
    const CeString& GetLocation() const { return m_location; }
    bool IsRedirect() const { return m_redirect; }

   private:
    CeString m_location;
    bool m_redirect = false;
  };

  class SetPrefAction : public Action {
   public:
    explicit SetPrefAction(const std::string& xml);
    int GetType() const override { return kSetPref; }
    // Field name to value, in character-code order of the names.
    const std::map<std::u16string, std::u16string>& GetFields() const { return m_fields; }

   private:
    std::map<std::u16string, std::u16string> m_fields;
  };

  class MenuEntry {
   public:
    virtual ~MenuEntry() = default;
    virtual CeString GetLabel() const = 0;
    virtual bool IsPopup() const = 0;
  };

  class DefineMenuAction : public Action {
   public:
    class Command : public MenuEntry {
     public:
      explicit Command(const std::string& xml);
      CeString GetLabel() const override { return m_label; }
      bool IsPopup() const override { return false; }
      const ActionList& GetActions() const { return m_actions; }

     private:
      CeString m_label;
      ActionList m_actions;
    };

    class Popup : public MenuEntry {
     public:
      explicit Popup(const std::string& xml);
      CeString GetLabel() const override { return m_label; }
      bool IsPopup() const override { return true; }
      const std::vector<std::shared_ptr<Command>>& GetCommands() const { return m_commands; }

     private:
      CeString m_label;
      std::vector<std::shared_ptr<Command>> m_commands;
    };

    explicit DefineMenuAction(const std::string& xml);
    int GetType() const override { return kDefineMenu; }
    // The entries are shared with the page menu and the command map, which
    // go on using them after the page that defined them has gone.
    const std::vector<std::shared_ptr<MenuEntry>>& GetEntries() const { return m_entries; }

   private:
    std::vector<std::shared_ptr<MenuEntry>> m_entries;
  };

  class DefineWidgetItemsAction : public Action {
   public:
    explicit DefineWidgetItemsAction(const std::string& xml);
    int GetType() const override { return kDefineWidgetItems; }
    const std::vector<CeString>& GetHrefs() const { return m_hrefs; }
    // New page items for the hrefs, in order, for the page tree to take
    // over. A menu command can run the action again; each run gets items of
    // its own.
    std::vector<std::unique_ptr<WidgetItem>> MakeItems() const;

   private:
    std::vector<CeString> m_hrefs;
  };

  class WriteFileAction : public Action {
   public:
    explicit WriteFileAction(const std::string& xml);
    int GetType() const override { return kWriteFile; }
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetContents() const { return m_contents; }
    bool IsDone() const { return m_done; }

   private:
    std::string m_fileName;
    std::string m_contents;
    bool m_done = false;
  };

  // Reserved for output of the program itself; no markup makes one.
  class LogAction : public Action {
   public:
    LogAction(std::string text, int level) : m_text(std::move(text)), m_level(level) {}
    int GetType() const override { return kLog; }
    const std::string& GetText() const { return m_text; }
    int GetLevel() const { return m_level; }

   private:
    std::string m_text;
    int m_level;
  };

  WidgetItem(const std::string& pageText, const CeString& href, WidgetItem* parent);
  WidgetItem(const WidgetItem&) = delete;
  WidgetItem& operator=(const WidgetItem&) = delete;
  // Detaches the item from its parent; destroys its actions and children.
  virtual ~WidgetItem();

  void SetXml(const std::string& pageText) { m_pageText = pageText; }
  // Reads the page text: title, source href, then the action blocks. The
  // actions of an earlier parse go first. A failure part way leaves the
  // actions read before it.
  virtual void Parse();
  // Appends the actions of every "mirevo-xml" input of the text.
  void FindActions(const std::string& text);
  // Appends the actions of one action block text; an empty text, or one
  // without an "actions" root, gives none.
  static void ParseActions(const std::string& text, ActionList& list);
  static bool DefinesItems(const ActionList& list);

  const CeString& GetHref() const { return m_href; }
  const CeString& GetTitle() const { return m_title; }
  const CeString& GetSourceHref() const { return m_sourceHref; }
  const ActionList& GetActions() const { return m_actions; }
  WidgetItem* GetParent() const { return m_parent; }
  const std::vector<WidgetItem*>& GetChildren() const { return m_children; }

  void SetParent(WidgetItem* parent);
  // Refuses the item itself and an item already among the children.
  bool AddChild(WidgetItem* child);
  void RemoveChild(WidgetItem* child);
  bool IsChild(const WidgetItem* child) const;

 private:
  CeString m_href;
  CeString m_title;
  CeString m_sourceHref;
  WidgetItem* m_parent = nullptr;
  std::vector<WidgetItem*> m_children;
  std::string m_pageText;
  ActionList m_actions;
};
