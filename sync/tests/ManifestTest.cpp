// The manifests of a file-list widget and their reconciliation.
#include <gtest/gtest.h>

#include "SyncFixture.h"
#include "sync/CStrandDef.h"

namespace synctest {
namespace {

// Checks how a widget that lists its files one by one compares the device's manifest with the
// server's. A typical test writes file.list and some content, loads the list with
// LoadDeviceManifest, feeds a server manifest through Parse and then calls ReconcileManifests.
// That last call works from both manifests and the folder, so it has to come after them; its
// results are the files to fetch and the files to delete. Parsing also writes the new list to
// temp/file.list, while the device's own file.list stays as it was.
class ManifestTest : public ContentSyncTest {
 protected:
  void SetUp() override {
    ContentSyncTest::SetUp();
    Subscribe({u"103"});
    widget = Widget(u"103");
    // A fatal failure in SetUp makes googletest skip the test body, so the tests use widget
    // without checking it again.
    ASSERT_NE(widget, nullptr);
    // Parse puts its XML in temp and the widget writes the new file.list beside it. No test here
    // prepares the content folder, so the fixture creates temp.
    std::filesystem::create_directories(WidgetHost("103") / "temp");
  }

  // Parses a manifest with these file entries ("source|target").
  LONG Parse(const std::vector<std::string>& files, const std::string& extra = "") {
    std::string xml = "<widget><widget_id>103</widget_id><files>";
    for (const std::string& file : files) {
      // Each entry needs its bar. Without one, find gives npos, npos + 1 wraps to 0, and the whole
      // text becomes both source and target.
      const size_t bar = file.find('|');
      xml += "<file><source>" + file.substr(0, bar) + "</source><target>" + file.substr(bar + 1) +
             "</target></file>";
    }
    // The extra nodes go inside <files>, after the regular entries. Nothing is escaped, so the
    // texts must be valid XML as they stand.
    xml += extra + "</files></widget>";
    WriteHostFile(WidgetHost("103") / "temp" / "103.xml", xml);
    // The file was written by its host path and is read back by its device path. The result is the
    // parser's own: 0 when it worked, -1 when it refused the document.
    return widget->ParseServerManifest(
        (std::u16string(kDataFolder) + u"\\widgets\\103\\temp\\103.xml").c_str());
  }

  // Keeps the order of the list, because several tests compare positions as well as contents.
  static std::vector<std::string> Names(const SimpleArray<CeString>& names) {
    std::vector<std::string> out;
    for (int i = 0; i < names.GetSize(); ++i) out.push_back(Text(names.GetAt(i)));
    return out;
  }
  static std::vector<std::string> Targets(const SimpleArray<CFileListEntry*>& entries) {
    std::vector<std::string> out;
    for (int i = 0; i < entries.GetSize(); ++i) out.push_back(Text(entries.GetAt(i)->GetTarget()));
    return out;
  }

  CStrandDef* widget = nullptr;
};

// Each name stands for one situation: a.html is on both lists and on disk, b.gif only on the
// device's list, x.txt only in the folder, index.html and c.png only on the server's list.
TEST_F(ManifestTest, FetchesWhatIsNewOrMissingAndDeletesWhatIsGone) {
  WriteHostFile(WidgetHost("103") / "file.list", "a.html,b.gif");
  WriteHostFile(WidgetHost("103") / "a.html", "a");
  WriteHostFile(WidgetHost("103") / "b.gif", "b");
  WriteHostFile(WidgetHost("103") / "x.txt", "x");
  WriteHostFile(WidgetHost("103") / "103.xml", "<widget/>");
  ASSERT_EQ(widget->LoadDeviceManifest(), 0);
  EXPECT_EQ(Names(widget->GetDeviceFiles()), (std::vector<std::string>{"a.html", "b.gif"}));
  ASSERT_EQ(Parse({"http://s/i|index.html", "http://s/a|a.html", "http://s/c|c.png"}), 0);
  // Parsing alone writes the new list, in the server's order and before any reconciliation.
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "temp" / "file.list"), "index.html,a.html,c.png");
  widget->ReconcileManifests();
  EXPECT_EQ(Targets(widget->GetFilesToFetch()), (std::vector<std::string>{"index.html", "c.png"}));
  // Pass 2 by the manifest, pass 3 by the folder; file.list, temp and the
  // kept manifest are left alone.
  const auto toDelete = Names(widget->GetFilesToDelete());
  // The device manifest is gone through before the folder, so b.gif comes first. The other names
  // are searched for, which leaves the order of the folder's entries open.
  EXPECT_EQ(toDelete.front(), "b.gif");
  // This test does not write icon, yet it is expected among the deletions, since neither manifest
  // names it.
  for (const char* name : {"b.gif", "x.txt", "icon"}) {
    EXPECT_NE(std::find(toDelete.begin(), toDelete.end(), name), toDelete.end()) << name;
  }
  for (const char* name : {"a.html", "index.html", "file.list", "temp", "103.xml"}) {
    EXPECT_EQ(std::find(toDelete.begin(), toDelete.end(), name), toDelete.end()) << name;
  }
  // A listed file that went missing is fetched again.
  std::filesystem::remove(WidgetHost("103") / "a.html");
  // A second run replaces the earlier results: three names come out, not five, and a.html takes
  // its place in the server's order.
  widget->ReconcileManifests();
  EXPECT_EQ(Targets(widget->GetFilesToFetch()),
            (std::vector<std::string>{"index.html", "a.html", "c.png"}));
}

