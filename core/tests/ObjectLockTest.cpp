#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"

namespace {

constexpr DWORD kKinds[] = {OBJKIND_USER,
                            OBJKIND_PROFILE,
                            OBJKIND_SUBSCRIPTION,
                            OBJKIND_CATEGORY,
                            OBJKIND_WIDGET,
                            OBJKIND_WIDGET_CATALOGUE,
                            OBJKIND_SESSION,
                            OBJKIND_USAGE_LOG,
                            OBJKIND_ADS,
                            OBJKIND_FORGOTTEN_PASSWORD,
                            OBJKIND_WIDGET_CONTENT,
                            OBJKIND_UPDATE_DOWNLOAD,
                            OBJKIND_UPDATE_CHECK};

// One id names one object: its kind and number come back out of it, no two
// objects share it, and a number too large for its 19 bits never spills
// into the kind (bit 19 is the update check's). A record names the object
// of its id, and an assigned record the other's.
TEST(ObjectId, AnIdNamesOneObject) {
  std::set<DWORD> ids;
  for (DWORD kind : kKinds) {
    for (DWORD number : {0u, 1u, 12u, 0x7FFFFu}) {
      const DWORD id = MakeObjID(number, kind);
      EXPECT_EQ(GetObjectKind(id), kind) << std::hex << kind << " " << number;
      EXPECT_EQ(GetObjIDIndex(id), number) << std::hex << kind << " " << number;
      EXPECT_TRUE(ids.insert(id).second) << std::hex << id;
      const MirevoUserObject record(id, 0);
      EXPECT_EQ(record.GetIndex(), number);
      MirevoUserObject assigned(MakeObjID(3, OBJKIND_ADS), 5);
      assigned = record;
      EXPECT_EQ(assigned.GetId(), id);
      EXPECT_EQ(assigned.GetWord(), 0u);
    }
    EXPECT_EQ(MakeObjID((1u << 19) | 7u, kind), MakeObjID(7, kind));
    EXPECT_EQ(GetObjIDIndex(MakeObjID(7, kind | 0x7FFFFu)), 7u);
  }
  EXPECT_EQ(ids.count(OBJID_EVERYTHING), 0u);
  EXPECT_EQ(ids.count(OBJID_REMOVE_REPLY_QUEUE), 0u);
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

// Every object has a lock of its own: the same number of another kind, the
// next number and the two whole-id values are other objects.
TEST_F(ObjectLockTest, EachObjectHasALockOfItsOwn) {
  HANDLE writer = MirevoUserObject::WriteLock(m_id);
  ASSERT_NE(writer, nullptr);
  for (DWORD other : {MakeObjID(42, OBJKIND_CATEGORY), MakeObjID(42, OBJKIND_WIDGET_CONTENT),
                      MakeObjID(43, OBJKIND_WIDGET), OBJID_EVERYTHING, OBJID_REMOVE_REPLY_QUEUE}) {
    HANDLE lock = MirevoUserObject::WriteLock(other);
    EXPECT_NE(lock, nullptr) << std::hex << other;
    MirevoUserObject::WriteUnlock(lock);
  }
  MirevoUserObject::WriteUnlock(writer);
}

// The lock is the semaphore of its documented name, so a program that opens
// it by that name shares its counts.
TEST_F(ObjectLockTest, TheLockIsTheSemaphoreOfItsName) {
  HANDLE outside = CreateSemaphoreW(nullptr, 5, 5, u"MirevoObjectLock-0800002a");
  ASSERT_NE(outside, nullptr);
  ASSERT_EQ(WaitForSingleObject(outside, 0), WAIT_OBJECT_0);  // a reader's count
  HANDLE refused = MirevoUserObject::WriteLock(m_id);
  EXPECT_EQ(refused, nullptr);
  if (refused != nullptr) MirevoUserObject::WriteUnlock(refused);
  ReleaseSemaphore(outside, 1, nullptr);
  HANDLE writer = MirevoUserObject::WriteLock(m_id);
  EXPECT_NE(writer, nullptr);
  EXPECT_EQ(WaitForSingleObject(outside, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  MirevoUserObject::WriteUnlock(writer);
  CloseHandle(outside);
}

// A reader waits a moment for a writer, so that a page opened while its
// widget is being swapped in still opens once the swap is done. The writer
// lets go a moment after the reader asks; a round in which it came too late
// (a very busy machine) is tried again.
TEST_F(ObjectLockTest, AReaderWaitsForAWriterThatLetsGoSoon) {
  bool locked = false;
  for (int round = 0; round < 3 && !locked; ++round) {
    HANDLE writer = MirevoUserObject::WriteLock(m_id);
    ASSERT_NE(writer, nullptr);
    std::thread release([writer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      MirevoUserObject::WriteUnlock(writer);
    });
    HANDLE reader = MirevoUserObject::ReadLock(m_id);
    release.join();
    locked = reader != nullptr;
    if (locked) m_readers.push_back(reader);
  }
  EXPECT_TRUE(locked);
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
