// Dialogs from resources and from memory, the dialog procedure's result
// rules, keyboard navigation, and message boxes.
#include <algorithm>
#include <fstream>
#include <vector>

#include "UiFixture.h"
#include "ce/commctrl.h"
#include "ce/lasterror.h"
#include "ce/uiresources.h"
#include "device/DeviceProfile.h"

namespace {

// Drives dialogs and message boxes with simulated keys and taps and checks the focus, the results
// and the messages they cause. A sign-in form registered as a resource serves most tests; its
// procedure records what it receives in a log that a global pointer makes reachable. A modal call
// does not return until its window closes, so the actions for it are queued with WhenIdle
// beforehand and run inside its loop. Modeless dialogs are driven by loops in the tests, which
// must offer each message to IsDialogMessageW first.
constexpr WORD kFormDialog = 125;
// As a 16-bit control id this is the value that labels without an id of their own carry.
constexpr int kHint = 0xFFFF;
constexpr int kEmail = 1143;
constexpr int kPassword = 1144;
constexpr int kForgot = 1146;

// A namespace-scope object, so the template is registered before the tests run. The order of the
// controls matters: Tab follows it, and the label must stand directly before the e-mail field,
// because a tap on the label moves the focus to the next control.
const ce::res::Registration kForm = ce::res::DialogResource(
    kFormDialog, {.style = WS_POPUP | WS_CAPTION | DS_SETFONT,
                  .cx = 150,
                  .cy = 101,
                  .caption = u"Sign In",
                  .fontFace = u"System",
                  .pointSize = 8,
                  .controls = {
                      {.className = u"STATIC",
                       .text = u"Email Address",
                       .id = kHint,
                       .x = 4,
                       .y = 4,
                       .cx = 80,
                       .cy = 8},
                      {.className = u"EDIT",
                       .id = kEmail,
                       .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER,
                       .x = 4,
                       .y = 14,
                       .cx = 140,
                       .cy = 12},
                      {.className = u"EDIT",
                       .id = kPassword,
                       .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER,
                       .x = 4,
                       .y = 30,
                       .cx = 140,
                       .cy = 12},
                      {.className = u"BUTTON",
                       .text = u"Forgot My Password",
                       .id = kForgot,
                       .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                       .x = 4,
                       .y = 46,
                       .cx = 140,
                       .cy = 10},
                  }});

// What the form's procedure saw, together with the switches by which a test steers its answers.
struct Log {
  std::vector<UINT> messages;
  std::vector<std::pair<WORD, WORD>> commands;  // id, code
  LPARAM initParam = 0;
  int initFocusId = 0;
  int okResult = 0;  // EndDialog value on IDOK; 0 leaves IDOK unhandled
  // When set, the procedure answers WM_CTLCOLORSTATIC with the brush below; otherwise it leaves
  // the message to the default.
  bool colourHandled = false;
  HBRUSH brush = nullptr;
};
// Set for the length of each test. The procedure dereferences it on every message, so no form may
// receive a message while it is null.
Log* g_log = nullptr;

// Returns TRUE for what it handled and FALSE for what the dialog manager should treat by default.
// WM_CTLCOLORSTATIC is the exception, where the return value is the brush itself.
INT_PTR CALLBACK FormProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  Log& log = *g_log;
  log.messages.push_back(msg);
  switch (msg) {
    case WM_INITDIALOG:
      log.initParam = lParam;
      // wParam is the control about to get the initial focus. Returning TRUE below accepts that
      // choice.
      log.initFocusId = GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
      // Keeps the creation parameter in the dialog's own slot, where a test reads it back.
      SetWindowLongW(dlg, DWL_USER, lParam);
      return TRUE;
    case WM_COMMAND:
      log.commands.push_back({LOWORD(wParam), HIWORD(wParam)});
      // With okResult at 0 this falls through to FALSE, and the dialog stays open.
      if (LOWORD(wParam) == IDOK && log.okResult) {
        EndDialog(dlg, log.okResult);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      // The notification's lParam is the label's window. The final TRUE in the message says that
      // wParam holds a window handle rather than a direction.
      if (LOWORD(wParam) == kHint) {
        // A tapped label hands the focus to the field after it.
        SendMessageW(
            dlg, WM_NEXTDLGCTL,
            reinterpret_cast<WPARAM>(GetWindow(reinterpret_cast<HWND>(lParam), GW_HWNDNEXT)), TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_USER + 7:
      // The sender receives this stored value, not the TRUE that the procedure returns.
      SetWindowLongW(dlg, DWL_MSGRESULT, 1234);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (log.colourHandled) return reinterpret_cast<INT_PTR>(log.brush);
      return FALSE;
  }
  return FALSE;
}

class Dialogs : public UiTest {
 protected:
  // The log is in place before any window is created, so it catches even the first message a form
  // receives.
  void SetUp() override {
    UiTest::SetUp();
    g_log = &log_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Owner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, u"Owner", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The base class goes first, so a form that still gets messages while it cleans up finds the
    // log pointer valid.
    UiTest::TearDown();
    g_log = nullptr;
  }
  // Finds a top-level window by the dialog class, or null if there is none. The idle callbacks
  // need this because the modal call has not returned a handle to them.
  HWND Dialog() { return FindWindowW(u"Dialog", nullptr); }
  Log log_;
  HWND owner_ = nullptr;
};

TEST_F(Dialogs, ModalDialogFromResourcesRunsItsLoopAndReturnsAfterDestruction) {
  log_.okResult = 42;
  bool ownerDisabledMeanwhile = false;
  int focusMeanwhile = 0;
  HWND dialog = nullptr;
  // Queued before the modal call below. It captures locals by reference, which is fine because
  // that call keeps this function on the stack while the callback runs.
  ce::uitest::WhenIdle([&] {
    dialog = Dialog();
    ownerDisabledMeanwhile = !IsWindowEnabled(owner_);
    focusMeanwhile = GetDlgCtrlID(GetFocus());
    EXPECT_EQ(GetForegroundWindow(), dialog);
    // The disabled owner cannot take the focus, and with it the front,
    // while the dialog runs.
    HWND ownerChild = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                      owner_, nullptr, nullptr, nullptr);
    // Both the owner and its child must be refused: the child is enabled itself but sits in a
    // disabled window.
    for (HWND target : {owner_, ownerChild}) {
      SetLastError(0);
      // Null alone could also mean that nothing had the focus before, so the last error is checked
      // to tell a refusal apart.
      EXPECT_EQ(SetFocus(target), nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(GetForegroundWindow(), dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kEmail);
    if (GetForegroundWindow() != dialog) {  // so that a failure above does not hang the test
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, kEmail));
    }
    // Enter becomes IDOK, and the procedure then ends the dialog with 42.
    ce::uitest::PressKey(VK_RETURN);
  });
  INT_PTR result =
      DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), owner_, FormProc, 0x5150);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(log_.initParam, 0x5150);
  // The label comes first in the template but has no tab stop, so the e-mail field is the first
  // control that can take the focus.
  EXPECT_EQ(log_.initFocusId, kEmail);
  EXPECT_TRUE(ownerDisabledMeanwhile);
  EXPECT_EQ(focusMeanwhile, kEmail);
  // Enter is IDOK with notification code 0; WM_DESTROY came before the return.
  ASSERT_FALSE(log_.commands.empty());
  EXPECT_EQ(log_.commands.back(), std::make_pair(WORD{IDOK}, WORD{0}));
  EXPECT_NE(std::find(log_.messages.begin(), log_.messages.end(), WM_DESTROY), log_.messages.end());
  // The call returns only after the window is destroyed, so the handle saved by the callback is
  // dead by now.
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(owner_));
  // The owner is enabled again and in front, so the user is back where the dialog was opened.
  EXPECT_EQ(GetForegroundWindow(), owner_);
  // A missing template fails the call.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), owner_, FormProc, 0), -1);
}

