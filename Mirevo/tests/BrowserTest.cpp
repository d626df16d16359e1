// The widget browser on the fake HTML engine: opening a widget with its
// locks, the page pipeline, page script's actions, the history and Back,
// paging through the page tree, addresses, menus and commands.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/CStrandWnd.h"
#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ResourceIds.h"
#include "ProgramFixture.h"
#include "ce/htmlviewtest.h"
#include "core/ErrorTexts.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "model/CAppSettings.h"
#include "model/CWidgetPrefs.h"
#include "model/ProtectedValue.h"
#include "sync/CAdRecord.h"
#include "sync/CStrandDefList.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/NavBar.h"

namespace {

namespace html = ce::htmltest;

// The address the control spells for a device path.
std::u16string Target(const std::u16string& devicePath) {
  std::u16string target = u"file://";
  for (char16_t c : devicePath) {
    if (c == u'\\') {
      target += u'/';
    } else if (c == u' ') {
      target += u"%20";
    } else {
      target += c;
    }
  }
  return target;
}

// The same path as the browser keeps it: decoded, with "/" separators.
std::u16string Decoded(const std::u16string& devicePath) {
  std::u16string path = devicePath;
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return path;
}

std::string Page(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<html><head><title>" + title + "</title>" + head + "</head><body>" + body +
         "</body></html>";
}

std::string Actions(const std::string& actions) {
  return "<input id=\"mirevo-xml\"><actions>" + actions + "</actions></input>";
}

class BrowserTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    InstallSampleContent({"101", "103", "102"});
    // 103's own start page jumps to the web; here it stays a plain page.
    WriteWidgetFile("103", "index.html", Page("Tech Briefs", "<p>briefs</p>"));
  }

  // Opens a widget as the home window does.
  CBrowserWnd* OpenWidget(const char16_t* id) {
    CStrandDefList* catalogue = CStrandDefList::GetInstance();
    catalogue->SetCurrentSource(catalogue->FindById(id));
    auto* record = static_cast<BrowserLaunchInfo*>(std::calloc(1, sizeof(BrowserLaunchInfo)));
    record->launchType = MVBROWSER_LAUNCHTYPE_STRAND;
    const std::string start = "file://" + Narrow(WidgetPath(id, u"index.html"));
    std::strncpy(record->startAddress, start.c_str(), sizeof record->startAddress - 1);
    auto* browser = static_cast<CBrowserWnd*>(WindowManager::Instance()->Show(
        WindowManager::kBrowser, reinterpret_cast<DWORD_PTR>(record)));
    uitest::PumpMessages();
    return browser;
  }
  std::u16string WidgetPath(const char16_t* id, const char16_t* file) const {
    return WidgetsFolder() + u"\\" + id + u"\\" + file;
  }
  void Tap(CBrowserWnd* browser, const std::u16string& href) {
    html::TapLink(browser->GetHtmlControl(), href);
    uitest::PumpMessages();
  }
  void PageOutput(CBrowserWnd* browser, const std::string& actions) {
    html::RequestImage(browser->GetHtmlControl(), "mirevo:<actions>" + actions + "</actions>");
    uitest::PumpMessages();
  }
  std::u16string LastAddress(CBrowserWnd* browser) {
    for (auto request : html::Requests(browser->GetHtmlControl())) {
      if (request.message == DTM_NAVIGATE) last_ = request.address;
    }
    return last_;
  }
  std::vector<std::u16string> History(CBrowserWnd* browser) {
    std::vector<std::u16string> history;
    for (const CeString& entry : browser->GetHistory()) history.push_back(std::u16string(entry));
    return history;
  }
  USHORT CurrentType() { return WindowManager::Instance()->GetCurrentType(); }

  std::u16string last_;
};

