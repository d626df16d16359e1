// The HTML view control with the fake engine: its windows, the order of
// its notifications, navigations queued from inside notifications, clearing
// and stopping, links, "mirevo:" pictures, page fields, and keys.
#include <fstream>
#include <functional>

#include "../user/UiFixture.h"
#include "ce/htmlviewtest.h"

namespace {

using ce::uitest::PumpMessages;

// Drives the HTML control from a parent window that records the notifications it receives, with a
// fake engine in place of real page loading. A test writes pages to the device, sends a request
// and then calls PumpMessages, since navigations and their notifications are carried out from the
// message loop. BrowserProc stores each notification in the fixture's browser and then runs the
// test's handler. Assertions compare the recorded order and ask the fake engine what it loaded.
struct Note {
  UINT code;
  std::string target;
  int depth;
};

// What the parent window has seen. depth is nonzero only while a handler is running, so a note
// recorded with a depth above 0 arrived inside another notification.
struct Browser {
  std::vector<Note> notes;
  int depth = 0;
  std::function<void(const Note&)> onNote;
};
// The window procedure has no access to the fixture and reaches it through this pointer. While it
// is null, notifications are not recorded.
Browser* g_browser = nullptr;

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY && g_browser) {
    auto* nm = reinterpret_cast<NM_HTMLVIEW*>(lParam);
    // The target is copied into a string here, so the note does not depend on the control's
    // pointer after the message returns.
    Note n{nm->hdr.code, nm->szTarget ? nm->szTarget : "(null)", g_browser->depth};
    // Stored before the handler runs, so a handler that looks at the notes finds its own among
    // them.
    g_browser->notes.push_back(n);
    ++g_browser->depth;
    if (g_browser->onNote) g_browser->onNote(n);
    --g_browser->depth;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class HtmlControl : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The engine is chosen before the control is initialised and its window created.
    ce::htmltest::UseFakeEngine();
    InitHTMLControl(nullptr);
    g_browser = &browser;
    WNDCLASSW wc{};
    wc.lpfnWndProc = BrowserProc;
    wc.lpszClassName = u"Browser";
    RegisterClassW(&wc);
    main = CreateWindowExW(0, u"Browser", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    html = CreateWindowW(DISPLAYCLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 20, 240, 250, main,
                         nullptr, nullptr, nullptr);
    std::filesystem::create_directories(root_ / "fs" / "Storage Card" / "w");
  }
  void TearDown() override {
    // g_browser stays set during the base teardown, so a notification sent then still reaches a
    // live object. It is cleared before the fixture's browser goes away.
    UiTest::TearDown();
    g_browser = nullptr;
    ce::htmltest::UseEngine("");
  }
  void Page(const std::string& name, const std::string& content) {
    // Replaces an existing page. The stream closes with the statement, so the control can read the
    // full content at once.
    std::ofstream(root_ / "fs" / "Storage Card" / "w" / name, std::ios::binary) << content;
  }
  // Only hands over the request; PumpMessages has to follow before anything is loaded or notified.
  void Navigate(const char16_t* address, WPARAM flags = 0x20) {
    SendMessageW(html, DTM_NAVIGATE, flags, reinterpret_cast<LPARAM>(address));
  }
  std::vector<UINT> Codes() {
    std::vector<UINT> out;
    for (const Note& n : browser.notes) out.push_back(n.code);
    return out;
  }
  Browser browser;
  HWND main = nullptr;
  HWND html = nullptr;
};

constexpr UINT kBefore = NM_BEFORENAVIGATE;
constexpr UINT kNav = NM_NAVIGATECOMPLETE;
constexpr UINT kDoc = NM_DOCUMENTCOMPLETE;

TEST_F(HtmlControl, TheContentChildIsThereAtOnceAndTakesTheFocus) {
  // Neither a navigation nor a pump has happened yet, so the child must come with the control
  // itself.
  HWND content = GetWindow(html, GW_CHILD);
  ASSERT_TRUE(content);
  WCHAR cls[32];
  GetClassNameW(content, cls, 32);
  EXPECT_EQ(std::u16string(cls), u"PIEHTML");
  RECT r;
  GetClientRect(content, &r);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 250);
  SetFocus(html);
  // The control passes the focus on to its child and does not keep it.
  EXPECT_EQ(GetFocus(), content);
}

