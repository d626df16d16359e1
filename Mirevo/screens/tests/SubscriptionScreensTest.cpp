// The subscriptions screen with the widget detail, the organize page and the
// widget items screen with its editor: what a tap or a command changes in
// the catalogue and in the stored files, and the screens' menus and keys.
#include <filesystem>
#include <string>
#include <vector>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/COrganizeDlg.h"
#include "Mirevo/screens/COrganizeListCtrl.h"
#include "Mirevo/screens/CPrefsDlg.h"
#include "Mirevo/screens/CSubscriptionListCtrl.h"
#include "Mirevo/screens/CWidgetDetailDlg.h"
#include "Mirevo/screens/CWidgetItemsDlg.h"
#include "ScreensFixture.h"
#include "ce/aygshell.h"
#include "model/CAppSettings.h"
#include "model/CMashupList.h"
#include "model/CWidgetPrefs.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/QLVListCtrl.h"

namespace {

// Reads the object pointer that the front dialog keeps in DWL_USER. The result is null when that
// dialog is of another class and also when the slot is zero, so a null alone doesn't tell which of
// the two it was. A nonzero slot must hold a CeDialog, since the cast goes through that type.
template <typename Dialog>
Dialog* FrontDialogAs() {
  return dynamic_cast<Dialog*>(
      reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER)));
}

// The tests queue their taps and keys with Then before they call DoModal, because that call
// doesn't return until the screen has closed. The steps run while it is open, so what they capture
// by reference has to live until DoModal is back, and the expectations on it come after.
class SubscriptionsTest : public ScreensTest {
 protected:
  // The sample catalogue: News (Headlines 101, Tech Briefs 103), Local
  // (Weather 102 with a list of locations, Traffic 104) and Fun (Daily
  // Quote 105).
  void Install(const std::vector<std::string>& subscribed) {
    InstallSampleContent(subscribed);
    // Called for its effect: the catalogue is read here, from the content just written. Whatever a
    // test writes to the files afterwards is then newer than what the program holds in memory.
    CStrandDefList::GetInstance();
  }
  // The tests use the result without a null check, so the id has to be one of the sample
  // catalogue.
  static CStrandDef* Widget(const char16_t* id) {
    return CStrandDefList::GetInstance()->FindById(id);
  }
  // A tap on row i of the list in front.
  static void TapRow(int row) {
    HWND list = GetDlgItem(GetForegroundWindow(), QLVListCtrl::kChildId);
    // The point is counted from the top of the list: row 0 is tapped at y = 10, row 1 at
    // kRowHeight + 10. There is no allowance for scrolling, so the row must be in view with the
    // list at its top.
    uitest::TapWindow(list, 60, row * CSubscriptionListCtrl::kRowHeight + 10);
  }
  // Opens the Options popup and reads it, in two steps.
  static void ReadOptions(std::vector<uitest::MenuEntry>& entries) {
    Then([] { uitest::PressSoftKey(1); });
    // The entries are filled when this step runs, not when ReadOptions returns, so they may be
    // looked at only after DoModal. The menu is cancelled without a choice, which leaves the
    // screen in front for the next step.
    Then([&entries] {
      entries = uitest::OpenMenu();
      uitest::CancelMenu();
    });
  }
  // A missing entry fails the test by itself. The false returned for it would otherwise read as an
  // entry that is present and enabled.
  static bool Greyed(const std::vector<uitest::MenuEntry>& entries, UINT id) {
    for (const auto& entry : entries) {
      if (entry.id == id) return entry.grayed;
    }
    ADD_FAILURE() << "no entry " << id;
    return false;
  }
  static bool Has(const std::vector<uitest::MenuEntry>& entries, UINT id) {
    for (const auto& entry : entries) {
      if (entry.id == id) return true;
    }
    return false;
  }
  // Stores the entries of a widget as UTF-16 with the low byte first and no byte order mark, each
  // line closed by a newline: "<" becomes 3C 00 and the line end 0A 00.
  void WriteValues(const std::string& widgetId, const std::vector<std::u16string>& lines) {
    std::string bytes;
    for (const std::u16string& line : lines) {
      for (char16_t c : line + u"\n") {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
    }
    // The name is the id followed by WP.dta, so widget 102 has its values in data\102WP.dta.
    WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\" + Narrow16(widgetId) + u"WP.dta",
                    bytes);
  }
  std::string DataFile(const std::u16string& name) const {
    return ReadDeviceFile(std::u16string(kProductFolder) + u"\\data\\" + name);
  }
  bool HasDataFile(const std::u16string& name) const {
    return std::filesystem::exists(HostPath(std::u16string(kProductFolder) + u"\\data\\" + name));
  }
};

