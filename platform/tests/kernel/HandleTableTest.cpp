/*
 * Checks the rules callers of handles rely on: the last error belongs to one thread, a closed or
 * made-up handle fails with an error, and a handle value does not come back for the next object.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ce/handleapi.h"
#include "ce/lasterror.h"
#include "kernel/HandleTable.h"

namespace {

// An object with nothing but a type name, so it also serves as one that cannot be waited on.
class Plain : public ce::kernel::KernelObject {
 public:
  const char* TypeName() const override { return "plain"; }
};

TEST(LastError, IsPerThreadAndKeptUntilSet) {
  SetLastError(5);
  DWORD other = 1;
  // `other` starts at 1, so reading 0 proves that the new thread had its own value.
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 5u);
}

TEST(Handles, StaleAndBogusHandlesFailWithInvalidHandle) {
  HANDLE h = ce::kernel::InsertHandle(std::make_shared<Plain>());
  EXPECT_TRUE(CloseHandle(h));
  // Cleared so that the code checked below can only come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

TEST(Handles, ValuesAreNeverReused) {
  HANDLE first = ce::kernel::InsertHandle(std::make_shared<Plain>());
  CloseHandle(first);
  HANDLE second = ce::kernel::InsertHandle(std::make_shared<Plain>());
  EXPECT_NE(first, second);
  CloseHandle(second);
}

TEST(Handles, ObjectsThatCannotBeWaitedOnFail) {
  HANDLE h = ce::kernel::InsertHandle(std::make_shared<Plain>());
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(h);
}

}  // namespace