TEST_F(HtmlControl, TheFileIsReadAfterTheBeforeNavigateHandlerAndAtEveryVisit) {
  Page("index.html", "<p>as synced</p>");
  int visit = 0;
  browser.onNote = [&](const Note& n) {
    // Each visit writes a new number into the page before it loads. Had the control read the file
    // ahead of this notification, the loaded text would be the older one.
    if (n.code == kBefore) Page("index.html", "<p>rewritten " + std::to_string(++visit) + "</p>");
  };
  Navigate(u"file://\\Storage Card\\w\\index.html");
  EXPECT_TRUE(browser.notes.empty());  // it returns at once
  PumpMessages();
  const std::string target = "file:///Storage%20Card/w/index.html";
  ASSERT_EQ(Codes(), (std::vector<UINT>{kBefore, kNav, kDoc}));
  for (const Note& n : browser.notes) EXPECT_EQ(n.target, target);
  EXPECT_EQ(ce::htmltest::LoadedBytes(html).value_or("none"), "<p>rewritten 1</p>");

  // The target the control gave goes back to it unchanged; the file is
  // read again.
  SendMessageW(html, DTM_NAVIGATE, 0x20,
               reinterpret_cast<LPARAM>(std::u16string(target.begin(), target.end()).c_str()));
  // The address string was a temporary and is gone by now, so the control cannot lean on the
  // caller's pointer while the queue runs.
  PumpMessages();
  // Three notes from each visit; index 3 is the second visit's before-navigate.
  ASSERT_EQ(browser.notes.size(), 6u);
  EXPECT_EQ(browser.notes[3].target, target);
  EXPECT_EQ(ce::htmltest::LoadedBytes(html).value_or("none"), "<p>rewritten 2</p>");
  EXPECT_EQ(ce::htmltest::LoadCount(html), 2);
}

TEST_F(HtmlControl, ANavigationAskedForInsideANotificationIsQueuedNotNested) {
  Page("a.html", "a");
  Page("b.html", "b");
  browser.onNote = [&](const Note& n) {
    // Limited to a.html, because b.html sends the same notification and would otherwise ask for
    // itself again without end.
    if (n.code == kBefore && n.target.find("a.html") != std::string::npos) {
      Navigate(u"file://\\Storage Card\\w\\b.html");
    }
  };
  Navigate(u"file://\\Storage Card\\w\\a.html");
  PumpMessages();
  // The first before-navigate is for a.html, which is then replaced and sends nothing more. The
  // other three belong to b.html.
  ASSERT_EQ(Codes(), (std::vector<UINT>{kBefore, kBefore, kNav, kDoc}));
  for (const Note& n : browser.notes) EXPECT_EQ(n.depth, 0);
  EXPECT_NE(browser.notes[1].target.find("b.html"), std::string::npos);
  EXPECT_NE(browser.notes[3].target.find("b.html"), std::string::npos);
  // The replaced navigation never loaded.
  EXPECT_EQ(ce::htmltest::LoadCount(html), 1);
  EXPECT_EQ(ce::htmltest::LoadedBytes(html).value_or(""), "b");

  // Even when the handler runs a loop of its own.
  browser.notes.clear();
  browser.onNote = [&](const Note& n) {
    if (n.code == kBefore && n.target.find("a.html") != std::string::npos) {
      Navigate(u"file://\\Storage Card\\w\\b.html");
      PumpMessages();
      // The request for b.html stays queued even though the loop is running, because the handler
      // for a.html has not returned. Only that one note exists so far.
      EXPECT_EQ(browser.notes.size(), 1u);
    }
  };
  Navigate(u"file://\\Storage Card\\w\\a.html");
  PumpMessages();
  EXPECT_EQ(Codes(), (std::vector<UINT>{kBefore, kBefore, kNav, kDoc}));
}