// Capitals sort before small letters by code unit: Z is 0x5A and b is 0x62, so Zeta (203) comes
// before beta (201). Of the two Alphas, 204 stands after 202 in the catalogue and so comes first
// in the list. Aardvark (205) would lead the rows but belongs to another category.
TEST_F(SubscriptionsTest, WidgetRowsAreInCodeUnitOrderAndTheLaterOfTwoEqualNamesComesFirst) {
  WriteCatalogue(
      "<subscriptions><category name=\"Local\" id=\"13\">"
      "<widget name=\"beta\" id=\"201\" version=\"1\" mv_min=\"0.1\" mv_max=\"100\"/>"
      "<widget name=\"Alpha\" id=\"202\" version=\"1\" mv_min=\"0.1\" mv_max=\"100\"/>"
      "<widget name=\"Zeta\" id=\"203\" version=\"1\" mv_min=\"0.1\" mv_max=\"100\"/>"
      "<widget name=\"Alpha\" id=\"204\" version=\"1\" mv_min=\"0.1\" mv_max=\"100\"/>"
      "</category><category name=\"Other\" id=\"14\">"
      "<widget name=\"Aardvark\" id=\"205\" version=\"1\" mv_min=\"0.1\" mv_max=\"100\"/>"
      "</category></subscriptions>");
  CStrandDefList::GetInstance();
  CSubscriptionListCtrl list(u"Local");
  // The rows are built directly on the list object, with no screen opened. The catalogue has to be
  // read before this, as the rows come from it.
  list.BuildWidgetRows();
  std::vector<std::u16string> ids;
  for (int i = 0; i < list.GetWidgetRowCount(); ++i) {
    ids.push_back(static_cast<const WCHAR*>(list.GetRow(i)->GetId()));
  }
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"204", u"202", u"203", u"201"}));
}

TEST_F(SubscriptionsTest,
       TappingAWidgetThatIsNotSubscribedShowsItsDetailAndSubscribeThereSubscribes) {
  Install({});
  std::u16string detailTitle;
  std::vector<std::u16string> detailKeys;
  std::vector<uitest::MenuEntry> options;
  Then([] { TapRow(0); });  // Traffic
  Then([&] {
    // If another screen is in front, the title stays empty and the expectation below reports it,
    // where an unchecked pointer would end the whole run.
    if (auto* detail = FrontDialogAs<CWidgetDetailDlg>()) {
      detailTitle = static_cast<const WCHAR*>(detail->GetTitle());
    }
    detailKeys = SoftKeyLabels();
    uitest::PressSoftKey(0);  // Subscribe
  });
  // The row tapped before is still the current one, so the menu is the one for Traffic, now
  // subscribed. It has no settings, hence Unsubscribe is offered and Edit Settings is not.
  ReadOptions(options);
  Then([] { uitest::PressSoftKey(0); });  // Done
  CPrefsDlg screen(CPrefsDlg::kModeOneCategory, u"Local", nullptr);
  EXPECT_EQ(screen.DoModal(nullptr), IDOK);
  EXPECT_EQ(detailTitle, u"About Traffic");
  EXPECT_EQ(detailKeys, (std::vector<std::u16string>{u"Subscribe", u"Back"}));
  EXPECT_TRUE(Widget(u"104")->IsSubscribed());
  EXPECT_TRUE(Has(options, ID_UNSUBSCRIBE));
  EXPECT_FALSE(Has(options, ID_EDIT_SETTINGS));
  std::vector<CeString> changed;
  // The screen object outlives its window, so the changes of the visit can be asked for after
  // DoModal has returned.
  EXPECT_TRUE(screen.GetChangedWidgets(changed));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], u"104");
  // The change has to reach both files: the stored subscription status and the list of
  // subscription changes.
  EXPECT_NE(DataFile(u"Mirevo_SubStatus").find("104"), std::string::npos);
  EXPECT_NE(DataFile(u"MVSubsChanges.xml").find("104"), std::string::npos);
  EXPECT_EQ(UsageLines(),
            (std::vector<std::string>{";subscriptions;;;;", ";subscriptions;save;;;"}));
}