TEST_F(BrowserTest, AWidgetPageRunsItsActionsBeforeTheControlReadsIt) {
  CBrowserWnd* browser = OpenWidget(u"101");
  ASSERT_NE(browser, nullptr);
  const std::u16string index = Target(WidgetPath(u"101", u"index.html"));
  EXPECT_EQ(History(browser), std::vector<std::u16string>{index});
  EXPECT_EQ(browser->GetPageTitle(), u"Headlines");
  EXPECT_EQ(browser->GetNavigationState(), CBrowserWnd::kIdle);
  // The page defined its two stories: it is the root of the page tree.
  WidgetItem* root = browser->GetCurrentItem();
  ASSERT_NE(root, nullptr);
  std::vector<WidgetItem*> stories;
  browser->GetPageTree().GetChildren(root, stories);
  EXPECT_EQ(stories.size(), 2u);
  EXPECT_EQ(browser->GetPageController().GetPageMenuSize(), 2u);

  // The control read the page the browser wrote back, sponsor places filled.
  const auto loaded = html::LoadedBytes(browser->GetHtmlControl());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, ReadDeviceFile(WidgetPath(u"101", u"index.html")));
  EXPECT_EQ(loaded->find("mirevoReplacer=\"update-date\"></div>"), std::string::npos);

  // The widget is read-locked while it is on screen.
  const DWORD widget = MakeObjID(101, OBJKIND_WIDGET);
  EXPECT_EQ(browser->GetCurrentWidget(), widget);
  EXPECT_EQ(MirevoUserObject::WriteLock(widget), nullptr);
  EXPECT_EQ(browser->GetNavBar()->GetTitle(), std::u16string(u"Headlines"));
  EXPECT_TRUE(browser->GetNavBar()->IsAnimating());  // a live widget

  WindowManager::Instance()->Show(WindowManager::kHome, 1);
  HANDLE writer = MirevoUserObject::WriteLock(widget);
  EXPECT_NE(writer, nullptr);
  MirevoUserObject::WriteUnlock(writer);
  EXPECT_TRUE(browser->IsExited());
  EXPECT_TRUE(browser->GetHistory().empty());

  const std::vector<std::string> usage = UsageLines();
  EXPECT_NE(std::find(usage.begin(), usage.end(), ";101;enter;;;"), usage.end());
}

TEST_F(BrowserTest, ABrowserThatGoesWhileShowingAWidgetGivesBackItsReadLock) {
  ASSERT_NE(OpenWidget(u"101"), nullptr);
  const DWORD widget = MakeObjID(101, OBJKIND_WIDGET);
  ASSERT_EQ(MirevoUserObject::WriteLock(widget), nullptr);
  WindowManager::Destroy();  // as at the program's exit
  uitest::PumpMessages();
  HANDLE writer = MirevoUserObject::WriteLock(widget);
  EXPECT_NE(writer, nullptr);
  MirevoUserObject::WriteUnlock(writer);
}

TEST_F(BrowserTest, TheSampleWidgetsAskOnlyWhenTheUserChoosesAndStayOnTheDevice) {
  // Weather stores a place when the user picks one, not when it opens.
  CWidgetPrefs* prefs = CStrandDefList::GetInstance()->FindById(u"102")->GetWidgetPrefs();
  ASSERT_NE(prefs, nullptr);
  int questions = 0;
  const auto answerLater = [&questions] {
    if (SoftKeyLabels() != std::vector<std::u16string>{u"Sync Now", u"Sync Later"}) return;
    ++questions;
    uitest::PressSoftKey(1);
  };
  Then(answerLater);
  CBrowserWnd* browser = OpenWidget(u"102");
  EXPECT_EQ(questions, 0);
  prefs->LoadPrefValues();
  EXPECT_EQ(prefs->GetValueCount(), 0);
  // What the page's script asks for when Berkeley is chosen.
  Then(answerLater);
  PageOutput(browser,
             "<action name=\"setPref\"><pref><field name=\"zip\" value=\"94710\"/>"
             "<field name=\"units\" value=\"C\"/></pref></action>");
  EXPECT_EQ(questions, 1);
  prefs->LoadPrefValues();
  ASSERT_EQ(prefs->GetValueCount(), 1);
  EXPECT_EQ(std::u16string(prefs->GetValue(0)),
            u"<units=C><stock_label=><zip=94710><stock_label=>");

  // Tech Briefs opens today's page of its own folder in place of its start page.
  WindowManager::Instance()->Show(WindowManager::kHome, 1);
  WriteWidgetFile("103", "index.html", SourceFile("devserver/content/widgets/103/index.html"));
  browser = OpenWidget(u"103");
  EXPECT_EQ(History(browser),
            std::vector<std::u16string>{Target(WidgetPath(u"103", u"today.html"))});

  // No sample page or ad's landing sends the user off the device (the
  // source link names where the content comes from; nothing follows it).
  const std::filesystem::path content =
      std::filesystem::path(MIREVO_SOURCE_DIR) / "devserver" / "content";
  std::vector<std::filesystem::path> pages{content / "ads" / "ad_index.xml"};
  for (const char* folder : {"widgets", "ads"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(content / folder)) {
      if (entry.path().extension() == ".html") pages.push_back(entry.path());
    }
  }
  for (const auto& page : pages) {
    std::ifstream file(page);
    ASSERT_TRUE(file.good()) << page;
    std::string line;
    while (std::getline(file, line)) {
      if (line.find("mirevo.source") != std::string::npos) continue;
      for (const char* address : {"href=\"", "src=\"", "<location", "url=\""}) {
        const size_t at = line.find(address);
        if (at == std::string::npos) continue;
        EXPECT_EQ(line.find("://", at), std::string::npos) << page << ": " << line;
      }
    }
  }
}

