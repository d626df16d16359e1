// A widget source as a record: subscription states, preferences, the page
// script of its kept manifest, and its progress relay.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "SyncFixture.h"
#include "ce/windows.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"

namespace synctest {
namespace {

using StrandDefTest = ContentSyncTest;

// Unsubscribed means that a subscription was just given up, which differs from never having had
// one. Only the step from subscribed to false sets it.
TEST_F(StrandDefTest, SubscriptionStates) {
  struct Case {
    LONG before;
    bool subscribe;
    bool subscribed;
    bool unsubscribed;
  } cases[] = {
      {CStrandDef::kSubscribed, false, false, true},
      {CStrandDef::kUnsubscribed, false, false, false},
      {CStrandDef::kNotSubscribed, false, false, false},
      {CStrandDef::kNotSubscribed, true, true, false},
  };
  for (const Case& c : cases) {
    CStrandDef source;
    if (c.before == CStrandDef::kSubscribed) source.SetSubscribed(true);
    // This state takes both calls, in this order. In the second case the sequence is true, false,
    // false, and the last false clears the unsubscribed mark again.
    if (c.before == CStrandDef::kUnsubscribed) {
      source.SetSubscribed(true);
      source.SetSubscribed(false);
    }
    source.SetSubscribed(c.subscribe);
    EXPECT_EQ(source.IsSubscribed(), c.subscribed) << c.before << c.subscribe;
    EXPECT_EQ(source.IsUnsubscribed(), c.unsubscribed) << c.before << c.subscribe;
  }
}

// Widget 2 has only a field, widget 3 only a list, and widget 4 has both; only the last counts as
// having preferences.
TEST_F(StrandDefTest, PreferencesNeedFieldsAndAList) {
  WriteCatalogue(
      "<subscriptions><category name=\"c\" id=\"1\">"
      "<widget id=\"2\"><preferences><data><field id=\"zip\"/></data></preferences></widget>"
      "<widget id=\"3\"><preferences><ui><list title=\"t\"/></ui></preferences></widget>"
      "<widget id=\"4\"><preferences><data><field id=\"zip\"/></data>"
      "<ui><list title=\"t\"/></ui></preferences></widget>"
      "</category></subscriptions>");
  EXPECT_FALSE(Widget(u"2")->HasPreferences());
  // The preferences object exists even so, which means a non-null pointer does not tell whether
  // there is anything to show.
  EXPECT_NE(Widget(u"2")->GetWidgetPrefs(), nullptr);
  EXPECT_FALSE(Widget(u"3")->HasPreferences());
  EXPECT_TRUE(Widget(u"4")->HasPreferences());
}

TEST_F(StrandDefTest, PageScriptAndItsAddress) {
  CStrandDef* widget = Widget(u"103");
  CeString script;
  EXPECT_EQ(widget->GetPageScript(script), -1);  // no manifest kept
  WriteHostFile(WidgetHost("103") / "103.xml", "<widget><script></script></widget>");
  // An empty script element gives the same -1 as a manifest that is not there.
  EXPECT_EQ(widget->GetPageScript(script), -1);
  WriteHostFile(
      WidgetHost("103") / "103.xml",
      "<widget><name>x</name><script>openURL( '  http://a.invalid/p' )</script></widget>");
  ASSERT_EQ(widget->GetPageScript(script), 0);
  CeString url;
  ASSERT_TRUE(CStrandDef::ExtractOpenUrl(script, url));
  // Blanks after the parenthesis and at the start of the quoted text are dropped from the address.
  EXPECT_EQ(Text(url), "http://a.invalid/p");

  // The call may stand anywhere in the script and may have a space before its parenthesis, but the
  // quotes, the closing parenthesis and the exact case of openURL are required.
  struct Case {
    const char16_t* text;
    bool found;
    const char* url;
  } cases[] = {
      {u"x=1; openURL('http://b.invalid');", true, "http://b.invalid"},
      {u"openURL('http://b.invalid'", false, ""},  // no closing parenthesis
      {u"openURL(http://b.invalid)", false, ""},
      {u"openURL ('a') ", true, "a"},
      {u"openurl('a')", false, ""},
      {u"", false, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that a failed search leaves the caller's string untouched.
    CeString out(u"unchanged");
    EXPECT_EQ(CStrandDef::ExtractOpenUrl(c.text, out), c.found) << Narrow(c.text);
    EXPECT_EQ(Text(out), c.found ? c.url : "unchanged") << Narrow(c.text);
  }
}

// The first text and progress are remembered while no observer is attached, and ReportStatus
// replays them. The second text is passed on at once or lost.
TEST_F(StrandDefTest, KeepsTheLastStatusForALateObserver) {
  CStrandDef* widget = Widget(u"101");
  widget->SetText1(u"Headlines");
  widget->SetProgress1(3, 4);
  widget->SetText2(u"not kept");
  RecordingObserver observer;
  widget->SetObserver(&observer);
  widget->ReportStatus();
  // Exactly one entry, so attaching the observer and calling ReportStatus deliver the status once
  // between them.
  EXPECT_EQ(observer.Texts1(), (std::vector<std::string>{"Headlines"}));
  EXPECT_EQ(observer.Progress1(), (std::vector<std::pair<LONG, LONG>>{{3, 4}}));
  EXPECT_TRUE(observer.Texts2().empty());
  widget->Cancel();
  EXPECT_TRUE(widget->IsCancelled());
  EXPECT_EQ(observer.Texts1().back(), "Cancelling Sync. Please wait...");
  // The observer is a local object, so the widget has to let go of it before the test returns.
  widget->SetObserver(nullptr);
}

// An observer that counts the calls it gets after it was let go.
class DetachedObserver : public RecordingObserver {
 public:
  void SetText1(CeString text) override {
    if (m_detached) ++m_late;
  }
  void SetProgress1(LONG, LONG) override {
    if (m_detached) ++m_late;
  }
  // Looks at the flag before and after a pause. If SetObserver(nullptr) returned while this call
  // was still running, the second look counts it. FALSE lets the work go on.
  BOOL IsCancelled() override {
    if (m_detached) ++m_late;
    Sleep(1);  // still inside while the owner lets go
    if (m_detached) ++m_late;
    return FALSE;
  }
  // Set by the test once SetObserver(nullptr) has returned. Atomic, like the counter, because the
  // worker thread reads it while the test thread writes it.
  std::atomic<bool> m_detached{false};
  std::atomic<int> m_late{0};
};

TEST_F(StrandDefTest, AnObserverLetGoIsNotCalledAnyMore) {
  CStrandDef* widget = Widget(u"101");
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) {
      widget->SetText1(u"step");
      widget->SetProgress1(1, 2);
    }
  });
  int late = 0;
  for (int i = 0; i < 200; ++i) {
    DetachedObserver observer;
    widget->SetObserver(&observer);
    std::this_thread::yield();
    // Has to wait for a call already under way on the worker, since the observer is destroyed at
    // the end of this round.
    widget->SetObserver(nullptr);
    observer.m_detached = true;
    std::this_thread::yield();
    late += observer.m_late;
  }
  stop = true;
  // The worker uses stop and widget by reference, so it must end before they go out of scope.
  worker.join();
  EXPECT_EQ(late, 0);
}

