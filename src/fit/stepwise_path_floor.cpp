// The floor of a stepwise walk's path: whether no centre the walk can pass
// through has an error below a target, so that it need not be walked (see
// docs/bounds.md, §8).
#include <algorithm>
#include <cmath>

#include "fit/arc_floor_internal.h"
#include "fit/stepwise_arc.h"
#include "fit/stepwise_internal.h"

namespace polyarc::detail {

using namespace stepwise_internal;

namespace stepwise_internal {

// Whether every centre of the walk from `start` (index `first`) to index
// `last` is shown to have a float error of at least `target`. With v2 the
// origin, every point's d + r <= 2 |c| + reach, so the error sum is at
// least N(c) / (2 |c| + reach)^2, N(c) = q2 - 4 c.g + 4 c^T W c; along each
// stretch of equal float steps the centres lie exactly on a line, where N
// is a quadratic in the step; the float roundings are taken off as in
// arc_error_floor.
bool path_at_least(const CentreSteps& steps, const Trial& start, int32_t first, int32_t last,
                   const CircleFloorSums& sums, float target) {
  if (sums.count == 0 || sums.reach2 == 0 || !(target > 0)) return false;
  const Chord& k = steps.k;
  const double n = sums.count;
  const double reach = std::sqrt(sums.reach2) * (1 + 4 * kU);
  // The floor before rounding that the roundings leave at least `target`.
  const double slip = 1.01 * 0x1p-24 * (stepwise_reach(k) + reach);
  const double root = floor_internal::unrounded_root(target, n, slip, 1 + 4 * kU);
  const double needed = root * root * (1 + 8 * kU);
  const double g_abs = std::fabs(sums.ga) + std::fabs(sums.gb);
  const double trace = sums.waa + sums.wbb + 2 * std::fabs(sums.wab);
  Trial c = start;
  int32_t j = first;
  while (j < last) {
    Trial next;
    steps.step(c, next);
    const double DA = double(next.row) - c.row, DB = double(next.col) - c.col;
    Trial end = next;
    int32_t B = 1;
    while (j + B < last) {
      steps.step(end, next);
      if (double(next.row) - end.row != DA || double(next.col) - end.col != DB) break;
      end = next;
      ++B;
    }
    // N(s) = N0 + N1 s + N2 s^2 along c + s D, s in [0, B].
    const double mA = double(c.row) - k.a2, mB = double(c.col) - k.b2;
    const double Wm_a = sums.waa * mA + sums.wab * mB, Wm_b = sums.wab * mA + sums.wbb * mB;
    const double WD_a = sums.waa * DA + sums.wab * DB, WD_b = sums.wab * DA + sums.wbb * DB;
    const double N0 = sums.q2 - 4 * (mA * sums.ga + mB * sums.gb) + 4 * (mA * Wm_a + mB * Wm_b);
    const double N1 = -4 * (DA * sums.ga + DB * sums.gb) + 8 * (DA * Wm_a + DB * Wm_b);
    const double N2 = 4 * (DA * WD_a + DB * WD_b);
    const auto N = [&](double s) { return N0 + N1 * s + N2 * s * s; };
    const auto dist = [&](double s) { return std::hypot(mA + s * DA, mB + s * DB) * (1 + 4 * kU); };
    for (int32_t sa = 0; sa < B; sa += 32) {
      const int32_t sb = std::min(sa + 32, B);
      double least = std::min(N(sa), N(sb));
      if (N2 > 0) {
        const double v = -N1 / (2 * N2);
        if (v > sa && v < sb) least = std::min(least, N(v));
      }
      const double far = std::max(dist(sa), dist(sb));
      least -= 64 * kU * (sums.q2 + 4 * (far + 1) * g_abs + 4 * (far + 1) * (far + 1) * trace);
      const double top = 2 * far + reach;
      if (!(least >= needed * top * top)) return false;
    }
    c = end;
    j += B;
  }
  return true;
}

}  // namespace stepwise_internal

}  // namespace polyarc::detail