TEST_F(Dialogs, UnhandledEnterLeavesTheDialogOpenAndEscapeCancels) {
  log_.okResult = 0;
  bool openAfterEnter = false;
  // The callbacks run in the order they are queued: Enter first, then the check that the dialog
  // survived it, then Escape.
  ce::uitest::WhenIdle([] { ce::uitest::PressKey(VK_RETURN); });
  ce::uitest::WhenIdle([&] {
    openAfterEnter = IsWindowVisible(Dialog());
    ce::uitest::PressKey(VK_ESCAPE);
  });
  // Escape arrives as an IDCANCEL command, which the procedure turns into the dialog's result.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), owner_, FormProc, 0), IDCANCEL);
  EXPECT_TRUE(openAfterEnter);
}

TEST_F(Dialogs, ProcedureResultsFollowTheDialogRules) {
  // A modeless dialog returns at once, so its answers can be tested with plain SendMessageW calls.
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), owner_, FormProc, 7);
  ASSERT_NE(dlg, nullptr);
  // The font message comes before WM_INITDIALOG, and the dialog keeps the font.
  auto font = std::find(log_.messages.begin(), log_.messages.end(), WM_SETFONT);
  auto init = std::find(log_.messages.begin(), log_.messages.end(), WM_INITDIALOG);
  // If no font message had been logged, its iterator would be the end of the list and this
  // comparison would fail too.
  EXPECT_LT(font, init);
  EXPECT_NE(SendMessageW(dlg, WM_GETFONT, 0, 0), 0);
  // Handled messages answer through DWL_MSGRESULT...
  EXPECT_EQ(SendMessageW(dlg, WM_USER + 7, 0, 0), 1234);
  // ...colour messages with the procedure's own value...
  log_.colourHandled = true;
  log_.brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(SendMessageW(dlg, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(log_.brush));
  // ...and unhandled ones get the default.
  log_.colourHandled = false;
  HDC dc = GetDC(dlg);
  // The default answer is a brush as well. It gets a real device context, since the default
  // handling may set colours in it.
  EXPECT_NE(SendMessageW(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0), 0);
  ReleaseDC(dlg, dc);
  // The test created the brush and must delete it; the dialog only returned its handle.
  DeleteObject(log_.brush);
  // DWL_USER and GWL_USERDATA are separate slots.
  EXPECT_EQ(GetWindowLongW(dlg, DWL_USER), 7);
  // The 7 read above was the creation parameter, stored by the procedure during WM_INITDIALOG.
  // Writing the general slot must leave it alone.
  SetWindowLongW(dlg, GWL_USERDATA, 99);
  EXPECT_EQ(GetWindowLongW(dlg, DWL_USER), 7);
  EXPECT_EQ(GetWindowLongW(dlg, GWL_USERDATA), 99);
  // Item helpers.
  EXPECT_TRUE(SetDlgItemTextW(dlg, kEmail, u"me@example.com"));
  WCHAR text[64];
  // The count leaves out the terminator: the address has 14 characters.
  EXPECT_EQ(GetDlgItemTextW(dlg, kEmail, text, 64), 14u);
  EXPECT_EQ(std::u16string(text), u"me@example.com");
  SendDlgItemMessageW(dlg, kForgot, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kForgot), static_cast<UINT>(BST_CHECKED));
  DestroyWindow(dlg);
}

