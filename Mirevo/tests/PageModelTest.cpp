// The widget page model: reading a page's markup and action blocks, running
// actions and page menus through the item controller, and the page tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mirevo/browser/WidgetItem.h"
#include "Mirevo/browser/WidgetItemController.h"
#include "Mirevo/browser/WidgetItemHandler.h"
#include "Mirevo/browser/WidgetItemTree.h"
#include "ProgramFixture.h"
#include "core/MVException.h"
#include "ui/MenuUtils.h"

namespace {

using Actions = WidgetItem::ActionList;

// Every page carries an XML declaration, a doctype and a comment ahead of the html element, so
// each test that uses it also checks that the parser gets past them. The title is fixed, which is
// why the tests expect "Today".
std::string Page(const std::string& head, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<!-- a widget page -->\n"
         "<html><head><title>Today</title>" +
         head + "</head><body>" + body + "</body></html>";
}

std::string Block(const std::string& actions) { return "<actions>" + actions + "</actions>"; }

// The id is what marks the element as carrying action blocks; the same element with another id is
// passed over. Content is placed inside the tag as child elements, so it has to be well-formed XML
// along with the rest of the page.
std::string Input(const std::string& content) {
  return "<input type=\"hidden\" id=\"mirevo-xml\">" + content + "</input>";
}

std::string Goto(const std::string& location, const std::string& attributes = "") {
  return "<action name=\"goToUrl\"><location" + attributes + ">" + location +
         "</location></action>";
}

std::string Command(const std::string& label, const std::string& actions) {
  return "<menuItem label=\"" + label + "\">" + Block(actions) + "</menuItem>";
}

std::string Menu(const std::string& entries) {
  return "<action name=\"defineMenu\"><menuItems>" + entries + "</menuItems></action>";
}

// Turns a thrown MVException into its code, so a test can compare it like a plain value. A body
// that returns normally gives 0, and exceptions of other types pass through and fail the test.
DWORD CodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const MVException& e) {
    return e.GetCode();
  }
  return 0;
}

// The cast is unchecked, so the caller has to know from GetType, or from the markup it wrote, that
// the action is a kGoto.
const WidgetItem::GotoAction& AsGoto(const std::unique_ptr<WidgetItem::Action>& action) {
  return static_cast<const WidgetItem::GotoAction&>(*action);
}

// Records what the actions ask of the window.
class RecordingHandler : public WidgetItemHandler {
 public:
  std::vector<std::string> calls;
  std::vector<std::unique_ptr<WidgetItem>> children;

  void Goto(const CeString& location, bool redirect) override {
    calls.push_back("goto " + Narrow(static_cast<const WCHAR*>(location)) +
                    (redirect ? " redirect" : ""));
  }
  void SetPrefs(const CeString& tags) override {
    calls.push_back("prefs " + Narrow(static_cast<const WCHAR*>(tags)));
  }
  void DefineChildren(std::vector<std::unique_ptr<WidgetItem>>& items) override {
    calls.push_back("children " + std::to_string(items.size()));
    // Takes the items out of the caller's vector, leaving null pointers there. They live as long
    // as the handler, so tests can still look at them after later actions have run.
    for (auto& item : items) children.push_back(std::move(item));
  }
  void WriteFile(const std::string& name, const std::string& contents, bool done) override {
    calls.push_back("write " + name + " " + contents + (done ? " done" : ""));
  }
  void Log(int level, const std::string& text) override { calls.push_back("log " + text); }
};

class PageModelTest : public ProgramTest {};