TEST_F(HtmlControl, ClearAndStopSendNothingMoreAndEmptyAddressesDoNothing) {
  Page("a.html", "a");
  // Leaves the load open after the pump, so that the stop has something to interrupt.
  ce::htmltest::SetAutoComplete(html, false);
  Navigate(u"file://\\Storage Card\\w\\a.html");
  PumpMessages();
  EXPECT_EQ(ce::htmltest::LoadingTarget(html), "file:///Storage%20Card/w/a.html");
  SendMessageW(html, DTM_STOP, 0, 0);
  // False means there was no load left to complete.
  EXPECT_FALSE(ce::htmltest::CompleteLoad(html));
  PumpMessages();
  EXPECT_EQ(Codes(), (std::vector<UINT>{kBefore}));

  // A navigation still queued is dropped by a clear.
  Navigate(u"file://\\Storage Card\\w\\a.html");
  // Sent before any pump, so the queued navigation has not even reached its before-navigate and
  // the list stays at one code.
  SendMessageW(html, DTM_CLEAR, 0, 0);
  PumpMessages();
  EXPECT_EQ(Codes(), (std::vector<UINT>{kBefore}));

  EXPECT_EQ(SendMessageW(html, DTM_NAVIGATE, 0x20, reinterpret_cast<LPARAM>(u"")), 0);
  EXPECT_EQ(SendMessageW(html, DTM_NAVIGATE, 0x20, 0), 0);
  PumpMessages();
  EXPECT_EQ(Codes(), (std::vector<UINT>{kBefore}));

  auto requests = ce::htmltest::Requests(html);
  // Requests that do nothing are logged too: navigate, stop, navigate, clear, then the empty and
  // the null navigate.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].message, static_cast<UINT>(DTM_NAVIGATE));
  EXPECT_EQ(requests[0].address, u"file://\\Storage Card\\w\\a.html");
  EXPECT_EQ(requests[0].flags, 0x20u);
  EXPECT_EQ(requests[1].message, static_cast<UINT>(DTM_STOP));
  EXPECT_EQ(requests[3].message, static_cast<UINT>(DTM_CLEAR));
}

TEST_F(HtmlControl, ADocumentCompleteCanComeAlone) {
  Page("a.html", "a");
  // The load still finishes, but without its navigate-complete, so a program cannot rely on seeing
  // both.
  ce::htmltest::DropNavigateComplete(html, true);
  Navigate(u"file://\\Storage Card\\w\\a.html");
  PumpMessages();
  EXPECT_EQ(Codes(), (std::vector<UINT>{kBefore, kDoc}));
}

TEST_F(HtmlControl, LinksBecomeNavigationsAndPicturesArriveRawAndInOrder) {
  Page("index.html", "i");
  Page("two.html", "2");
  Navigate(u"file://\\Storage Card\\w\\index.html?x=1");
  PumpMessages();
  browser.notes.clear();
  ce::htmltest::TapLink(html, u"two.html");
  PumpMessages();
  ASSERT_EQ(Codes(), (std::vector<UINT>{NM_HOTSPOT, kBefore, kNav, kDoc}));
  // The link is resolved against the folder of the current page, and the page's own ?x=1 is not
  // carried over.
  EXPECT_EQ(browser.notes[1].target, "file:///Storage%20Card/w/two.html");
  EXPECT_EQ(ce::htmltest::LoadedBytes(html).value_or(""), "2");

  browser.notes.clear();
  const std::string first = "mirevo:<actions><log text=\"a b\"/></actions>";
  const std::string second = "mirevo:<actions>\n<writeFile name='x'>100%</writeFile></actions>";
  // Spaces, quotes, a line break and a percent sign must arrive unescaped. The first address is
  // asked for twice to show that repeats are not merged.
  for (const std::string& a : {first, second, first}) ce::htmltest::RequestImage(html, a);
  PumpMessages();
  ASSERT_EQ(browser.notes.size(), 3u);
  EXPECT_EQ(browser.notes[0].target, first);
  EXPECT_EQ(browser.notes[1].target, second);
  EXPECT_EQ(browser.notes[2].target, first);
  for (const Note& n : browser.notes) EXPECT_EQ(n.code, static_cast<UINT>(NM_INLINE_IMAGE));

  // A cleared page asks for nothing more.
  browser.notes.clear();
  // The clear follows before the pump, so the request is still waiting when it is dropped.
  ce::htmltest::RequestImage(html, first);
  SendMessageW(html, DTM_CLEAR, 0, 0);
  PumpMessages();
  EXPECT_TRUE(browser.notes.empty());
}