TEST_F(ManifestTest, TheIconIsFetchedApart) {
  WriteHostFile(WidgetHost("103") / "file.list", "a.html,b.gif");
  widget->LoadDeviceManifest();
  ASSERT_EQ(Parse({"http://s/icon|icon.png"}), 0);
  EXPECT_TRUE(widget->IsIconListed());
  EXPECT_EQ(Text(widget->GetIconEntry()->GetSource()), "http://s/icon");
  // The icon has an entry of its own and does not count as a server file. With no other entry the
  // list is empty, and no temp/file.list is written.
  EXPECT_EQ(widget->GetServerFiles().GetSize(), 0);
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("103") / "temp" / "file.list"));
  widget->ReconcileManifests();
  EXPECT_EQ(widget->GetFilesToFetch().GetSize(), 0);
  const auto toDelete = Names(widget->GetFilesToDelete());
  // Neither file exists on disk, so both names can only come from the device manifest. An empty
  // server list turns every listed name into a deletion.
  EXPECT_EQ(std::vector<std::string>(toDelete.begin(), toDelete.begin() + 2),
            (std::vector<std::string>{"a.html", "b.gif"}));
  // Reconciling only fills the lists in memory; the device's file.list keeps its text.
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "file.list"), "a.html,b.gif");

  // A manifest without files keeps the lists; a later one without the icon
  // keeps the icon.
  WriteHostFile(WidgetHost("103") / "temp" / "103.xml", "<widget><name>n</name></widget>");
  EXPECT_EQ(widget->ParseServerManifest(
                (std::u16string(kDataFolder) + u"\\widgets\\103\\temp\\103.xml").c_str()),
            0);
  EXPECT_TRUE(widget->IsIconListed());
  ASSERT_EQ(Parse({"http://s/i|index.html"}), 0);
  EXPECT_TRUE(widget->IsIconListed());
  WriteHostFile(WidgetHost("103") / "temp" / "103.xml", "<other/>");
  // The root has to be <widget>. Another root fails with -1, while a <widget> without <files>
  // returned 0 above.
  EXPECT_EQ(widget->ParseServerManifest(
                (std::u16string(kDataFolder) + u"\\widgets\\103\\temp\\103.xml").c_str()),
            -1);
}

// The list is split at every comma and empty parts are kept, so n commas give n + 1 names: "a,,b"
// gives three, and an empty file gives one empty name.
TEST_F(ManifestTest, DeviceManifestForms) {
  struct Case {
    const char* bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"", {""}},
      {"a.html,", {"a.html", ""}},
      {"a.html", {"a.html"}},
      {"a,,b", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    WriteHostFile(WidgetHost("103") / "file.list", c.bytes);
    widget->LoadDeviceManifest();
    // The same widget loads every case, so an exact match also shows that each load starts a new
    // list.
    EXPECT_EQ(Names(widget->GetDeviceFiles()), c.names) << c.bytes;
  }
  // An empty name matches no target and goes to the files to delete.
  WriteHostFile(WidgetHost("103") / "file.list", "");
  widget->LoadDeviceManifest();
  Parse({"http://s/i|index.html"});
  widget->ReconcileManifests();
  EXPECT_EQ(Names(widget->GetFilesToDelete()).front(), "");
  // No device manifest: nothing listed.
  std::filesystem::remove(WidgetHost("103") / "file.list");
  widget->LoadDeviceManifest();
  EXPECT_EQ(widget->GetDeviceFiles().GetSize(), 0);
}

// A target protects by its last part: images\a.gif keeps the a.gif at the top of the folder. The
// folder name images equals no such part and is listed. With no file.list written, these names
// come from the folder pass.
TEST_F(ManifestTest, ATargetInASubfolderProtectsItsName) {
  WriteHostFile(WidgetHost("103") / "a.gif", "top");
  WriteHostFile(WidgetHost("103") / "images" / "a.gif", "sub");
  widget->LoadDeviceManifest();
  Parse({"http://s/i|index.html", "http://s/a|images\\a.gif"});
  widget->ReconcileManifests();
  const auto toDelete = Names(widget->GetFilesToDelete());
  EXPECT_EQ(std::find(toDelete.begin(), toDelete.end(), "a.gif"), toDelete.end());
  EXPECT_NE(std::find(toDelete.begin(), toDelete.end(), "images"), toDelete.end());
}

TEST_F(ManifestTest, TargetsOutsideTheWidgetAreRefused) {
  // Refused entries are dropped one by one and the parse still returns 0. The five are a climb
  // with backslashes, a rooted path, a drive path, an empty target, and img/../../../x, which goes
  // one level down and three up and so ends two levels above the widget.
  ASSERT_EQ(Parse({"http://s/1|..\\..\\..\\config\\MVSettings.xml", "http://s/2|\\Windows\\x.exe",
                   "http://s/3|C:\\x", "http://s/4|img/../../../x", "http://s/5|",
                   "http://s/6|ok.html", "http://s/7|img/ok.gif"}),
            0);
  EXPECT_EQ(Targets(widget->GetServerFiles()), (std::vector<std::string>{"ok.html", "img/ok.gif"}));
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "temp" / "file.list"), "ok.html,img/ok.gif");

  // Every node after the first file is a file, whatever its name.
  std::filesystem::remove(WidgetHost("103") / "temp" / "file.list");
  ASSERT_EQ(Parse({"http://s/6|ok.html"},
                  "<extra><source>http://s/8</source><target>more.html</target></extra>"),
            0);
  // The node called extra is accepted because it follows a file, and img/ok.gif from the earlier
  // parse is gone.
  EXPECT_EQ(Targets(widget->GetServerFiles()), (std::vector<std::string>{"ok.html", "more.html"}));
}

}  // namespace
}  // namespace synctest