TEST_F(PageModelTest, APageGivesItsTitleSourceAndTheActionsOfEveryBlockInOrder) {
  // The last matching link sits inside a meta element, so the expected source shows two rules at
  // once: the search goes below the direct children of the head, and a later match replaces an
  // earlier one.
  const std::string page = Page(
      "<link rel=\"stylesheet\" href=\"s.css\"/>"
      "<link rel=\"mirevo.source\" href=\"http://a.example/first\"/>"
      "<link rel=\"Mirevo.Source\" href=\"http://a.example/case\"/>"
      "<meta><link rel=\"mirevo.source\" href=\"http://a.example/last\"/></meta>",
      "<p>text</p>" +
          Input(Block(Goto("one.html", " redirect=\"true\"") +
                      "<action name=\"setPref\"><pref><field name=\"b\" value=\"2\"/>"
                      "<field name=\"a\" value=\"1\"/><field name=\"b\" value=\"3\"/></pref>"
                      "</action>"
                      "<action name=\"noSuchAction\"><x/></action><other/>") +
                Block(Goto("ignored.html"))) +
          "<div>" +
          Input(Block("<action name=\"defineWidgetItems\"><items><item>p1.html</item>"
                      "<item/></items></action>"
                      "<action name=\"saveFile\"><contents filename=\"f.txt\" done=\"TRUE\">"
                      "abc</contents></action>" +
                      Menu(Command("One", Goto("x.html")) + "<subMenu label=\"More\"><menuItems>" +
                           Command("Two", Goto("y.html")) +
                           "<menuItem label=\"Empty\"/><subMenu label=\"Deep\"><menuItems>" +
                           Command("Three", Goto("z.html")) +
                           "</menuItems></subMenu></menuItems></subMenu>"))) +
          "</div>" + "<input id=\"other\">" + Block(Goto("not-mine.html")) + "</input>");

  WidgetItem item(page, u"", nullptr);
  item.Parse();
  EXPECT_EQ(item.GetTitle(), u"Today");
  EXPECT_EQ(item.GetSourceHref(), u"http://a.example/last");

  const Actions& actions = item.GetActions();
  // Two actions come from the first input and three from the second. The unknown action name, the
  // element that is not an action, the second block within the same input and the input with
  // another id add nothing.
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0]->GetType(), WidgetItem::kGoto);
  EXPECT_EQ(AsGoto(actions[0]).GetLocation(), u"one.html");
  EXPECT_TRUE(AsGoto(actions[0]).IsRedirect());

  ASSERT_EQ(actions[1]->GetType(), WidgetItem::kSetPref);
  const auto& fields = static_cast<const WidgetItem::SetPrefAction&>(*actions[1]).GetFields();
  using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
  // Field b is given twice, as 2 and then as 3, and the first value stays. The pairs come out
  // sorted by name, so a stands before b although the markup has b first.
  const Pairs expected = {{u"a", u"1"}, {u"b", u"2"}};
  EXPECT_EQ(Pairs(fields.begin(), fields.end()), expected);

  ASSERT_EQ(actions[2]->GetType(), WidgetItem::kDefineWidgetItems);
  const auto& hrefs =
      static_cast<const WidgetItem::DefineWidgetItemsAction&>(*actions[2]).GetHrefs();
  ASSERT_EQ(hrefs.size(), 2u);
  EXPECT_EQ(hrefs[0], u"p1.html");
  // An item element without text still counts and gives an empty href, so positions in the list
  // match the markup.
  EXPECT_EQ(hrefs[1], u"");

  ASSERT_EQ(actions[3]->GetType(), WidgetItem::kWriteFile);
  const auto& write = static_cast<const WidgetItem::WriteFileAction&>(*actions[3]);
  EXPECT_EQ(write.GetFileName(), "f.txt");
  EXPECT_EQ(write.GetContents(), "abc");
  EXPECT_FALSE(write.IsDone());  // "TRUE" is not "true"

  ASSERT_EQ(actions[4]->GetType(), WidgetItem::kDefineMenu);
  const auto& entries = static_cast<const WidgetItem::DefineMenuAction&>(*actions[4]).GetEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0]->IsPopup());
  EXPECT_EQ(entries[0]->GetLabel(), u"One");
  ASSERT_TRUE(entries[1]->IsPopup());
  const auto& popup = static_cast<const WidgetItem::DefineMenuAction::Popup&>(*entries[1]);
  // Of the submenu's three entries only "Two" is left. The same kind of entry without actions
  // directly in the menu is an error instead, as the next test shows.
  ASSERT_EQ(popup.GetCommands().size(), 1u);  // no entry without actions, no deeper menu
  EXPECT_EQ(popup.GetCommands()[0]->GetLabel(), u"Two");
  EXPECT_TRUE(WidgetItem::DefinesItems(actions));

  // A second parse replaces the actions of the first.
  item.Parse();
  // Appending to the earlier list would give 10 here.
  EXPECT_EQ(item.GetActions().size(), 5u);
}

