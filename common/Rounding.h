#pragma once
// Real values become integers by rounding to the nearest, ties to even,
// everywhere in the analysis. std::nearbyint does that in the default
// floating-point environment, which the program never changes.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrelo {

// Adding and taking away 1.5 * 2^52 leaves no bits below the point, and the
// addition rounds as the environment does (ties to even): the same result
// as std::nearbyint, without its library call in the pixel loops.
inline double RoundEvenDouble(double v) {
  constexpr double kShift = 6755399441055744.0;
  if (!(std::fabs(v) < 2251799813685248.0)) return std::nearbyint(v);  // 2^51, NaN
  return (v + kShift) - kShift;
}
// Values beyond the integer's range (a hostile file's score, an infinity)
// stop at its ends and NaN gives 0: converting them as they are is undefined.
template <class Int>
inline Int RoundEvenClamped(double v) {
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  // The largest value as a double is one above it (2^31, 2^63).
  constexpr double kHighExclusive = -kLow;
  if (v != v) return 0;
  const double r = RoundEvenDouble(v);
  if (r < kLow) return std::numeric_limits<Int>::min();
  if (r >= kHighExclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}
inline int RoundEven(double v) { return RoundEvenClamped<int>(v); }
inline std::int64_t RoundEven64(double v) { return RoundEvenClamped<std::int64_t>(v); }

}  // namespace kestrelo