TEST_F(BrowserTest, OpeningTheWidgetAgainStartsAFreshHistoryAndTree) {
  CBrowserWnd* browser = OpenWidget(u"101");
  Tap(browser, u"story1.html");
  EXPECT_EQ(browser->GetHistory().size(), 2u);
  WindowManager::Instance()->Show(WindowManager::kHome, 1);
  OpenWidget(u"103");
  EXPECT_EQ(History(browser),
            std::vector<std::u16string>{Target(WidgetPath(u"103", u"index.html"))});
  EXPECT_EQ(browser->GetCurrentItem(), nullptr);  // 103 defines no pages
  EXPECT_EQ(browser->GetPageTree().FindItem(browser->GetRootPage()), nullptr);
}

TEST_F(BrowserTest, BackWalksTheHistoryThenLeavesForTheWidgetsCategory) {
  CBrowserWnd* browser = OpenWidget(u"101");
  Tap(browser, u"story1.html");
  Tap(browser, u"story2.html");
  Tap(browser, u"story1.html");  // known: not added again
  const std::u16string index = Target(WidgetPath(u"101", u"index.html"));
  const std::u16string one = Target(WidgetPath(u"101", u"story1.html"));
  const std::u16string two = Target(WidgetPath(u"101", u"story2.html"));
  EXPECT_EQ(History(browser), (std::vector<std::u16string>{index, one, two}));

  browser->ProcessBack();
  uitest::PumpMessages();
  EXPECT_EQ(History(browser), (std::vector<std::u16string>{index, one}));
  EXPECT_EQ(LastAddress(browser), one);
  browser->ProcessBack();
  uitest::PumpMessages();
  EXPECT_EQ(History(browser), std::vector<std::u16string>{index});
  EXPECT_EQ(LastAddress(browser), index);

  browser->ProcessBack();
  uitest::PumpMessages();
  ASSERT_EQ(CurrentType(), WindowManager::kHome);
  auto* home = static_cast<CStrandWnd*>(WindowManager::Instance()->GetCurrentWindow());
  EXPECT_TRUE(home->IsStrandMode());
}

TEST_F(BrowserTest, BackPressedWhileNavigatingRunsOnceTheNavigationCompletes) {
  CBrowserWnd* browser = OpenWidget(u"101");
  html::SetAutoComplete(browser->GetHtmlControl(), false);
  Tap(browser, u"story1.html");
  ASSERT_EQ(browser->GetNavigationState(), CBrowserWnd::kNavigating);
  browser->ProcessBack();
  EXPECT_EQ(CurrentType(), WindowManager::kBrowser);
  html::CompleteLoad(browser->GetHtmlControl());
  uitest::PumpMessages();
  // The delayed Back went back to the start page, and the story is gone
  // from the history.
  EXPECT_EQ(LastAddress(browser), Target(WidgetPath(u"101", u"index.html")));
  html::CompleteLoad(browser->GetHtmlControl());
  uitest::PumpMessages();
  EXPECT_EQ(History(browser),
            std::vector<std::u16string>{Target(WidgetPath(u"101", u"index.html"))});
}

