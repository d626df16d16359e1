// The HTML view control on WebKit, under an X server (Xvfb in tests):
// "mirevo:" addresses raw and in order, a tapped link as a navigation of its
// own, the page file read after before-navigate at every visit, and page
// fields. Waits are bounded and assert nothing about time.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "../user/UiFixture.h"
#include "ce/htmlviewtest.h"

namespace {

// The text is a copy, so a note can be read long after the notification that carried it has ended.
struct Note {
  UINT code;
  std::string target;
};

// Points at the running test's notes and is null between tests. TearDown also takes null as the
// sign that SetUp stopped at its skip.
std::vector<Note>* g_notes = nullptr;
// Runs inside the notification, before BrowserProc returns to its sender, so a test can change
// files at that exact moment.
std::function<void(const Note&)> g_onNote;

// Window procedure of the control's parent, which is where the control's notifications arrive.
// Every WM_NOTIFY is read as an NM_HTMLVIEW, so only controls that send that structure may notify
// this window.
LRESULT CALLBACK BrowserProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NOTIFY && g_notes) {
    auto* nm = reinterpret_cast<NM_HTMLVIEW*>(lParam);
    // A std::string cannot be made from a null pointer, so a missing target is kept as empty text.
    // The hook below gets this local copy, not the vector's element, so it may change the vector.
    Note n{nm->hdr.code, nm->szTarget ? nm->szTarget : ""};
    g_notes->push_back(n);
    if (g_onNote) g_onNote(n);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class WebKit : public UiTest {
 protected:
  // The check for a display comes first, so a skipped test has neither the base fixture set up nor
  // g_notes set, and TearDown relies on that.
  void SetUp() override {
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) GTEST_SKIP() << "needs an X server (scripts/test.sh runs one)";
    UiTest::SetUp();
    ce::htmltest::UseEngine("webkit");
    InitHTMLControl(nullptr);
    // Set before the windows exist, so that notifications sent during their creation are recorded
    // too.
    g_notes = &notes;
    WNDCLASSW wc{};
    wc.lpfnWndProc = BrowserProc;
    wc.lpszClassName = u"Browser";
    RegisterClassW(&wc);
    main = CreateWindowExW(0, u"Browser", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    html = CreateWindowW(DISPLAYCLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 20, 240, 250, main,
                         nullptr, nullptr, nullptr);
    // The control's own child window. Taps, keys and focus go to it, and page coordinates are
    // turned into screen coordinates through it.
    content = GetWindow(html, GW_CHILD);
    std::filesystem::create_directories(root_ / "fs" / "Storage Card" / "w");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip in SetUp. The base fixture was never set up then
    // and must not be torn down.
    if (!g_notes) return;
    UiTest::TearDown();
    g_notes = nullptr;
    g_onNote = nullptr;
    ce::htmltest::UseEngine("");
  }
  // Replaces any earlier file of that name. The stream is a temporary, closed at the end of the
  // statement, so the whole page is on disk when this returns.
  void Page(const std::string& name, const std::string& html) {
    std::ofstream(root_ / "fs" / "Storage Card" / "w" / name, std::ios::binary)
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" << html
        << "</body></html>";
  }
  void Navigate(const char16_t* address) {
    SendMessageW(html, DTM_NAVIGATE, 0x20, reinterpret_cast<LPARAM>(address));
  }
  // Pumps the program's messages until `done` holds, for at most a minute.
  bool PumpUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      ce::uitest::PumpMessages();
      // Asked after the pump, so that notes delivered by this round already count.
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  size_t Count(UINT code) {
    size_t n = 0;
    for (const Note& note : notes) n += note.code == code;
    return n;
  }
  // Copies in order of arrival, which stay valid when `notes` is cleared.
  std::vector<Note> Of(UINT code) {
    std::vector<Note> out;
    for (const Note& note : notes) {
      if (note.code == code) out.push_back(note);
    }
    return out;
  }
  std::vector<Note> notes;
  HWND main = nullptr, html = nullptr, content = nullptr;
};

// The four addresses hold what a URL parser would normally escape or reject: quotes, angle
// brackets, spaces, a bare percent sign and a letter outside ASCII. The second and the last are
// equal, so a repeat that was merged or served from a cache would leave three notes instead of
// four.
TEST_F(WebKit, MirevoAddressesArriveRawRepeatedAndInOrder) {
  Page("index.html",
       "<img src=\"mirevo:<actions><log text=&quot;markup&quot;/></actions>\">"
       "<script>"
       "for (const a of ['mirevo:<actions><log text=\"a b\"/></actions>',"
       "                 'mirevo:\"quoted\" caf\u00e9 100%',"
       "                 'mirevo:<actions><log text=\"a b\"/></actions>']) {"
       "  new Image().src = a;"
       "}"
       "</script>");
  Navigate(u"file://\\Storage Card\\w\\index.html");
  ASSERT_TRUE(PumpUntil([&] { return Count(NM_DOCUMENTCOMPLETE) == 1; }));
  std::vector<Note> images = Of(NM_INLINE_IMAGE);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0].target, "mirevo:<actions><log text=\"markup\"/></actions>");
  EXPECT_EQ(images[1].target, "mirevo:<actions><log text=\"a b\"/></actions>");
  EXPECT_EQ(images[2].target, "mirevo:\"quoted\" caf\u00e9 100%");
  EXPECT_EQ(images[3].target, images[1].target);
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes.front().code, static_cast<UINT>(NM_BEFORENAVIGATE));
  // The device path comes back as a file URL, with forward slashes and the space as %20.
  EXPECT_EQ(notes.front().target, "file:///Storage%20Card/w/index.html");
  EXPECT_EQ(Count(NM_NAVIGATECOMPLETE), 1u);
}

