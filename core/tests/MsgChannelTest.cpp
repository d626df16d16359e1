#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CMsgChannel.h"
#include "core/CeString.h"
#include "core/TraceLog.h"
#include "ui/forms/TagString.h"

namespace {

TEST(TagString, FindsTheFirstTagStartingWithTheKey) {
  struct Case {
    const char16_t* text;
    const char16_t* key;
    bool found;
    const char16_t* value;
  };
  const Case cases[] = {
      {u"<STATE=1><PCT=40>", u"PCT", true, u"40"},
      {u"<STATE=1><PCT=40>", u"STATE", true, u"1"},
      {u"<SYNCLOCK><X=1>", u"SYNCLOCK", true, u""},
      {u"<STATE=1>", u"PCT", false, u""},
      {u"<A=1><it10=ten><it1=one>", u"it1", true, u"one"},  // a longer name is another tag
      {u"<it0=a><it1=b><it10=c>", u"it1", true, u"b"},
      {u"<KEY=open", u"KEY", true, u"open"},  // no ">": up to the end
      {u"<KEY=>", u"KEY", true, u""},
      {u"<KEY=", u"KEY", false, u""},  // "=" is the last character
      {u"<KE", u"KEY", false, u""},    // the text ends within the key
      {u"<KEY", u"KEY", false, u""},
      {u"", u"KEY", false, u""},
  };
  for (const Case& c : cases) {
    CeString value(u"stale");
    EXPECT_EQ(GetTagValue(c.text, c.key, value), c.found) << std::u16string(c.text).size();
    EXPECT_TRUE(value == c.value);
  }
}

// Every failure of a channel is written to the trace log at level 1.
class MsgChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::EnableTrace(1);
    coretest::RemoveLogs();
  }
  void TearDown() override { coretest::EnableTrace(0); }

  static std::string Trace() { return coretest::ReadHostFile(coretest::TraceLogPath()); }
  // The level-1 report of a failed read or write, up to the error's system
  // text (which comes from the platform).
  static std::string ReportStart(const std::string& queue, DWORD error) {
    return "\r\n==>HTTP Error Code - 0\r\n==>Server Error Code: " + queue + "  " +
           std::to_string(error) + " : ";
  }
};

TEST_F(MsgChannel, OwnerAndOthersTalkBothWays) {
  CMsgChannel owner(CeString(u"MVTEST"), true);
  CMsgChannel other(CeString(u"MVTEST"), false);
  ASSERT_TRUE(other.WriteMsg(CeString(u"<CANCEL=1>")));
  ASSERT_TRUE(owner.ReadMsg());
  EXPECT_TRUE(owner.GetLastMessage() == u"<CANCEL=1>");

  ASSERT_TRUE(owner.WriteMsg(CeString(u"<STATUS=2><PCT=50>")));
  ASSERT_TRUE(other.ReadMsg());
  CeString value;
  ASSERT_TRUE(CMsgChannel::GetTagValue(other.GetLastMessage(), u"PCT", value));
  EXPECT_TRUE(value == u"50");

  SimpleArray<void*> channels;
  channels.Add(&owner);
  channels.Add(&other);
  EXPECT_TRUE(CMsgChannel::AnyHasTagValue(channels, CeString(u"CANCEL"), CeString(u"1")));
  EXPECT_FALSE(CMsgChannel::AnyHasTagValue(channels, CeString(u"CANCEL"), CeString(u"10")));
  EXPECT_TRUE(CMsgChannel::AnyHasTagValue(channels, CeString(u"STATUS"), CeString(u"2")));
  EXPECT_EQ(Trace(), "");
}