TEST_F(BrowserTest, TheArrowKeysPageThroughTheTreeWithoutWrapping) {
  CBrowserWnd* browser = OpenWidget(u"101");
  HWND content = GetWindow(browser->GetHtmlControl(), GW_CHILD);
  auto key = [&](UINT vk) {
    SendMessageW(content, WM_KEYDOWN, vk, 0);
    uitest::PumpMessages();
  };
  const std::u16string one = WidgetPath(u"101", u"story1.html");
  const std::u16string two = WidgetPath(u"101", u"story2.html");
  Tap(browser, u"story1.html");
  key(VK_LEFT);  // the first page of its level: nothing
  EXPECT_EQ(std::u16string(browser->GetCachedPage()), Decoded(one));
  key(VK_RIGHT);
  EXPECT_EQ(browser->GetPageTitle(), u"City library extends its hours");
  const size_t navigations = html::Requests(browser->GetHtmlControl()).size();
  key(VK_RIGHT);  // the last page: no wrap-around
  EXPECT_EQ(html::Requests(browser->GetHtmlControl()).size(), navigations);
  key(VK_LEFT);
  EXPECT_EQ(browser->GetPageTitle(), u"Harbour bridge opens a month early");

  // The page uses the keys itself while a field has the caret.
  html::SetArrowsUsed(browser->GetHtmlControl(), true);
  key(VK_RIGHT);
  EXPECT_EQ(html::Requests(browser->GetHtmlControl()).size(), navigations + 1);

  // Up goes to the parent page; from the root it leaves the browser.
  EXPECT_EQ(SoftKeyLabels().front(), u"Up");
  uitest::PressSoftKey(0);
  uitest::PumpMessages();
  EXPECT_EQ(browser->GetPageTitle(), u"Headlines");
  uitest::PressSoftKey(0);
  uitest::PumpMessages();
  EXPECT_EQ(CurrentType(), WindowManager::kHome);
}

// The left soft key is a Pocket PC's only way back: on a page outside the
// widget's page tree (an ad's landing page opened from a widget page) it
// reads "Back" and returns to the page the user came from; there "Up"
// works again.
TEST_F(BrowserTest, TheLeftKeyGoesBackFromAPageOutsideTheTreeBeforeItGoesUp) {
  const std::u16string landing =
      std::u16string(kProductFolder) + u"\\data\\ads\\7\\land.html";
  WriteDeviceFile(landing, Page("Offer", "<p>an offer</p>"));
  CBrowserWnd* browser = OpenWidget(u"101");
  Tap(browser, u"story1.html");
  EXPECT_EQ(SoftKeyLabels().front(), u"Up");
  Tap(browser, Target(landing));
  ASSERT_EQ(History(browser).back(), Target(landing));
  EXPECT_EQ(SoftKeyLabels().front(), u"Back");

  uitest::PressSoftKey(0);
  uitest::PumpMessages();
  ASSERT_EQ(CurrentType(), WindowManager::kBrowser);
  EXPECT_EQ(std::u16string(browser->GetCachedPage()), Decoded(WidgetPath(u"101", u"story1.html")));
  EXPECT_EQ(SoftKeyLabels().front(), u"Up");
  uitest::PressSoftKey(0);
  uitest::PumpMessages();
  EXPECT_EQ(browser->GetPageTitle(), u"Headlines");
}

TEST_F(BrowserTest, RequestedAddressesBecomeTargets) {
  WriteWidgetFile("101", "sub/page.html", Page("Sub", "<p>a page in a folder</p>"));
  CBrowserWnd* browser = OpenWidget(u"101");
  Tap(browser, u"sub/page.html");
  // Relative addresses join the decoded folder as it stands.
  const std::u16string root = u"file://" + Decoded(WidgetsFolder() + u"\\101\\");
  struct Case {
    const char16_t* address;
    std::u16string target;
  };
  const Case cases[] = {
      {u"http://news.example/a.html", u"http://news.example/a.html"},
      {u"HTTPS://NEWS.EXAMPLE/b", u"HTTPS://NEWS.EXAMPLE/b"},
      {u"./next.html", root + u"sub/next.html"},
      {u".\\next.html", root + u"sub/next.html"},
      {u"next.html", root + u"next.html"},
      {u"file://next.html", root + u"next.html"},
      {u"/Other/p.html", u"file:///Other/p.html"},
      {u"\\Other\\p.html", u"file://\\Other\\p.html"},
  };
  for (const Case& c : cases) {
    browser->NavigateTo(c.address);
    EXPECT_EQ(LastAddress(browser), c.target) << Narrow(c.address);
  }
}

TEST_F(BrowserTest, AQueryStaysWithTheCachedPageButNotWithTheFileRead) {
  CBrowserWnd* browser = OpenWidget(u"101");
  Tap(browser, u"story1.html?from=index");
  EXPECT_EQ(browser->GetPageTitle(), u"Harbour bridge opens a month early");
  EXPECT_EQ(std::u16string(browser->GetCachedPage()),
            Decoded(WidgetPath(u"101", u"story1.html")) + u"?from=index");
  // A file that is no page is neither read nor rewritten.
  const std::string css = ReadDeviceFile(WidgetPath(u"101", u"style.css"));
  Tap(browser, u"style.css");
  EXPECT_TRUE(browser->GetCachedPage().IsEmpty());
  EXPECT_EQ(ReadDeviceFile(WidgetPath(u"101", u"style.css")), css);
}

