// What the floors under the errors of pieces share: the exact sums of a
// piece's points, the floor of its line, the boxes of its points, and the
// one rounding of a floor under a float sum and its inverse. Internal to
// src/fit; the bounds are derived in docs/bounds.md.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "fit/arc_floor.h"
#include "fit/piece_walk.h"
#include "records/contour_point.h"

namespace polyarc::detail {

namespace floor_internal {

constexpr double u = 0x1p-24;  // unit roundoff of float

// What remains of `floor`, a floor under sum (x_i)^2 over `count` terms,
// for a float sum of the squares of values each off by at most `slip`
// (docs/bounds.md, §2).
inline double rounded_floor(double floor, double count, double slip) {
  // (A float sum too small to be normal may lose a little more.)
  const double root = std::sqrt(floor) - std::sqrt(count) * slip;
  if (!(root > 0)) return 0;
  return std::max(0.0, root * root * (1 - (count + 6) * u) * (1 - 1e-6) - count * 0x1p-140);
}

// The inverse of rounded_floor: a ceiling of sqrt(G) for every exact sum G
// whose rounded floor (same `count` and `slip`) is at most `value`; so, for
// a float sum at most `value`, a ceiling of the root of the exact one, and
// every G of at least its square has a rounded floor of at least `value`.
// `widen` (a little above 1) covers the roundings of this computation
// (docs/bounds.md, §2).
inline double unrounded_root(double value, double count, double slip, double widen) {
  return std::sqrt((value + count * 0x1p-140) / ((1 - (count + 6) * u) * (1 - 1e-6))) * widen + std::sqrt(count) * slip;
}

// The floor of a line's error from its exact sum `line` over n points, and
// its inverse: a ceiling of the float error of the line whose floor is
// `floor` (docs/bounds.md, §4).
inline double line_floor(double line, double n) { return line * (1 - (n + 8) * u) * (1 - 1e-9); }
inline double line_ceiling(double floor, double n) {
  return floor / ((1 - (n + 8) * u) * (1 - 1e-9)) * (1 + (n + 8) * u) * (1 + 1e-9);
}

// The sums kept per point (a the row, b the col, Q = a^2 + b^2), by index.
enum Moment { kOne, kA, kB, kAA, kAB, kBB, kQA, kQB, kQQ, kMoments };
using Sums = std::array<__int128, kMoments>;

using Box = std::array<int32_t, 4>;  // row min, row max, col min, col max

// The box of a piece's points: those of its error walk, and with
// `with_second` the second vertex of a regular piece too.
Box piece_box(const ContourMoments& m, const PieceSpan& s, bool with_second);

// Sums over the points w = P - V of a piece (from its sums s over P, n
// points): w w^T, q w and q^2, q = |w|^2. Exact.
struct About {
  __int128 Waa, Wab, Wbb, qwa, qwb, qq;
};
About sums_about(const Sums& s, __int128 n, __int128 Va, __int128 Vb);

// The sums over the points a piece's error walks visit, its first vertex
// and the floor under the error of its line.
struct PieceLine {
  Sums s;
  int64_t a1, b1;
  __int128 count;
  double n;
  __int128 waa, wab, wbb;  // n times the centred second moments
  double floor;            // the line's error is never below it
};

// False when nothing can be said: no moments, or the piece's ends coincide.
bool piece_line(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2, PieceLine& p);

// The floor of the stepwise arc of the piece whose line `p` is, below the
// line's floor and `cap` (docs/bounds.md, §6).
double stepwise_floor(const ContourPoints& points, uint32_t v1, uint32_t v2, const PieceLine& p, double cap);

// The floor of the closed-form arc of the piece whose line `p` is, below
// the line's floor and `cap`; `settle` as for piece_error_floor
// (docs/bounds.md, §7).
double closed_form_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                         const PieceLine& p, double cap, bool settle);

}  // namespace floor_internal

}  // namespace polyarc::detail