TEST_F(Dialogs, TabsMoveBetweenStopsAndTappedLabelsNotify) {
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), owner_, FormProc, 0);
  ShowWindow(dlg, SW_SHOW);
  SetFocus(GetDlgItem(dlg, kEmail));
  // Built by hand and passed straight to IsDialogMessageW, so no message loop is needed for the
  // tab steps.
  MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dlg, &tab));
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), kPassword);
  // A real key message goes to the focused window, so the target is renewed after each step. The
  // path runs from the password to the check box and then back to the e-mail field.
  tab.hwnd = GetFocus();
  IsDialogMessageW(dlg, &tab);
  tab.hwnd = GetFocus();
  IsDialogMessageW(dlg, &tab);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), kEmail);  // wraps around

  // The label has no tab stop and no id; a tap on it reaches the dialog.
  SetFocus(GetDlgItem(dlg, kPassword));
  // The focus starts on the password field, so finding it on the e-mail field afterwards proves
  // that the label moved it.
  ce::uitest::TapWindow(GetDlgItem(dlg, kHint), 2, 2);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(dlg, &msg)) DispatchMessageW(&msg);
  }
  // The command carries the label's 16-bit id in its low word and the click code in its high word.
  EXPECT_NE(std::find(log_.commands.begin(), log_.commands.end(),
                      std::make_pair(WORD{0xFFFF}, WORD{STN_CLICKED})),
            log_.commands.end());
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), kEmail);
  DestroyWindow(dlg);
}