TEST_F(BrowserTest, PageScriptSavesFilesInsideTheWidgetOnly) {
  CBrowserWnd* browser = OpenWidget(u"101");
  Tap(browser, u"story1.html");
  auto save = [&](const std::string& name, const std::string& text, bool done) {
    PageOutput(browser, "<action name=\"saveFile\"><contents filename=\"" + name + "\"" +
                            (done ? " done=\"true\"" : "") + ">" + text + "</contents></action>");
  };
  save("./notes.txt", "one-", false);
  save("./notes.txt", "two-", false);
  save("./notes.txt", "two-", false);  // a repeat is a piece of its own
  EXPECT_EQ(ReadDeviceFile(WidgetPath(u"101", u"tempfiles\\notes.txt")), "one-two-two-");
  save("./notes.txt", "four", true);
  EXPECT_EQ(ReadDeviceFile(WidgetPath(u"101", u"notes.txt")), "one-two-two-four");
  EXPECT_FALSE(std::filesystem::exists(HostPath(WidgetPath(u"101", u"tempfiles\\notes.txt"))));

  // Names that climb out, or start at the root, are refused; so is a page
  // whose query would move the folder.
  save("../../escape.txt", "x", true);
  save("/escape.txt", "x", true);
  Tap(browser, u"story1.html?a=/../../../../");
  save("./escape.txt", "x", true);
  EXPECT_FALSE(std::filesystem::exists(HostPath(WidgetsFolder() + u"\\escape.txt")));
  EXPECT_FALSE(std::filesystem::exists(HostPath(std::u16string(kProductFolder) + u"\\escape.txt")));
  EXPECT_TRUE(std::filesystem::exists(HostPath(WidgetPath(u"101", u"escape.txt"))));
}

TEST_F(BrowserTest, PageScriptOfAPageOutsideTheWidgetIsIgnored) {
  WriteDeviceFile(
      std::u16string(kProductFolder) + u"\\config\\other.html",
      Page("Other", Actions("<action name=\"saveFile\"><contents "
                            "filename=\"own.txt\" done=\"true\">x</contents></action>")));
  const std::string settingsPage =
      ReadDeviceFile(std::u16string(kProductFolder) + u"\\config\\other.html");
  CBrowserWnd* browser = OpenWidget(u"101");
  browser->NavigateTo(
      (u"file://" + std::u16string(kProductFolder) + u"\\config\\other.html").c_str());
  uitest::PumpMessages();
  PageOutput(browser,
             "<action name=\"saveFile\"><contents filename=\"out.txt\" done=\"true\">x"
             "</contents></action>");
  EXPECT_TRUE(browser->GetPageTitle().IsEmpty());
  EXPECT_EQ(ReadDeviceFile(std::u16string(kProductFolder) + u"\\config\\other.html"), settingsPage);
  EXPECT_FALSE(
      std::filesystem::exists(HostPath(std::u16string(kProductFolder) + u"\\config\\own.txt")));
  EXPECT_FALSE(
      std::filesystem::exists(HostPath(std::u16string(kProductFolder) + u"\\config\\out.txt")));
}

TEST_F(BrowserTest, PageScriptCanDefineTheTreeAndRedirect) {
  CBrowserWnd* browser = OpenWidget(u"103");
  ASSERT_EQ(browser->GetCurrentItem(), nullptr);
  PageOutput(browser,
             "<action name=\"defineWidgetItems\"><items><item>a.html</item>"
             "<item>b.html</item></items></action>");
  WidgetItem* root = browser->GetCurrentItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(browser->GetPageTree().FindItem(browser->GetRootPage()), root);
  EXPECT_NE(browser->GetPageTree().FindItem(WidgetPath(u"103", u"B.HTML").c_str()), nullptr);

  // A redirecting jump takes the page that asked for it off the history.
  WriteWidgetFile("103", "a.html", Page("A", "<p>a</p>"));
  WriteWidgetFile("103", "b.html", Page("B", "<p>b</p>"));
  Tap(browser, u"a.html");
  PageOutput(browser,
             "<action name=\"goToUrl\"><location redirect=\"true\">b.html</location>"
             "</action>");
  EXPECT_EQ(History(browser),
            (std::vector<std::u16string>{Target(WidgetPath(u"103", u"index.html")),
                                         Target(WidgetPath(u"103", u"b.html"))}));
}

