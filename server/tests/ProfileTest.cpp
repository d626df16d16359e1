// The profile upload: the home page's category order goes to the active
// profile, the server's order comes back, and the change counts as
// delivered only once the server has answered.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "device/DeviceProfile.h"
#include "model/ChangeMarkers.h"
#include "model/SubChanges.h"
#include "server/CUserProfiles.h"

namespace servertest {
namespace {

class ProfileTest : public ServerAccessTest {
 protected:
  void SetUp() override {
    ServerAccessTest::SetUp();
    // These two ids make up the address /users/1000/profiles/5000 that the tests expect.
    StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
  }
  void TearDown() override {
    // The last case of the delivery test leaves the device offline, so the setting is put back
    // here, before the base class cleans up.
    ce::device::SetProfileString("network", "online", "1");
    ServerAccessTest::TearDown();
  }
  static void MarkOrderChanged() {
    // Held until the function returns, so it covers the marking below.
    SubChangesLock lock;
    changemarkers::MarkOrderChanged(nullptr);
  }
  // True only when both files exist; a single one left over gives false.
  static bool MarkersPresent() {
    return std::filesystem::exists(DataFile("Mirevo_SubTransDate")) &&
           std::filesystem::exists(DataFile("Mashup_Changed"));
  }
};

TEST_F(ProfileTest, TheServersOrderReplacesTheLocalOne) {
  EXPECT_EQ(CUserProfiles::Instance()->SyncProfile(nullptr), CUserProfiles::kDone);
  const auto put = Requests().back();
  EXPECT_EQ(put.method + " " + put.target, "PUT /users/1000/profiles/5000");
  // The XML is sent as a form value, so the brackets of its root tag arrive as %3c and %3e.
  EXPECT_EQ(put.body.rfind("profile=%3cmirevo%3e", 0), 0u);
  // The text "&commit=Update" is 14 characters long, so this checks the very end of the body.
  EXPECT_EQ(put.body.substr(put.body.size() - 14), "&commit=Update");
  const std::string order = ReadHostFile(DataFile("mashupCatList"));
  EXPECT_NE(order.find("12"), std::string::npos);
  EXPECT_NE(order.find("14"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(DataFile("uptransret")));
}

TEST_F(ProfileTest, OnlyAnAnswerFromTheServerDeliversTheChange) {
  struct Case {
    const char* name;
    const char* fault;
    bool offline;
    SHORT result;
    bool markersKept;
    const char16_t* reportedCode;
    size_t messages;
  };
  // A refusal counts as delivered, because the server has answered: the result is kDone, the
  // markers go and the code is reported. Without an answer the markers stay for a later sync, and
  // only the lost connection shows a message.
  const Case cases[] = {
      {"accepted", nullptr, false, CUserProfiles::kDone, false, nullptr, 0},
      {"refused", "PUT /users/1000/profiles/5000 error:prf-1:404 x1", false, CUserProfiles::kDone,
       false, u"prf-1", 0},
      {"connection lost", "PUT /users/1000/profiles/5000 close x1", false, CUserProfiles::kFailed,
       true, nullptr, 1},
      {"no data connection", nullptr, true, CUserProfiles::kFailed, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownMessages().clear();
    // Marked anew for each case, because the accepted and the refused one remove the markers.
    MarkOrderChanged();
    if (c.fault != nullptr) Server().Faults().Add(c.fault);
    ce::device::SetProfileString("network", "online", c.offline ? "0" : "1");
    EXPECT_EQ(CUserProfiles::Instance()->SyncProfile(nullptr), c.result);
    EXPECT_EQ(MarkersPresent(), c.markersKept);
    if (c.reportedCode != nullptr) {
      EXPECT_EQ(SyncResult(c.reportedCode), u"Update Profile");
    }
    EXPECT_EQ(ShownMessages().size(), c.messages);
    EXPECT_FALSE(std::filesystem::exists(DataFile("uptransret")));
  }
}

TEST_F(ProfileTest, WithoutAProfileTheAddressEndsInProfiles) {
  StoreAccount(u"1000", u"", u"demo@mirevo.invalid", u"demo");
  EXPECT_EQ(CUserProfiles::Instance()->GetCount(), 0);
  CUserProfiles::Instance()->SyncProfile(nullptr);
  // With an empty profile id the address keeps its last slash and nothing follows it.
  EXPECT_EQ(Requests().back().target, "/users/1000/profiles/");
}

}  // namespace
}  // namespace servertest
