// The login, sync progress and system update screens against the real sync
// service (MvSyncSvc on the test device) and the sample server, in real
// time: the service signs in, syncs and stages an update while the screens
// follow it through the protocol.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CLoginProgressDlg.h"
#include "Mirevo/screens/CPrefsDlg.h"
#include "Mirevo/screens/CSubscriptionListCtrl.h"
#include "Mirevo/screens/CSyncProgressDlg.h"
#include "Mirevo/screens/CSystemUpdateDlg.h"
#include "Mirevo/screens/SignInAgain.h"
#include "ScreensFixture.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/ProcessUtils.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "devserver/DevServer.h"
#include "model/CAppSettings.h"
#include "model/CWidgetPrefs.h"
#include "model/ChangeMarkers.h"
#include "model/ProtectedValue.h"
#include "sync/CStrandDefList.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncService.h"
#include "ui/QLVListCtrl.h"

namespace {

// The screens' view of a sync client of this test's own: the program's one
// client was made before the test device existed.
class ServiceClient : public ScreenSyncClient {
 public:
  DWORD Sync(DWORD objectId) override { return service.Sync(objectId); }
  DWORD Cancel() override { return service.Cancel(); }
  bool IsSyncing() override { return service.IsSyncing(); }
  bool IsClientSyncing() override { return service.IsClientSyncing(); }
  bool IsServiceRunning() override { return service.IsServiceRunning(); }
  DWORD ReceiveAllNotifications() override { return service.ReceiveAllNotifications(); }
  DWORD Update() override { return service.Update(); }
  void KillProcess() override { service.KillProcess(); }
  DWORD GetObjId() override { return service.GetObjId(); }
  DWORD GetInitObjId() override { return service.GetInitObjId(); }
  LONG GetStatus() override { return service.GetStatus(); }
  LONG GetPctDone() override { return service.GetPctDone(); }
  LONG GetPctAll() override { return service.GetPctAll(); }
  DWORD GetReportsSinceRequest() override { return service.GetReportsSinceRequest(); }
  void SetProgressFlag() override { service.SetProgressFlag(); }

  SyncService service;
};

// Steps that each wait until their condition holds, looked at whenever the
// screens' loops wait; the conditions follow the service in real time.
class Script {
 public:
  static constexpr auto kStepLimit = std::chrono::seconds(30);

  void Add(std::function<bool()> ready, std::function<void()> action) {
    steps_.push_back({std::move(ready), std::move(action)});
  }
  void Start() {
    next_ = 0;
    since_ = std::chrono::steady_clock::now();
    uitest::WhenIdle([this] { Poll(); });
  }
  bool Finished() const { return next_ == steps_.size(); }

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> action;
  };
  void Poll() {
    if (Finished()) return;
    if (steps_[next_].ready()) {
      steps_[next_++].action();
      since_ = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since_ > kStepLimit) {
      ADD_FAILURE() << "step " << next_ << " never became ready";
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    uitest::WhenIdle([this] { Poll(); });
  }
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::chrono::steady_clock::time_point since_;
};

class ServiceScreensTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    uitest::UseVirtualClock(false);
    server_ = std::make_unique<devserver::DevServer>(devserver::Options{
        .contentDir = devserver::DefaultContentDir(), .sessions = devserver::SessionPolicy::kNone});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    WriteSettings("<BaseURLWidgets>" + server_->BaseUrl() +
                  "</BaseURLWidgets>"
                  "<FallbackAccountEmail>guest@mirevo.invalid</FallbackAccountEmail>"
                  "<FallbackAccountPassword>guest</FallbackAccountPassword>");
    std::filesystem::copy_file(MVSYNCSVC_BINARY,
                               HostPath(std::u16string(kProductFolder) + u"\\MvSyncSvc.exe"),
                               std::filesystem::copy_options::overwrite_existing);
    CAppSettings::DestroyInstance();
    client_ = std::make_unique<ServiceClient>();
    ScreenSyncClient::Set(client_.get());
  }
  void TearDown() override {
    uitest::ClearIdleSteps();
    // The service is told to exit, and ended when it stays.
    if (client_) client_->service.KillProcess();
    ScreenSyncClient::Set(nullptr);
    client_.reset();
    if (server_) server_->Stop();
    ScreensTest::TearDown();
  }
  static bool MessageInFront() { return Front().kind != FrontMessage::kNone; }
  // Answers the message in front with a soft key, keeping its text.
  void Answer(int softKey) {
    script_.Add(MessageInFront, [this, softKey] {
      shown_.push_back(FrontText());
      uitest::PressSoftKey(softKey);
    });
  }
  static void StoreAccount(const char16_t* email, const char16_t* password) {
    CAppSettings::Instance()->SetCredential(email, password);
  }
  // Asks the service for one object and waits for the end reason it stores,
  // with the object id, code and system error in final.
  DWORD SyncToEnd(DWORD objectId, DWORD (&final)[3]) {
    StoreClear();
    if (client_->Sync(objectId) != 0) return kEndReasonNone;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (StoreGetFinal(final) == kEndReasonNone && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return StoreGetFinal(final);
  }

  std::unique_ptr<devserver::DevServer> server_;
  std::unique_ptr<ServiceClient> client_;
  Script script_;
  std::vector<std::u16string> shown_;
};