TEST_F(PageModelTest, PagesAndBlocksThatFailRaiseTheirCodes) {
  struct Case {
    const char* what;
    std::string page;
    DWORD code;
    // How many actions the item still holds after Parse has thrown. Those read before the failing
    // one stay in the list, so a caller that catches the exception can find a partly filled item.
    size_t actionsKept;
  };
  // The case that keeps one action has a.html before the faulty goToUrl and b.html after it: the
  // first is already stored, and the second is never reached because the exception ends the parse.
  const Case cases[] = {
      {"not well-formed", Page("", "<p>open"), MVERR_XML_PARSE, 0},
      {"no title", "<html><head></head><body/></html>", MVERR_XML_MISSING_ELEMENT, 0},
      {"no head", "<!-- c --><html><body/></html>", MVERR_XML_MISSING_ELEMENT, 0},
      {"goToUrl without location",
       Page("", Input(Block(Goto("a.html") + "<action name=\"goToUrl\"/>" + Goto("b.html")))),
       MVERR_XML_MISSING_ELEMENT, 1},
      {"menu item without actions", Page("", Input(Block(Menu("<menuItem label=\"No\"/>")))),
       MVERR_XML_MISSING_ELEMENT, 0},
      {"broken block", Page("", Input("<actions><action name=\"goToUrl\"></actions>")),
       MVERR_XML_PARSE, 0},
  };
  for (const Case& c : cases) {
    WidgetItem item(c.page, u"", nullptr);
    EXPECT_EQ(CodeOf([&] { item.Parse(); }), c.code) << c.what;
    EXPECT_EQ(item.GetActions().size(), c.actionsKept) << c.what;
  }
  // The page without a title is in the trace log before the failure.
  EXPECT_TRUE(TraceHas("<html>"));
}

TEST_F(PageModelTest, BlocksWithoutActionsGiveNoneAndNoError) {
  // The second text has its action under a root other than actions. The third has, in turn, an
  // unknown name, no name at all, an empty location and a saveFile without a filename. An empty
  // location is dropped quietly, whereas a goToUrl with no location element raises an error.
  const std::string texts[] = {
      "",
      "<other><action name=\"goToUrl\"><location>a</location></action></other>",
      Block("<action name=\"jump\"><location>a</location></action><action><location>b"
            "</location></action>" +
            Goto("") + "<action name=\"saveFile\"><contents>no name</contents></action>"),
  };
  for (const std::string& text : texts) {
    Actions actions;
    EXPECT_EQ(CodeOf([&] { WidgetItem::ParseActions(text, actions); }), 0u) << text;
    EXPECT_TRUE(actions.empty()) << text;
  }
  // Here the marked input is present but empty, which has to be as harmless as a page with no such
  // input.
  WidgetItem plain(Page("", "<input id=\"mirevo-xml\"/><p>no block</p>"), u"", nullptr);
  plain.Parse();
  EXPECT_EQ(plain.GetTitle(), u"Today");
  EXPECT_TRUE(plain.GetActions().empty());
}

TEST_F(PageModelTest, ActionsReachTheHandlerAsTheyStand) {
  Actions actions;
  // The redirect attribute is compared exactly, so "True" leaves b.html an ordinary goto. The
  // empty pref is there to show that SetPrefs is still called, with an empty string.
  WidgetItem::ParseActions(
      Block(Goto("a.html") + Goto("b.html", " redirect=\"True\"") +
            "<action name=\"setPref\"><pref/></action>"
            "<action name=\"setPref\"><pref><field name=\"zip\" value=\"94710\"/>"
            "<field name=\"city\"/></pref></action>"
            "<action name=\"defineWidgetItems\"><items><item>a.html</item><item>b.html</item>"
            "</items></action>"
            "<action name=\"saveFile\"><contents filename=\"n.txt\" done=\"true\">x</contents>"
            "</action>"),
      actions);
  // Added by hand rather than through markup, to send a log action down the same path. The handler
  // notes only the text, so the level 2 is not checked.
  actions.push_back(std::make_unique<WidgetItem::LogAction>("note", 2));
  WidgetItemController controller;
  RecordingHandler handler;
  for (const auto& action : actions) controller.ProcessAction(action.get(), &handler);
  // Each preference becomes a name and value tag followed by an empty stock_label tag, in name
  // order: city comes before zip, and its missing value is written as nothing after the equals
  // sign.
  const std::vector<std::string> expected = {
      "goto a.html", "goto b.html",
      "prefs ",      "prefs <city=><stock_label=><zip=94710><stock_label=>",
      "children 2",  "write n.txt x done",
      "log note",
  };
  EXPECT_EQ(handler.calls, expected);
  EXPECT_EQ(handler.children[0]->GetHref(), u"a.html");

  // Each run of the same action hands over items of its own.
  controller.ProcessAction(actions[4].get(), &handler);
  // Entries 0 and 1 come from the first run and 2 and 3 from the second. The handler still owns
  // the first pair, so a different address proves a separate object and not memory used again.
  ASSERT_EQ(handler.children.size(), 4u);
  EXPECT_NE(handler.children[0].get(), handler.children[2].get());
  EXPECT_EQ(handler.children[2]->GetHref(), u"a.html");
}

