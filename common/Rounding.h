#pragma once
// Real values become integers by rounding to the nearest, ties to even,
// everywhere in the analysis. std::nearbyint does that in the default
// floating-point environment, which the program never changes.
#include <cmath>
#include <cstdint>

namespace kestrelo {

// Adding and taking away 1.5 * 2^52 leaves no bits below the point, and the
// addition rounds as the environment does (ties to even): the same result
// as std::nearbyint, without its library call in the pixel loops.
inline double RoundEvenDouble(double v) {
  constexpr double kShift = 6755399441055744.0;
  if (!(std::fabs(v) < 2251799813685248.0)) return std::nearbyint(v);  // 2^51, NaN
  return (v + kShift) - kShift;
}
inline int RoundEven(double v) { return static_cast<int>(RoundEvenDouble(v)); }
inline std::int64_t RoundEven64(double v) { return static_cast<std::int64_t>(RoundEvenDouble(v)); }

}  // namespace kestrelo