// Weather has a list of locations, so Subscribe in its detail leads on to the items screen and its
// editor. Cancelling the editor and choosing Unsubscribe in the items menu has to leave the widget
// as it was at the start.
TEST_F(SubscriptionsTest, AWidgetWithSettingsIsSubscribedThroughItsItemsAndUnsubscribedByThem) {
  Install({});
  bool editorFirst = false;
  Then([] { TapRow(1); });                // Weather
  Then([] { uitest::PressSoftKey(0); });  // Subscribe in the detail
  Then([&] {
    // The items screen opens its editor for a first entry at once.
    editorFirst = GetWindowLongW(GetForegroundWindow(), DWL_USER) != 0 &&
                  FrontDialogAs<CWidgetItemsDlg>() == nullptr;
    // Cancelling the editor brings back the items screen, whose right soft key opens the menu used
    // in the next two steps.
    uitest::PressSoftKey(1);  // Cancel in the editor
  });
  Then([] { uitest::PressSoftKey(1); });
  Then([] { uitest::ChooseMenuItem(ID_ITEMS_UNSUBSCRIBE); });
  Then([] { uitest::PressSoftKey(0); });  // Done
  CPrefsDlg screen(CPrefsDlg::kModeOneCategory, u"Local", nullptr);
  screen.DoModal(nullptr);
  EXPECT_TRUE(editorFirst);
  EXPECT_FALSE(Widget(u"102")->IsSubscribed());
}

// Traffic is the one subscribed widget of Local, so taking it away must bring the category's count
// to 0 and its flag to false. Flag and count are asked for separately, as either could be left
// behind.
TEST_F(SubscriptionsTest, UnsubscribingTheLastWidgetOfACategoryClearsItsFlag) {
  Install({"104"});
  std::vector<std::u16string> detailKeys;
  Then([] { TapRow(0); });  // Traffic, subscribed, no settings
  Then([&] {
    detailKeys = SoftKeyLabels();
    // A subscribed widget has Back on the left and Unsubscribe on the right. For one that is not
    // subscribed the left key is Subscribe and the right one Back, so the key number depends on
    // the state.
    uitest::PressSoftKey(1);  // Unsubscribe
  });
  Then([] { uitest::PressSoftKey(0); });
  CPrefsDlg screen(CPrefsDlg::kModeOneCategory, u"Local", nullptr);
  screen.DoModal(nullptr);
  EXPECT_EQ(detailKeys, (std::vector<std::u16string>{u"Back", u"Unsubscribe"}));
  EXPECT_FALSE(Widget(u"104")->IsSubscribed());
  CStrandDefList* catalogue = CStrandDefList::GetInstance();
  EXPECT_FALSE(catalogue->HasSubscribedInCategory(u"Local"));
  EXPECT_EQ(catalogue->CountSubscribedInCategory(u"Local"), 0);
  EXPECT_EQ(DataFile(u"Mirevo_SubStatus").find("104"), std::string::npos);
}

