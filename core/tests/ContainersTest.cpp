#include <gtest/gtest.h>

#include <vector>

#include "core/ByteBuffer.h"
#include "core/CeString.h"
#include "core/CeStringPair.h"
#include "core/MVException.h"
#include "core/SimpleArray.h"

namespace {

TEST(SimpleArray, AddRemoveKeepOrder) {
  SimpleArray<DWORD> ids;
  for (DWORD id : {10u, 20u, 30u, 40u}) ASSERT_TRUE(ids.Add(id));
  EXPECT_EQ(ids.GetSize(), 4);
  EXPECT_TRUE(ids.RemoveAt(1));
  EXPECT_TRUE(ids.RemoveAt(2));
  ASSERT_EQ(ids.GetSize(), 2);
  EXPECT_EQ(ids.GetAt(0), 10u);
  EXPECT_EQ(*ids.ElementAt(1), 30u);

  EXPECT_FALSE(ids.RemoveAt(2));
  EXPECT_FALSE(ids.RemoveAt(-1));
  EXPECT_EQ(ids.GetSize(), 2);

  EXPECT_TRUE(ids.RemoveAt(0));
  EXPECT_TRUE(ids.RemoveAt(0));
  EXPECT_EQ(ids.GetSize(), 0);
  EXPECT_EQ(ids.ElementAt(0), nullptr);  // the block is freed
}

TEST(SimpleArray, AddingAnElementOfItself) {
  SimpleArray<CeString> names;
  names.Add(CeString(u"first"));
  for (int i = 0; i < 5; ++i) names.Add(names.GetAt(0));
  EXPECT_EQ(names.GetSize(), 6);
  EXPECT_TRUE(names.GetAt(5) == u"first");
}

TEST(SimpleArray, StringElementsHoldOneReferenceEach) {
  CeString name(u"widget");
  {
    SimpleArray<CeString> names;
    names.Add(name);
    names.Add(name);
    EXPECT_EQ(name.GetRefCount(), 3);
    names.RemoveAt(0);
    EXPECT_EQ(name.GetRefCount(), 2);
    names.Add(CeString(u"other"));
    EXPECT_EQ(name.GetRefCount(), 2);
  }
  EXPECT_EQ(name.GetRefCount(), 1);

  SimpleArray<CeString> cleared;
  cleared.Add(name);
  cleared.RemoveAll();
  EXPECT_EQ(name.GetRefCount(), 1);
  EXPECT_EQ(cleared.GetSize(), 0);
}

// An owner's list of objects, as a request keeps its header pairs: the
// array hands back the pointers it was given and never frees an object, so
// the owner deletes each one once (a sanitizer sees a double or missing
// delete).
TEST(SimpleArray, AnOwnersObjectsOutliveTheArray) {
  std::vector<CeStringPair*> owned;
  {
    SimpleArray<CeStringPair*> headers;
    for (const WCHAR* name : {u"ETag", u"Date", u"Server"}) {
      owned.push_back(new CeStringPair(CeString(name), CeString(u"v")));
      headers.Add(owned.back());
    }
    ASSERT_TRUE(headers.RemoveAt(1));
    ASSERT_EQ(headers.GetSize(), 2);
    EXPECT_TRUE(headers.GetAt(1)->first == u"Server");
    headers.RemoveAll();
  }
  EXPECT_TRUE(owned[1]->first == u"Date");
  for (CeStringPair* pair : owned) delete pair;
}

TEST(ByteBuffer, GrowthSizes) {
  ByteBuffer buffer;
  buffer.Append("abc", 3);
  EXPECT_EQ(buffer.GetCapacity(), 20u);
  const char thirty[] = "012345678901234567890123456789";
  buffer.Append(thirty, 30);
  EXPECT_EQ(buffer.GetCapacity(), 66u);
  ASSERT_EQ(buffer.GetSize(), 33u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 5), "abc01");

  buffer.SetSize(100);
  EXPECT_EQ(buffer.GetCapacity(), 100u);  // exact, no doubling
  buffer.Assign("xy", 2);
  EXPECT_EQ(buffer.GetSize(), 2u);
  EXPECT_EQ(buffer.GetCapacity(), 100u);

  ByteBuffer copy(buffer);
  ASSERT_EQ(copy.GetSize(), 2u);
  EXPECT_EQ(copy.GetData()[1], 'y');

  buffer.Clear(false);
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_NE(buffer.GetData(), nullptr);
  buffer.Clear(true);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST(ByteBuffer, NoStorageRaises50) {
  ByteBuffer buffer;
  try {
    buffer.SetSize(0);
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 50u);
    EXPECT_EQ(e.GetSysError(), 0);
  }
  ByteBuffer small;
  small.Reserve(4);
  EXPECT_EQ(small.GetCapacity(), 20u);
  EXPECT_NO_THROW(small.SetSize(0));
}

// A pair shares its texts with the strings it was made from, keeps them when
// those strings change afterwards, and gives its references back when it
// goes, copies included.
TEST(CeStringPair, KeepsItsOwnTexts) {
  CeString name(u"Content-Type");
  const CeString value(u"text/xml");
  {
    CeStringPair pair(name, value);
    EXPECT_EQ(value.GetRefCount(), 2);
    {
      const CeStringPair copy = pair;
      EXPECT_EQ(value.GetRefCount(), 3);
    }
    name.MakeUpper();
    EXPECT_TRUE(pair.first == u"Content-Type");
    EXPECT_TRUE(pair.second == u"text/xml");
  }
  EXPECT_EQ(value.GetRefCount(), 1);
  EXPECT_TRUE(CeStringPair().first.IsEmpty());
}

}  // namespace
