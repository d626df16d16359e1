// The window framework: binding, the message cracker's results, unbinding,
// the guard around handlers, centring and the module's loop.
#include <cstring>
#include <new>
#include <vector>

#include "ToolkitFixture.h"
#include "core/MVException.h"
#include "ui/CeModule.h"
#include "ui/CeWindowImpl.h"

namespace {

// A message without a handler of its own, so it arrives at OnMessage.
constexpr UINT kProbeMessage = WM_USER + 5;

// Its handlers answer with values of their own (77, 55, 1234), so the result of a SendMessageW
// tells which of them answered, or that the default did. The flags make single handlers decline or
// throw.
class ProbeWindow : public CeWindowImpl {
 public:
  bool handleErase = false;
  bool throwOnCommand = false;
  bool throwOnDestroy = false;
  int x = -1;
  int y = -1;
  int finalMessages = 0;
  HWND attached = nullptr;
  HWND finalHwnd = nullptr;

  bool Make() {
    return Create(nullptr, nullptr, 10, 40, 100, 80, u"Probe", WS_VISIBLE, 0, 0, nullptr);
  }

  LRESULT OnCommand(WPARAM wParam, LPARAM, bool* handled) override {
    if (throwOnCommand) throw MVException(MVERR_NO_OBJECT_ID, 0);
    // Returns 1 but leaves handled unset. The value must be dropped and DefWindowProc's answer
    // used.
    if (LOWORD(wParam) == 1) return 1;  // left for DefWindowProc
    *handled = true;
    return 77;
  }
  void OnTimer(UINT_PTR, bool* handled) override { *handled = true; }
  LRESULT OnEraseBkgnd(HDC, bool* handled) override {
    *handled = handleErase;
    // Returned in both cases, so the sender sees 55 just when handleErase lets the handler claim
    // the message.
    return 55;
  }
  void OnLButtonDown(WPARAM, int px, int py, bool* handled) override {
    x = px;
    y = py;
    *handled = true;
  }
  void OnDestroy(bool*) override {
    if (throwOnDestroy) throw MVException(MVERR_NO_OBJECT_ID, 0);
  }
  LRESULT OnMessage(UINT msg, WPARAM, LPARAM, bool* handled) override {
    if (msg != kProbeMessage) return 0;
    *handled = true;
    return 1234;
  }
  void OnAttach(HWND hwnd) override { attached = hwnd; }
  // Counts the calls and keeps the handle it was given, because GetHwnd answers null once the
  // window is gone.
  void OnFinalMessage(HWND hwnd) override {
    ++finalMessages;
    finalHwnd = hwnd;
  }
};

class WindowFrameworkTest : public ToolkitTest {};

TEST_F(WindowFrameworkTest, CreateBindsTheObjectToAGenericWindow) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  HWND hwnd = window.GetHwnd();
  EXPECT_EQ(window.attached, hwnd);
  // The window's user data holds the object as a CeWindowImpl pointer, so it is read back as that
  // type before the comparison.
  EXPECT_EQ(reinterpret_cast<CeWindowImpl*>(GetWindowLongW(hwnd, GWL_USERDATA)), &window);
  WCHAR name[64] = {};
  GetClassNameW(hwnd, name, 64);
  EXPECT_EQ(std::u16string(name), u"CeWnd:GENERIC");

  // A second top-level window shares the class.
  ProbeWindow second;
  // The class name is registered by now, and that must not make this Create fail.
  EXPECT_TRUE(second.Make());
}

TEST_F(WindowFrameworkTest, AWindowOfTheClassWithoutAnObjectFallsToTheDefault) {
  // Registers the class directly, so this test doesn't depend on an earlier Create.
  CeWindowImpl::RegisterGenericClass(nullptr);
  HWND bare = CreateWindowExW(0, CeWindowImpl::kGenericClassName, u"", WS_VISIBLE, 0, 0, 10, 10,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  // With no object in the user data the window procedure has nobody to ask. The probe message
  // therefore gets the default's 0 and not 1234.
  EXPECT_EQ(GetWindowLongW(bare, GWL_USERDATA), 0);
  EXPECT_EQ(SendMessageW(bare, kProbeMessage, 0, 0), 0);
}

TEST_F(WindowFrameworkTest, TheCrackerGivesOnlyTheResultsItShould) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  HWND hwnd = window.GetHwnd();
  // WM_ERASEBKGND carries a device context in wParam, and the unhandled case needs a real one:
  // DefWindowProc fills the background through it and answers 1.
  HDC hdc = GetDC(hwnd);
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wParam;
    bool handleErase;
    LRESULT expected;
  };
  const Case cases[] = {
      {"handled command gives the handler's value", WM_COMMAND, 40000, false, 77},
      {"unhandled command goes to DefWindowProc", WM_COMMAND, 1, false, 0},
      {"handled timer answers 0", WM_TIMER, 3, false, 0},
      {"handled erase gives the handler's value", WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc),
       true, 55},
      {"unhandled erase is DefWindowProc's", WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), false,
       1},
      {"other messages through OnMessage", kProbeMessage, 0, false, 1234},
  };
  for (const Case& c : cases) {
    // Set for each row, since the window is shared between them.
    window.handleErase = c.handleErase;
    EXPECT_EQ(SendMessageW(hwnd, c.msg, c.wParam, 0), c.expected) << c.what;
  }
  ReleaseDC(hwnd, hdc);
}

