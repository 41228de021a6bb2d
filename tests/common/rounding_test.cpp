/*
 * Checks RoundEven and RoundEven64: ties go to the even integer, results match std::nearbyint,
 * values past the integer range stop at its ends, and NaN gives 0.
 */
#include "common/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrelo {
namespace {

TEST(RoundEven, TiesGoToEvenAndEverythingMatchesTheLibrary) {
  const struct {
    double v;
    int expected;
  } ties[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {1e6 + 0.5, 1000000}};
  for (const auto& t : ties) EXPECT_EQ(RoundEven(t.v), t.expected) << t.v;
  // The extra 1e-9 per step drifts v off the exact sixteenths, so values just above and below each
  // half are compared as well as exact ties.
  for (double v = -3000.0; v <= 3000.0; v += 0.0625 + 1e-9) {
    ASSERT_EQ(RoundEven(v), static_cast<int>(std::nearbyint(v))) << v;
  }
  // Beyond the shift's range the library rounds.
  EXPECT_EQ(RoundEven64(4503599627370497.0), 4503599627370497LL);
  EXPECT_EQ(RoundEven64(-9007199254740992.0), -9007199254740992LL);
}

TEST(RoundEven, ValuesBeyondTheIntegerStopAtItsEnds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(RoundEven64(1e308), max64);
  EXPECT_EQ(RoundEven64(inf), max64);
  EXPECT_EQ(RoundEven64(-inf), min64);
  // 2^63 is exactly representable yet one past the largest int64, so it is clamped.
  EXPECT_EQ(RoundEven64(9223372036854775808.0), max64);
  EXPECT_EQ(RoundEven64(-9223372036854775808.0), min64);
  EXPECT_EQ(RoundEven64(std::nan("")), 0);
  EXPECT_EQ(RoundEven(3e9), std::numeric_limits<int>::max());
  EXPECT_EQ(RoundEven(-3e9), std::numeric_limits<int>::min());
  // Rounds up to exactly INT_MAX, so the largest value is reached without clamping.
  EXPECT_EQ(RoundEven(2147483646.6), 2147483647);
}

}  // namespace
}  // namespace kestrelo
