// The splash window and the first-run flow: the hand-over to the home
// window, the chain of boxes and dialogs, what Back does at each step, and
// what is stored at the end.
#include <string>
#include <vector>

#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CLoginProgressDlg.h"
#include "Mirevo/screens/CSplashWnd.h"
#include "ScreensFixture.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "ui/ToolkitResourceIds.h"

namespace {

// Drives the splash window and the first-run flow with a queue of steps standing in for the user
// and the sync service. The boxes and dialogs are modal, so a test queues its steps first and then
// calls Start and RunSplash, whose clock ticks set the flow going. Steps run in the order queued,
// so one too many or too few shifts those after it to the wrong box. What they read gathers in
// shown_ and visited_ and is compared once the flow is over. Without MakeFirstLaunch the splash
// leads straight to the home window.
class FirstRunTest : public ScreensTest {
 protected:
  // The cast gives null when the window manager's window is not the splash, which the first test
  // asserts against before going on.
  CSplashWnd* Start() {
    return dynamic_cast<CSplashWnd*>(WindowManager::Instance()->Show(WindowManager::kSplash, 0));
  }
  // The splash's three seconds; the flow runs inside the last one, driven by
  // the steps queued before.
  static void RunSplash() {
    for (int second = 0; second < 3; ++second) {
      uitest::AdvanceClock(CSplashWnd::kTickMs);
      uitest::PumpMessages();
    }
    // Handles what is still in the queue after the third tick, before a test looks at the current
    // window or the quit message.
    uitest::PumpMessages();
  }
  static USHORT CurrentType() { return WindowManager::Instance()->GetCurrentType(); }

  // Steps of the flow, each run at the box or dialog it names.
  void ReadFront() {
    Then([this] { shown_.push_back(FrontText()); });
  }
  // Soft key 0 accepts, submits or confirms; 1 rejects, cancels or says No, and at the account box
  // opens the menu.
  void Press(int softKey) {
    Then([softKey] { uitest::PressSoftKey(softKey); });
  }
  // Two steps, because the menu opened by the first must be up before the second can pick from it.
  void Choose(UINT command) {
    Press(1);
    Then([command] { uitest::ChooseMenuItem(command); });
  }
  // The flow creates the dialog itself, so the step finds it as the foreground window when it
  // runs. The texts are captured as pointers and must live until then; literals do.
  void SignIn(const char16_t* email, const char16_t* password, bool forgotten) {
    Then([=] {
      HWND dialog = GetForegroundWindow();
      SetDlgItemTextW(dialog, IDC_EMAIL, email);
      SetDlgItemTextW(dialog, IDC_SIGN_IN_PASSWORD, password);
      if (forgotten) SendDlgItemMessageW(dialog, IDC_FORGOT_PASSWORD, BM_SETCHECK, BST_CHECKED, 0);
      uitest::PressSoftKey(0);
    });
  }
  // The service takes the request and ends it with the stored result; the
  // login screen sees each on its next tick.
  void ServiceRuns(DWORD endReason, DWORD code, DWORD sysError) {
    // Busy and idle get a tick each: set both before one tick and the login's poll would miss the
    // start.
    Then([this] { service_.syncing = service_.clientSyncing = true; });
    Ticks(1, CLoginProgressDlg::kPollMs);
    // The result is captured by value, since this call has long returned when the step runs.
    Then([this, endReason, code, sysError] {
      service_.syncing = service_.clientSyncing = false;
      StoreFinal(endReason, code, sysError);
    });
    Ticks(1, CLoginProgressDlg::kPollMs);
  }
  // Takes the address of the test's pointer because the step is queued before Start has set it;
  // the pointer is followed only when the step runs.
  void ReadVisited(CSplashWnd** splash) {
    Then([this, splash] { visited_.push_back((*splash)->GetVisitedStates()); });
  }