TEST_F(WindowFrameworkTest, MouseCoordinatesArriveUnsigned) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  // The low word of -5 is 0xFFFB. Read without a sign it is 65531, so a point left of the window
  // arrives as a large positive x.
  SendMessageW(window.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 12));
  EXPECT_EQ(window.x, 65531);
  EXPECT_EQ(window.y, 12);
}

TEST_F(WindowFrameworkTest, ADestroyedWindowUnbindsAndTellsTheObject) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  HWND hwnd = window.GetHwnd();
  // The final message arrives within this call, so the checks can follow without pumping.
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(window.GetHwnd(), nullptr);
  EXPECT_EQ(window.finalMessages, 1);
  EXPECT_EQ(window.finalHwnd, hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
}

// A window that owns itself deletes itself on its final message, inside
// DestroyWindow: nothing may be written to the object after that.
class SelfDeletingWindow : public ProbeWindow {
 public:
  // Lives in a buffer the test watches: deleting it fills the buffer, and a
  // write after the delete would show in it.
  alignas(std::max_align_t) static unsigned char storage[];
  // Each object gets the same buffer, so just one may exist at a time.
  static void* operator new(std::size_t) { return storage; }
  // Frees nothing: the bytes stay readable after the object is gone.
  static void operator delete(void*) {}
  ~SelfDeletingWindow() override = default;
  void OnFinalMessage(HWND hwnd) override {
    // Has to come before the delete, because it writes to members.
    ProbeWindow::OnFinalMessage(hwnd);
    delete this;
    // Uses static storage and a constant size, and no member, since the object no longer exists
    // here.
    std::memset(storage, 0xCD, sizeof(SelfDeletingWindow));
  }
};
// Defined outside the class because sizeof needs the complete type.
alignas(std::max_align_t) unsigned char SelfDeletingWindow::storage[sizeof(SelfDeletingWindow)];

TEST_F(WindowFrameworkTest, DestroyingAWindowThatDeletesItselfLeavesTheObjectAlone) {
  auto* window = new SelfDeletingWindow;
  ASSERT_TRUE(window->Make());
  // Kept now, as the object can't be asked for its handle after DestroyWindow.
  HWND hwnd = window->GetHwnd();
  // The object dies during this call, yet the call still has to return its result without reading
  // a member.
  EXPECT_TRUE(window->DestroyWindow());
  EXPECT_FALSE(IsWindow(hwnd));
  for (std::size_t i = 0; i < sizeof(SelfDeletingWindow); ++i) {
    ASSERT_EQ(SelfDeletingWindow::storage[i], 0xCD) << "written after delete at byte " << i;
  }
}

TEST_F(WindowFrameworkTest, AThrowingHandlerShowsTheFatalBoxAndTheProgramGoesOn) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  window.throwOnCommand = true;
  std::vector<uitest::MessageBoxInfo> boxes;
  // SendMessageW below doesn't return until the box is answered, so the answer comes from an idle
  // step run by the box's own loop. The box list is copied first, while the box is still open.
  Then([&] {
    boxes = uitest::MessageBoxes();
    uitest::AnswerMessageBox(IDOK);
  });
  // A message whose handler threw is answered with 0.
  EXPECT_EQ(SendMessageW(window.GetHwnd(), WM_COMMAND, 40001, 0), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Fatal");
  // The text gives the message and its wParam in hexadecimal: WM_COMMAND is 0x0111 and 40001 is
  // 0x9c41.
  EXPECT_EQ(boxes[0].text, u"Unhandled exception processing window message: 0x0111, 0x9c41");
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONHAND));
  // The window still works.
  window.throwOnCommand = false;
  EXPECT_EQ(SendMessageW(window.GetHwnd(), WM_COMMAND, 40001, 0), 77);
}

TEST_F(WindowFrameworkTest, AThrowingDestroyHandlerStillUnbindsTheObject) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  window.throwOnDestroy = true;
  // The exception brings up a box here too, and without an answer DestroyWindow would not return.
  Then([] { uitest::AnswerMessageBox(IDOK); });
  DestroyWindow(window.GetHwnd());
  // The exception must not skip the unbinding, or the object would keep the handle of a dead
  // window.
  EXPECT_EQ(window.GetHwnd(), nullptr);
  EXPECT_EQ(window.finalMessages, 1);
}