// A field reached by a key (or through its tapped label) has its whole text
// selected, so that typing replaces what it held.
TEST_F(Dialogs, AFieldReachedByKeysHasItsTextSelectedSoTypingReplacesIt) {
  struct Case {
    const char* platform;
    UINT key;  // 0: the label before the field is tapped
  };
  const Case cases[] = {
      {"PocketPC", VK_TAB},
      {"Smartphone", VK_TAB},
      {"Smartphone", VK_DOWN},
      {"PocketPC", 0},
  };
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of this statement, so the reload on the next line
    // reads the complete file.
    std::ofstream(root_ / "state" / "device.ini") << "[platform]\ntype=" << c.platform << "\n";
    ce::device::ReloadProfile();
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), owner_, FormProc, 0);
    ShowWindow(dlg, SW_SHOW);
    SetDlgItemTextW(dlg, kEmail, u"user@example.com");
    SetDlgItemTextW(dlg, kPassword, u"demo");
    // Starts on the field that the action should leave: the password when the label leads to the
    // e-mail field, otherwise the e-mail field, from which the key leads to the password.
    SetFocus(GetDlgItem(dlg, c.key == 0 ? kPassword : kEmail));
    // Messages the dialog does not take go through TranslateMessage, which turns key presses into
    // the characters an edit control inserts.
    auto pump = [&] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(dlg, &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
    };
    if (c.key != 0) {
      ce::uitest::PressKey(c.key);
    } else {
      ce::uitest::TapWindow(GetDlgItem(dlg, kHint), 2, 2);
    }
    pump();
    const int reached = c.key == 0 ? kEmail : kPassword;
    // Stops here if the focus went elsewhere, since the typed text would then say nothing about
    // the selection.
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), reached) << c.platform << " " << c.key;
    ce::uitest::TypeText(u"new");
    pump();
    // Had the old text not been selected, it would still be there beside the new letters.
    EXPECT_EQ(ce::uitest::TextOf(GetDlgItem(dlg, reached)), u"new") << c.platform << " " << c.key;
    DestroyWindow(dlg);
  }
}

TEST_F(Dialogs, MemoryTemplateWithItsOwnLoopAndAQuitInsideAModalOne) {
  // The bytes serve two dialogs, the modeless one and the modal one further down, so the vector
  // has to live until both have been created.
  std::vector<BYTE> tmpl = ce::res::BuildDialogTemplate({.style = 0x90010044,
                                                         .cx = 320,
                                                         .cy = 240,
                                                         .caption = u"Send to a Friend",
                                                         .fontFace = u"MS Shell Dlg",
                                                         .pointSize = 8});
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                        owner_, FormProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));  // WS_VISIBLE in the template
  // A modeless dialog leaves its owner enabled; a modal one would have disabled it.
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(ce::uitest::TextOf(dlg), u"Send to a Friend");
  DestroyWindow(dlg);

  // A quit posted while a platform modal dialog runs ends it and stays for
  // the loop outside.
  ce::uitest::WhenIdle([] { PostQuitMessage(5); });
  DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner_, FormProc,
                          0);
  MSG msg;
  // GetMessageW returns 0 only for a quit message, so the modal loop must have passed the quit on,
  // with its code 5, after ending the dialog.
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 5u);
}