TEST_F(WebKit, ATappedLinkIsANavigationOfItsOwn) {
  Page("index.html", "<a href=\"two.html?x=1\" style=\"display:block;height:60px\">Two</a>");
  Page("two.html", "<p>two</p>");
  Navigate(u"file://\\Storage Card\\w\\index.html");
  ASSERT_TRUE(PumpUntil([&] { return Count(NM_DOCUMENTCOMPLETE) == 1; }));
  // Forgets the first page's notes, so that the count of one below can only be reached by the
  // second page.
  notes.clear();
  // With the usual 8-pixel body margin the link covers about 8 to 68 pixels down, so a tap at 20,
  // 20 lands on it.
  ce::uitest::TapWindow(content, 20, 20);
  ASSERT_TRUE(PumpUntil([&] { return Count(NM_DOCUMENTCOMPLETE) == 1; }));
  const std::string two = "file:///Storage%20Card/w/two.html?x=1";
  std::vector<UINT> codes;
  for (const Note& n : notes) {
    codes.push_back(n.code);
    EXPECT_EQ(n.target, two);
  }
  // Comparing the whole list checks the order and also rejects an extra or missing notification.
  EXPECT_EQ(codes, (std::vector<UINT>{NM_HOTSPOT, NM_BEFORENAVIGATE, NM_NAVIGATECOMPLETE,
                                      NM_DOCUMENTCOMPLETE}));
}

// With A and B in view, Down twice reaches B; a third Down finds C over 1000 pixels below and only
// scrolls, so Enter follows b.html. Up instead of the third Down goes back to A, and three Tabs
// reach C.
TEST_F(WebKit, KeysGoFromLinkToLinkInViewAndEnterFollowsTheFocusedOne) {
  // Two links in view and one far below it.
  Page("index.html",
       "<a href=\"a.html\" style=\"display:block;height:30px\">A</a>"
       "<a href=\"b.html\" style=\"display:block;height:30px\">B</a>"
       "<div style=\"height:1000px\"></div><a href=\"c.html\">C</a>");
  for (const char* name : {"a.html", "b.html", "c.html"}) Page(name, "<p>page</p>");
  struct Case {
    std::vector<UINT> keys;
    std::string followed;
  };
  // Down goes to a link only when it shows, and scrolls otherwise; Tab goes
  // to the next wherever it is.
  for (const Case& c :
       {Case{{VK_DOWN, VK_DOWN, VK_DOWN}, "b.html"}, Case{{VK_DOWN, VK_DOWN, VK_UP}, "a.html"},
        Case{{VK_TAB, VK_TAB, VK_TAB}, "c.html"}}) {
    // The case before left a document-complete note, which would end the next wait at once.
    notes.clear();
    Navigate(u"file://\\Storage Card\\w\\index.html");
    ASSERT_TRUE(PumpUntil([&] { return Count(NM_DOCUMENTCOMPLETE) == 1; }));
    SetFocus(content);
    // Cleared again so that the first note afterwards belongs to the link followed by Enter.
    notes.clear();
    for (UINT key : c.keys) {
      ce::uitest::PressKey(key);
      if (&key == &c.keys.front() && key == VK_DOWN) {
        // The link the keys are on shows a ring (the page has an 8-pixel margin).
        POINT ring{6, 20};
        ClientToScreen(content, &ring);
        EXPECT_TRUE(PumpUntil(
            [&] { return ce::uitest::ScreenPixel(ring.x, ring.y) == RGB(0x31, 0x6a, 0xc5); }));
      }
    }
    ce::uitest::PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Count(NM_DOCUMENTCOMPLETE) == 1; })) << c.followed;
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().code, static_cast<UINT>(NM_HOTSPOT));
    EXPECT_EQ(notes.front().target, "file:///Storage%20Card/w/" + c.followed);
  }
}

// The first version of the page names no picture, so a file read too early gives no image note.
// The hook rewrites it at each before-navigate with the number of the visit; a second visit served
// from an old copy would report "visit 1" again.
TEST_F(WebKit, ThePageFileIsReadAfterBeforeNavigateAtEveryVisit) {
  Page("index.html", "<p>as synced</p>");
  int visit = 0;
  g_onNote = [&](const Note& n) {
    if (n.code != NM_BEFORENAVIGATE) return;
    ++visit;
    Page("index.html",
         "<script>new Image().src = 'mirevo:visit " + std::to_string(visit) + "';</script>");
  };
  for (int i = 1; i <= 2; ++i) {
    Navigate(u"file://\\Storage Card\\w\\index.html");
    // The notes are not cleared between visits, so the count to wait for grows with `i`.
    ASSERT_TRUE(PumpUntil([&] { return Count(NM_DOCUMENTCOMPLETE) == static_cast<size_t>(i); }));
  }
  std::vector<Note> images = Of(NM_INLINE_IMAGE);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].target, "mirevo:visit 1");
  EXPECT_EQ(images[1].target, "mirevo:visit 2");
}

