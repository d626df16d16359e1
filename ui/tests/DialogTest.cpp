// Dialogs: the OK command, the static tap, the direct results, the own loop,
// and the crash report for an exception that escapes a dialog handler.
#include <cstdlib>
#include <utility>
#include <vector>

#include "ToolkitFixture.h"
#include "ce/uiresources.h"
#include "core/MVException.h"
#include "ui/CeDialog.h"
#include "ui/CeWindowImpl.h"

namespace {

constexpr UINT kTemplate = 900;
constexpr WORD kEditId = 1001;

// The label comes first and the edit second. Tests find the label as the dialog's first child
// window, and the tap test needs the edit to be the field that follows it.
const ce::res::Registration kDialog = ce::res::DialogResource(
    kTemplate, ce::res::Dialog{.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT,
                               .cx = 120,
                               .cy = 80,
                               .caption = u"Probe",
                               .controls = {{.className = u"STATIC",
                                             .text = u"Name",
                                             .id = 0xFFFF,
                                             .style = WS_CHILD | WS_VISIBLE,
                                             .x = 4,
                                             .y = 4,
                                             .cx = 40,
                                             .cy = 10},
                                            {.className = u"EDIT",
                                             .id = kEditId,
                                             .style = WS_CHILD | WS_VISIBLE | WS_BORDER,
                                             .x = 50,
                                             .y = 4,
                                             .cx = 60,
                                             .cy = 12}}});

// A dialog that records what reaches its handlers. The public switches choose the kind of loop,
// make a command throw, or supply a colour answer; with none set, OK behaves as in the base class.
class ProbeDialog : public CeDialog {
 public:
  ProbeDialog() : CeDialog(kTemplate) {}

  std::vector<std::pair<UINT, UINT>> commands;  // (id, notification code)
  int oks = 0;
  bool ownLoop = false;
  bool throwOnCommand = false;
  HBRUSH brush = nullptr;