// Opens a message box while handling a sent message, so the sender gets the user's answer as the
// message's result.
LRESULT CALLBACK BoxFromPaint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 42) {
    return MessageBoxW(nullptr, u"Your SD card was removed - Mirevo will now close.", u"Mirevo",
                       MB_OK | MB_TOPMOST);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Dialogs, MessageBoxesAreModalReentrantAndAnswerable) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxFromPaint;
  wc.lpszClassName = u"Boxer";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"Boxer", u"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr,
                           nullptr);
  SetTimer(w, 5, 500, nullptr);
  std::vector<ce::uitest::MessageBoxInfo> seen;
  int inner = 0;
  ce::uitest::WhenIdle([&] {
    // Copied before the inner box opens, which is why the list checked below holds one entry.
    seen = ce::uitest::MessageBoxes();
    EXPECT_TRUE(GetWindowLongW(seen.back().hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // A box from inside a box.
    ce::uitest::WhenIdle([&] { ce::uitest::AnswerMessageBox(IDNO); });
    // This call blocks inside the callback that the outer box's loop is running, so two modal
    // loops are nested until the queued IDNO ends the inner one.
    inner = MessageBoxW(w, u"Sync now?", u"Mirevo", MB_YESNO | MB_ICONQUESTION);
    // The inner box had this window as its owner. The outer one has none, so the window must be
    // enabled again although a box is still open.
    EXPECT_TRUE(IsWindowEnabled(w));
    // The inner box is gone by now, so this answers the outer one.
    ce::uitest::AnswerMessageBox(IDOK);
  });
  // Does not return until the outer box is answered, and with it everything in the callback has
  // run.
  LRESULT outer = SendMessageW(w, WM_USER + 42, 0, 0);
  EXPECT_EQ(outer, IDOK);
  EXPECT_EQ(inner, IDNO);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, u"Mirevo");
  EXPECT_EQ(seen[0].text, u"Your SD card was removed - Mirevo will now close.");
  EXPECT_TRUE(ce::uitest::MessageBoxes().empty());

  // Keys: the default button answers Enter; arrows move to the next one.
  ce::uitest::WhenIdle([] {
    ce::uitest::PressKey(VK_RIGHT);
    ce::uitest::PressKey(VK_RETURN);
  });
  // Yes is the default of the two buttons. The right arrow moves on to No, which Enter then
  // presses.
  EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Mirevo", MB_YESNO), IDNO);
  // Escape answers with Cancel, here in a box that has such a button.
  ce::uitest::WhenIdle([] { ce::uitest::PressKey(VK_ESCAPE); });
  EXPECT_EQ(MessageBoxW(nullptr, u"Retry?", u"Mirevo", MB_RETRYCANCEL), IDCANCEL);
}

TEST_F(Dialogs, FocusComesBackToItsControlAfterABoxOverTheDialog) {
  // The procedure moves the focus itself and answers FALSE, as screens do.
  log_.okResult = 0;
  int focusAfterBox = 0, focusAfterDialog = 0;
  std::u16string typed;
  ce::uitest::WhenIdle([&] {
    HWND dlg = Dialog();
    // Moves the focus away from the field it starts on, so that restoring the dialog's initial
    // focus by mistake would be noticed.
    SetFocus(GetDlgItem(dlg, kPassword));
    ce::uitest::WhenIdle([] { ce::uitest::AnswerMessageBox(IDOK); });
    // Blocks until the answer queued just before it closes the box, so the next line reads the
    // focus that was given back.
    MessageBoxW(dlg, u"Please enter your password.", u"Mirevo", MB_OK);
    focusAfterBox = GetDlgCtrlID(GetFocus());
    // A dialog over the dialog gives it back as well.
    ce::uitest::WhenIdle([] { ce::uitest::PressKey(VK_ESCAPE); });
    // The same form again, now owned by the first one. Escape ends this inner dialog only.
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), dlg, FormProc, 0);
    focusAfterDialog = GetDlgCtrlID(GetFocus());
    // Typing reaches the field.
    ce::uitest::TypeText(u"x");
    // The typed letter is still to be handled by the dialog's loop, so the text is read in a later
    // idle callback. That callback also closes the outer dialog, without which the test would not
    // end.
    ce::uitest::WhenIdle([&] {
      typed = ce::uitest::TextOf(GetDlgItem(Dialog(), kPassword));
      // By now the inner dialog is gone, so this Escape reaches the outer one.
      ce::uitest::PressKey(VK_ESCAPE);
    });
  });
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kFormDialog), owner_, FormProc, 0);
  EXPECT_EQ(focusAfterBox, kPassword);
  EXPECT_EQ(focusAfterDialog, kPassword);
  EXPECT_EQ(typed, u"x");
}

