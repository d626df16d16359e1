// The pending subscription changes: how a new change merges with a pending
// one, the file they are kept in, saving onto a file another program changed,
// and what an upload leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeCatalogue.h"
#include "ModelTestDevice.h"
#include "core/CFileMgr.h"
#include "model/CAppSettings.h"
#include "model/CSubscrSync.h"
#include "model/MirevoData.h"
#include "model/SubChanges.h"
#include "model/SubscriptionUploadLink.h"

using namespace modeltest;

namespace {

// Keeps the low byte of each character, which is enough for the ASCII ids and values compared
// here.
std::string Text(const CeString& text) {
  std::string out;
  for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

// "id:state" of every record, in list order.
std::vector<std::string> Records(const CSubscrSync& sync) {
  std::vector<std::string> records;
  for (int i = 0; i < sync.GetCount(); ++i) {
    records.push_back(Text(sync.GetAt(i)->GetWidgetId()) + ":" +
                      Text(sync.GetAt(i)->GetWidgetState()));
  }
  return records;
}

// Gives every test a catalogue with two widgets: 5 has preferences, 6 has none. The tests change
// m_five and m_six through CSubscrSync, and the catalogue owns both.
class ChangeListTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    m_catalogue = std::make_unique<FakeCatalogue>();
    m_five = m_catalogue->AddWidget(u"5");
    // Two fields and two instances. The "false" given for pin comes back as send="false" in the
    // stored file. The second instance has no pin, which is stored as an empty value, and its
    // ampersand makes the store escape it.
    m_five->SetPrefs({{u"zip", u""}, {u"pin", u"false"}}, {u"<zip=02139><pin=42>", u"<zip=1&2>"});
    m_six = m_catalogue->AddWidget(u"6");
  }
  void TearDown() override {
    // Released before the base class tears down, the reverse of SetUp; m_five and m_six are
    // invalid from here on.
    m_catalogue.reset();
    ModelTest::TearDown();
  }

  std::unique_ptr<FakeCatalogue> m_catalogue;
  FakeWidget* m_five = nullptr;
  FakeWidget* m_six = nullptr;
};