TEST_F(HtmlControl, PageFieldsAreEditWindowsOfTheirOwnClassInDocumentOrder) {
  Page("form.html", "f");
  Navigate(u"file://\\Storage Card\\w\\form.html");
  PumpMessages();
  // The third value hides a field and the fourth makes it a password field, as the style checks
  // below confirm.
  ce::htmltest::SetFields(html, {{u"first", {10, 10, 110, 30}},
                                 {u"hidden", {10, 40, 110, 60}, false},
                                 {u"secret", {10, 70, 110, 90}, true, true}});
  PumpMessages();
  HWND content = GetWindow(html, GW_CHILD);
  std::vector<HWND> fields;
  // Walks the sibling windows from the first child, so the vector holds them in window order,
  // which must match the document.
  for (HWND f = GetWindow(content, GW_CHILD); f; f = GetWindow(f, GW_HWNDNEXT)) {
    WCHAR cls[32];
    GetClassNameW(f, cls, 32);
    EXPECT_EQ(std::u16string(cls), u"ATL:EDIT");
    fields.push_back(f);
  }
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(ce::uitest::TextOf(fields[0]), u"first");
  EXPECT_TRUE(IsWindowVisible(fields[0]));
  EXPECT_FALSE(IsWindowVisible(fields[1]));
  EXPECT_TRUE(GetWindowLongW(fields[2], GWL_STYLE) & ES_PASSWORD);

  // The page's focus moves the window focus; typing and Back reach the page.
  ce::htmltest::FocusField(html, 0);
  PumpMessages();
  EXPECT_EQ(GetFocus(), fields[0]);
  // Puts the caret after the 5 letters of "first". The typing then gives "first!", "first" and
  // "firs".
  SendMessageW(fields[0], EM_SETSEL, 5, 5);
  ce::uitest::TypeText(u"!\b\b");
  PumpMessages();
  EXPECT_EQ(ce::htmltest::FieldTexts(html)[0], u"firs");

  // A new document has fields of its own.
  Navigate(u"file://\\Storage Card\\w\\form.html");
  PumpMessages();
  // The fields belonged to the old document. SetFields is not called again, so the new one has no
  // child windows.
  EXPECT_FALSE(IsWindow(fields[0]));
  EXPECT_EQ(GetWindow(content, GW_CHILD), nullptr);
}