// Adds a popup menu shaped like the browser's and a controller that keeps its state between calls.
// A test first calls Define, then Build to put the entries into the menu, and then OnCommand with
// an id that Build gave out.
class PageMenuTest : public PageModelTest {
 protected:
  void SetUp() override {
    PageModelTest::SetUp();
    // Three items, a separator, the Sync submenu and one more item; the page
    // section goes in right before the separator, as in the browser's menu.
    menu = CreatePopupMenu();
    // Id 0 stands for the separator in this list. Position -1 appends, so the loop's order is the
    // menu's order.
    for (UINT id : {40005u, 40006u, 40008u, 0u}) {
      InsertMenuW(menu, static_cast<UINT>(-1), MF_BYPOSITION | (id ? MF_STRING : MF_SEPARATOR), id,
                  u"item");
    }
    HMENU sync = CreatePopupMenu();
    InsertMenuW(sync, 0, MF_BYPOSITION | MF_STRING, 40029, u"All Widgets");
    InsertMenuW(menu, static_cast<UINT>(-1), MF_BYPOSITION | MF_POPUP,
                reinterpret_cast<UINT_PTR>(sync), u"Sync");
    InsertMenuW(menu, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, 40007, u"Subscriptions");
  }
  // The position is looked up anew for each build, because a page section already in the menu
  // moves the Sync submenu down. At first Sync is at 4, giving 3, the separator; with three page
  // entries and their own separator in place it is at 8, giving 7.
  void Build() { controller.BuildMenu(menu, FindSubMenuPos(menu, 40029) - 1); }
  void TearDown() override {
    // DestroyMenu also destroys the submenus attached to the menu, so the Sync popup needs no call
    // of its own.
    DestroyMenu(menu);
    PageModelTest::TearDown();
  }
  // The parsed actions are destroyed when this returns. Whatever Build and OnCommand need later
  // must therefore be held by the controller, not reached through the action.
  void Define(const std::string& entries) {
    Actions actions;
    WidgetItem::ParseActions(Block(Menu(entries)), actions);
    for (const auto& action : actions) controller.ProcessAction(action.get(), &handler);
  }
  std::vector<uitest::MenuEntry> Items() { return uitest::ReadMenu(menu); }

  HMENU menu = nullptr;
  WidgetItemController controller;
  RecordingHandler handler;
};

TEST_F(PageMenuTest, ThePageSectionFollowsASeparatorWithIdsInDocumentOrder) {
  Define(Command("A", Goto("a.html")) + Command("B", Goto("b.html")) +
         "<subMenu label=\"P\"><menuItems>" + Command("C", Goto("c.html")) +
         Command("D", Goto("d.html")) + "</menuItems></subMenu>");
  // The second round shows that a build takes out the old section before putting in the new one.
  // The count stays at 10: the six entries from SetUp, one added separator, A, B and the popup P.
  for (int build = 0; build < 2; ++build) {
    Build();
    const auto items = Items();
    ASSERT_EQ(items.size(), 10u) << build;
    EXPECT_TRUE(items[3].separator) << build;
    EXPECT_EQ(items[4].id, 50000u);
    EXPECT_EQ(items[4].text, u"A");
    EXPECT_EQ(items[5].id, 50001u);
    EXPECT_EQ(items[6].text, u"P");
    // The popup itself uses up no id, so its commands go on from B's 50001 with 50002 and 50003.
    ASSERT_EQ(items[6].popup.size(), 2u);
    EXPECT_EQ(items[6].popup[0].id, 50002u);
    EXPECT_EQ(items[6].popup[1].id, 50003u);
  }
  EXPECT_TRUE(controller.OnCommand(50003, &handler));
  // Defining the menu makes no call to the handler, so the command's goto is the only entry.
  EXPECT_EQ(handler.calls, std::vector<std::string>{"goto d.html"});

  // After the page went, the next build takes the section out again.
  controller.ClearMenu();
  Build();
  ASSERT_EQ(Items().size(), 6u);
  EXPECT_TRUE(Items()[3].separator);
  // 49999 lies just below the first page id, 50000.
  EXPECT_FALSE(controller.OnCommand(49999, &handler));
}

TEST_F(PageMenuTest, ACommandThatRedefinesTheMenuRunsToItsEnd) {
  // The command's first action replaces the very menu that holds the command. Its action list has
  // to survive that, or the goto that follows would run from destroyed data.
  Define(Command("Switch", Menu(Command("New", Goto("new.html"))) + Goto("after.html")));
  Build();
  EXPECT_TRUE(controller.OnCommand(50000, &handler));
  EXPECT_EQ(handler.calls, std::vector<std::string>{"goto after.html"});
  // The old id went with the map; the new menu shows at the next build.
  EXPECT_FALSE(controller.OnCommand(50000, &handler));
  Build();
  const auto items = Items();
  // Six fixed entries, the section's separator and "New", which receives id 50000 again because
  // numbering restarts with each build.
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[4].text, u"New");
  EXPECT_TRUE(controller.OnCommand(50000, &handler));
  EXPECT_EQ(handler.calls.back(), "goto new.html");
}

