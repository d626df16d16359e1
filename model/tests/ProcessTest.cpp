// The pending changes and the state files between programs: the main
// program and the sync service change and upload the pending subscriptions
// at the same time, and a program ended in the middle of a save.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ModelTestDevice.h"
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "model/CSubscrSync.h"
#include "model/CatalogueLink.h"

using namespace modeltest;

namespace {

constexpr const WCHAR* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\";
constexpr const WCHAR* kHelperPath = u"\\Program Files\\Mirevo\\ModelHelper.exe";

// Runs ModelHelper.exe for one test and owns its handles. The destructor ends the program if it
// still runs, so a test that stops at a failed ASSERT leaves no helper writing to the device.
class Helper {
 public:
  explicit Helper(const std::u16string& commandLine) {
    // CreateProcessW takes a writable command line, hence the copy.
    std::u16string line = commandLine;
    m_started = CreateProcessW(kHelperPath, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &m_info) != FALSE;
  }
  ~Helper() {
    if (m_started) {
      TerminateProcess(m_info.hProcess, 9);
      WaitForSingleObject(m_info.hProcess, 10000);
      CloseHandle(m_info.hProcess);
      CloseHandle(m_info.hThread);
    }
  }
  bool Started() const { return m_started; }
  // Polls for the value the helper sets once its work begins, for about 10 seconds at most (2000
  // times 5 ms).
  bool WaitReady() {
    DWORD ready = 0;
    for (int i = 0; i < 2000; ++i) {
      if (RegistryKey(kHelperKey, HKEY_CURRENT_USER).GetDword(u"Ready", &ready) && ready != 0) {
        return true;
      }
      Sleep(5);
    }
    return false;
  }
  // A helper still running after 60 seconds yields STILL_ACTIVE, and a failed query leaves 0xDEAD;
  // both differ from the 0 the tests expect.
  DWORD Wait() {
    WaitForSingleObject(m_info.hProcess, 60000);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(m_info.hProcess, &code);
    return code;
  }
  // Termination is asynchronous, so the wait makes sure the helper has stopped writing before the
  // test reads its file. The handles stay open for the destructor.
  void Kill() {
    TerminateProcess(m_info.hProcess, 9);
    WaitForSingleObject(m_info.hProcess, 10000);
  }

 private:
  bool m_started = false;
  PROCESS_INFORMATION m_info = {};
};

class Widget : public CatalogueWidget {
 public:
  explicit Widget(const CeString& id) : m_id(id) {}
  CeString GetWidgetId() const override { return m_id; }
  CWidgetPrefs* GetWidgetPrefs() const override { return nullptr; }

 private:
  CeString m_id;
};

class ProcessTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The helper is copied after the base SetUp, which empties the product folder.
    std::filesystem::copy_file(MODEL_HELPER_BINARY, HostPath(kHelperPath),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Saves count subscribe changes from first on, one save each, as the
  // subscriptions screen does.
  static void AddChanges(int first, int count) {
    for (int i = 0; i < count; ++i) {
      std::u16string id;
      FormatString(id, u"%d", first + i);
      Widget widget(id.c_str());
      // A new object and a fresh load for each change, so every save meets whatever the other
      // program has stored meanwhile.
      CSubscrSync sync;
      sync.LoadChangesLocal();
      sync.AddChange(&widget, CSubscrSync::kInsert);
      ASSERT_EQ(sync.StoreChangesLocal(), 0);
    }
  }
  // Collects the quoted ids after each widget_id=; as a set, it counts an id once even if several
  // uploads sent it.
  static std::set<std::string> IdsIn(const std::string& text) {
    std::set<std::string> ids;
    const std::string key = "widget_id=\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const size_t start = at + key.size();
      ids.insert(text.substr(start, text.find('"', start) - start));
    }
    return ids;
  }
};

TEST_F(ProcessTest, TwoProgramsSaveChangesAtOnce) {
  constexpr int kCount = 40;
  // The helper uses ids 1000 to 1039 and this program 2000 to 2039. The ranges do not overlap, so
  // 80 distinct ids must remain, and a missing one tells whose save was lost.
  Helper helper(u"addchanges 1000 40");
  ASSERT_TRUE(helper.Started());
  ASSERT_TRUE(helper.WaitReady());
  AddChanges(2000, kCount);
  EXPECT_EQ(helper.Wait(), 0u);
  const std::set<std::string> ids = IdsIn(ReadHostFile(DataFile("MVSubsChanges.xml")));
  EXPECT_EQ(ids.size(), 2u * kCount);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_TRUE(ids.count(std::to_string(1000 + i))) << 1000 + i;
    EXPECT_TRUE(ids.count(std::to_string(2000 + i))) << 2000 + i;
  }
}

// Every change the main program saves while the service uploads is either
// among what an upload sent or still pending afterwards.
TEST_F(ProcessTest, UploadWhileChangesAreSaved) {
  constexpr int kCount = 40;
  Helper helper(u"upload 30");
  ASSERT_TRUE(helper.Started());
  ASSERT_TRUE(helper.WaitReady());
  AddChanges(3000, kCount);
  // The helper must have finished before the log and the pending list are read; otherwise a change
  // could move from one to the other between the two reads.
  EXPECT_EQ(helper.Wait(), 0u);
  std::set<std::string> seen = IdsIn(ReadHostFile(DataFile("uploaded.log")));
  const std::set<std::string> pending = IdsIn(ReadHostFile(DataFile("MVSubsChanges.xml")));
  seen.insert(pending.begin(), pending.end());
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(seen.count(std::to_string(3000 + i))) << 3000 + i;
}

// A program ended at any moment of a save leaves the old status or the new
// one, whole.
TEST_F(ProcessTest, EndedSaveLeavesWholeFile) {
  // The exact bytes of the two lists the helper saves in turn: the count, then the ids.
  std::string shortList = "\"1\",\"4242\"\n";
  std::string longList = "\"4000\"";
  for (int i = 0; i < 4000; ++i) longList += ",\"4242424242424242424242424242424242424242\"";
  longList += "\n";
  // Different delays let the kill fall at different points of a save.
  for (DWORD delay : {0u, 2u, 5u, 9u, 14u, 20u, 27u, 35u}) {
    SCOPED_TRACE(delay);
    // Clears the Ready value of the previous round; otherwise WaitReady would return before the
    // new helper has started saving.
    RegistryKey(kHelperKey, HKEY_CURRENT_USER).DeleteTree();
    Helper helper(u"savestatus");
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(helper.WaitReady());
    Sleep(delay);
    helper.Kill();
    const std::string status = ReadHostFile(DataFile("Mirevo_SubStatus"));
    // No file at all is accepted too, since the helper may be ended before its first save is
    // complete.
    EXPECT_TRUE(!HostFileExists(DataFile("Mirevo_SubStatus")) || status == shortList ||
                status == longList)
        << status.size() << " bytes";
  }
}

}  // namespace