TEST_F(ServiceScreensTest, ALoginWithTheRightPasswordSignsInThroughTheService) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  Answer(1);  // No to the wizard
  script_.Start();
  CLoginProgressDlg dialog(CLoginProgressDlg::kModeLogin, u"demo@mirevo.invalid");
  dialog.SetOkCommand(0);
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(script_.Finished());
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(330)});
  std::u16string userId;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(u"USERID", userId);
  EXPECT_EQ(userId, u"1000");
}

TEST_F(ServiceScreensTest, AWrongPasswordIsRefusedWithTheAccountMessage) {
  StoreAccount(u"demo@mirevo.invalid", u"wrong");
  Answer(0);
  script_.Start();
  CLoginProgressDlg dialog(CLoginProgressDlg::kModeLogin, u"demo@mirevo.invalid");
  dialog.SetOkCommand(0);
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(346)});
  EXPECT_EQ(StoreGetFinal(nullptr), 0u);
}

TEST_F(ServiceScreensTest, TheSyncScreenFollowsASyncOfEverythingAndClosesAfterIt) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  InstallSampleContent({"101"});
  // Slow answers keep the sync going for some ticks of the screen.
  server_->Faults().Add("GET /* slow:300 x8");
  ASSERT_EQ(client_->Sync(OBJID_EVERYTHING), 0u);
  CSyncProgressDlg dialog;
  bool hidden = false;
  // A screen still open after a minute is left with Hide.
  script_.Add(
      [start = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(25);
      },
      [&] {
        hidden = true;
        uitest::PressSoftKey(1);
      });
  script_.Start();
  dialog.ShowDialog(nullptr);
  EXPECT_FALSE(hidden);
  EXPECT_GT(dialog.GetDrawCount(), 0);
  EXPECT_FALSE(client_->service.IsSyncing());
  EXPECT_TRUE(client_->service.TakePendingFlag());
}

// What a main window runs after a sync the server refused because it no
// longer knows the account stored: the sign-in screen, without the
// forgotten-password offer, and the login through the service, which does
// not offer the wizard again.
TEST_F(ServiceScreensTest, SigningInAgainLogsInWithoutOfferingTheWizard) {
  StoreAccount(u"gone@mirevo.invalid", u"old");
  bool forgottenOffered = true;
  script_.Add([] { return uitest::FindWindowByClass(u"Dialog", u"Sign In") != nullptr; },
              [&] {
                HWND dialog = uitest::FindWindowByClass(u"Dialog", u"Sign In");
                forgottenOffered = IsWindowVisible(GetDlgItem(dialog, IDC_FORGOT_PASSWORD));
                SetDlgItemTextW(dialog, IDC_EMAIL, u"demo@mirevo.invalid");
                SetDlgItemTextW(dialog, IDC_SIGN_IN_PASSWORD, u"demo");
                uitest::PressSoftKey(0);  // Submit
              });
  script_.Start();
  EXPECT_TRUE(SignInAgain(nullptr));
  EXPECT_TRUE(script_.Finished());
  EXPECT_FALSE(forgottenOffered);
  EXPECT_FALSE(MessageInFront());
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  std::u16string userId;
  key.GetString(u"USERID", userId);
  EXPECT_EQ(userId, u"1000");
  // The program stays past its first start.
  EXPECT_FALSE(CAppSettings::Instance()->IsFirstLaunchFlagSet());
}

