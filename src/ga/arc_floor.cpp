#include "ga/arc_floor.h"

#include <algorithm>
#include <cmath>

double arc_error_floor(const CircleFloorSums& s, double radius) {
  constexpr double u = 0x1p-24;  // unit roundoff of float
  if (s.count == 0 || s.reach2 == 0 || !(radius >= 0) || !std::isfinite(s.q2)) return 0;

  // The quadratic N(c) = sum (|w|^2 - 2 c.w)^2 over centres c relative to
  // p2: N(c) = N* + 4 (c - c*)^T W (c - c*), W = sum w w^T.
  const double trace = s.waa + s.wbb;
  const double det = s.waa * s.wbb - s.wab * s.wab;
  const double largest = (trace + std::sqrt((s.waa - s.wbb) * (s.waa - s.wbb) + 4 * s.wab * s.wab)) / 2;
  if (!(largest > 0) || !(det > 0)) return 0;
  const double smallest = det / largest;
  if (smallest < 1e-6 * largest) return 0;  // nearly a line through p2: nothing to gain, and unsafe to compute
  const double ca = (s.wbb * s.ga - s.wab * s.gb) / (2 * det);
  const double cb = (s.waa * s.gb - s.wab * s.ga) / (2 * det);
  // Rounding of the sums and of the solve, generously: the condition of W
  // is at most 1e6 here.
  const double least = std::max(0.0, s.q2 - 2 * (ca * s.ga + cb * s.gb) - (1e-7 + 8 * s.count * 0x1p-52) * s.q2);
  const double curvature = 4 * smallest * (1 - 1e-6);
  const double centre = std::hypot(ca, cb);
  const double reach = std::sqrt(s.reach2);

  // Shells [inner, outer] of radii, each at most 10% wider (plus a little)
  // than the last, out to `radius`.
  double floor = INFINITY;
  for (double inner = 0; inner <= radius && floor > 0;) {
    const double outer = std::min(radius, inner * 1.1 + reach * 0.05);
    const double gap = std::max({0.0, centre - outer, inner - centre});
    floor = std::min(floor, (least + curvature * gap * gap) / ((2 * outer + reach) * (2 * outer + reach)));
    if (outer >= radius) break;
    inner = outer;
  }

  // The search's arithmetic: its radius is rounded to float and each
  // distance carries a double rounding, so every difference may be off by
  // `slip`; its sum is rounded to float at every point.
  const double slip = 1.01 * u * (radius + reach);
  // (A float sum too small to be normal may lose a little more.)
  const double root = std::sqrt(floor) - std::sqrt(s.count) * slip;
  if (!(root > 0)) return 0;
  return std::max(0.0, root * root * (1 - (s.count + 4) * u) * (1 - 1e-6) - s.count * 0x1p-140);
}