TEST_F(BrowserTest, TheMenuOffersThePagesEntriesAndTheWidgetsOwn) {
  CBrowserWnd* browser = OpenWidget(u"101");
  std::vector<uitest::MenuEntry> menu;
  auto open = [&] {
    uitest::PressSoftKey(1);
    Then([&] {
      menu = uitest::OpenMenu();
      uitest::CancelMenu();
    });
    uitest::PumpMessages();
  };
  open();
  std::vector<std::u16string> texts;
  for (const auto& entry : menu) texts.push_back(entry.text);
  ASSERT_EQ(menu.size(), 8u);
  // Send to a Friend follows Main Page; the page's section comes before the
  // separator ahead of Sync.
  EXPECT_EQ(texts,
            (std::vector<std::u16string>{u"Main Page", u"Send to a Friend", u"", u"First story",
                                         u"More", u"", u"Sync", u"Subscriptions"}));
  EXPECT_FALSE(menu[1].grayed);
  EXPECT_EQ(menu[3].id, 50000u);
  ASSERT_EQ(menu[6].popup.size(), 5u);
  EXPECT_EQ(menu[6].popup[0].text, u"Headlines");
  EXPECT_EQ(menu[6].popup[1].text, u"News");

  // A page without its source link offers Send to a Friend grayed; a page
  // without a title offers none.
  WriteWidgetFile("101", "plain.html", Page("Plain", "<p/>"));
  WriteWidgetFile("101", "untitled.html", Page("", "<p/>"));
  Tap(browser, u"plain.html");
  open();
  ASSERT_GE(menu.size(), 2u);
  EXPECT_EQ(menu[1].text, u"Send to a Friend");
  EXPECT_TRUE(menu[1].grayed);
  Tap(browser, u"untitled.html");
  open();
  ASSERT_GE(menu.size(), 2u);
  EXPECT_NE(menu[1].text, u"Send to a Friend");

  // While a sync runs the Sync submenu starts with its progress.
  windowSync_.syncing = true;
  open();
  ASSERT_EQ(menu.size(), 4u);  // Main Page, the separator, Sync, Subscriptions
  ASSERT_EQ(menu[2].text, u"Sync");
  EXPECT_EQ(menu[2].popup[0].text, u"View Sync Progress");
}

TEST_F(BrowserTest, LongWidgetNamesAreShortenedInTheSyncSubmenu) {
  WriteCatalogue(
      "<subscriptions><category name=\"Cat\" id=\"20\">"
      "<widget name=\"ABCDEFGHIJKLMNOPQRST\" id=\"201\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
      "<widget name=\"ABCDEFGHIJKLMNOPQRSTU\" id=\"202\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
      "</category></subscriptions>");
  Subscribe({"201", "202"});
  for (const char* id : {"201", "202"}) WriteWidgetFile(id, "index.html", Page("T", "<p/>"));
  for (const char16_t* id : {u"201", u"202"}) {
    CBrowserWnd* browser = OpenWidget(id);
    HMENU menu = CreatePopupMenu();
    HMENU sync = CreatePopupMenu();
    InsertMenuW(sync, 0, MF_BYPOSITION | MF_STRING, IDM_SYNC_ALL, u"Sync All");
    InsertMenuW(menu, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sync), u"Sync");
    browser->ProcessMenuPopup(menu);
    const auto items = uitest::ReadMenu(menu);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].popup[0].text,
              id == std::u16string(u"201") ? u"ABCDEFGHIJKLMNOPQRST" : u"ABCDEFGHIJKLMNOPQ...");
    DestroyMenu(menu);
    WindowManager::Instance()->Show(WindowManager::kHome, 0);
  }
}

TEST_F(BrowserTest, UnsubscribingInTheItemsDialogReturnsHome) {
  int result = kWidgetItemsUnsubscribed;
  screens().widgetItems = [&](CStrandDef* widget, HWND) {
    EXPECT_EQ(widget->GetId(), u"101");
    return result;
  };
  // The home window showed the widget's category before.
  auto* home = static_cast<CStrandWnd*>(WindowManager::Instance()->Show(WindowManager::kHome, 0));
  home->SetCurrentCategoryName(u"News");
  CBrowserWnd* browser = OpenWidget(u"101");
  SendMessageW(browser->GetHwnd(), WM_COMMAND, ID_BROWSER_WIDGET_SETTINGS, 0);
  uitest::PumpMessages();
  EXPECT_FALSE(CStrandDefList::GetInstance()->FindById(u"101")->IsSubscribed());
  EXPECT_EQ(
      ReadDeviceFile(std::u16string(kProductFolder) + u"\\data\\Mirevo_SubStatus").find("101"),
      std::string::npos);
  ASSERT_EQ(CurrentType(), WindowManager::kHome);
  // 103 is still subscribed: the category's widgets show.
  EXPECT_TRUE(
      static_cast<CStrandWnd*>(WindowManager::Instance()->GetCurrentWindow())->IsStrandMode());
}