// A sign-in again whose login fails puts back the account held before and
// offers the sign-in again; given up, the device is on that account still.
// The service then signs in as that account, or, when its password was the
// one refused, as no account at all: never as the fallback account while
// that account's content shows.
TEST_F(ServiceScreensTest, AFailedSignInAgainKeepsTheAccountHeldBefore) {
  const std::u16string registration =
      u"user[email]=demo@mirevo.invalid&user[password]=demo&user[zip]=94710&";
  const struct {
    const char* name;
    const char16_t* password;  // as the service left it: cleared when refused
    DWORD end;                 // how the next sign-in ends
    DWORD code;
  } cases[] = {
      {"password kept", u"demo", kEndReasonSuccess, 0},
      {"password refused", u"", kEndReasonFailure, MVERR_NO_ACCOUNT_DATA},
  };
  for (const auto& c : cases) {
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    key.SetString(u"EMAIL", u"demo@mirevo.invalid");
    key.SetString(u"USERID", u"1000");
    key.SetString(u"PROFILEID", u"5000");
    protectedvalue::Write(u"PASSWD", c.password);
    protectedvalue::Write(u"SESSIONID", u"mvsession=held");
    protectedvalue::Write(u"REGISTERDATA", registration.c_str());
    CAppSettings::DestroyInstance();

    Script script;
    std::vector<std::u16string> shown;
    const auto signInShown = [] {
      return uitest::FindWindowByClass(u"Dialog", u"Sign In") != nullptr;
    };
    script.Add(signInShown, [] {
      HWND dialog = uitest::FindWindowByClass(u"Dialog", u"Sign In");
      SetDlgItemTextW(dialog, IDC_EMAIL, u"demo@mirevo.invalid");
      SetDlgItemTextW(dialog, IDC_SIGN_IN_PASSWORD, u"mistyped");
      uitest::PressSoftKey(0);  // Submit
    });
    script.Add(MessageInFront, [&] {
      shown.push_back(FrontText());
      uitest::PressSoftKey(0);  // OK
    });
    script.Add(signInShown, [&] {
      shown.push_back(u"Sign In");
      uitest::PressSoftKey(1);  // Cancel
    });
    script.Start();
    EXPECT_FALSE(SignInAgain(nullptr)) << c.name;
    EXPECT_TRUE(script.Finished()) << c.name;
    EXPECT_EQ(shown, (std::vector<std::u16string>{Text(346), u"Sign In"})) << c.name;

    std::u16string text;
    key.GetString(u"EMAIL", text);
    EXPECT_EQ(text, u"demo@mirevo.invalid") << c.name;
    key.GetString(u"USERID", text);
    EXPECT_EQ(text, u"1000") << c.name;
    key.GetString(u"PROFILEID", text);
    EXPECT_EQ(text, u"5000") << c.name;
    text.clear();
    protectedvalue::Read(u"PASSWD", 126, text);
    EXPECT_EQ(text, c.password) << c.name;
    protectedvalue::Read(u"SESSIONID", 511, text);
    EXPECT_EQ(text, u"mvsession=held") << c.name;
    protectedvalue::Read(u"REGISTERDATA", 4095, text);
    EXPECT_EQ(text, registration) << c.name;
    EXPECT_EQ(std::u16string(CAppSettings::Instance()->GetPassword()), c.password) << c.name;

    server_->State().ClearRequests();
    DWORD final[3] = {};  // object id, code, system error
    EXPECT_EQ(SyncToEnd(OBJKIND_SESSION, final), c.end) << c.name;
    if (c.end != kEndReasonSuccess) {
      EXPECT_EQ(final[1], c.code) << c.name;
    }
    for (const auto& request : server_->State().Requests()) {
      EXPECT_EQ(request.body.find("guest@"), std::string::npos) << c.name;
    }
    StoreClear();
  }
}