TEST_F(SubscriptionsTest, TheOptionsUnsubscribeNeedsNoDetail) {
  Install({"104"});
  // Starts as true so that the test also fails if the step that looks for the detail is not
  // reached.
  bool detailShown = true;
  // No row is tapped first: the command acts on the row that is current when the screen opens,
  // which is row 0, Traffic.
  Then([] { uitest::PressSoftKey(1); });
  Then([] { uitest::ChooseMenuItem(ID_UNSUBSCRIBE); });
  Then([&] {
    detailShown = FrontDialogAs<CWidgetDetailDlg>() != nullptr;
    if (!detailShown) uitest::PressSoftKey(0);
  });
  CPrefsDlg screen(CPrefsDlg::kModeOneCategory, u"Local", nullptr);
  screen.DoModal(nullptr);
  EXPECT_FALSE(detailShown);
  EXPECT_FALSE(Widget(u"104")->IsSubscribed());
}

TEST_F(SubscriptionsTest,
       ASubscribedWidgetWithSettingsGoesStraightToItsItemsAndALeftScreenChangesNothing) {
  Install({"102"});
  // With one stored location the items screen has something to list and stays in front. Without an
  // entry it would open its editor at once, and itemsFirst would be false.
  WriteValues("102", {u"<zip=94710><units=C>"});
  bool itemsFirst = false;
  Then([] { TapRow(1); });
  Then([&] {
    itemsFirst = FrontDialogAs<CWidgetItemsDlg>() != nullptr;
    uitest::PressSoftKey(0);  // Done in the items screen
  });
  Then([] { uitest::PressSoftKey(0); });
  CPrefsDlg screen(CPrefsDlg::kModeOneCategory, u"Local", nullptr);
  screen.DoModal(nullptr);
  EXPECT_TRUE(itemsFirst);
  EXPECT_TRUE(Widget(u"102")->IsSubscribed());
  std::vector<CeString> changed;
  // Going through the items screen and leaving it with Done is no change: the widget is neither
  // reported as changed nor left among the pending changes.
  EXPECT_FALSE(screen.GetChangedWidgets(changed));
  EXPECT_EQ(screen.GetList()->GetPendingChanges().GetCount(), 0);
}

TEST_F(SubscriptionsTest, AllCategoriesDoneReturnsToTheCategoriesFirstAndTheWizardGreysTwoOptions) {
  Install({"104"});
  CAppSettings::SetWizardActive(true);
  std::vector<uitest::MenuEntry> options;
  std::u16string widgetTitle, categoryTitle;
  bool openAfterFirstDone = false;
  // The steps capture this pointer itself by reference. It is still null while they are queued and
  // is set before DoModal, so they find the screen when they run.
  CPrefsDlg* shown = nullptr;
  // Read before any tap, so this is the menu of the categories, while the wizard flag set above is
  // in force.
  ReadOptions(options);
  // This list has no sponsor row, so Local is row 1 here, while on the organize page it is row 2.
  Then([] { TapRow(1); });  // Local
  Then([&] {
    widgetTitle = static_cast<const WCHAR*>(shown->GetTitle());
    uitest::PressSoftKey(0);  // Done: back to the categories
  });
  Then([&] {
    // One dialog shows both levels. The first Done changes its title and content but must not
    // close the window; the second one ends DoModal.
    openAfterFirstDone = shown->IsWindow() != FALSE;
    categoryTitle = static_cast<const WCHAR*>(shown->GetTitle());
    uitest::PressSoftKey(0);
  });
  CPrefsDlg screen(CPrefsDlg::kModeAllCategories, u"", nullptr);
  shown = &screen;
  EXPECT_EQ(screen.DoModal(nullptr), IDOK);
  EXPECT_TRUE(Greyed(options, ID_SYNC_SCHEDULE));
  EXPECT_TRUE(Greyed(options, ID_ORGANIZE));
  EXPECT_EQ(widgetTitle, u"My Local Widgets");
  EXPECT_TRUE(openAfterFirstDone);
  EXPECT_EQ(categoryTitle, u"Subscriptions");
}

