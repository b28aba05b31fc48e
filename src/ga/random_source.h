// The one source of randomness of the genetic stage: 15-bit draws.
#pragma once

#include <cstdint>
#include <functional>

namespace polyarc::detail {

// Yields integers r uniform over 0 .. 32767: seeded_random_source in a run;
// a test may give any function that yields its own chosen draws.
struct RandomSource {
  std::function<int32_t()> draw15;
};

// A good engine reduced to 15 bits, seeded with `seed`.
RandomSource seeded_random_source(uint64_t seed);

// u = r / 32767.0 in [0, 1]; 1 exactly when r = 32767.
inline double unit_draw(RandomSource& source) { return source.draw15() / 32767.0; }

// The draw of an index in 0 .. m (m < 2^60), trunc(u * m) for a u in [0, 1]:
// m itself only for the largest u. Every index scaled from draws goes
// through it, so that every index can be drawn:
// - m <= 32767: one draw, trunc(unit_draw * m) in double;
// - larger m: d draws r1 .. rd (d >= 2 the fewest with 2^(15d) - 1 >= m, so
//   2 up to 2^30 - 1, 3 up to 2^45 - 1), joined first draw highest into
//   r = r1 * 2^(15(d-1)) + ... + rd, and floor(r * m / (2^(15d) - 1)) in
//   exact integers. Consecutive r move the index by at most 1, so every
//   index of 0 .. m is reached.
uint64_t wide_scaled_draw(RandomSource& source, uint64_t m);
inline uint64_t scaled_draw(RandomSource& source, uint64_t m) {
  if (m <= 32767) return static_cast<uint64_t>(unit_draw(source) * static_cast<double>(m));
  return wide_scaled_draw(source, m);
}

// An index in 0 .. n-1 (n >= 1): scaled_draw(n), with n itself (the largest
// u) kept on n - 1.
inline uint64_t index_draw(RandomSource& source, uint64_t n) {
  const uint64_t k = scaled_draw(source, n);
  return k < n ? k : n - 1;
}

}  // namespace polyarc::detail