  bool UsesOwnMessageLoop() override { return ownLoop; }
  void OnOK() override {
    ++oks;
    CeDialog::OnOK();
  }
  // Marks each command as handled after noting it, so the dialog does nothing more with it. The
  // throw comes first, so a command that throws is not recorded.
  LRESULT OnCommand(WPARAM wParam, LPARAM, bool* handled) override {
    if (throwOnCommand) throw MVException(MVERR_NO_OBJECT_ID, 0);
    commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    *handled = true;
    return 0;
  }
  LRESULT OnMessage(UINT msg, WPARAM, LPARAM, bool* handled) override {
    // Leaving handled untouched passes the message on, which lets tests without a brush run with
    // the usual colours.
    if (msg != WM_CTLCOLORSTATIC || brush == nullptr) return 0;
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
};

class DialogTest : public ToolkitTest {};

// With an OK command set, Enter and IDOK turn into that command and OnOK is not called. Enter
// arrives as (40050, BN_CLICKED), and the sent IDOK with code 1 as (40050, 1).
TEST_F(DialogTest, EnterAndOkActAsTheOkCommandWithTheirNotification) {
  MakeOwner();
  ProbeDialog dialog;
  dialog.SetOkCommand(40050);
  Then([] { uitest::PressKey(VK_RETURN); });
  // An OK that comes with a notification code of its own keeps it.
  Then([&] { SendMessageW(dialog.GetHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, 1), 0); });
  // The recorded command closes nothing, so the test has to end the dialog itself.
  Then([&] { dialog.EndDialog(8); });
  EXPECT_EQ(dialog.DoModal(), 8);
  EXPECT_EQ(dialog.commands,
            (std::vector<std::pair<UINT, UINT>>{{40050u, BN_CLICKED}, {40050u, 1u}}));
  EXPECT_EQ(dialog.oks, 0);
}

// A command of 0 switches OK off altogether: Enter neither calls OnOK nor shows up in the list of
// commands.
TEST_F(DialogTest, WithoutAnOkCommandEnterLeavesTheDialogOpen) {
  MakeOwner();
  ProbeDialog dialog;
  dialog.SetOkCommand(0);
  bool stillOpen = false;
  Then([] { uitest::PressKey(VK_RETURN); });
  Then([&] {
    stillOpen = dialog.IsWindow() && dialog.IsWindowVisible();
    dialog.EndDialog(3);
  });
  EXPECT_EQ(dialog.DoModal(), 3);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(dialog.oks, 0);
  EXPECT_TRUE(dialog.commands.empty());
}

// SetOkCommand is not called here, which differs from calling it with 0: Enter goes to OnOK, and
// the base class ends the dialog with IDOK. The object gives up its window handle when the run is
// over.
TEST_F(DialogTest, TheDefaultOkEndsTheDialog) {
  MakeOwner();
  ProbeDialog dialog;
  Then([] { uitest::PressKey(VK_RETURN); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
}

TEST_F(DialogTest, TappingAStaticTextFocusesTheFieldAfterIt) {
  MakeOwner();
  ProbeDialog dialog;
  HWND focused = nullptr;
  HWND edit = nullptr;
  Then([&] {
    // The first child is the static text, as the template lists it first.
    HWND label = GetWindow(dialog.GetHwnd(), GW_CHILD);
    RECT rect{};
    GetClientRect(label, &rect);
    uitest::TapWindow(label, rect.right / 2, rect.bottom / 2);
  });
  // Focus and edit are both read while the dialog is open; its controls are gone once DoModal
  // returns.
  Then([&] {
    focused = GetFocus();
    edit = dialog.GetDlgItem(kEditId);
    dialog.EndDialog(1);
  });
  dialog.DoModal();
  EXPECT_EQ(focused, edit);
}

// A dialog procedure returns the brush for a WM_CTLCOLOR message as its own result, whereas most
// other answers go through DWL_MSGRESULT. So the brush must come back from SendMessageW and must
// not turn up in the stored result.
TEST_F(DialogTest, AColourAnswerIsReturnedDirectly) {
  MakeOwner();
  ProbeDialog dialog;
  dialog.brush = CreateSolidBrush(RGB(1, 2, 3));
  LRESULT answer = 0;
  LONG_PTR stored = -1;
  Then([&] {
    HWND label = GetWindow(dialog.GetHwnd(), GW_CHILD);
    HDC hdc = GetDC(label);
    answer = SendMessageW(dialog.GetHwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                          reinterpret_cast<LPARAM>(label));
    ReleaseDC(label, hdc);
    stored = GetWindowLongW(dialog.GetHwnd(), DWL_MSGRESULT);
    dialog.EndDialog(1);
  });
  dialog.DoModal();
  EXPECT_EQ(answer, reinterpret_cast<LRESULT>(dialog.brush));
  EXPECT_NE(stored, reinterpret_cast<LONG_PTR>(dialog.brush));
  // The dialog may use the brush for as long as it is open, so it is deleted only after the run.
  DeleteObject(dialog.brush);
}

// With its own loop the dialog must reset its end state on each run. If the first end were still
// in force, the second DoModal would return before its step ran, and openInSecondRun would stay
// false.
TEST_F(DialogTest, AnOwnLoopDialogEndsWithItsStoredResultAndRunsAgain) {
  MakeOwner();
  ProbeDialog dialog;
  dialog.ownLoop = true;
  Then([&] { dialog.EndDialog(6); });
  EXPECT_EQ(dialog.DoModal(), 6);
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
  // The second run waits for its own end, not the first run's.
  bool openInSecondRun = false;
  Then([&] {
    openInSecondRun = dialog.IsWindow() && dialog.IsWindowVisible();
    dialog.EndDialog(7);
  });
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_TRUE(openInSecondRun);
}

// The quit message ends the loop and its code 0 becomes the result. The message must not stay in
// the queue, where it would end the next loop.
TEST_F(DialogTest, AnOwnLoopDialogConsumesTheQuitMessage) {
  MakeOwner();
  ProbeDialog dialog;
  dialog.ownLoop = true;
  Then([] { PostQuitMessage(0); });
  EXPECT_EQ(dialog.DoModal(), 0);
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Only a dialog that runs modal is centred and ended by OK and Cancel; one
// bound to its window without running modal keeps its place and stays open.
TEST_F(DialogTest, OkAndCancelEndOnlyAModalDialog) {
  HWND owner = MakeOwner();
  RECT modal{};
  {
    ProbeDialog dialog;
    Then([&] {
      GetWindowRect(dialog.GetHwnd(), &modal);
      // Called directly and not through a key: the same call on the dialog below, which does not
      // run modal, must leave it open.
      dialog.OnCancel();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT ownerRect{};
  GetWindowRect(owner, &ownerRect);
  // Compares doubled centres, left + right, to avoid halving. The 1 allows for widths that differ
  // by an odd number: edges 0 and 240 add up to 240, while 51 and 188 add up to 239.
  EXPECT_LE(std::abs((modal.left + modal.right) - (ownerRect.left + ownerRect.right)), 1);

  ProbeDialog dialog;
  // Creates the window without DoModal. The object travels in the last argument, from which
  // DialogProc ties it to the window, as the check on GetHwnd confirms.
  HWND hwnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplate), owner,
                                 &CeDialog::DialogProc, reinterpret_cast<LPARAM>(&dialog));
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(dialog.GetHwnd(), hwnd);
  RECT modeless{};
  GetWindowRect(hwnd, &modeless);
  EXPECT_NE(modeless.left, modal.left);
  dialog.OnOK();
  dialog.OnCancel();
  // Lets any message that the two calls may have posted take effect before the window is looked
  // at.
  uitest::PumpMessages();
  EXPECT_TRUE(IsWindow(hwnd) && IsWindowVisible(hwnd));
  EXPECT_EQ(dialog.oks, 1);
}

// No dialog resource is registered under 4321, so no window comes up and DoModal answers -1
// without waiting.
TEST_F(DialogTest, AMissingTemplateFails) {
  class Missing : public CeDialog {
   public:
    Missing() : CeDialog(4321) {}
  } dialog;
  EXPECT_EQ(dialog.DoModal(), -1);
}

// A window object that goes while its window is still there takes its
// handlers with it: the window's last messages reach none of them.
TEST_F(DialogTest, WindowsOutlivingTheirObjectsAreDestroyedQuietly) {
  HWND hwnd = nullptr;
  {
    class Counting : public CeWindowImpl {
     public:
      void OnPaint(bool* handled) override { *handled = true; }
    } window;
    ASSERT_TRUE(window.Create(nullptr, nullptr, 0, 0, 50, 50, u"W", WS_VISIBLE, 0, 0, nullptr));
    // Copied out because the object, and its own copy of the handle, end with the block;
    // afterwards the handle must no longer name a window.
    hwnd = window.GetHwnd();
  }
  EXPECT_FALSE(IsWindow(hwnd));
}

using DialogDeathTest = DialogTest;

TEST_F(DialogDeathTest, AnExceptionEscapingADialogHandlerEndsTheProgram) {
  // This style runs the test again from the start in a new process, so no threads or windows of
  // the parent are carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The owner and the dialog are made inside the statement because it runs in the child process.
  // The command makes OnCommand throw while SendMessageW is still waiting, the second step answers
  // the message box that this brings up, and the process must then end with code 42.
  EXPECT_EXIT(
      {
        MakeOwner();
        ProbeDialog dialog;
        dialog.throwOnCommand = true;
        Then([&] { SendMessageW(dialog.GetHwnd(), WM_COMMAND, 40001, 0); });
        Then([] { uitest::AnswerMessageBox(IDOK); });
        dialog.DoModal();
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