TEST_F(MsgChannel, FiftyCharactersFitAndMoreAreRefusedWithAReport) {
  CMsgChannel owner(CeString(u"MVFULL"), true);
  CMsgChannel other(CeString(u"MVFULL"), false);
  other.SetLocation(CeString(u"Probe"));
  const std::u16string fifty = u"<T=" + std::u16string(46, u'x') + u">";
  ASSERT_EQ(fifty.size(), 50u);
  ASSERT_TRUE(owner.WriteMsg(CeString(u"<SEEN=1>")));
  ASSERT_TRUE(other.ReadMsg());
  ASSERT_TRUE(other.WriteMsg(CeString(fifty.c_str())));
  ASSERT_TRUE(owner.ReadMsg());
  EXPECT_TRUE(owner.GetLastMessage() == fifty.c_str());

  const std::u16string more = fifty + u"y";
  EXPECT_FALSE(other.WriteMsg(CeString(more.c_str())));
  EXPECT_FALSE(owner.ReadMsg());  // nothing of it was sent
  // The report names the queue, the error and the refused text, with the
  // last message read as its description.
  const std::string trace = Trace();
  const std::string start = ReportStart("MVFULL1", ERROR_INSUFFICIENT_BUFFER);
  ASSERT_NE(trace.find(start), std::string::npos) << trace;
  const std::string report = trace.substr(trace.find(start));
  EXPECT_NE(report.find(std::string(more.begin(), more.end()) +
                        "\r\n==>Description: <SEEN=1>\r\n==>Location of logged error: Probe : "
                        "WriteMsg\r\n"),
            std::string::npos)
      << report;
}

TEST_F(MsgChannel, NothingHappensWithoutTheOtherSide) {
  CMsgChannel alone(CeString(u"MVALONE"), true);
  EXPECT_FALSE(CMsgChannel::HasWriters(alone.GetReadQueue()));
  EXPECT_FALSE(CMsgChannel::HasReaders(alone.GetWriteQueue()));
  EXPECT_FALSE(alone.ReadMsg());
  EXPECT_TRUE(alone.GetLastMessage().IsEmpty());
  EXPECT_FALSE(alone.WriteMsg(CeString(u"<X=1>")));

  // A message already read stays the last one when the other side is gone.
  {
    CMsgChannel other(CeString(u"MVALONE"), false);
    ASSERT_TRUE(other.WriteMsg(CeString(u"<LAST=1>")));
    ASSERT_TRUE(alone.ReadMsg());
  }
  EXPECT_FALSE(alone.ReadMsg());
  EXPECT_TRUE(alone.GetLastMessage() == u"<LAST=1>");
  // Without the other side nothing is waited for, so nothing timed out.
  EXPECT_EQ(Trace(), "");
}

TEST_F(MsgChannel, AReadWaitsItsTimeForNothingAndReportsIt) {
  CMsgChannel owner(CeString(u"MVWAIT"), true);
  CMsgChannel other(CeString(u"MVWAIT"), false);
  owner.SetLocation(CeString(u"Probe"));
  ASSERT_TRUE(other.WriteMsg(CeString(u"<OLD=1>")));
  ASSERT_TRUE(owner.ReadMsg());
  // Measured with the device's tick count, which a wait cannot run ahead of.
  const DWORD start = GetTickCount();
  EXPECT_FALSE(owner.ReadMsg());
  EXPECT_GE(GetTickCount() - start, 250u);
  EXPECT_TRUE(owner.GetLastMessage().IsEmpty());

  const std::string trace = Trace();
  const std::string reportStart = ReportStart("MVWAIT1", ERROR_TIMEOUT);
  ASSERT_NE(trace.find(reportStart), std::string::npos) << trace;
  EXPECT_NE(trace.find("\r\n==>Description: \r\n==>Location of logged error: Probe : ReadMsg\r\n",
                       trace.find(reportStart)),
            std::string::npos)
      << trace;
}

// What the wait is for: a message the other side writes while the read
// waits is read. The writer starts a moment after the read; a round in
// which it came too late (a very busy machine) is tried again.
TEST_F(MsgChannel, AReadTakesAMessageWrittenWhileItWaits) {
  CMsgChannel owner(CeString(u"MVLATE"), true);
  CMsgChannel other(CeString(u"MVLATE"), false);
  bool arrived = false;
  for (int round = 0; round < 3 && !arrived; ++round) {
    std::thread writer([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      other.WriteMsg(CeString(u"<LATE=1>"));
    });
    arrived = owner.ReadMsg();
    writer.join();
    if (!arrived) {
      ASSERT_TRUE(owner.ReadMsg());  // the late message, out of the way
    }
  }
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(owner.GetLastMessage() == u"<LATE=1>");
}

}  // namespace