// The account box reads the account as it is stored now: the session a
// device holds before any user signed in is the fallback account's, and an
// account whose password the server refused is signed in no more.
TEST_F(BrowserTest, TheAccountBoxTellsWhetherAUserIsSignedIn) {
  const struct {
    const char* name;
    const char16_t* email;    // null: no account stored
    const char16_t* cleared;  // the password as the sync service left it
    bool signedIn;
  } cases[] = {
      {"fallback session only", nullptr, nullptr, false},
      {"user signed in", u"ann@mirevo.invalid", nullptr, true},
      {"password refused", u"ann@mirevo.invalid", u"", false},
  };
  CBrowserWnd* browser = OpenWidget(u"101");
  for (const auto& c : cases) {
    CAppSettings* settings = CAppSettings::Instance();
    settings->DeleteAllUserInfo();
    if (c.email != nullptr) {
      settings->SetCredential(c.email, u"secret");
      settings->SetSystemId(u"1000", u"5000");
    }
    settings->SetSessionId(u"mvsession=0001");
    if (c.cleared != nullptr) protectedvalue::Write(u"PASSWD", c.cleared);
    std::u16string said;
    Then([&] {
      auto* box = dynamic_cast<CMessageBoxDlg*>(
          reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER)));
      if (box != nullptr) said = static_cast<const WCHAR*>(box->GetText());
      uitest::PressSoftKey(0);  // Done
    });
    SendMessageW(browser->GetHwnd(), WM_COMMAND, IDM_REGISTRATION, 0);
    uitest::PumpMessages();
    CeString expected;
    if (c.signedIn) {
      expected.Format(CeString(LoadProductString(318).c_str()), u"ann@mirevo.invalid");
    } else {
      expected = LoadProductString(398).c_str();
    }
    EXPECT_EQ(said, std::u16string(expected)) << c.name;
  }
}

TEST_F(BrowserTest, TheSyncLockTurnsTheHeaderAnimationWhileTheBrowserIsOnScreen) {
  CBrowserWnd* browser = OpenWidget(u"101");
  NavBar* header = browser->GetNavBar();
  ASSERT_EQ(header->GetAnimationMode(), NavBar::kSecondAnimation);
  browser->LockStatus(2, 1);
  uitest::PumpMessages();
  EXPECT_TRUE(browser->IsSyncIndicatorOn());
  EXPECT_EQ(header->GetAnimationMode(), NavBar::kSyncAnimation);
  browser->LockStatus(0, 1);
  uitest::PumpMessages();
  EXPECT_FALSE(browser->IsSyncIndicatorOn());
  EXPECT_EQ(header->GetAnimationMode(), NavBar::kSecondAnimation);
}