// Account A holds a subscription and an order not yet sent when the server
// answers its sync that the account is gone. Signed in again as another
// account, B, the device leaves A's subscription data behind as Sign Out
// does: neither the login nor the next sync brings any of it to B, and the
// program holds B's subscriptions. The same account signed in again, in
// other letters, keeps what it had and sends it; so does A when B's sign-in
// fails and the user gives up.
TEST_F(ServiceScreensTest, SigningInAgainAsAnotherAccountLeavesTheHeldAccountsChangesBehind) {
  const struct {
    const char* name;
    const char16_t* email;
    const char16_t* password;
    bool signsIn;
    bool changesKept;  // A's pending changes stay, and reach A
  } cases[] = {
      {"another account", u"other@mirevo.invalid", u"other", true, false},
      {"the same account in other letters", u"Demo@Mirevo.Invalid", u"demo", true, true},
      {"another account refused", u"other@mirevo.invalid", u"wrong", false, true},
  };
  devserver::Account other;
  other.userId = 1001;
  other.profileId = 5001;
  other.email = "other@mirevo.invalid";
  other.password = "other";
  other.registered = true;
  other.subscriptions = {{"105", {}}};
  other.categoryOrder = {"-1", "13", "12", "14"};
  server_->State().AddAccount(other);
  const std::vector<devserver::Account> accountsBefore = server_->State().Accounts();
  const std::vector<std::string> heldOrder = server_->State().FindAccount(1000)->categoryOrder;
  const auto dataFile = [](const char16_t* name) {
    return std::u16string(kProductFolder) + u"\\data\\" + name;
  };
  const std::string changes =
      "<subs><widget widget_id=\"103\" api=\"103\" widget_state=\"insert\">"
      "<preferences></preferences></widget></subs>";
  const std::string order = "\"4\",\"-1\",\"14\",\"12\",\"13\"";
  std::string values;  // 102WP.dta: one entry, UTF-16
  for (char c : std::string("<zip=94710><units=C>\n")) values += {c, '\0'};

  for (const auto& c : cases) {
    server_->State().Change(
        [&](devserver::ServerState::Data& data) { data.accounts = accountsBefore; });
    CStrandDefList::DestroyInstance();
    CAppSettings::DestroyInstance();
    InstallSampleContent({"101", "102"});
    WriteDeviceFile(dataFile(u"MVSubsChanges.xml"), changes);
    WriteDeviceFile(dataFile(u"mashupCatList"), order);
    WriteDeviceFile(dataFile(u"102WP.dta"), values);
    changemarkers::MarkSubscriptionsChanged(nullptr);
    changemarkers::MarkOrderChanged(nullptr);
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    key.SetString(u"EMAIL", u"demo@mirevo.invalid");
    key.SetString(u"USERID", u"1000");
    key.SetString(u"PROFILEID", u"5000");
    protectedvalue::Write(u"PASSWD", u"demo");
    protectedvalue::Write(u"REGISTERDATA", u"user[email]=demo@mirevo.invalid&user[password]=demo&");
    CStrandDefList* catalogue = CStrandDefList::GetInstance();
    ASSERT_NE(catalogue->FindById(u"102"), nullptr) << c.name;

    ASSERT_TRUE(server_->Faults().Add("PUT /users/1000 error:usr-4:404 x1")) << c.name;
    DWORD final[3] = {};  // object id, code, system error
    ASSERT_EQ(SyncToEnd(OBJKIND_USER, final), kEndReasonFailure) << c.name;

    Script script;
    const auto signInShown = [] {
      return uitest::FindWindowByClass(u"Dialog", u"Sign In") != nullptr;
    };
    script.Add(signInShown, [&] {
      HWND dialog = uitest::FindWindowByClass(u"Dialog", u"Sign In");
      SetDlgItemTextW(dialog, IDC_EMAIL, c.email);
      SetDlgItemTextW(dialog, IDC_SIGN_IN_PASSWORD, c.password);
      uitest::PressSoftKey(0);  // Submit
    });
    if (!c.signsIn) {
      script.Add(MessageInFront, [] { uitest::PressSoftKey(0); });  // OK
      script.Add(signInShown, [] { uitest::PressSoftKey(1); });     // Cancel
    }
    script.Start();
    EXPECT_EQ(SignInAgain(nullptr), c.signsIn) << c.name;
    EXPECT_TRUE(script.Finished()) << c.name;

    if (c.changesKept) {
      EXPECT_EQ(ReadDeviceFile(dataFile(u"MVSubsChanges.xml")), changes) << c.name;
      EXPECT_EQ(ReadDeviceFile(dataFile(u"mashupCatList")), order) << c.name;
      EXPECT_EQ(ReadDeviceFile(dataFile(u"102WP.dta")), values) << c.name;
    } else {
      for (const char16_t* name : {u"MVSubsChanges.xml", u"Subs_Changed", u"Mashup_Changed",
                                   u"Mirevo_SubTransDate", u"102WP.dta"}) {
        EXPECT_FALSE(std::filesystem::exists(HostPath(dataFile(name))))
            << c.name << " " << Narrow(name);
      }
      EXPECT_EQ(ReadDeviceFile(dataFile(u"Mirevo_SubStatus")), "\"1\",\"105\"") << c.name;
    }
    // What the program holds of the subscriptions and the widgets' values
    // is the account's own.
    EXPECT_EQ(catalogue->FindById(u"105")->IsSubscribed(), !c.changesKept) << c.name;
    EXPECT_EQ(catalogue->FindById(u"102")->GetWidgetPrefs()->GetValueCount(), c.changesKept ? 1 : 0)
        << c.name;

    EXPECT_EQ(SyncToEnd(OBJKIND_USER, final), kEndReasonSuccess) << c.name;
    const auto held = server_->State().FindAccount(1000);
    const auto signedIn = server_->State().FindAccount(1001);
    ASSERT_TRUE(held && signedIn) << c.name;
    EXPECT_EQ(signedIn->subscriptions.size(), 1u) << c.name;
    EXPECT_EQ(signedIn->categoryOrder, other.categoryOrder) << c.name;
    ASSERT_EQ(held->subscriptions.size(), c.changesKept ? 3u : 2u) << c.name;
    EXPECT_EQ(held->subscriptions.back().widgetId, c.changesKept ? "103" : "102") << c.name;
    EXPECT_EQ(held->categoryOrder,
              (c.changesKept ? std::vector<std::string>{"-1", "14", "12", "13"} : heldOrder))
        << c.name;
  }
}

