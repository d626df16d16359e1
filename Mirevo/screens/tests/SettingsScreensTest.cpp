// The sync schedule screen, the widget items screen with its editor, and the
// send-to-a-friend chooser: what each stores or hands on, and their menus.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CSyncScheduleDlg.h"
#include "Mirevo/screens/CTransportMethodView.h"
#include "Mirevo/screens/CWidgetItemsDlg.h"
#include "Mirevo/screens/CWidgetItemsListCtrl.h"
#include "ScreensFixture.h"
#include "ce/aygshell.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "model/CAppSettings.h"
#include "model/CWidgetPrefs.h"
#include "model/SyncFrequencySettings.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "ui/CeModule.h"

namespace {

// Sets up a schedule through SyncFrequencySettings and reads it back two ways: as the raw line in
// the file and as the text the combo boxes show. A test can thus tell what was saved from what is
// only displayed.
class ScheduleTest : public ScreensTest {
 protected:
  std::u16string DataFolder() const { return std::u16string(kProductFolder) + u"\\data"; }
  // The list of times must hold four entries, since they are indexed without a check. Call this
  // before the dialog is made, so that it finds the record.
  void Store(const char16_t* frequency, const std::vector<const char16_t*>& times) {
    SyncFrequencySettings record(DataFolder().c_str());
    record.SetFrequency(frequency);
    record.SetStartTime1(times[0]);
    record.SetStartTime2(times[1]);
    record.SetStartTime3(times[2]);
    record.SetStartTime4(times[3]);
    record.Save();
  }
  std::string StoredLine() const {
    // The line end is stripped so that the tests compare the quoted fields alone.
    std::string line = ReadDeviceFile(DataFolder() + u"\\" + SyncFrequencySettings::kFileName);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  // With nothing selected the index is CB_ERR, CB_GETLBTEXT copies nothing and the zeroed buffer
  // gives an empty string. The message takes no buffer size, so an entry must fit in 63
  // characters.
  static std::u16string Shown(HWND dialog, int combo) {
    const LRESULT index = SendDlgItemMessageW(dialog, combo, CB_GETCURSEL, 0, 0);
    WCHAR text[64] = {};
    SendDlgItemMessageW(dialog, combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
  }
  // Chooses a frequency as the user does.
  static void Choose(HWND dialog, int index) {
    SendDlgItemMessageW(dialog, IDC_FREQUENCY, CB_SETCURSEL, index, 0);
    // CB_SETCURSEL sends no notification to the parent, so the one a user's choice would cause is
    // sent by hand; without it the dialog would not learn of the new frequency.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FREQUENCY, CBN_SELENDOK),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_FREQUENCY)));
  }
};

TEST_F(ScheduleTest, TheStoredScheduleIsShownWithItsTimes) {
  // Times are stored as half hours since midnight: 47 is shown as 11:30 pm, 0 as 12:00 am and 3 as
  // 01:30 am. Both -1 and 4294967295, the same 32 bits read as unsigned, show "--", and so does
  // 99, which is past the end of the day. The unknown frequency 17 shows as Never, and only 999
  // makes the time rows visible.
  const struct {
    const char16_t* frequency;
    std::vector<const char16_t*> times;
    std::vector<std::u16string> shown;  // frequency, then the four times
    bool rows;
  } cases[] = {
      {u"17", {u"-1", u"-1", u"-1", u"-1"}, {u"Never", u"--", u"--", u"--", u"--"}, false},
      {u"999",
       {u"47", u"0", u"-1", u"4294967295"},
       {u"At Specific Times", u"11:30 pm", u"12:00 am", u"--", u"--"},
       true},
      {u"24",
       {u"4294967295", u"3", u"99", u"-1"},
       {u"Every Hour", u"--", u"01:30 am", u"--", u"--"},
       false},
  };
  for (const auto& c : cases) {
    Store(c.frequency, c.times);
    CSyncScheduleDlg dialog;
    std::vector<std::u16string> shown;
    // Starts as the opposite of what is expected, so the check fails if the step below did not
    // run.
    bool rows = !c.rows;
    // DoModal blocks until the dialog closes, so the step is queued first and runs from inside the
    // dialog's loop. It may hold references to these locals because they outlive that call.
    Then([&] {
      HWND hwnd = dialog.GetHwnd();
      shown.push_back(Shown(hwnd, IDC_FREQUENCY));
      // The four time boxes must have consecutive ids.
      for (int i = 0; i < 4; ++i) shown.push_back(Shown(hwnd, IDC_START_TIME_FIRST + i));
      rows = IsWindowVisible(GetDlgItem(hwnd, IDC_START_TIME_FIRST)) != FALSE;
      uitest::PressSoftKey(1);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(shown, c.shown) << Narrow(c.frequency);
    EXPECT_EQ(rows, c.rows) << Narrow(c.frequency);
  }
  // The line opens with a quote, so the frequency of the last case stored begins at index 1.
  EXPECT_EQ(StoredLine().find("24"), 1u);  // Cancel saved nothing
}

TEST_F(ScheduleTest, OnlyAtSpecificTimesKeepsTheTimesAndNeedsOneOfThem) {
  // A combo entry is stored as its index less one: entry 48 becomes 47, and entry 0 becomes -1,
  // written as 4294967295. Choice 2 is saved as 24 and drops the times picked, while choice 7 is
  // saved as 999 and keeps them, but is refused when all four are "--".
  const struct {
    int choice;
    std::vector<int> times;  // combo entries, 0 for "--"
    std::string saved;       // empty: nothing saved, the message instead
  } cases[] = {
      {2, {5, 6, 7, 8}, "\"24\",\"4294967295\",\"4294967295\",\"4294967295\",\"4294967295\","},
      {7, {0, 0, 0, 48}, "\"999\",\"4294967295\",\"4294967295\",\"4294967295\",\"47\","},
      {7, {0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    // Each case starts again from the same record, so a line left by the case before cannot pass
    // for this one's result.
    Store(u"0", {u"-1", u"-1", u"-1", u"-1"});
    const std::string before = StoredLine();
    CSyncScheduleDlg dialog;
    std::u16string message;
    Then([&] {
      HWND hwnd = dialog.GetHwnd();
      Choose(hwnd, c.choice);
      for (int i = 0; i < 4; ++i) {
        SendDlgItemMessageW(hwnd, IDC_START_TIME_FIRST + i, CB_SETCURSEL, c.times[i], 0);
      }
      uitest::PressSoftKey(0);  // Done
    });
    // Meant for the refused case: this step reads and closes the message, and the next one cancels
    // the schedule screen, which is still open.
    Then([&] {
      message = FrontText();
      uitest::PressSoftKey(0);
    });
    Then([] { uitest::PressSoftKey(1); });
    dialog.DoModal(nullptr);
    // Where the schedule was saved, the dialog closed on the first step and two steps are left
    // over. They are dropped here, or they would press keys in the next case's dialog.
    uitest::ClearIdleSteps();
    if (c.saved.empty()) {
      EXPECT_EQ(message, Text(338));
      EXPECT_EQ(StoredLine(), before);
    } else {
      EXPECT_EQ(StoredLine(), c.saved);
      EXPECT_TRUE(message.empty());
    }
  }
  // The log covers all three cases. One save with 999 means that the refused attempt was not
  // logged as a save.
  const auto usage = UsageLines();
  EXPECT_EQ(std::count(usage.begin(), usage.end(), ";frequency;save;;;999"), 1);
}

TEST_F(ScheduleTest, DuringTheWizardOnlyDoneIsOffered) {
  // Set before the dialog opens, since the soft keys it offers depend on this flag.
  CAppSettings::SetWizardActive(true);
  std::vector<std::u16string> keys;
  CSyncScheduleDlg dialog;
  Then([&] {
    // The labels are read before the press, because the press closes the dialog they belong to.
    keys = SoftKeyLabels();
    uitest::PressSoftKey(0);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(keys, std::vector<std::u16string>{u"Done"});
}

// Drives the items screen of widget 102, whose entries lie in 102WP.dta. Key, Command and TypeZip
// only queue a step, so a test lines up the whole course of keys first and then calls DoModal,
// during which the steps run in that order against whatever window is in front.
class ItemsTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    InstallSampleContent({"102"});
    // The content has to be installed before the list is first asked for. The pointer belongs to
    // that list and must be fetched again after DestroyInstance.
    weather_ = CStrandDefList::GetInstance()->FindById(u"102");
  }
  void WriteValues(const std::vector<std::u16string>& lines) {
    std::string bytes;
    for (const std::u16string& line : lines) {
      // Writes UTF-16 with the low byte first and no byte order mark, one entry to a line: "z"
      // becomes 7A 00, and the closing line feed 0A 00.
      for (char16_t c : line + u"\n") {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
    }
    WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\102WP.dta", bytes);
  }
  // The stored entries, read back as the widget reads them.
  std::vector<std::u16string> Stored() {
    CWidgetPrefs* prefs = weather_->GetWidgetPrefs();
    // Loaded afresh, so that a change held only in memory does not count as stored.
    prefs->LoadPrefValues();
    std::vector<std::u16string> lines;
    for (int i = 0; i < prefs->GetValueCount(); ++i) {
      lines.push_back(static_cast<const WCHAR*>(prefs->GetValue(i)));
    }
    return lines;
  }
  // Gives null when the window in front is some other dialog, and the tests use that to tell the
  // editor from the list. Selection does not check for null, so it may be called only while the
  // list is in front.
  static CWidgetItemsDlg* Items() {
    return dynamic_cast<CWidgetItemsDlg*>(
        reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER)));
  }
  static int Selection() { return Items()->GetList()->GetSelection(); }
  static void Key(UINT vk) {
    Then([vk] { uitest::PressKey(vk); });
  }
  static void Command(UINT id) {
    // Posted, not sent: the command can open the modal editor, and a sent message would not return
    // until that closed, which would hold up the step.
    Then([id] { PostMessageW(GetForegroundWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0); });
  }
  // Types into the first edit of the editor in front.
  static void TypeZip(const char16_t* zip) {
    // The pointer itself is captured and read later, so the text must live until the step has run,
    // as a literal does.
    Then([zip] {
      HWND editor = GetForegroundWindow();
      for (const auto& w : uitest::ListWindows()) {
        if (w.parent == editor && w.className == u"EDIT") {
          // Replaces the whole text whatever is selected, so this helper says nothing about how
          // typing behaves.
          SetWindowTextW(w.hwnd, zip);
          break;
        }
      }
      uitest::PressSoftKey(0);  // Done
    });
  }
  CStrandDef* weather_ = nullptr;
};

TEST_F(ItemsTest, StartingWithAddShowsTheEditorAndARequiredListCannotBeLeftEmpty) {
  bool editorFirst = false;
  // No list has -1 entries, so a 0 found later must come from the step that counted them.
  int entries = -1;
  std::u16string message;
  Then([&] {
    editorFirst = Items() == nullptr;
    uitest::PressSoftKey(1);  // Cancel the editor
  });
  // Cancelling the editor leads to the list, still empty. Done is then answered with message 364
  // instead of closing the screen, and that message's second key unsubscribes.
  Then([&] {
    entries = Items()->GetList()->GetItemCount();
    uitest::PressSoftKey(0);  // Done
  });
  Then([&] {
    message = FrontText();
    uitest::PressSoftKey(1);  // Unsubscribe
  });
  CWidgetItemsDlg dialog;
  EXPECT_EQ(dialog.DoModal(weather_, true, nullptr, nullptr), CWidgetItemsDlg::kStateUnsubscribe);
  EXPECT_TRUE(editorFirst);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(message, Text(364));
}

TEST_F(ItemsTest, TheEditorChecksItsFieldsAndAnAcceptedEntryIsStored) {
  std::u16string invalid;
  Command(ID_ADD_ITEM);
  // The refusal leaves the editor open beneath the message, so TypeZip below fills in the same
  // editor once the message is closed.
  Then([] { uitest::PressSoftKey(0); });  // Done with the zip code empty
  Then([&] {
    invalid = FrontText();
    uitest::PressSoftKey(0);
  });
  TypeZip(u"94710");
  Then([] { uitest::PressSoftKey(0); });  // Done
  CWidgetItemsDlg dialog;
  EXPECT_EQ(dialog.DoModal(weather_, false, nullptr, nullptr), CWidgetItemsDlg::kStateChanged);
  EXPECT_EQ(invalid, u"Field 'Zip' is not valid. Please enter correct data.");
  // A choice is stored as its entry's value, as the widget's page stores it.
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"<zip=94710><units=C>"});
}

// A Smartphone's Back pressed as a user presses it: in the editor's field
// it deletes a character, outside a field it cancels the editor, and in the
// list it leaves the screen as Done does.
TEST_F(ItemsTest, TheSmartphoneBackKeyDeletesInAFieldAndOtherwiseGoesBack) {
  UseSmartphone();
  WriteValues({u"<zip=11111>"});
  std::u16string afterBack;
  bool editorClosed = false;
  Key(VK_RETURN);  // edit the entry: the zip field has the focus
  // The typed digits replace the selected 11111, and Back then takes off the last one, leaving
  // 2222.
  Then([] { uitest::TypeText(u"22222"); });
  Key(VK_ESCAPE);
  Then([&] {
    afterBack = uitest::TextOf(GetFocus());
    uitest::PressKey(VK_DOWN);  // the units list: no field
  });
  Key(VK_ESCAPE);
  // A list in front again means that the second Back closed the editor. As it was cancelled, the
  // stored entry stays 11111 and gains no units.
  Then([&] {
    editorClosed = Items() != nullptr;
    uitest::PressKey(VK_ESCAPE);  // Back in the list: Done
  });
  bool listStayed = false;
  // Runs only if Back failed to close the list. It records that and presses Done, so that the test
  // fails instead of hanging; otherwise it is cleared after DoModal.
  Then([&] {
    listStayed = true;
    uitest::PressSoftKey(0);
  });
  CWidgetItemsDlg dialog;
  EXPECT_EQ(dialog.DoModal(weather_, false, nullptr, nullptr), CWidgetItemsDlg::kStateNothingDone);
  uitest::ClearIdleSteps();
  EXPECT_EQ(afterBack, u"2222");
  EXPECT_TRUE(editorClosed);
  EXPECT_FALSE(listStayed);
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"<zip=11111>"});
}

// An entry opened for editing shows its field's value selected: what is
// typed takes its place, and a zip code typed over another is stored alone.
TEST_F(ItemsTest, TypingInAnEditedEntryReplacesTheOldValue) {
  WriteValues({u"<zip=12345>"});
  Key(VK_RETURN);  // Edit This Item
  // Goes in as key presses into the focused field. Had the old value not been selected, the digits
  // would join 12345 instead of replacing it.
  Then([] { uitest::TypeText(u"10001"); });
  Then([] { uitest::PressSoftKey(0); });  // Done
  Then([] { uitest::PressSoftKey(0); });  // Done, or OK had the zip been refused
  // Needed only if the zip was refused and a message used up one of the presses above. Otherwise
  // it is left over and cleared below.
  Then([] { uitest::PressSoftKey(0); });
  CWidgetItemsDlg dialog;
  dialog.DoModal(weather_, false, nullptr, nullptr);
  uitest::ClearIdleSteps();
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"<zip=10001><units=C>"});
}