// A page item that counts its destruction.
class CountedItem : public WidgetItem {
 public:
  // Shared by all instances and not reset by itself, so a test has to set it to 0 before it
  // counts.
  static inline int destroyed = 0;
  explicit CountedItem(const char16_t* href) : WidgetItem("", href, nullptr) {}
  ~CountedItem() override { ++destroyed; }
};

TEST_F(PageModelTest, TheTreeFindsPagesByNormalisedPathAndOwnsWhatItHolds) {
  CountedItem::destroyed = 0;
  WidgetItemTree tree;
  auto* root = new CountedItem(u"");
  // The tree takes ownership of the raw root pointer. The path's folder, without index.html, is
  // the base against which the children's relative paths are resolved.
  tree.SetRootNode(root, u"\\Storage Card\\Data\\widgets\\12\\index.html");
  auto first = std::make_unique<CountedItem>(u"Pages/Two.html");
  WidgetItem* two = first.get();
  tree.AddChild(root, std::move(first), u"Pages/Two.html");
  auto second = std::make_unique<CountedItem>(u"pages\\two.HTML");
  WidgetItem* again = second.get();
  tree.AddChild(root, std::move(second), u"pages\\two.HTML");

  EXPECT_EQ(tree.GetPathname(two), u"\\storage card\\data\\widgets\\12\\pages\\two.html");
  // Both children normalise to the same path. The lookup gives the one added last, while the
  // earlier one stays in the tree as a child and keeps its own path.
  EXPECT_EQ(tree.FindItem(u"/Storage Card/Data/widgets/12/pages/TWO.html"), again);
  EXPECT_EQ(tree.FindItem(u"/storage card/data/widgets/12/INDEX.html"), root);
  std::vector<WidgetItem*> children;
  tree.GetChildren(root, children);
  EXPECT_EQ(children, (std::vector<WidgetItem*>{two, again}));
  EXPECT_EQ(tree.GetParent(two), root);
  EXPECT_EQ(tree.GetParent(root), nullptr);

  tree.ClearChildren(two);  // no children: nothing changes
  EXPECT_EQ(CountedItem::destroyed, 0);
  tree.ClearChildren(root);
  // The root itself survives. From here on the pointers two and again are dangling and must not be
  // used.
  EXPECT_EQ(CountedItem::destroyed, 2);
  EXPECT_EQ(tree.FindItem(u"\\storage card\\data\\widgets\\12\\pages\\two.html"), nullptr);
  // The vector still holds the two destroyed items; it is emptied so that the check sees only what
  // GetChildren puts in.
  children.clear();
  tree.GetChildren(root, children);
  EXPECT_TRUE(children.empty());

  // A new root replaces the old tree and its items.
  tree.SetRootNode(new CountedItem(u""), u"\\w\\index.html");
  // The two children from before plus the old root.
  EXPECT_EQ(CountedItem::destroyed, 3);
  EXPECT_EQ(tree.FindItem(u"\\Storage Card\\Data\\widgets\\12\\index.html"), nullptr);
}

TEST_F(PageModelTest, ItemsOutsideTheTreeAreRefusedWithCode62) {
  WidgetItemTree tree;
  WidgetItem stranger("", u"", nullptr);
  EXPECT_EQ(CodeOf([&] {
              tree.AddChild(&stranger, std::make_unique<WidgetItem>("", u"a", nullptr), u"a");
            }),
            MVERR_PAGE_MODEL_CHILD);
  EXPECT_EQ(CodeOf([&] { tree.ClearChildren(&stranger); }), MVERR_PAGE_MODEL_CHILD);
  EXPECT_EQ(CodeOf([&] { tree.GetPathname(&stranger); }), MVERR_PAGE_MODEL_CHILD);
  // Starts with one element so that the size check can tell an untouched vector from a cleared
  // one. GetChildren and GetParent answer quietly for an unknown item, unlike the three calls
  // above.
  std::vector<WidgetItem*> children{&stranger};
  tree.GetChildren(&stranger, children);
  EXPECT_EQ(children.size(), 1u);
  EXPECT_EQ(tree.GetParent(&stranger), nullptr);
  EXPECT_TRUE(tree.IsEmpty());
}

}  // namespace