// The catalogue a program read before the sync service brought the
// account (the installation's empty one) shows an empty screen: leaving it
// must not write that emptiness over the account's subscriptions and order.
// A change the user makes goes over what the service stored meanwhile.
TEST_F(SubscriptionsTest, DoneWritesOnlyWhatTheUserChangedOverWhatIsStored) {
  const std::u16string data = std::u16string(kProductFolder) + u"\\data\\";
  WriteCatalogue("<subscriptions/>");
  // The stored status now names two widgets that the empty catalogue in memory doesn't know.
  // Writing the status out from memory would lose both.
  Subscribe({"101", "102"});
  WriteDeviceFile(data + u"mashupCatList", "\"4\",\"-1\",\"12\",\"13\",\"14\"\n");
  CStrandDefList::GetInstance();
  // Taken before the screen opens and compared byte for byte afterwards, so even a rewrite in
  // another form would show.
  const std::string status = DataFile(u"Mirevo_SubStatus");
  Then([] { uitest::PressSoftKey(0); });  // Done
  {
    CPrefsDlg screen(CPrefsDlg::kModeAllCategories, u"", nullptr);
    EXPECT_EQ(screen.DoModal(nullptr), IDOK);
  }
  EXPECT_EQ(DataFile(u"Mirevo_SubStatus"), status);
  EXPECT_EQ(DataFile(u"mashupCatList"), "\"4\",\"-1\",\"12\",\"13\",\"14\"\n");
  // Neither change file may appear either, because the user has changed nothing.
  EXPECT_FALSE(std::filesystem::exists(HostPath(data + u"Mashup_Changed")));
  EXPECT_FALSE(std::filesystem::exists(HostPath(data + u"MVSubsChanges.xml")));

  // Read with Headlines alone; the service stores Weather as well before
  // the user subscribes Traffic.
  CStrandDefList::DestroyInstance();
  // The catalogue in memory is read with 101 alone. The next line alters only the stored status,
  // so from there on memory and file differ by 102.
  Install({"101"});
  Subscribe({"101", "102"});
  Then([] { TapRow(0); });                // Traffic
  Then([] { uitest::PressSoftKey(0); });  // Subscribe in its detail
  Then([] { uitest::PressSoftKey(0); });  // Done
  CPrefsDlg screen(CPrefsDlg::kModeOneCategory, u"Local", nullptr);
  EXPECT_EQ(screen.DoModal(nullptr), IDOK);
  // 102 is known from the file alone and 104 from the user's tap alone. Finding all three in both
  // places shows that Done joins the change to the stored status and brings the catalogue in
  // memory up to date as well.
  for (const char* id : {"101", "102", "104"}) {
    EXPECT_NE(DataFile(u"Mirevo_SubStatus").find(id), std::string::npos) << id;
    EXPECT_TRUE(Widget(Narrow16(id).c_str())->IsSubscribed()) << id;
  }
}

class OrganizeTest : public SubscriptionsTest {
 protected:
  // Rows: the sponsor row, then the categories by name: Fun, Local, News.
  void SetUp() override {
    SubscriptionsTest::SetUp();
    // One widget is subscribed in each category: Headlines in News, Weather in Local and Daily
    // Quote in Fun.
    Install({"101", "102", "105"});
  }
  // Gives the order as ids: -1 is the sponsor row, 14 Fun, 13 Local and 12 News. It works on the
  // dialog's own rows and is also used after the window has closed.
  static std::vector<std::u16string> RowIds(COrganizeDlg& dialog) {
    std::vector<std::u16string> ids;
    CMashupList* rows = dialog.GetList()->GetRows();
    for (int i = 0; i < rows->GetCount(); ++i) {
      ids.push_back(static_cast<const WCHAR*>(rows->GetItem(static_cast<SHORT>(i))->GetId()));
    }
    return ids;
  }
  // Each key is a step of its own, so the screen has dealt with one before the next arrives. The
  // key code is captured by value, since the parameter is gone by the time the step runs.
  static void Key(UINT vk) {
    Then([vk] { uitest::PressKey(vk); });
  }
};

