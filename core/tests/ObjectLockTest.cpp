#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"

namespace {

TEST(ObjectId, KindAndNumber) {
  const DWORD widget12 = MakeObjID(12, OBJKIND_WIDGET);
  EXPECT_EQ(widget12, 0x0800000Cu);
  EXPECT_EQ(GetObjIDIndex(widget12), 12u);
  EXPECT_EQ(GetObjectKind(widget12), OBJKIND_WIDGET);

  // Only the low 19 bits of the number and the top 13 of the kind are kept.
  EXPECT_EQ(MakeObjID((1u << 19) | 1u, OBJKIND_WIDGET), OBJKIND_WIDGET | 1u);
  EXPECT_EQ(MakeObjID(3, OBJKIND_UPDATE_CHECK | 0x7), OBJKIND_UPDATE_CHECK | 3u);
  EXPECT_EQ(GetObjectKind(OBJID_REMOVE_REPLY_QUEUE), 0xFFF80000u);
}

TEST(MirevoUserObject, RecordFields) {
  MirevoUserObject record(MakeObjID(77, OBJKIND_CATEGORY), 0);
  EXPECT_EQ(record.GetIndex(), 77u);
  MirevoUserObject other(1, 5);
  other = record;
  EXPECT_EQ(other.GetId(), record.GetId());
  EXPECT_EQ(other.GetWord(), 0u);
  other.SetId(MakeObjID(9, OBJKIND_WIDGET));
  EXPECT_EQ(other.GetIndex(), 9u);
}

TEST(ObjectLock, SemaphoreNames) {
  std::u16string name;
  EXPECT_EQ(std::u16string(MirevoUserObject::GetSemaphoreName(0x0800000C, name)),
            u"MirevoObjectLock-0800000c");
  EXPECT_EQ(std::u16string(MirevoUserObject::GetSemaphoreName(0xFFFFFFFF, name)),
            u"MirevoObjectLock-ffffffff");
}

class ObjectLockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HANDLE token : m_readers) MirevoUserObject::ReadUnlock(token);
  }
  const DWORD m_id = MakeObjID(42, OBJKIND_WIDGET);
  std::vector<HANDLE> m_readers;
};

TEST_F(ObjectLockTest, FiveReadersThenNoMore) {
  for (int i = 0; i < 5; ++i) {
    HANDLE token = MirevoUserObject::ReadLock(m_id);
    ASSERT_NE(token, nullptr) << "reader " << i;
    m_readers.push_back(token);
  }
  EXPECT_EQ(MirevoUserObject::ReadLock(m_id), nullptr);
  EXPECT_EQ(MirevoUserObject::WriteLock(m_id), nullptr);
  // Other objects are not affected.
  HANDLE other = MirevoUserObject::WriteLock(MakeObjID(43, OBJKIND_WIDGET));
  EXPECT_NE(other, nullptr);
  MirevoUserObject::WriteUnlock(other);
}

TEST_F(ObjectLockTest, WriterFailsWhileAReaderHoldsAndGivesItsCountsBack) {
  HANDLE reader = MirevoUserObject::ReadLock(m_id);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(MirevoUserObject::WriteLock(m_id), nullptr);
  // The writer's four counts came back: four more readers still fit.
  for (int i = 0; i < 4; ++i) {
    HANDLE token = MirevoUserObject::ReadLock(m_id);
    ASSERT_NE(token, nullptr) << "reader " << i;
    m_readers.push_back(token);
  }
  MirevoUserObject::ReadUnlock(reader);
  for (HANDLE token : m_readers) MirevoUserObject::ReadUnlock(token);
  m_readers.clear();

  HANDLE writer = MirevoUserObject::WriteLock(m_id);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(MirevoUserObject::ReadLock(m_id), nullptr);
  MirevoUserObject::WriteUnlock(writer);
  HANDLE again = MirevoUserObject::WriteLock(m_id);
  EXPECT_NE(again, nullptr);
  MirevoUserObject::WriteUnlock(again);
}

TEST_F(ObjectLockTest, LockCountsAreTraced) {
  coretest::EnableTrace(4);
  coretest::RemoveLogs();
  HANDLE writer = MirevoUserObject::WriteLock(m_id);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(MirevoUserObject::WriteLock(m_id), nullptr);
  MirevoUserObject::WriteUnlock(writer);
  MirevoUserObject::ReadUnlock(nullptr);
  coretest::EnableTrace(0);
  const std::vector<std::string> expected = {
      "S +5 MirevoUserObject::Lock(): Creating Semaphore with count 5.",
      "S +5 MirevoUserObject::Lock(): Creating Semaphore with count 5.",
      "S -5 MirevoUserObject::Unlock(): Reducing Semaphore count by 5.",
      "S -1 MirevoUserObject::Unlock(): Reducing Semaphore count by 1.",
  };
  EXPECT_EQ(coretest::TraceTexts(), expected);
}

}  // namespace