TEST_F(HtmlControl, KeysGoFromLinkToLinkAndEnterFollowsOne) {
  // Mixes upper and lower case tags with double, single and missing quotes. The anchor without an
  // href must be skipped, which leaves three links.
  Page("index.html",
       "<p>Weather</p><a href=\"oslo.html\">Oslo</a> <A class='x' HREF='rome.html'>Rome</a>"
       "<a name=\"end\">no link</a><a href=paris.html>Paris</a>");
  Page("rome.html", "r");
  Navigate(u"file://\\Storage Card\\w\\index.html");
  PumpMessages();
  HWND content = GetWindow(html, GW_CHILD);
  SetFocus(html);
  struct Step {
    UINT key;
    bool shift;
    const char16_t* focused;
  };
  // Down and Tab both move forward, Shift+Tab and Up move back. Down on the last link stays there
  // and does not wrap round to the first.
  for (const Step& step : {Step{VK_DOWN, false, u"oslo.html"}, Step{VK_DOWN, false, u"rome.html"},
                           Step{VK_TAB, false, u"paris.html"}, Step{VK_DOWN, false, u"paris.html"},
                           Step{VK_TAB, true, u"rome.html"}, Step{VK_UP, false, u"oslo.html"}}) {
    // Shift is held only around this one key, so the next step starts without it.
    if (step.shift) ce::uitest::KeyDown(VK_SHIFT);
    ce::uitest::PressKey(step.key);
    if (step.shift) ce::uitest::KeyUp(VK_SHIFT);
    PumpMessages();
    // Moving between links changes the page's own focus, never the window focus.
    EXPECT_EQ(GetFocus(), content);
    EXPECT_EQ(ce::htmltest::FocusedLink(html), step.focused) << step.key;
  }
  // In a dialog on a Smartphone, Up and Down stay the page's.
  MSG down{content, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
  EXPECT_TRUE(SendMessageW(content, WM_GETDLGCODE, VK_DOWN, reinterpret_cast<LPARAM>(&down)) &
              DLGC_WANTMESSAGE);
  browser.notes.clear();
  // The steps ended on oslo.html, so Down moves to rome.html and Enter follows it.
  ce::uitest::PressKey(VK_DOWN);
  ce::uitest::PressKey(VK_RETURN);
  PumpMessages();
  ASSERT_EQ(Codes(), (std::vector<UINT>{NM_HOTSPOT, kBefore, kNav, kDoc}));
  // The hotspot notification already carries the full target and not the href as written in the
  // page.
  EXPECT_EQ(browser.notes[0].target, "file:///Storage%20Card/w/rome.html");
  EXPECT_EQ(ce::htmltest::LoadedBytes(html).value_or(""), "r");
  EXPECT_EQ(ce::htmltest::FocusedLink(html), u"");  // a new page starts at its top
}

TEST_F(HtmlControl, UpAndDownInAPageFieldGoOnThroughThePage) {
  Page("form.html", "<a href=\"a.html\">A</a><input><a href=\"b.html\">B</a>");
  Navigate(u"file://\\Storage Card\\w\\form.html");
  PumpMessages();
  // The field window comes from this call, not from the input tag in the markup.
  ce::htmltest::SetFields(html, {{u"city", {10, 30, 110, 50}}});
  PumpMessages();
  HWND content = GetWindow(html, GW_CHILD);
  HWND field = GetWindow(content, GW_CHILD);
  SetFocus(field);
  // Up is not kept by the edit field: the window focus returns to the content and a link takes the
  // page's focus.
  ce::uitest::PressKey(VK_UP);
  PumpMessages();
  EXPECT_EQ(GetFocus(), content);
  EXPECT_NE(ce::htmltest::FocusedLink(html), u"");  // the page took the key
  // Other keys are the field's own.
  SetFocus(field);
  // The caret goes behind the 4 letters of "city", so the typed x is added at the end. Left then
  // moves inside the field and must not leave it.
  SendMessageW(field, EM_SETSEL, 4, 4);
  ce::uitest::TypeText(u"x");
  ce::uitest::PressKey(VK_LEFT);
  PumpMessages();
  EXPECT_EQ(GetFocus(), field);
  EXPECT_EQ(ce::uitest::TextOf(field), u"cityx");
}

TEST_F(HtmlControl, LeftAndRightAreAnsweredAsThePageUsedThem) {
  HWND content = GetWindow(html, GW_CHILD);
  // Zero is the answer while the page makes no use of the arrows; once SetArrowsUsed is on, the
  // answer is nonzero.
  EXPECT_EQ(SendMessageW(content, WM_KEYDOWN, VK_RIGHT, 1), 0);
  ce::htmltest::SetArrowsUsed(html, true);
  EXPECT_NE(SendMessageW(content, WM_KEYDOWN, VK_LEFT, 1), 0);
  // The program may put its own procedure in front, as the browser does.
  EXPECT_EQ(GetWindowLongW(content, GWL_USERDATA), 0);
}

}  // namespace
