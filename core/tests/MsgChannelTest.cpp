#include <gtest/gtest.h>

#include <string>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CMsgChannel.h"
#include "core/CeString.h"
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

TEST(MsgChannel, OwnerAndOthersTalkBothWays) {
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
}

TEST(MsgChannel, FiftyCharactersFitAndMoreAreRefused) {
  CMsgChannel owner(CeString(u"MVFULL"), true);
  CMsgChannel other(CeString(u"MVFULL"), false);
  const std::u16string fifty = u"<T=" + std::u16string(46, u'x') + u">";
  ASSERT_EQ(fifty.size(), 50u);
  ASSERT_TRUE(other.WriteMsg(CeString(fifty.c_str())));
  ASSERT_TRUE(owner.ReadMsg());
  EXPECT_TRUE(owner.GetLastMessage() == fifty.c_str());

  const std::u16string more = fifty + u"y";
  EXPECT_FALSE(other.WriteMsg(CeString(more.c_str())));
}

TEST(MsgChannel, NothingHappensWithoutTheOtherSide) {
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
}

TEST(MsgChannel, AReadThatTimesOutFails) {
  CMsgChannel owner(CeString(u"MVWAIT"), true);
  CMsgChannel other(CeString(u"MVWAIT"), false);
  EXPECT_FALSE(owner.ReadMsg());
  EXPECT_TRUE(owner.GetLastMessage().IsEmpty());
}

}  // namespace