// News starts at row 3 and goes to 2, 1 and 0 with the first three keys. The fourth must leave it
// at 0, neither wrapping round nor ending the drag. The others keep their order below it: -1, 14,
// 13.
TEST_F(OrganizeTest, ADraggedRowMovesOnePlacePerKeyAndDoneSavesTheOrder) {
  COrganizeDlg dialog;
  std::vector<std::u16string> before;
  std::vector<uitest::SoftKey> keys;
  Then([&] {
    before = RowIds(dialog);
    dialog.GetList()->SelectItem(3);  // News
  });
  Key(VK_RETURN);  // drag
  // Read between the start of the drag and the drop, while the soft keys have their drag labels.
  Then([&] { keys = uitest::SoftKeys(); });
  Key(VK_UP);
  Key(VK_UP);
  Key(VK_UP);
  Key(VK_UP);                             // already at the top
  Key(VK_RETURN);                         // drop
  Then([] { uitest::PressSoftKey(0); });  // Done
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(before, (std::vector<std::u16string>{u"-1", u"14", u"13", u"12"}));
  EXPECT_EQ(RowIds(dialog), (std::vector<std::u16string>{u"12", u"-1", u"14", u"13"}));
  // In drag mode Done is hidden and the right key reads Drop.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[0].hidden);
  EXPECT_EQ(keys[1].text, u"Drop");
  EXPECT_TRUE(dialog.IsOrderChanged());
  // A fresh list is loaded from storage, so the check is on what Done saved and not on the rows
  // the dialog still holds.
  CMashupList stored;
  stored.Load(nullptr, true, true);
  EXPECT_EQ(std::u16string(stored.GetItem(0)->GetId()), u"12");
  EXPECT_TRUE(CAppSettings::IsWizardOrganizeDone());
}

// Fun goes from row 1 to 2 and 3 with the two Left keys and back to 2 with Right, which gives -1,
// 13, 14, 12. Back pressed during the drag still ends with IDOK and keeps this order.
TEST_F(OrganizeTest, RightMovesTheRowUpLeftMovesItDownAndBackInDragModeSaves) {
  COrganizeDlg dialog;
  Then([&] { dialog.GetList()->SelectItem(1); });
  Then([] { uitest::PressSoftKey(1); });  // Drag
  Key(VK_LEFT);                           // down: Fun below Local
  Key(VK_LEFT);                           // and below News
  Key(VK_RIGHT);                          // up again
  Key(VK_ESCAPE);                         // Back, still dragging
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(RowIds(dialog), (std::vector<std::u16string>{u"-1", u"13", u"14", u"12"}));
  CMashupList stored;
  stored.Load(nullptr, true, true);
  EXPECT_EQ(std::u16string(stored.GetItem(1)->GetId()), u"13");
  EXPECT_EQ(std::u16string(stored.GetItem(2)->GetId()), u"14");
}

TEST_F(OrganizeTest, DoneMarksTheWizardStepEvenWhenNothingMoved) {
  // Cleared first, so that the true found at the end can come only from this visit.
  CAppSettings::SetWizardOrganizeDone(false);
  std::vector<std::u16string> keys;
  Then([&] {
    keys = SoftKeyLabels();
    uitest::PressSoftKey(0);
  });
  COrganizeDlg dialog;
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Done", u"Drag"}));
  EXPECT_FALSE(dialog.IsOrderChanged());
  EXPECT_TRUE(CAppSettings::IsWizardOrganizeDone());
  EXPECT_EQ(UsageLines(), (std::vector<std::string>{";personalize;;;;", ";personalize;save;;;"}));
  // The rows as the catalogue put them are no order of the user's.
  EXPECT_FALSE(HasDataFile(u"Mashup_Changed"));
}