TEST_F(BrowserTest, TheSmartphoneBackKeyInAPageFieldDeletesACharacter) {
  UseSmartphone();
  CBrowserWnd* browser = OpenWidget(u"101");
  HWND display = browser->GetHtmlControl();
  html::SetFields(display, {{u"abc"}});
  uitest::PumpMessages();
  browser->SubclassHTML();
  EXPECT_EQ(browser->GetHookedFieldCount(), 1u);
  html::FocusField(display, 0);
  uitest::PumpMessages();
  const LPARAM back = MAKELPARAM(0, VK_ESCAPE);
  HWND field = GetWindow(GetWindow(display, GW_CHILD), GW_CHILD);
  SendMessageW(field, EM_SETSEL, 3, 3);  // the caret after the text
  SendMessageW(browser->GetHwnd(), WM_HOTKEY, 0, back);
  uitest::PumpMessages();
  EXPECT_EQ(html::FieldTexts(display), std::vector<std::u16string>{u"ab"});
  EXPECT_EQ(CurrentType(), WindowManager::kBrowser);

  // Down in the field hands the focus back to the page.
  SendMessageW(field, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(GetFocus(), GetWindow(display, GW_CHILD));
}

// The page's windows may outlive the browser (they are destroyed after it):
// once it is gone, none of them calls into it.
TEST_F(BrowserTest, PageWindowsThatOutliveTheBrowserNoLongerCallIntoIt) {
  CBrowserWnd* browser = OpenWidget(u"101");
  HWND display = browser->GetHtmlControl();
  html::SetFields(display, {{u"abc"}, {u"hidden", {0, 30, 100, 50}, false}});
  uitest::PumpMessages();
  browser->SubclassHTML();
  ASSERT_EQ(browser->GetHookedFieldCount(), 1u);
  HWND content = GetWindow(display, GW_CHILD);
  std::vector<HWND> fields;
  for (HWND f = GetWindow(content, GW_CHILD); f != nullptr; f = GetWindow(f, GW_HWNDNEXT)) {
    fields.push_back(f);
  }
  ASSERT_EQ(fields.size(), 2u);
  // A field hooked on an earlier page and hidden since stays hooked too.
  ShowWindow(fields[1], SW_SHOW);
  browser->SubclassHTML();
  ShowWindow(fields[1], SW_HIDE);
  browser->SubclassHTML();

  HWND keeper = CreateWindowExW(0, u"STATIC", u"keeper", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  SetParent(display, keeper);
  WindowManager::Destroy();  // the browser window and its object go
  uitest::PumpMessages();
  ASSERT_TRUE(IsWindow(content));
  const auto pie = reinterpret_cast<LONG_PTR>(&CBrowserWnd::HtmlPieProc);
  const auto edit = reinterpret_cast<LONG_PTR>(&CBrowserWnd::EditWndProc);
  EXPECT_NE(GetWindowLongW(content, GWL_WNDPROC), pie);
  EXPECT_EQ(GetWindowLongW(content, GWL_USERDATA), 0);
  for (HWND field : fields) {
    EXPECT_NE(GetWindowLongW(field, GWL_WNDPROC), edit);
    EXPECT_EQ(GetWindowLongW(field, GWL_USERDATA), 0);
  }
  ASSERT_FALSE(HasFailure());
  // The windows still work, on their own procedures, to their end.
  SendMessageW(fields[0], WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(content, WM_KEYDOWN, VK_RIGHT, 0);
  uitest::PumpMessages();
  DestroyWindow(keeper);
  EXPECT_FALSE(IsWindow(content));
}

TEST_F(BrowserTest, AnAdLandingReturnsToWhereItWasOpened) {
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\ads\\7\\land.html",
                  Page("Offer", Actions("<action name=\"saveFile\"><contents filename=\"x.txt\" "
                                        "done=\"true\">x</contents></action>")));
  CAdRecord ad;
  ad.SetId(u"7");
  ad.SetText(u"Great offer");
  ad.SetLandingId(u"7");
  ad.SetLandingPage(u"land.html");
  ad.SetLandingUrl(
      (u"file://" + std::u16string(kProductFolder) + u"\\data\\ads\\7\\land.html").c_str());
  for (DWORD returnMode : {1u, 2u}) {
    auto* record = static_cast<BrowserLaunchInfo*>(std::calloc(1, sizeof(BrowserLaunchInfo)));
    record->launchType = MVBROWSER_LAUNCHTYPE_AD;
    record->returnMode = returnMode;
    record->ad = &ad;
    auto* browser = static_cast<CBrowserWnd*>(WindowManager::Instance()->Show(
        WindowManager::kBrowser, reinterpret_cast<DWORD_PTR>(record)));
    uitest::PumpMessages();
    EXPECT_EQ(browser->GetCurrentWidget(), 0u);
    EXPECT_EQ(browser->GetReadLock(), nullptr);
    EXPECT_EQ(browser->GetMenuBarID(), static_cast<UINT>(IDM_BROWSER_AD));
    EXPECT_EQ(html::Requests(browser->GetHtmlControl()).back().flags, 0u);
    // An ad's page is shown as it is: no actions.
    EXPECT_FALSE(std::filesystem::exists(
        HostPath(std::u16string(kProductFolder) + u"\\data\\ads\\7\\x.txt")));
    browser->ProcessBack();
    uitest::PumpMessages();
    ASSERT_EQ(CurrentType(), WindowManager::kHome);
    auto* home = static_cast<CStrandWnd*>(WindowManager::Instance()->GetCurrentWindow());
    home->SetCurrentCategoryName(u"News");
    EXPECT_EQ(home->IsStrandMode(), returnMode == 2);
  }
}

}  // namespace