// The account's order was changed elsewhere after the device signed in. A
// widget subscribed in a category the home page shows already changes no
// order: the sync sends none over the account's, and the device takes it.
TEST_F(ServiceScreensTest, ASubscriptionInACategoryShownAlreadySendsNoOrder) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  WriteCatalogue(SourceFile("devserver/content/widgets.xml"));
  Answer(1);  // No to the wizard
  script_.Start();
  CLoginProgressDlg login(CLoginProgressDlg::kModeLogin, u"demo@mirevo.invalid");
  login.SetOkCommand(0);
  ASSERT_EQ(login.DoModal(nullptr), IDOK);
  const std::vector<std::string> elsewhere = {"-1", "13", "12", "14"};
  server_->State().Change(
      [&](devserver::ServerState::Data& data) { data.Find(1000)->categoryOrder = elsewhere; });

  // News: Headlines subscribed, Tech Briefs tapped and subscribed in its
  // detail, then Done.
  Then([] {
    uitest::TapWindow(GetDlgItem(GetForegroundWindow(), QLVListCtrl::kChildId), 60,
                      CSubscriptionListCtrl::kRowHeight + 10);
  });
  Then([] { uitest::PressSoftKey(0); });
  Then([] { uitest::PressSoftKey(0); });
  CPrefsDlg subscriptions(CPrefsDlg::kModeOneCategory, u"News", nullptr);
  ASSERT_EQ(subscriptions.DoModal(nullptr), IDOK);

  ASSERT_EQ(client_->Sync(OBJKIND_USER), 0u);
  CSyncProgressDlg sync;
  sync.ShowDialog(nullptr);
  const auto account = server_->State().FindAccount(1000);
  ASSERT_TRUE(account.has_value());
  ASSERT_EQ(account->subscriptions.size(), 3u);
  EXPECT_EQ(account->subscriptions[2].widgetId, "103");
  EXPECT_EQ(account->categoryOrder, elsewhere);
  EXPECT_EQ(ReadDeviceFile(std::u16string(kProductFolder) + u"\\data\\mashupCatList"),
            "\"4\",\"-1\",\"13\",\"12\",\"14\"");
}

// The sync screen with what its first line shows recorded.
class RecordingSyncDlg : public CSyncProgressDlg {
 public:
  void SetText1(CeString text) override {
    text1.push_back(static_cast<const WCHAR*>(text));
    CSyncProgressDlg::SetText1(text);
  }
  std::vector<std::u16string> text1;
};