// Signed in on a new device, before the first catalogue: the installation's
// empty catalogue shows only the sponsor row, and Done leaves the account's
// order as the sign-in stored it, for the server as well.
TEST_F(SubscriptionsTest, OrganizeBeforeTheFirstCatalogueLeavesTheAccountsOrder) {
  const std::string fromServer = "\"4\",\"-1\",\"12\",\"13\",\"14\"";
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\mashupCatList", fromServer);
  CAppSettings::SetWizardOrganizeDone(false);
  COrganizeDlg dialog;
  // Minus one is no possible count, so a step that did not run can't pass for an empty list.
  int rows = -1;
  Then([&] {
    rows = dialog.GetList()->GetRows()->GetCount();
    uitest::PressSoftKey(0);  // Done
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(DataFile(u"mashupCatList"), fromServer);
  EXPECT_FALSE(HasDataFile(u"Mashup_Changed"));
  EXPECT_TRUE(CAppSettings::IsWizardOrganizeDone());
}

// Where the list of the screen in front ends and where its soft keys start.
static std::pair<LONG, LONG> ListBottomAndBarTop() {
  HWND front = GetForegroundWindow();
  // Both rectangles start at zero and keep that value if a window is not found. They are filled in
  // screen coordinates, so list bottom and bar top can be compared directly.
  RECT list{}, bar{};
  GetWindowRect(GetDlgItem(front, QLVListCtrl::kChildId), &list);
  GetWindowRect(SHFindMenuBar(front), &bar);
  return {list.bottom, bar.top};
}

TEST_F(OrganizeTest, TheListsOfTheScreensReachTheSoftKeysOnBothProfiles) {
  for (const bool smartphone : {false, true}) {
    SCOPED_TRACE(smartphone ? "Smartphone" : "Pocket PC");
    // The loop takes Pocket PC first because nothing in it switches the profile back.
    if (smartphone) UseSmartphone();
    std::pair<LONG, LONG> organize, subscriptions;
    Then([&] {
      organize = ListBottomAndBarTop();
      uitest::PressSoftKey(0);  // Done
    });
    COrganizeDlg dialog;
    dialog.DoModal(nullptr);
    Then([&] {
      subscriptions = ListBottomAndBarTop();
      uitest::PressSoftKey(0);  // Done
    });
    CPrefsDlg screen(CPrefsDlg::kModeAllCategories, u"", nullptr);
    screen.DoModal(nullptr);
    for (const auto& [listBottom, barTop] : {organize, subscriptions}) {
      // Without this check two windows that were not found would both give 0 and pass as equal.
      EXPECT_GT(barTop, 0);
      EXPECT_EQ(listBottom, barTop);
    }
  }
}

class DetailTest : public SubscriptionsTest {
 protected:
  void SetUp() override {
    SubscriptionsTest::SetUp();
    // Headlines (101) is the subscribed widget and is live; Tech Briefs (103) is neither, so the
    // tests below have one of each kind.
    Install({"101"});
  }
};

TEST_F(DetailTest, AShortDescriptionNeedsNoScrollBarAndTheLiveBadgePushesTheTextDown) {
  // The bar starts as true and the rectangles as empty, so for the plain widget a step that did
  // not run fails the checks.
  struct Seen {
    bool bar = true;
    RECT text{};
    RECT view{};
  };
  const auto show = [](CStrandDef* widget, Seen& seen) {
    CWidgetDetailDlg dialog;
    Then([&] {
      // Paints the page at once if a paint is still due, so that the measurements below are taken
      // after the drawing.
      UpdateWindow(dialog.GetHwnd());
      seen.bar = dialog.HasScrollBar();
      seen.text = dialog.GetTextRect();
      seen.view = dialog.GetViewRect();
      // The right key is Back for Tech Briefs but Unsubscribe for Headlines. Either one closes the
      // dialog, and the result is not used here.
      uitest::PressSoftKey(1);
    });
    dialog.DoModal(widget, nullptr);
  };
  Seen plain, live;
  show(Widget(u"103"), plain);  // Tech Briefs
  show(Widget(u"101"), live);   // Headlines, live
  EXPECT_FALSE(plain.bar);
  EXPECT_EQ(plain.text.top, 0);
  EXPECT_EQ(plain.text.left, plain.view.left + 2);
  EXPECT_EQ(plain.text.right, plain.view.right - 2);
  // The badge takes the top of the page, so the text starts 20 pixels down where the plain one
  // starts at 0.
  EXPECT_EQ(live.text.top, 20);
}

TEST_F(DetailTest, ALongDescriptionScrollsByLinesAndPagesToItsEnd) {
  CStrandDef* widget = Widget(u"103");
  std::u16string text;
  // Eighty times 47 characters, 3760 in all. The page has to be more than two views high, or the
  // line and page steps below would be stopped by its end before reaching 10 + view.
  for (int i = 0; i < 80; ++i) text += u"A long description of the widget that goes on. ";
  widget->SetDescription(text.c_str());
  CWidgetDetailDlg dialog;
  RECT bar{}, softKeys{};
  POINT viewBottom{};
  std::vector<int> positions;
  Then([&] {
    UpdateWindow(dialog.GetHwnd());
    GetWindowRect(GetDlgItem(dialog.GetHwnd(), IDC_DETAIL_SCROLLBAR), &bar);
    GetWindowRect(SHFindMenuBar(dialog.GetHwnd()), &softKeys);
    // The view rectangle is in client coordinates, the soft key bar in screen ones, so the bottom
    // edge is converted before the two are compared.
    viewBottom = POINT{0, dialog.GetViewRect().bottom};
    ClientToScreen(dialog.GetHwnd(), &viewBottom);
    uitest::PressKey(VK_DOWN);
  });
  Then([&] {
    positions.push_back(dialog.GetScrollPosition());
    SendMessageW(dialog.GetHwnd(), WM_VSCROLL, SB_PAGEDOWN, 0);
    positions.push_back(dialog.GetScrollPosition());
    EXPECT_TRUE(dialog.ScrollBy(-10));
    positions.push_back(dialog.GetScrollPosition());
    // ScrollBy returns false once the position can't move any further, and that ends the loop. The
    // last step is cut short at the end of the page.
    while (dialog.ScrollBy(1000)) {
    }
    positions.push_back(dialog.GetScrollPosition());
    uitest::PressKey(VK_RETURN);  // Subscribe
  });
  EXPECT_EQ(dialog.DoModal(widget, nullptr), CWidgetDetailDlg::kResultSubscribe);
  // The page and its bar end where the soft keys start.
  EXPECT_GT(softKeys.top, 0);
  EXPECT_EQ(viewBottom.y, softKeys.top);
  EXPECT_EQ(bar.bottom, softKeys.top);
  // The view is still known after the window has closed, so the expected positions are worked out
  // from the size the page really had.
  const LONG view = dialog.GetViewRect().bottom - dialog.GetViewRect().top;
  EXPECT_EQ(bar.right - bar.left, CWidgetDetailDlg::kScrollBarWidth);
  ASSERT_EQ(positions.size(), 4u);
  // One line is 10, so Down gives 10, the page step adds a whole view and makes it 10 + view, and
  // ScrollBy(-10) takes the line back and leaves view. The last position puts the bottom of the
  // page at the bottom of the view.
  EXPECT_EQ(positions[0], 10);
  EXPECT_EQ(positions[1], 10 + view);
  EXPECT_EQ(positions[2], view);
  EXPECT_EQ(positions[3], dialog.GetPageHeight() - view);
}

TEST_F(DetailTest, EnterDoesNothingForASubscribedWidget) {
  CWidgetDetailDlg dialog;
  bool openAfterEnter = false;
  // Enter subscribes a widget that is not subscribed. Here it must neither close the detail nor
  // unsubscribe, which takes the soft key of that name.
  Then([] { uitest::PressKey(VK_RETURN); });
  Then([&] {
    openAfterEnter = dialog.IsWindow() != FALSE;
    uitest::PressSoftKey(1);  // Unsubscribe
  });
  EXPECT_EQ(dialog.DoModal(Widget(u"101"), nullptr), CWidgetDetailDlg::kResultUnsubscribe);
  EXPECT_TRUE(openAfterEnter);
}

}  // namespace
