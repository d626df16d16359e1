// Guards against hardware faults: what they catch and what they report.
#include <gtest/gtest.h>

#include <thread>

#include "ce/seh.h"

namespace {

// The faults these tests make on purpose are the hardware exceptions under
// test: no sanitizer's check may stop them first.
[[gnu::no_sanitize("address", "undefined", "thread")]] void Store(volatile int* target, int value) {
  // Read back at run time, so that no compiler drops a store it sees is null.
  volatile int* volatile at = target;
  *at = value;
}
[[gnu::no_sanitize("address", "undefined", "thread")]] int Divide(int dividend, int divisor) {
  volatile int by = divisor;
  return dividend / by;
}

struct Caught {
  bool caught = false;
  EXCEPTION_RECORD record{};
};

Caught WriteThroughNull(volatile int* target) {
  Caught result;
  CE_SEH_TRY { Store(target, 1); }
  CE_SEH_EXCEPT(pointers) {
    result.caught = true;
    result.record = *pointers->ExceptionRecord;
  }
  CE_SEH_END
  return result;
}

Caught DivideBy(int value) {
  volatile int divisor = value;
  Caught result;
  CE_SEH_TRY {
    volatile int quotient = Divide(10, divisor);
    (void)quotient;
  }
  CE_SEH_EXCEPT(pointers) {
    result.caught = true;
    result.record = *pointers->ExceptionRecord;
  }
  CE_SEH_END
  return result;
}

TEST(StructuredExceptions, AnAccessViolationReportsItsCodeKindAndAddress) {
  volatile int* bad = reinterpret_cast<volatile int*>(0x10);
  Caught c = WriteThroughNull(bad);
  ASSERT_TRUE(c.caught);
  EXPECT_EQ(c.record.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(c.record.ExceptionFlags, 0u);
  EXPECT_NE(c.record.ExceptionAddress, nullptr);
  ASSERT_EQ(c.record.NumberParameters, 2u);
#if defined(__x86_64__)
  EXPECT_EQ(c.record.ExceptionInformation[0], 1u);  // a write
#endif
  EXPECT_EQ(c.record.ExceptionInformation[1], 0x10u);
  // The guard can be used again, and code without a fault passes through.
  EXPECT_TRUE(WriteThroughNull(nullptr).caught);
  volatile int fine = 0;
  EXPECT_FALSE(WriteThroughNull(&fine).caught);
  EXPECT_EQ(fine, 1);
}

TEST(StructuredExceptions, IntegerDivisionByZero) {
  Caught c = DivideBy(0);
  ASSERT_TRUE(c.caught);
  EXPECT_EQ(c.record.ExceptionCode, EXCEPTION_INT_DIVIDE_BY_ZERO);
  EXPECT_FALSE(DivideBy(2).caught);
}

TEST(StructuredExceptions, TheInnermostGuardCatchesAndAFaultInItsHandlerGoesOut) {
  volatile int outerCaught = 0, innerCaught = 0;
  CE_SEH_TRY{CE_SEH_TRY{Store(nullptr, 1);
}
CE_SEH_EXCEPT(pointers) {
  innerCaught = 1;
  Store(nullptr, 2);  // a fault while handling
}
CE_SEH_END
}  // namespace
CE_SEH_EXCEPT(pointers) { outerCaught = 1; }
CE_SEH_END
EXPECT_EQ(innerCaught, 1);
EXPECT_EQ(outerCaught, 1);
}

TEST(StructuredExceptions, EachThreadHasItsOwnGuardsAndSignalStack) {
  bool caught[2] = {};
  std::thread a([&] { caught[0] = WriteThroughNull(nullptr).caught; });
  std::thread b([&] { caught[1] = DivideBy(0).caught; });
  a.join();
  b.join();
  EXPECT_TRUE(caught[0]);
  EXPECT_TRUE(caught[1]);
}

}  // namespace