TEST_F(ItemsTest, TheEditorsKeyAddsANewEntryAndUpdatesAnExistingOne) {
  WriteValues({u"<zip=11111>"});
  std::vector<std::vector<std::u16string>> keys;
  Command(ID_ADD_ITEM);
  // The same editor is opened twice, first for a new entry and then for a stored one. Its labels
  // are read each time before Cancel closes it.
  Then([&] {
    keys.push_back(SoftKeyLabels());
    uitest::PressSoftKey(1);  // Cancel
  });
  Key(VK_RETURN);  // edit the entry
  Then([&] {
    keys.push_back(SoftKeyLabels());
    uitest::PressSoftKey(1);
  });
  Then([] { uitest::PressSoftKey(0); });  // Done
  CWidgetItemsDlg dialog;
  dialog.DoModal(weather_, false, nullptr, nullptr);
  EXPECT_EQ(keys, (std::vector<std::vector<std::u16string>>{{u"Add", u"Cancel"},
                                                            {u"Update", u"Cancel"}}));
}

TEST_F(ItemsTest, MovingAnEntrySwapsItWithItsNeighbourUntilDropOrCancel) {
  // Up has no effect on the first entry. Down then gives 22222, 11111, 33333 with the selection
  // following the moved entry to index 1.
  WriteValues({u"<zip=11111>", u"<zip=22222>", u"<zip=33333>"});
  std::vector<int> selections;
  std::vector<UINT> menus;
  Key(VK_LEFT);  // move mode
  Key(VK_UP);    // the first entry stays first
  Key(VK_DOWN);  // and goes below the second
  Then([&] {
    selections.push_back(Selection());
    menus.push_back(Items()->GetMenuId());
    uitest::PressSoftKey(1);  // Cancel: the stored order again
  });
  // Cancel restores the order but leaves the selection at index 1, now on 22222. Up therefore
  // selects 11111, and Left, Down and Right move it below 22222 and drop it there, which gives the
  // order checked at the end. This step presses no key, so the list stays open.
  Then([&] {
    selections.push_back(Selection());
    menus.push_back(Items()->GetMenuId());
  });
  Key(VK_UP);  // outside move mode the selection moves
  Key(VK_LEFT);
  Key(VK_DOWN);
  Key(VK_RIGHT);  // Drop
  Then([] { uitest::PressSoftKey(0); });
  CWidgetItemsDlg dialog;
  EXPECT_EQ(dialog.DoModal(weather_, false, nullptr, nullptr), CWidgetItemsDlg::kStateChanged);
  EXPECT_EQ(selections, (std::vector<int>{1, 1}));
  EXPECT_EQ(menus, (std::vector<UINT>{IDM_WIDGET_ITEMS_MOVE, IDM_WIDGET_ITEMS}));
  EXPECT_EQ(Stored(),
            (std::vector<std::u16string>{u"<zip=22222>", u"<zip=11111>", u"<zip=33333>"}));
}