TEST_F(ChangeListTest, NewChangesMergeWithPendingOnes) {
  using C = CSubscrSync;
  struct Case {
    const char* name;
    std::vector<int> changes;  // all for widget 5
    std::vector<std::string> records;
  };
  // The order of two changes matters: insert then delete leaves nothing, delete then insert leaves
  // an update. An insert after a pending update is the one case that leaves two records for the
  // same widget, so a widget id is not a unique key in the list.
  const Case cases[] = {
      {"subscribe", {C::kInsert}, {"5:insert"}},
      {"subscribe then unsubscribe cancel out", {C::kInsert, C::kDelete}, {}},
      {"unsubscribe then subscribe", {C::kDelete, C::kInsert}, {"5:update"}},
      {"second subscribe appends", {C::kUpdate, C::kInsert}, {"5:update", "5:insert"}},
      {"update keeps a pending delete", {C::kDelete, C::kUpdate}, {"5:delete"}},
      {"update after update reuses", {C::kUpdate, C::kUpdate}, {"5:update"}},
      {"delete replaces an update", {C::kUpdate, C::kDelete}, {"5:delete"}},
      {"unknown type does nothing", {7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, neither loaded nor stored, so the result comes from AddChange
    // alone.
    CSubscrSync sync;
    for (int type : c.changes) sync.AddChange(m_five, type);
    EXPECT_EQ(Records(sync), c.records);
  }
}

TEST_F(ChangeListTest, FieldsFollowTheWidgetsValues) {
  CSubscrSync sync;
  sync.AddChange(m_five, CSubscrSync::kDelete);
  sync.AddChange(m_five, CSubscrSync::kInsert);  // becomes an update with the current values
  sync.AddChange(m_six, CSubscrSync::kInsert);
  sync.AddChange(m_six, CSubscrSync::kDelete);
  // The insert and the first delete have cancelled out, so this delete finds nothing pending and
  // adds a record of its own. The list is then 5:update, 6:delete.
  sync.AddChange(m_six, CSubscrSync::kDelete);
  ASSERT_EQ(sync.GetCount(), 2);
  SubsChange* five = sync.GetAt(0);
  EXPECT_EQ(five->GetPrefCount(), 2);
  // The search position is kept inside the record, so this call must come before FindNextField. It
  // stops at zip, and its result is dropped. The next call gives pin, and the one after gives null
  // although the second instance has fields too: the search stays within instance 0.
  const SubsChangeField* pin = five->FindFirstField(0);
  pin = five->FindNextField(0);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(Text(pin->value), "42");
  EXPECT_EQ(pin->send, 0);
  EXPECT_EQ(five->FindNextField(0), nullptr);
  EXPECT_EQ(sync.GetAt(1)->GetFieldCount(), 0);  // a delete never carries fields
}

TEST_F(ChangeListTest, StoredFileAndReload) {
  {
    CSubscrSync sync;
    sync.AddChange(m_five, CSubscrSync::kUpdate);
    sync.AddChange(m_six, CSubscrSync::kInsert);
    EXPECT_EQ(sync.StoreChangesLocal(), 0);
  }
  // The comparison is exact, so attribute order and spacing count. Only the private field carries
  // a send attribute, and a widget without preferences still gets an empty preferences element.
  EXPECT_EQ(ReadHostFile(DataFile("MVSubsChanges.xml")),
            "<subs><widget widget_id=\"5\" api=\"5\" widget_state=\"update\"><preferences>"
            "<pref><field name=\"zip\" value=\"02139\"/><field name=\"pin\" value=\"42\" "
            "send=\"false\"/></pref><pref><field name=\"zip\" value=\"1&amp;2\"/><field "
            "name=\"pin\" value=\"\" send=\"false\"/></pref></preferences></widget>"
            "<widget widget_id=\"6\" api=\"6\" widget_state=\"insert\"><preferences>"
            "</preferences></widget></subs>");
  EXPECT_EQ(ReadHostFile(DataFile("Subs_Changed")), "1");
  EXPECT_TRUE(HostFileExists(DataFile("Mirevo_SubTransDate")));

  CSubscrSync reloaded;
  ASSERT_EQ(reloaded.LoadChangesLocal(), 0);
  EXPECT_EQ(Records(reloaded), (std::vector<std::string>{"5:update", "6:insert"}));
  SimpleArray<CeString> ids;
  reloaded.GetAddedOrUpdatedIds(ids);
  // Records read from the file do not count as added or updated; after the next change to widget 6
  // only "6" is listed, though 5 is still pending.
  EXPECT_EQ(ids.GetSize(), 0);  // not changed in this process
  // A private field stays private through a reload and a store.
  reloaded.AddChange(m_six, CSubscrSync::kUpdate);
  reloaded.StoreChangesLocal();
  EXPECT_NE(ReadHostFile(DataFile("MVSubsChanges.xml")).find("value=\"42\" send=\"false\""),
            std::string::npos);
  reloaded.GetAddedOrUpdatedIds(ids);
  ASSERT_EQ(ids.GetSize(), 1);
  EXPECT_EQ(Text(ids[0]), "6");
}

TEST_F(ChangeListTest, DamagedChangeFile) {
  // An element cut off in the middle, a foreign root element and an empty file.
  for (const std::string& text :
       {std::string("<subs><widget widget_id=\"5\""), std::string("<other/>"), std::string()}) {
    WriteHostFile(DataFile("MVSubsChanges.xml"), text);
    CSubscrSync sync;
    // A failed load leaves the list usable: the change added next is stored, and that store
    // replaces the damaged file.
    EXPECT_EQ(sync.LoadChangesLocal(), -1);
    sync.AddChange(m_six, CSubscrSync::kInsert);
    EXPECT_EQ(sync.StoreChangesLocal(), 0);
    CSubscrSync reloaded;
    ASSERT_EQ(reloaded.LoadChangesLocal(), 0);
    EXPECT_EQ(Records(reloaded), (std::vector<std::string>{"6:insert"}));
  }
}

// A screen loads the list, another program saves a change, the screen saves
// its own: both are kept.
TEST_F(ChangeListTest, SaveKeepsChangesSavedMeanwhile) {
  CSubscrSync screen;
  screen.LoadChangesLocal();
  {
    CSubscrSync other;
    other.LoadChangesLocal();
    other.AddChange(m_six, CSubscrSync::kInsert);
    other.StoreChangesLocal();
  }
  screen.AddChange(m_five, CSubscrSync::kInsert);
  screen.StoreChangesLocal();
  CSubscrSync reloaded;
  reloaded.LoadChangesLocal();
  // The other program's record comes first: the store puts this screen's change onto what the file
  // holds now, not onto what was loaded.
  EXPECT_EQ(Records(reloaded), (std::vector<std::string>{"6:insert", "5:insert"}));

  // An upload emptied the file while the screen was open: what was sent is
  // not saved again.
  CSubscrSync screen2;
  screen2.LoadChangesLocal();
  screen2.AddChange(m_five, CSubscrSync::kUpdate);
  // screen2 loaded the inserts of 6 and 5 before this. Its own update is applied to the emptied
  // file, so it stays an update and neither insert returns.
  WriteHostFile(DataFile("MVSubsChanges.xml"), "<subs></subs>");
  screen2.StoreChangesLocal();
  CSubscrSync after;
  after.LoadChangesLocal();
  EXPECT_EQ(Records(after), (std::vector<std::string>{"5:update"}));
}

// The server layer's transaction as the tests script it.
class ScriptedUpload : public SubscriptionUpload {
 public:
  // The script is static because the factory makes a new object for each upload, out of the test's
  // reach. The values outlast a test, so each test that uploads sets them all first.
  static inline SHORT result = kAccepted;
  static inline bool transportError = false;
  static inline bool subscriptionError = false;
  static inline std::function<void()> during;
  static inline std::string sent;

  SHORT Execute(const WCHAR*, const WCHAR*, bool* answerStored, bool* newUserId, ProgressListener*,
                PendingChangesSnapshot& snapshot) override {
    *answerStored = false;
    *newUserId = false;
    // Taken before the callback runs, so a change saved by the callback cannot show up in it. A
    // file missing from the snapshot counts as empty text.
    sent = snapshot.GetContent(subchanges::kChangesFile).value_or("");
    if (during) during();
    return result;
  }
  bool HasTransportError() const override { return transportError; }
  bool HadSubscriptionError() const override { return subscriptionError; }
};

TEST_F(ChangeListTest, UploadOutcomes) {
  SetSubscriptionUploadFactory(
      []() -> std::unique_ptr<SubscriptionUpload> { return std::make_unique<ScriptedUpload>(); });
  struct Case {
    const char* name;
    SHORT result;
    bool transportError;
    bool subscriptionError;
    int expected;
    bool changesKept;
    bool markersKept;
  };
  // The three kFailed rows differ only in their flags. Without a flag the result is 1; either flag
  // makes it 2, but a transport error keeps the changes while a subscription error drops them and
  // still leaves the marker.
  const Case cases[] = {
      {"accepted", SubscriptionUpload::kAccepted, false, false, 0, false, false},
      {"server reset", SubscriptionUpload::kServerReset, false, false, 2, false, false},
      {"no connection", SubscriptionUpload::kFailed, true, false, 2, true, true},
      {"server failure", SubscriptionUpload::kFailed, false, false, 1, true, true},
      {"subscription error", SubscriptionUpload::kFailed, false, true, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CSubscrSync sync;
      sync.AddChange(m_six, CSubscrSync::kInsert);
      sync.StoreChangesLocal();
    }
    ScriptedUpload::result = c.result;
    ScriptedUpload::transportError = c.transportError;
    ScriptedUpload::subscriptionError = c.subscriptionError;
    ScriptedUpload::during = nullptr;
    // This list is never loaded, yet the upload must contain widget 6: what is sent comes from the
    // stored file, not from this object's records.
    CSubscrSync sync;
    EXPECT_EQ(sync.SyncWithServer(nullptr), c.expected);
    EXPECT_NE(ScriptedUpload::sent.find("widget_id=\"6\""), std::string::npos);
    const std::string left = ReadHostFile(DataFile("MVSubsChanges.xml"));
    // Dropped changes leave an empty list in the file; the file itself is not deleted.
    EXPECT_EQ(left != "<subs></subs>", c.changesKept) << left;
    EXPECT_EQ(HostFileExists(DataFile("Subs_Changed")), c.markersKept);
    // Some cases keep their changes, which would otherwise merge with the insert of the next case.
    WriteHostFile(DataFile("MVSubsChanges.xml"), "<subs></subs>");
  }
}

// A change saved while the upload is on its way stays for the next upload,
// with its markers.
TEST_F(ChangeListTest, UploadKeepsChangesSavedDuringIt) {
  SetSubscriptionUploadFactory(
      []() -> std::unique_ptr<SubscriptionUpload> { return std::make_unique<ScriptedUpload>(); });
  {
    CSubscrSync sync;
    sync.AddChange(m_six, CSubscrSync::kInsert);
    sync.StoreChangesLocal();
  }
  ScriptedUpload::result = SubscriptionUpload::kAccepted;
  ScriptedUpload::transportError = false;
  ScriptedUpload::subscriptionError = false;
  // Runs inside Execute, after the snapshot was taken, and acts as a screen that saves while the
  // upload is under way.
  ScriptedUpload::during = [this] {
    CSubscrSync screen;
    screen.LoadChangesLocal();
    screen.AddChange(m_five, CSubscrSync::kInsert);
    screen.StoreChangesLocal();
  };
  CSubscrSync sync;
  EXPECT_EQ(sync.SyncWithServer(nullptr), 0);
  // The callback holds this fixture's address and must not outlive the test.
  ScriptedUpload::during = nullptr;
  EXPECT_EQ(ScriptedUpload::sent.find("widget_id=\"5\""), std::string::npos);
  CSubscrSync left;
  left.LoadChangesLocal();
  // The accepted insert of 6 stays as well: once the file has changed during the upload, its
  // earlier record is not taken out.
  EXPECT_EQ(Records(left), (std::vector<std::string>{"6:insert", "5:insert"}));
  EXPECT_TRUE(HostFileExists(DataFile("Subs_Changed")));
}

TEST_F(ChangeListTest, RebuildFromStatus) {
  // The first value is the count, the rest are widget ids. 77 is not in the catalogue and gives no
  // record; 6 and 5 become inserts in the file's order, and the pending delete of 9 is replaced.
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"3\",\"6\",\"5\",\"77\"\n");
  WriteHostFile(DataFile("MVSubsChanges.xml"),
                "<subs><widget widget_id=\"9\" api=\"9\" widget_state=\"delete\"/></subs>");
  CSubscrSync sync;
  sync.RebuildFromSubStatus();
  CSubscrSync reloaded;
  reloaded.LoadChangesLocal();
  EXPECT_EQ(Records(reloaded), (std::vector<std::string>{"6:insert", "5:insert"}));

  // The result 2 holds only while no upload factory is set.
  EXPECT_EQ(sync.SyncWithServer(nullptr), 2);  // no transaction installed
}

// With the program run from a storage card that was taken out, the stores
// touch no file and report the storage failure.
TEST_F(ChangeListTest, MissingStorageCardTouchesNoFile) {
  constexpr const char16_t* kCardProgram = u"\\Storage Card\\Program Files\\Mirevo";
  WriteHostFile(HostPath(kCardProgram) / "Mirevo.exe", "");
  SetRegString(u"PATH", kCardProgram);
  // The settings are dropped after PATH is written, so the next Instance call builds them anew
  // with the card's path.
  CAppSettings::DestroyInstance();
  ASSERT_TRUE(CAppSettings::Instance()->UsesStorageCard());
  // Made while the card is still there, so the later GetFirstNode shows that an object from before
  // the removal also yields nothing.
  MirevoData data;
  std::filesystem::remove_all(HostPath(u"\\Storage Card"));
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  ASSERT_FALSE(CAppSettings::Instance()->IsStorageSafe());
  CSubscrSync sync;
  sync.AddChange(m_six, CSubscrSync::kInsert);
  // The failed store keeps the change in memory, which lets the same list be stored once the card
  // is back.
  EXPECT_EQ(sync.StoreChangesLocal(), 2);
  EXPECT_EQ(sync.SyncWithServer(nullptr), 2);
  EXPECT_FALSE(HostFileExists(DataFile("MVSubsChanges.xml")));
  EXPECT_FALSE(HostFileExists(DataFile("Subs_Changed")));
  EXPECT_EQ(data.GetFirstNode(), nullptr);
  // Starts false, so the true expected below must have been set by the call: without the card, the
  // file is reported as updated.
  bool updated = false;
  data.GetIsUpdated(u"\\Program Files\\Mirevo\\data\\Subs_Changed", updated);
  EXPECT_TRUE(updated);

  // The card is back.
  WriteHostFile(HostPath(kCardProgram) / "Mirevo.exe", "");
  EXPECT_EQ(sync.StoreChangesLocal(), 0);
  EXPECT_TRUE(HostFileExists(DataFile("Subs_Changed")));
}

}  // namespace