TEST_F(WindowFrameworkTest, SubclassingKeepsTheControlsOwnBehaviour) {
  HWND owner = MakeOwner();
  HWND edit = CreateWindowExW(0, u"EDIT", u"abc", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, owner,
                              nullptr, nullptr, nullptr);
  ProbeWindow window;
  ASSERT_TRUE(window.SubclassWindow(edit));
  // An object that is already bound refuses a second window, even the same one.
  EXPECT_FALSE(window.SubclassWindow(edit));
  EXPECT_EQ(window.attached, nullptr);  // OnAttach is for created windows only
  // The object sees messages before the control does. What it doesn't handle, such as the text
  // request below, goes on to the edit control's own procedure.
  EXPECT_EQ(SendMessageW(edit, kProbeMessage, 0, 0), 1234);
  WCHAR text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"abc");
  DestroyWindow(edit);
  // A subclassed window tells its object about the end just as a created one does.
  EXPECT_EQ(window.finalMessages, 1);
}

TEST_F(WindowFrameworkTest, ModifyStyleChangesOnlyWhatDiffers) {
  ProbeWindow window;
  ASSERT_TRUE(window.Make());
  const DWORD before = window.GetStyle();
  // WS_VISIBLE is already set, so adding it changes nothing and the answer is FALSE.
  EXPECT_FALSE(window.ModifyStyle(0, WS_VISIBLE, 0));
  EXPECT_TRUE(window.ModifyStyle(0, 0x10000, 1));
  EXPECT_EQ(window.GetStyle(), before | 0x10000);
}

TEST_F(WindowFrameworkTest, CentringOnAHiddenOwnerUsesTheWorkArea) {
  HWND owner = MakeOwner();
  ShowWindow(owner, SW_HIDE);
  ProbeWindow popup;
  ASSERT_TRUE(
      popup.Create(nullptr, owner, 0, 0, 100, 60, u"Popup", WS_POPUP | WS_VISIBLE, 0, 0, nullptr));
  ASSERT_TRUE(popup.CenterWindow(nullptr));
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT rect{};
  popup.GetWindowRect(&rect);
  // Half of the popup's 100 by 60 pixels is taken off the middle of the work area: 50 across and
  // 30 down.
  EXPECT_EQ(rect.left, (area.left + area.right) / 2 - 50);
  EXPECT_EQ(rect.top, (area.top + area.bottom) / 2 - 30);
}

TEST_F(WindowFrameworkTest, CentringAChildKeepsItInsideTheParent) {
  HWND owner = MakeOwner();
  RECT client{};
  GetClientRect(owner, &client);
  ProbeWindow child;
  // The child is 40 pixels wider than the parent's client area, so plain centring would put its
  // left edge at -20.
  ASSERT_TRUE(child.Create(nullptr, owner, 0, 0, client.right + 40, 20, u"", WS_CHILD | WS_VISIBLE,
                           0, 9, nullptr));
  ASSERT_TRUE(child.CenterWindow(nullptr));
  RECT rect{};
  child.GetWindowRect(&rect);
  // GetWindowRect answers in screen coordinates. The parent's client origin is taken off to get
  // the child's place inside it.
  POINT origin{0, 0};
  ClientToScreen(owner, &origin);
  // Too wide to be centred: it is clamped to the parent's left edge.
  EXPECT_EQ(rect.left - origin.x, 0);
}

class ProbeModule : public CeModule {
 public:
  int initAnswer = 0;
  int exits = 0;
  int InitInstance(HINSTANCE, const WCHAR*, int) override {
    // Posted before the loop starts, so the loop ends as soon as it fetches a message. When
    // initAnswer isn't 0 nothing is posted, and no quit message is left behind.
    if (initAnswer == 0) PostQuitMessage(5);
    return initAnswer;
  }
  int ExitInstance() override {
    ++exits;
    return 9;
  }
};

TEST_F(WindowFrameworkTest, TheModuleRunsItsLoopUntilTheQuitMessage) {
  ProbeModule module;
  EXPECT_EQ(CeModule::GetInstance(), &module);
  // The result is ExitInstance's 9, not the quit message's 5.
  EXPECT_EQ(RunModule(GetModuleHandleW(nullptr), nullptr, u"", SW_SHOW), 9);
  EXPECT_EQ(module.exits, 1);
  EXPECT_EQ(module.GetInstanceHandle(), nullptr);  // detached at the end

  // An answer other than 0 from InitInstance stops the start: RunModule gives 1, whatever the
  // number was, and neither the loop nor ExitInstance runs, so exits stays at 1.
  module.initAnswer = 3;
  EXPECT_EQ(RunModule(GetModuleHandleW(nullptr), nullptr, u"", SW_SHOW), 1);
  EXPECT_EQ(module.exits, 1);
}

TEST_F(WindowFrameworkTest, TheLoopAnswersTheQuitMessagesCode) {
  ProbeModule module;
  PostQuitMessage(12);
  // Run alone gives the quit code itself; ExitInstance's value takes its place in RunModule.
  EXPECT_EQ(module.Run(), 12);
}

}  // namespace