TEST_F(WebKit, ThePageShowsInTheControlsRectangle) {
  Page("red.html",
       "<div style=\"position:absolute;left:0;top:0;width:50px;height:40px;"
       "background:#ff0000\"></div>");
  Navigate(u"file://\\Storage Card\\w\\red.html");
  // The first point is the middle of the 50 by 40 red box; the second is well outside it but still
  // within the 240 by 250 control.
  POINT inside{25, 20}, outside{150, 150};
  ClientToScreen(content, &inside);
  ClientToScreen(content, &outside);
  // Waits for the pixel itself, since that is what the test is about, not for a notification.
  ASSERT_TRUE(
      PumpUntil([&] { return ce::uitest::ScreenPixel(inside.x, inside.y) == RGB(255, 0, 0); }));
  EXPECT_EQ(ce::uitest::ScreenPixel(outside.x, outside.y), RGB(255, 255, 255));
  // A cleared view is empty again.
  SendMessageW(html, DTM_CLEAR, 0, 0);
  ASSERT_TRUE(
      PumpUntil([&] { return ce::uitest::ScreenPixel(inside.x, inside.y) == RGB(255, 255, 255); }));
}

// A picture named by a device path comes from the device's folder, whether
// the markup or a script names it.
TEST_F(WebKit, PicturesNamedByDevicePathsComeFromTheDevice) {
  std::filesystem::create_directories(root_ / "fs" / "My Pictures");
  for (const char* colour : {"red", "blue"}) {
    std::ofstream(root_ / "fs" / "My Pictures" / (std::string(colour) + ".svg"))
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"40\">"
        << "<rect width=\"50\" height=\"40\" fill=\"" << colour << "\"/></svg>";
  }
  // The script's path is escaped twice: four backslashes here are two in the page's script, which
  // reads them as one.
  Page("pictures.html",
       "<img src=\"\\My Pictures\\red.svg\" style=\"position:absolute;left:0;top:0\">"
       "<img id=\"later\" style=\"position:absolute;left:100px;top:0\">"
       "<script>document.getElementById('later').setAttribute('src', "
       "'\\\\My Pictures\\\\blue.svg');</script>");
  Navigate(u"file://\\Storage Card\\w\\pictures.html");
  POINT markup{25, 20}, scripted{125, 20};
  ClientToScreen(content, &markup);
  ClientToScreen(content, &scripted);
  // The two pictures may appear in either order, so both pixels must be right in the same round.
  ASSERT_TRUE(PumpUntil([&] {
    return ce::uitest::ScreenPixel(markup.x, markup.y) == RGB(255, 0, 0) &&
           ce::uitest::ScreenPixel(scripted.x, scripted.y) == RGB(0, 0, 255);
  }));
}

TEST_F(WebKit, TextInputsOfThePageAreFieldWindows) {
  Page("form.html",
       "<input type=\"text\" value=\"hi\" style=\"position:absolute;left:10px;top:30px;"
       "width:100px;height:20px\"><input type=\"checkbox\"><input type=\"password\">");
  Navigate(u"file://\\Storage Card\\w\\form.html");
  // Waits for navigate-complete, not document-complete, because the fields are expected by then.
  ASSERT_TRUE(PumpUntil([&] { return Count(NM_NAVIGATECOMPLETE) == 1; }));
  // The fields are there when the navigation completes.
  std::vector<HWND> fields;
  for (HWND f = GetWindow(content, GW_CHILD); f; f = GetWindow(f, GW_HWNDNEXT)) fields.push_back(f);
  // Three inputs but two windows: the checkbox gets none.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(ce::uitest::TextOf(fields[0]), u"hi");
  RECT r;
  GetWindowRect(fields[0], &r);
  POINT origin{0, 0};
  // Field positions are in screen coordinates; taking away the content's origin gives the page's
  // own left and top.
  ClientToScreen(content, &origin);
  EXPECT_EQ(r.left - origin.x, 10);
  EXPECT_EQ(r.top - origin.y, 30);
  EXPECT_TRUE(GetWindowLongW(fields[1], GWL_STYLE) & ES_PASSWORD);

  // A field with the caret keeps left and right for itself.
  EXPECT_EQ(SendMessageW(content, WM_KEYDOWN, VK_RIGHT, 1), 0);
  SetFocus(fields[0]);
  // Asked repeatedly, as the page may learn of the focus only after messages are pumped. Each try
  // sends the key again.
  ASSERT_TRUE(PumpUntil([&] { return SendMessageW(content, WM_KEYDOWN, VK_RIGHT, 1) != 0; }));
}

}  // namespace