  std::vector<std::u16string> shown_;
  std::vector<std::vector<DWORD>> visited_;
};

TEST_F(FirstRunTest, ALaterStartGoesFromTheSplashToTheHomeWindowAfterThreeSeconds) {
  CSplashWnd* splash = Start();
  ASSERT_NE(splash, nullptr);
  // Two of the three ticks: the splash must still be up here, and the one after the loop brings
  // the home window.
  for (int second = 0; second < 2; ++second) {
    uitest::AdvanceClock(CSplashWnd::kTickMs);
    uitest::PumpMessages();
  }
  EXPECT_EQ(CurrentType(), WindowManager::kSplash);
  uitest::AdvanceClock(CSplashWnd::kTickMs);
  uitest::PumpMessages();
  EXPECT_EQ(CurrentType(), WindowManager::kHome);
  EXPECT_EQ(WindowManager::Instance()->GetCurrentWindow()->GetLaunchArg(), 0u);
  EXPECT_FALSE(QuitPosted());
}

TEST_F(FirstRunTest, RejectingOrClosingTheTermsEndsTheProgram) {
  // -1 stands for closing the terms with Escape instead of a soft key.
  for (int softKey : {1, -1}) {
    MakeFirstLaunch();
    // Drops the settings object, so that the round does not go on with one made before
    // MakeFirstLaunch.
    CAppSettings::DestroyInstance();
    ReadFront();
    if (softKey >= 0) {
      Press(softKey);  // Reject
    } else {
      Then([] { uitest::PressKey(VK_ESCAPE); });
    }
    CSplashWnd* splash = Start();
    RunSplash();
    EXPECT_EQ(shown_, std::vector<std::u16string>{Text(361)});
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(splash->GetVisitedStates().empty());
    MSG quit;
    // Takes the quit message out of the queue, or the second round's check could pass on the first
    // round's message.
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    shown_.clear();
  }
}

TEST_F(FirstRunTest, BackFromEachStepReturnsToTheStepBefore) {
  MakeFirstLaunch();
  CSplashWnd* splash = nullptr;
  Press(0);  // Accept
  ReadFront();
  Then([] { uitest::PressKey(VK_ESCAPE); });  // the account box closed: the terms again
  ReadFront();
  Press(0);
  Choose(CMD_SIGN_IN);
  Press(1);  // Cancel in the sign-in screen: the account box again
  ReadFront();
  Choose(CMD_NEW_ACCOUNT);
  Press(1);  // Cancel in the registration: the account box again
  ReadVisited(&splash);
  Choose(CMD_QUIT);
  splash = Start();
  RunSplash();
  // Account box after Accept, terms after Escape, account box after the cancelled sign-in. The
  // return from the registration is not read, but the Quit command needs the account box to be
  // there.
  EXPECT_EQ(shown_, (std::vector<std::u16string>{Text(362), Text(361), Text(362)}));
  ASSERT_EQ(visited_.size(), 1u);
  // Steps gone back from leave the list: after three ways back it holds just two entries.
  EXPECT_EQ(visited_[0], (std::vector<DWORD>{0, 1}));
  EXPECT_TRUE(QuitPosted());
  EXPECT_EQ(CurrentType(), WindowManager::kSplash);
}

TEST_F(FirstRunTest, AForgottenPasswordAlwaysReturnsToTheSignIn) {
  MakeFirstLaunch();
  CSplashWnd* splash = nullptr;
  Press(0);
  Choose(CMD_SIGN_IN);
  SignIn(u"user@example.com", u"", true);
  ServiceRuns(1, 0, 0);
  ReadFront();  // the password was sent
  Press(0);
  ReadVisited(&splash);  // the sign-in screen again
  Press(1);
  // Cancel in the sign-in leads to the account box, whose menu has the Quit command.
  Choose(CMD_QUIT);
  splash = Start();
  RunSplash();
  EXPECT_EQ(shown_,
            std::vector<std::u16string>{u"Your password has been sent to:\nuser@example.com\n"});
  ASSERT_EQ(visited_.size(), 1u);
  // The same list as on a first visit to the sign-in: the trip through the login screen adds
  // nothing.
  EXPECT_EQ(visited_[0], (std::vector<DWORD>{0, 1, 3}));
  EXPECT_EQ(service_.syncs, std::vector<DWORD>{0x00400000});
  std::u16string email;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(u"EMAIL", email);
  // The address is kept even though the user quits without having logged in.
  EXPECT_EQ(email, u"user@example.com");
}

TEST_F(FirstRunTest, AFailedLoginReturnsToTheSignInAndASuccessfulOneShowsTheHomeWindow) {
  MakeFirstLaunch();
  CSplashWnd* splash = nullptr;
  Press(0);
  Choose(CMD_SIGN_IN);
  SignIn(u"user@example.com", u"wrong", false);
  ServiceRuns(3, 71, 401);
  ReadFront();
  Press(0);
  ReadVisited(&splash);
  // Setting the text replaces whatever the returning screen shows in its fields, so nothing has to
  // be cleared first.
  SignIn(u"user@example.com", u"right", false);
  ServiceRuns(1, 0, 0);
  ReadFront();  // the wizard's offer
  Press(1);     // No
  splash = Start();
  RunSplash();
  EXPECT_EQ(shown_, (std::vector<std::u16string>{Text(346), Text(330)}));
  ASSERT_EQ(visited_.size(), 1u);
  EXPECT_EQ(visited_[0], (std::vector<DWORD>{0, 1, 3}));
  EXPECT_FALSE(QuitPosted());
  EXPECT_EQ(CurrentType(), WindowManager::kHome);
  EXPECT_EQ(WindowManager::Instance()->GetCurrentWindow()->GetLaunchArg(), 0u);
  std::u16string firstLaunch, email;
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.GetString(u"FirstLaunch", firstLaunch);
  key.GetString(u"EMAIL", email);
  EXPECT_EQ(firstLaunch, u"N");
  EXPECT_EQ(email, u"user@example.com");
  EXPECT_EQ(CAppSettings::Instance()->GetPassword(), u"right");
  EXPECT_FALSE(CAppSettings::IsWizardActive());
}

TEST_F(FirstRunTest, ANewAccountGoesHomeWithoutALogin) {
  MakeFirstLaunch();
  Press(0);
  Choose(CMD_NEW_ACCOUNT);
  Then([] {
    HWND dialog = GetForegroundWindow();
    SetDlgItemTextW(dialog, IDC_EMAIL, u"new@example.com");
    SetDlgItemTextW(dialog, IDC_REG_PASSWORD, u"secret");
    SetDlgItemTextW(dialog, IDC_REG_ZIP, u"94710");
    // SYSTEMTIME's third member is the day of the week, so this is 3 April 1972, a Monday.
    SYSTEMTIME birthDate{1972, 4, 1, 3, 0, 0, 0, 0};
    SendDlgItemMessageW(dialog, IDC_REG_BIRTH_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                        reinterpret_cast<LPARAM>(&birthDate));
    // A start index of -1 makes the list box search from its first entry.
    SendDlgItemMessageW(dialog, IDC_REG_GENDER, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(u"F"));
    SendDlgItemMessageW(dialog, IDC_REG_DATA_PLAN, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(u"Y"));
    uitest::PressSoftKey(0);
  });
  ReadFront();
  Press(1);  // No to the wizard, which the home window would run
  Start();
  RunSplash();
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(330)});
  EXPECT_EQ(CurrentType(), WindowManager::kHome);
  // No service steps are queued: a login begun by mistake would show up as a request here.
  EXPECT_TRUE(service_.syncs.empty());
  EXPECT_FALSE(CAppSettings::IsWizardActive());
  std::u16string firstLaunch;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(u"FirstLaunch", firstLaunch);
  EXPECT_EQ(firstLaunch, u"N");
}