TEST_F(Dialogs, OnASmartphoneUpAndDownGoFromFieldToFieldUnlessTheControlUsesThem) {
  // The ids run on from 1001 in the order of the controls below, which is also the order Down
  // follows.
  enum { kName = 1001, kNotes, kList, kSpin, kCheck };
  // Makes every control a visible tab stop. The caller's height matters: it decides whether a list
  // shows several rows or just one.
  auto control = [](const char16_t* cls, WORD id, DWORD style, short y, short cy) {
    return ce::res::Control{.className = cls,
                            .id = id,
                            .style = static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | style),
                            .x = 4,
                            .y = y,
                            .cx = 100,
                            .cy = cy};
  };
  // The two lists differ only in position and height: 40 units show several rows, 10 show one,
  // which makes that list a spin box.
  std::vector<BYTE> tmpl = ce::res::BuildDialogTemplate(
      {.style = WS_POPUP | DS_SETFONT,
       .cx = 120,
       .cy = 140,
       .controls = {control(u"EDIT", kName, WS_BORDER, 4, 12),
                    control(u"EDIT", kNotes, WS_BORDER | ES_MULTILINE, 20, 24),
                    control(u"LISTBOX", kList, WS_BORDER, 48, 40),
                    control(u"LISTBOX", kSpin, WS_BORDER, 92, 10),
                    control(u"BUTTON", kCheck, BS_AUTOCHECKBOX, 106, 10)}});
  // One key press and the id of the control that must have the focus after it.
  struct Step {
    UINT key;
    int focus;  // afterwards
  };
  struct Case {
    const char* platform;
    std::vector<Step> steps;
  };
  // The repeated entries are moves inside a control. The first Down enters the notes on line one,
  // the second goes to line two and the third leaves. In the list, with row one selected, two
  // Downs reach row three and the next leaves. Going up, the list still has row three selected, so
  // two Ups stay inside it before the third leaves.
  const std::vector<Case> cases = {
      // The notes have a second line and the list rows below: Down stays in
      // them until their end. The one-row list is a spin box, stepped with
      // Left and Right.
      {"Smartphone",
       {{VK_DOWN, kNotes},
        {VK_DOWN, kNotes},
        {VK_DOWN, kList},
        {VK_DOWN, kList},
        {VK_DOWN, kList},
        {VK_DOWN, kSpin},
        {VK_DOWN, kCheck},
        {VK_UP, kSpin},
        {VK_UP, kList},
        {VK_UP, kList},
        {VK_UP, kList},
        {VK_UP, kNotes},
        {VK_UP, kNotes},
        {VK_UP, kName}}},
      // A Pocket PC leaves the arrows to the control.
      {"PocketPC", {{VK_DOWN, kName}, {VK_UP, kName}}},
  };
  for (const Case& c : cases) {
    std::ofstream(root_ / "state" / "device.ini") << "[platform]\ntype=" << c.platform << "\n";
    ce::device::ReloadProfile();
    HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                          owner_, FormProc, 0);
    ShowWindow(dlg, SW_SHOW);
    // The line break is needed: with one line only, the notes would be left at the first Down.
    SetDlgItemTextW(dlg, kNotes, u"first line\r\nsecond line");
    for (int id : {kList, kSpin}) {
      for (const char16_t* row : {u"one", u"two", u"three"}) {
        SendDlgItemMessageW(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
      }
      // The selection must start at the first row, because the number of Downs spent in the list
      // depends on it.
      SendDlgItemMessageW(dlg, id, LB_SETCURSEL, 0, 0);
    }
    SetFocus(GetDlgItem(dlg, kName));
    // Handles everything the key has caused before returning, so the focus can be checked right
    // after the call.
    auto press = [&](UINT key) {
      ce::uitest::PressKey(key);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(dlg, &msg)) DispatchMessageW(&msg);
      }
    };
    int n = 0;
    for (const Step& step : c.steps) {
      press(step.key);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), step.focus) << c.platform << " step " << n++;
    }
    // These keys are tested on the Smartphone profile only, after the walk has ended on another
    // control.
    if (std::string(c.platform) == "Smartphone") {
      // The action key checks the check box rather than ending the dialog.
      SetFocus(GetDlgItem(dlg, kCheck));
      // Drops what was logged earlier, so the count below covers this one press.
      log_.commands.clear();
      press(VK_RETURN);
      // The box started unchecked, so the check mark comes from the action key. The zero count
      // that follows shows that no IDOK was sent with it.
      EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), static_cast<UINT>(BST_CHECKED));
      EXPECT_EQ(std::count(log_.commands.begin(), log_.commands.end(),
                           std::make_pair(WORD{IDOK}, WORD{0})),
                0);
      // The spin box steps with Left and Right.
      SetFocus(GetDlgItem(dlg, kSpin));
      press(VK_RIGHT);
      // The Ups and Downs of the walk passed over the spin box without stepping it, so one Right
      // takes it from row 0 to row 1.
      EXPECT_EQ(SendDlgItemMessageW(dlg, kSpin, LB_GETCURSEL, 0, 0), 1);
    }
    // Each profile gets a newly created dialog, so selections and focus do not carry over to the
    // next case.
    DestroyWindow(dlg);
  }
}

}  // namespace