// Downloads run on their own thread while this one attaches the observer
// and lets go of it, again and again: once SetObserver(none) has returned,
// nothing may call the observer, which a closed dialog would be.
TEST_F(StrandDefTest, AnObserverLetGoIsNeverCalledAgain) {
  Subscribe({u"101"});
  // The body is neither a package nor a catalogue. The results of the downloads are ignored; only
  // the calls they make to the observer matter.
  const std::string large(256 * 1024, 'x');
  Server().Faults().Answer("GET", "/widgets/101.zip", 200, large, {}, 1);
  Server().Faults().Answer("GET", "/widgets.xml", 200, large, {}, 1);
  CStrandDef* widget = Widget(u"101");
  CStrandDefList* list = Catalogue();
  const std::u16string target = DataPath(u"fetched.xml");
  struct Case {
    const char* name;
    std::function<void(ProgressListener*)> attach;
    std::function<void()> download;
  };
  const Case cases[] = {
      {"widget content", [&](ProgressListener* o) { widget->SetObserver(o); },
       [&] { widget->DownloadContentToTemp(); }},
      {"catalogue file", [&](ProgressListener* o) { list->SetObserver(o); },
       [&] { list->GetServerWidgetMaster(target.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetachedObserver observer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      c.download();
      done = true;
    });
    while (!done) {
      // Cleared before attaching and set only after letting go. In any other order, a permitted
      // call would be counted as late.
      observer.m_detached = false;
      c.attach(&observer);
      Sleep(2);
      c.attach(nullptr);
      observer.m_detached = true;
      // Leaves time for a late call to arrive while the flag is set.
      Sleep(2);
    }
    // The loop always ends with the observer detached, so after the join nothing is left running
    // that could reach it.
    worker.join();
    EXPECT_EQ(observer.m_late, 0);
  }
}

}  // namespace
}  // namespace synctest