TEST_F(FirstRunTest, TheSponsorPictureComesAfterOneSecondWithAUsageLine) {
  const std::u16string ads = std::u16string(kProductFolder) + u"\\data\\ads\\";
  // Both files are in place before Start, so the first tick can find the picture; the id 11
  // returns in the usage line.
  WriteDeviceFile(ads + u"ad_index.xml",
                  "<ads location=\"L\"><type name=\"splash\"><ad id=\"11\" "
                  "filename=\"splash.gif\"/></type></ads>");
  WriteDeviceFile(ads + u"splash.gif", SourceFile("ui/images/message.gif"));
  CSplashWnd* splash = Start();
  uitest::PumpMessages();
  EXPECT_EQ(splash->GetSponsorImage(), nullptr);
  uitest::AdvanceClock(CSplashWnd::kTickMs);
  uitest::PumpMessages();
  EXPECT_NE(splash->GetSponsorImage(), nullptr);
  EXPECT_EQ(UsageLines(), std::vector<std::string>{";splash;;11;;"});
}

TEST_F(FirstRunTest, ClosingTheSplashWindowEndsTheProgram) {
  CSplashWnd* splash = Start();
  // Queued before WM_CLOSE is sent, because SendMessageW returns only after the question has been
  // answered.
  Then([this] {
    shown_.push_back(FrontText());
    uitest::PressSoftKey(0);
  });
  SendMessageW(splash->GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(498)});
  EXPECT_TRUE(QuitPosted());
}

}  // namespace