// A server that takes the request and never answers: the screen shows the
// step being tried from the session's first report, also when the session
// runs in the fresh copy the service starts after each session, which no
// client has registered with yet.
TEST_F(ServiceScreensTest, TheSyncScreenShowsTheStepTriedFromTheSessionsFirstReport) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_EQ(client_->Sync(MakeObjID(0, OBJKIND_WIDGET_CATALOGUE)), 0u);
  // The session over, and the fresh copy of the service running.
  const auto freshCopyRuns = [this] {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, sync_protocol::kServiceMutexName);
    const bool held = WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT;
    if (!held) ReleaseMutex(mutex);
    CloseHandle(mutex);
    int copies = 0;
    for (const std::string& line : TraceLines()) {
      if (line.find("MvSyncSvc::WinMain() starting") != std::string::npos) ++copies;
    }
    return copies == 2 && held && !client_->IsSyncing();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!freshCopyRuns() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(freshCopyRuns());

  server_->Faults().Add("GET /widgets.xml hang");
  ASSERT_EQ(client_->Sync(OBJID_EVERYTHING), 0u);
  RecordingSyncDlg dialog;
  const std::u16string step = LoadProductString(IDS_OBJ_CATALOGUE);
  script_.Add([&] { return !dialog.text1.empty() && dialog.text1.back() == step; },
              [] { uitest::PressSoftKey(1); });  // Hide
  script_.Start();
  dialog.ShowDialog(nullptr);
  EXPECT_TRUE(script_.Finished());
  ASSERT_FALSE(dialog.text1.empty());
  EXPECT_EQ(dialog.text1.back(), step);
}

TEST_F(ServiceScreensTest, AnUpdateFoundIsDownloadedAndAMissingInstallerKeepsTheProgram) {
  // The service starts a fresh copy of itself after each session; a request
  // the ending copy reads on its way out is lost with it, so the offer is
  // answered once the fresh copy runs.
  script_.Add(
      [this] {
        int copies = 0;
        for (const std::string& line : TraceLines()) {
          if (line.find("MvSyncSvc::WinMain() starting") != std::string::npos) ++copies;
        }
        return MessageInFront() && copies >= 2;
      },
      [this] {
        shown_.push_back(FrontText());
        uitest::PressSoftKey(0);  // Sync: the new version
      });
  Answer(0);  // the program would now close
  Answer(0);  // but it has no installer on this device
  script_.Start();
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_EQ(shown_, (std::vector<std::u16string>{Text(370), Text(379), Text(377)}));
  DWORD staged = 0;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetDword(u"UPDATE_STAGED", &staged);
  EXPECT_EQ(staged, 1u);
  EXPECT_FALSE(QuitPosted());
}

// Ended from outside in the middle of Check for Updates, the service stores
// nothing, and this program's bit in SyncingClients stays as it was: the
// screen says that the service stopped, instead of waiting until the user
// cancels.
TEST_F(ServiceScreensTest, ACheckWhoseServiceIsEndedMidwayIsToldInWords) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  // As on a device that has synced before: the service leaves this
  // program's bit set after a session.
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetDword(u"SyncingClients", 1);
  ASSERT_TRUE(server_->Faults().Add("GET /releases/* slow:5000"));
  // Killed once the screen has had time to see the service at the check.
  script_.Add(
      [this, syncingSince = std::optional<std::chrono::steady_clock::time_point>()]() mutable {
        if (!client_->service.IsSyncing()) return false;
        if (!syncingSince) syncingSince = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - *syncingSince > std::chrono::seconds(1);
      },
      [] {
        for (DWORD service; (service = FindProcessByName(u"MvSyncSvc.exe")) != 0;) {
          KillProcess(service);
        }
      });
  // Cancel, were the screen still waiting well after the service's end.
  script_.Add(
      [killed = std::optional<std::chrono::steady_clock::time_point>()]() mutable {
        if (!killed) killed = std::chrono::steady_clock::now();
        return MessageInFront() ||
               std::chrono::steady_clock::now() - *killed > std::chrono::seconds(15);
      },
      [this] {
        shown_.push_back(FrontText());
        uitest::PressSoftKey(MessageInFront() ? 0 : 1);
      });
  script_.Start();
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_TRUE(script_.Finished());
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(IDS_ERR_SYNC_SERVICE_ENDED)});
  EXPECT_EQ(StoreGetFinal(nullptr), 0u);
}

}  // namespace