TEST_F(ItemsTest, DeletingTheLastEntryGreysTheEntryCommands) {
  WriteValues({u"<zip=11111>"});
  std::vector<uitest::MenuEntry> before, after;
  Then([] { uitest::PressSoftKey(1); });
  // The menu is read in a step of its own, after the key press that opens it. Choosing an entry
  // closes it, so its states are copied first.
  Then([&] {
    before = uitest::OpenMenu();
    uitest::ChooseMenuItem(ID_DELETE_ITEM);
  });
  Then([] { uitest::PressSoftKey(1); });
  Then([&] {
    after = uitest::OpenMenu();
    uitest::ChooseMenuItem(ID_ITEMS_UNSUBSCRIBE);
  });
  CWidgetItemsDlg dialog;
  EXPECT_EQ(dialog.DoModal(weather_, false, nullptr, nullptr), CWidgetItemsDlg::kStateUnsubscribe);
  // Collects the states in the order edit, delete, move. An entry missing from the menu adds
  // nothing, so the lengths differ and the comparison fails.
  const auto greyed = [](const std::vector<uitest::MenuEntry>& menu) {
    std::vector<bool> states;
    for (UINT id : {ID_EDIT_ITEM, ID_DELETE_ITEM, ID_MOVE_ITEM}) {
      for (const auto& entry : menu) {
        if (entry.id == id) states.push_back(entry.grayed);
      }
    }
    return states;
  };
  EXPECT_EQ(greyed(before), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(greyed(after), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(Stored().empty());
}

TEST_F(ItemsTest, TheLastEntrySelectedByKeyIsShownAboveTheSoftKeys) {
  std::vector<std::u16string> lines;
  for (int i = 0; i < 12; ++i)
    lines.push_back(u"<zip=1000" + std::u16string(1, u'0' + i % 10) + u">");
  WriteValues(lines);
  // The selection starts at index 0, so eleven presses reach index 11, the last of the twelve
  // entries.
  for (int i = 0; i < 11; ++i) Key(VK_DOWN);
  RECT row{}, bar{};
  Then([&] {
    HWND list = Items()->GetList()->GetWindow();
    // LVM_GETITEMRECT reads the part wanted from the left field before it fills in the rectangle.
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(Selection()),
                 reinterpret_cast<LPARAM>(&row));
    // The row is given relative to the list, while GetWindowRect answers in screen coordinates.
    // Both corners are converted so that the two can be compared.
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    GetWindowRect(SHFindMenuBar(GetForegroundWindow()), &bar);
    uitest::PressSoftKey(0);
  });
  CWidgetItemsDlg dialog;
  dialog.DoModal(weather_, false, nullptr, nullptr);
  // Guards the next check: a row that was not measured would have no height and could pass as
  // lying above the bar.
  EXPECT_GT(row.bottom, row.top);
  EXPECT_LE(row.bottom, bar.top);
}

// A value too long for its column is cut where the column ends; the next
// column shows its own value only, the same text for the same choice
// whether a page or the editor stored it.
TEST_F(ItemsTest, CellsEndWithTheirColumnAndAChoiceShowsOneText) {
  // The second entry has 301 digits, far more than its column can show. The two entries also name
  // the same unit in different ways, 0 and C, and both must read Celsius.
  WriteValues({u"<zip=94710><units=0>", u"<zip=" + std::u16string(301, u'9') + u"><units=C>"});
  int stray = -1;
  std::vector<std::u16string> units;
  Then([&] {
    CWidgetItemsDlg* items = Items();
    HWND list = items->GetList()->GetWindow();
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    POINT origin{0, 0};
    // Column offsets count from the dialog's client area, but the pixels are read from the screen,
    // so its origin is added.
    ClientToScreen(items->GetHwnd(), &origin);
    // From the end of the first column to where the second one's text begins.
    const int from = origin.x + items->GetColumnOffset(1) - CWidgetItemsDlg::kCellGap;
    const int to = origin.x + items->GetColumnOffset(1) + CWidgetItemsDlg::kCellLeft;
    stray = 0;
    for (int y = row.top; y < row.bottom; ++y) {
      // This strip should be plain black, so a pixel of another colour is text that ran past its
      // column.
      for (int x = from; x < to; ++x) stray += uitest::ScreenPixel(x, y) != RGB(0, 0, 0) ? 1 : 0;
    }
    CWidgetPrefs* prefs = weather_->GetWidgetPrefs();
    for (int i = 0; i < 2; ++i) {
      units.push_back(
          static_cast<const WCHAR*>(prefs->GetCellText(i, prefs->GetList()->GetColumn(1))));
    }
    uitest::PressSoftKey(0);
  });
  CWidgetItemsDlg dialog;
  dialog.DoModal(weather_, false, nullptr, nullptr);
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(units, (std::vector<std::u16string>{u"Celsius", u"Celsius"}));
}

TEST_F(ItemsTest, AListWithoutAFormShowsItsEntriesButOffersNoEditor) {
  // The catalogue's Weather with its list and no form to edit an entry.
  std::string catalogue = ReadDeviceFile(std::u16string(kProductFolder) + u"\\data\\widgets.xml");
  const size_t form = catalogue.find("<form ");
  ASSERT_NE(form, std::string::npos);
  // Cuts from the start of the first form through its closing tag, whose seven characters are
  // added to the length. The first form in the catalogue must be the weather widget's, which the
  // check for a null form below confirms.
  catalogue.erase(form, catalogue.find("</form>") + 7 - form);
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\widgets.xml", catalogue);
  // The list in memory still has the form. Dropping it makes the next GetInstance read the edited
  // catalogue, and weather_ must be looked up again because the old object went with it.
  CStrandDefList::DestroyInstance();
  weather_ = CStrandDefList::GetInstance()->FindById(u"102");
  ASSERT_NE(weather_->GetWidgetPrefs(), nullptr);
  ASSERT_EQ(weather_->GetWidgetPrefs()->GetForm(), nullptr);
  WriteValues({u"<zip=11111>"});

  std::vector<uitest::MenuEntry> menu;
  int entries = -1;
  Key(VK_RETURN);        // edit the selected entry
  Command(ID_ADD_ITEM);  // and add one
  Then([&] {
    // An editor opened by either command, or by the start with add that DoModal is asked for,
    // would be in front here and leave -1 instead of the one entry.
    entries = Items() != nullptr ? Items()->GetList()->GetItemCount() : -1;
    uitest::PressSoftKey(1);
  });
  Then([&] {
    menu = uitest::OpenMenu();
    uitest::ChooseMenuItem(ID_ITEMS_UNSUBSCRIBE);
  });
  CWidgetItemsDlg dialog;
  EXPECT_EQ(dialog.DoModal(weather_, true, nullptr, nullptr), CWidgetItemsDlg::kStateUnsubscribe);
  EXPECT_EQ(entries, 1);
  for (UINT id : {ID_ADD_ITEM, ID_EDIT_ITEM}) {
    // Stays false when the menu lacks the entry, so a missing command fails the check just as an
    // enabled one does.
    bool greyed = false;
    for (const auto& entry : menu) {
      if (entry.id == id) greyed = entry.grayed;
    }
    EXPECT_TRUE(greyed) << id;
  }
  EXPECT_EQ(Stored(), std::vector<std::u16string>{u"<zip=11111>"});
}

// Sets the device's mail accounts, reads the chooser's choices and help texts from its panel
// fields, and reads what was sent from the test device's outbox.
class SendToFriendTest : public ScreensTest {
 protected:
  void SetStores(const std::string& accounts) {
    ce::device::SetProfileString("mail", "accounts", accounts);
    // The profile has to be reloaded for the new accounts to count, before the view is opened.
    ce::device::ReloadProfile();
  }
  static std::vector<std::u16string> Options(CTransportMethodView& view) {
    std::vector<std::u16string> options;
    CDetailViewPanel& panel = view.GetPanel();
    for (int i = 0; i < panel.GetFieldCount(); ++i) {
      if (panel.GetField(i)->m_id == u"TransportMethod") {
        for (const CeString& option : panel.GetField(i)->m_options) {
          options.push_back(static_cast<const WCHAR*>(option));
        }
      }
    }
    return options;
  }
  static std::pair<std::u16string, std::u16string> HelpTexts(CTransportMethodView& view) {
    std::pair<std::u16string, std::u16string> texts;
    CDetailViewPanel& panel = view.GetPanel();
    for (int i = 0; i < panel.GetFieldCount(); ++i) {
      const CDetailViewField* field = panel.GetField(i);
      if (field->m_id == u"HelpText") texts.first = static_cast<const WCHAR*>(field->m_caption);
      if (field->m_id == u"HelpText2") texts.second = static_cast<const WCHAR*>(field->m_caption);
    }
    return texts;
  }
  std::string Outbox(int number) const {
    char name[16];
    std::snprintf(name, sizeof(name), "%04d.txt", number);
    // Messages are numbered from 1, so the first is 0001.txt. A missing file gives an empty
    // string, which fails the checks that look for a text but would pass one for its absence.
    std::ifstream file(root_ / "state" / "outbox" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
};

TEST_F(SendToFriendTest, TheAccountsComeFirstAndATextMessageOnlyForAShortBody) {
  // An entry is a store name and, after a colon, the name shown; Home Mail has one name for both.
  // The SMS and ActiveSync stores are not listed as accounts, in whatever letters they are
  // written, and appear under the program's own labels after them.
  SetStores("Work:Work Mail,sms:Phone SMS,ACTIVESYNC:Outlook,Home Mail");
  // 160 characters is the longest body still offered as a text message; one more removes that
  // choice.
  const std::u16string short160(160, u'x');
  const std::u16string long161(161, u'x');
  for (const std::u16string* body : {&short160, &long161}) {
    CTransportMethodView view(u"Send to a Friend", u"Subject", u"Mail body", body->c_str(),
                              u"\\page.html", GetAppInstance());
    std::vector<std::u16string> options;
    Then([&] {
      options = Options(view);
      uitest::PressSoftKey(1);
    });
    EXPECT_EQ(view.DoModal(nullptr, GetAppInstance()), IDCANCEL);
    std::vector<std::u16string> expected{u"Work Mail", u"Home Mail", u"Email via ActiveSync"};
    if (body == &short160) expected.push_back(u"SMS");
    EXPECT_EQ(options, expected) << body->size();
  }
}

TEST_F(SendToFriendTest, TheHelpTextsFollowTheChoiceAndATextMessageGoesWithoutSubjectOrAttachment) {
  SetStores("Work:Work Mail");
  CTransportMethodView view(u"Send to a Friend", u"Found with Mirevo", u"Mail body", u"Text body",
                            u"\\Program Files\\page.html", GetAppInstance());
  std::vector<std::pair<std::u16string, std::u16string>> texts;
  // The choices are Work Mail, ActiveSync and SMS in that order, so two presses of Right go
  // through all three. Each step reads the help texts before moving on, and Select then sends by
  // SMS.
  Then([&] {
    texts.push_back(HelpTexts(view));
    uitest::PressKey(VK_RIGHT);
  });
  Then([&] {
    texts.push_back(HelpTexts(view));
    uitest::PressKey(VK_RIGHT);
  });
  Then([&] {
    texts.push_back(HelpTexts(view));
    uitest::PressSoftKey(0);  // Select
  });
  EXPECT_EQ(view.DoModal(nullptr, GetAppInstance()), IDOK);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], std::make_pair(Text(308), Text(317)));
  EXPECT_EQ(texts[1], std::make_pair(Text(309), Text(315)));
  EXPECT_EQ(texts[2], std::make_pair(Text(310), Text(408)));
  // The text message carries the text body, not the mail body, and its subject line is present but
  // empty.
  const std::string sent = Outbox(1);
  EXPECT_NE(sent.find("flags: 2\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("account: SMS\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("subject: \n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("attachment:"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Text body"), std::string::npos) << sent;
}

TEST_F(SendToFriendTest, ANamedAccountSendsTheMailWithItsAttachment) {
  SetStores("Work:Work Mail");
  CTransportMethodView view(u"Send to a Friend", u"Found with Mirevo", u"Mail body", u"Text body",
                            u"\\Program Files\\page.html", GetAppInstance());
  // The first choice is selected when the view opens, so Select alone sends through Work Mail.
  Then([] { uitest::PressSoftKey(0); });
  EXPECT_EQ(view.DoModal(nullptr, GetAppInstance()), IDOK);
  const std::string sent = Outbox(1);
  EXPECT_NE(sent.find("flags: 1\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("account: Work Mail\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("subject: Found with Mirevo\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("attachment: \\Program Files\\page.html\n"), std::string::npos) << sent;
}

TEST_F(SendToFriendTest, WithoutMessagingTheTransportsAreStillOffered) {
  // Makes the messaging logon fail, so no accounts can be listed. The two choices that do not come
  // from the account list must remain.
  ce::device::SetProfileString("mail", "logon_hresult", "0x80004005");
  ce::device::ReloadProfile();
  CTransportMethodView view(u"Send to a Friend", u"S", u"Mail body", u"Text body", u"",
                            GetAppInstance());
  std::vector<std::u16string> options;
  Then([&] {
    options = Options(view);
    uitest::PressSoftKey(1);
  });
  EXPECT_EQ(view.DoModal(nullptr, GetAppInstance()), IDCANCEL);
  EXPECT_EQ(options, (std::vector<std::u16string>{u"Email via ActiveSync", u"SMS"}));
}

}  // namespace
