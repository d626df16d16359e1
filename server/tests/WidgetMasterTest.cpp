// The widget catalogue file: fetching it, and reading a widget's version.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "device/DeviceProfile.h"
#include "model/CAppSettings.h"
#include "server/CWigdetMaster.h"
#include "server/HttpRequest.h"

namespace servertest {
namespace {

class WidgetMasterTest : public ServerAccessTest {
 protected:
  // One test switches the network off through this setting. Putting it back here, and not at the
  // end of that test, also covers a test that stops early.
  void TearDown() override {
    ce::device::SetProfileString("network", "online", "1");
    ServerAccessTest::TearDown();
  }
};

TEST_F(WidgetMasterTest, TheVersionOfTheLastCategoryThatNamesTheWidget) {
  WriteHostFile(
      DataFile("versions.xml"),
      "<subscriptions>"
      "<category id=\"1\"><widget id=\"7\" version=\"1.25\"/><widget id=\"8\"/></category>"
      "<category id=\"2\"><widget id=\"9\" version=\"x\"/><widget id=\"7\" version=\"\"/>"
      "</category>"
      "<category id=\"3\"><widget id=\"10\" version=\"2\"/><widget id=\"10\" version=\"3\"/>"
      "</category></subscriptions>");
  struct Case {
    const char16_t* id;
    double version;
  };
  // Widget 8 has no version, the version of 9 is not a number, and 11 is not in the file. All
  // three give 0, so a caller cannot tell an unknown widget from one without a usable version.
  const Case cases[] = {
      {u"7", 1.25},                         // an empty version later on keeps the earlier answer
      {u"8", 0},    {u"9", 0}, {u"10", 2},  // the first match of a category decides
      {u"11", 0},
  };
  CWigdetMaster master(CAppSettings::Instance());
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(master.GetWidgetVersion(c.id, DataPath(u"versions.xml").c_str()), c.version);
  }
  // Widget 7 is in this text with version 1, but the root has another name and is never closed, so
  // the answer is 0 and not 1.
  WriteHostFile(DataFile("versions.xml"), "<widgets><category><widget id=\"7\" version=\"1\"/>");
  EXPECT_EQ(master.GetWidgetVersion(u"7", DataPath(u"versions.xml").c_str()), 0);
  EXPECT_EQ(master.GetWidgetVersion(u"7", DataPath(u"missing.xml").c_str()), 0);
}

TEST_F(WidgetMasterTest, DownloadsIntoTheCallersFile) {
  CWigdetMaster master(CAppSettings::Instance());
  EXPECT_EQ(master.DownloadWidgetMasterFile(DataPath(u"fetched.xml").c_str()), HttpRequest::kOk);
  EXPECT_EQ(Requests().back().target, "/widgets.xml");
  EXPECT_NE(ReadHostFile(DataFile("fetched.xml")).find("<subscriptions"), std::string::npos);

  // The file of the first download is still there when this one fails, and it must be gone
  // afterwards. A caller therefore passes a file of its own and not the stored catalogue, which
  // ReplaceCatalogue then exchanges.
  Server().Faults().Add("GET /widgets.xml error:wgt-5:404 x1");
  EXPECT_EQ(master.DownloadWidgetMasterFile(DataPath(u"fetched.xml").c_str()),
            HttpRequest::kServerError);
  EXPECT_FALSE(std::filesystem::exists(DataFile("fetched.xml")));
  EXPECT_TRUE(TraceHas("==>Description: Failed to retrieve widget master"));
}

TEST_F(WidgetMasterTest, NoDataConnectionIsAFailureNotASuccess) {
  // TearDown sets this back to 1 for the tests that follow.
  ce::device::SetProfileString("network", "online", "0");
  CWigdetMaster master(CAppSettings::Instance());
  EXPECT_EQ(master.DownloadWidgetMasterFile(DataPath(u"fetched.xml").c_str()),
            HttpRequest::kConnectFailed);
}

TEST_F(WidgetMasterTest, OnlyAWholeCatalogueReplacesTheStoredOne) {
  WriteHostFile(DataFile("widgets.xml"), "<subscriptions><category id=\"1\"/></subscriptions>");
  // The three texts are a document that breaks off inside a tag, a complete one with another root,
  // and an empty file. Each must be refused with the stored catalogue left as it was.
  for (const char* text : {"<subscriptions><category", "<response error_code=\"x\"/>", ""}) {
    WriteHostFile(DataFile("fetched.xml"), text);
    EXPECT_FALSE(CWigdetMaster::ReplaceCatalogue(DataPath(u"fetched.xml").c_str(),
                                                 DataPath(u"widgets.xml").c_str()));
  }
  EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")),
            "<subscriptions><category id=\"1\"/></subscriptions>");
  // The same two paths now succeed, which shows that the refusals above came from the content and
  // not from the files' places.
  WriteHostFile(DataFile("fetched.xml"), "<subscriptions><category id=\"2\"/></subscriptions>");
  EXPECT_TRUE(CWigdetMaster::ReplaceCatalogue(DataPath(u"fetched.xml").c_str(),
                                              DataPath(u"widgets.xml").c_str()));
  EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")),
            "<subscriptions><category id=\"2\"/></subscriptions>");
}

}  // namespace
}  // namespace servertest
