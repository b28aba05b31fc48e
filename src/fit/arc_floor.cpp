// The floors under the errors of pieces: that of the line from the exact
// sums, the arcs of the search from a pass's sums, a whole piece (its line,
// its mode's arc, and the circle with its centre anywhere) in constant time.
#include "fit/arc_floor.h"

#include <algorithm>
#include <cmath>

#include "fit/arc_floor_internal.h"
#include "fit/piece_walk.h"

namespace polyarc::detail {

using namespace floor_internal;

namespace {

// A floor under N(c) / (2 |c| + extra)^2 over centres |c| <= radius,
// where N(c) = q2 - 4 c.g + 4 c^T W c >= 0 is a
// sum of squares given by its coefficients: N(c) = N* + 4 (c - c*)^T W
// (c - c*). 0 when nothing useful can be said. `terms` is the number of
// squares summed (for the rounding of the sums). See docs/bounds.md, §3.
double ratio_floor(double q2, double ga, double gb, double waa, double wab, double wbb, double terms, double extra,
                   double radius) {
  if (!(extra > 0) || !(radius >= 0) || !std::isfinite(q2)) return 0;
  const double trace = waa + wbb;
  const double det = waa * wbb - wab * wab;
  const double largest = (trace + std::sqrt((waa - wbb) * (waa - wbb) + 4 * wab * wab)) / 2;
  if (!(largest > 0) || !(det > 0)) return 0;
  const double smallest = det / largest;
  if (smallest < 1e-6 * largest) return 0;  // nearly a line: nothing to gain, and unsafe to compute
  const double ca = (wbb * ga - wab * gb) / (2 * det);
  const double cb = (waa * gb - wab * ga) / (2 * det);
  // Rounding of the sums and of the solve, generously: the condition of W
  // is at most 1e6 here.
  const double least = std::max(0.0, q2 - 2 * (ca * ga + cb * gb) - (1e-7 + 8 * terms * 0x1p-52) * q2);
  const double curvature = 4 * smallest * (1 - 1e-6);
  const double centre = std::hypot(ca, cb);

  // N(c) >= least + curvature (|c| - centre)^2, so the ratio is at least
  // f(s) = (least + curvature (s - centre)^2) / (2 s + extra)^2 at s = |c|.
  // f falls until s* = centre + 2 least / (curvature (extra + 2 centre))
  // and rises after it.
  const double best = std::min(radius, centre + 2 * least / (curvature * (extra + 2 * centre)));
  const double rise = best - centre;
  return (least + curvature * rise * rise) / ((2 * best + extra) * (2 * best + extra));
}

}  // namespace

double arc_error_floor(const CircleFloorSums& s, double radius) {
  if (s.count == 0 || s.reach2 == 0) return 0;
  // With p2 the origin and r = |c|: every point's d + r <= 2 |c| + reach.
  const double reach = std::sqrt(s.reach2);
  const double floor = ratio_floor(s.q2, s.ga, s.gb, s.waa, s.wab, s.wbb, s.count, reach, radius);
  // The search's radius is rounded to float and each distance carries a
  // double rounding (docs/bounds.md, §8).
  return rounded_floor(floor, s.count, 1.01 * u * (radius + reach));
}

namespace floor_internal {

// False when nothing can be said: no moments, or the piece's ends coincide.
bool piece_line(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2, PieceLine& p) {
  if (moments.prefix.empty() || v1 == v2) return false;
  // The sums over the points both error walks visit: from v1 to the point
  // before v2, round the end of the outline for a closing piece.
  const PieceSpan span = span_of(points, v1, v2);
  const uint32_t L = span.size, i1 = span.first, i2 = span.second;
  Sums& s = p.s;
  for (int m = 0; m < kMoments; ++m) {
    s[m] = i1 < i2 ? moments.prefix[i2][m] - moments.prefix[i1][m]
                   : moments.prefix[L][m] - moments.prefix[i1][m] + moments.prefix[i2][m];
  }
  const int64_t a1 = p.a1 = points.points[v1].row, b1 = p.b1 = points.points[v1].col;
  const int64_t alpha = points.points[v2].row - a1, beta = points.points[v2].col - b1;
  if (alpha == 0 && beta == 0) return false;
  const __int128 count = p.count = s[kOne];
  const double n = p.n = static_cast<double>(count);

  // n times the centred second moments of the points, exact (they do not
  // depend on the origin).
  const __int128 waa = p.waa = count * s[kAA] - s[kA] * s[kA];
  const __int128 wab = p.wab = count * s[kAB] - s[kA] * s[kB];
  const __int128 wbb = p.wbb = count * s[kBB] - s[kB] * s[kB];

  // The line: sum of (alpha wb - beta wa)^2 / (alpha^2 + beta^2), w the
  // point less the first vertex. Each term splits into the point's part
  // about the mean and the mean's part (n times it: mean_cross), so n times
  // the sum of the numerators is exact; the float sum loses at most (n + 6) u
  // (see docs/bounds.md, §4).
  const __int128 mean_cross = alpha * (s[kB] - count * b1) - beta * (s[kA] - count * a1);
  const __int128 cross2 =
      alpha * alpha * wbb - 2 * alpha * beta * wab + beta * beta * waa + mean_cross * mean_cross;
  const double line = static_cast<double>(cross2) / (n * static_cast<double>(alpha * alpha + beta * beta));
  p.floor = line_floor(line, n);
  return true;
}

}  // namespace floor_internal

namespace {

// Whether the arc of either mode, its centre anywhere and its radius free,
// has an error of at least `limit` (the line's floor `p` being at least it).
// See docs/bounds.md, §5.
bool free_circle_at_least(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          const PieceLine& p, float limit) {
  const Sums& s = p.s;
  const int64_t a1 = p.a1, b1 = p.b1;
  const __int128 count = p.count, waa = p.waa, wab = p.wab, wbb = p.wbb;
  const double n = p.n;

  // The arc, either mode: its error is summed over these points (the
  // stepwise one also over the second vertex, which only adds).

  // The arc, centre c anywhere and its radius rounded as it may be: at
  // least the spread of the distances d about their mean, which is at
  // least sum (Q - mean Q - 2 C.(p - mean p))^2 / (2 |c| + 2 reach)^2 for
  // the centre C = first vertex + c: a quadratic over a growing
  // denominator as for the search's floor. With the first vertex as the
  // origin (Q = |p|^2 - 2 p1.p + |p1|^2 and C = c), n times its terms:
  const __int128 qa = count * s[kQA] - (s[kAA] + s[kBB]) * s[kA];  // n sum (Q - mean Q)(a - mean a), origin 0
  const __int128 qb = count * s[kQB] - (s[kAA] + s[kBB]) * s[kB];
  const __int128 qq = count * s[kQQ] - (s[kAA] + s[kBB]) * (s[kAA] + s[kBB]);
  const __int128 ga = qa - 2 * (waa * a1 + wab * b1), gb = qb - 2 * (wab * a1 + wbb * b1);
  const __int128 q2 = qq - 4 * (a1 * qa + b1 * qb) + 4 * (a1 * a1 * waa + 2 * a1 * b1 * wab + b1 * b1 * wbb);
  // No point lies farther from the first vertex than the farthest corner
  // of the points' box.
  const Box box = piece_box(moments, span_of(points, v1, v2), false);
  const double da = std::max(a1 - box[0], box[1] - a1), db = std::max(b1 - box[2], box[3] - b1);
  const double reach = std::sqrt(da * da + db * db);
  const double radius = std::sqrt(2.0) * (0x1p31 + 0x1p15) + 0x1p16;  // centres within int32, from the vertex
  const double floor = ratio_floor(static_cast<double>(q2), static_cast<double>(ga), static_cast<double>(gb),
                                   static_cast<double>(waa), static_cast<double>(wab), static_cast<double>(wbb), n,
                                   2 * reach, radius) / n;
  // Distances carry a double rounding each; the radius is free.
  return rounded_floor(floor, n, 0x1p-50 * (radius + reach)) >= limit;
}

}  // namespace

double piece_error_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                         FitnessMode mode, float cap, bool free_circle_first, bool settle) {
  // A failed arc reports kFailedArcError, which must not pass for at least
  // the cap.
  if (!(cap <= kFailedArcError) || !(cap > 0)) return 0;
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  const double line = std::min(double(cap), p.floor);
  if (!(line > 0)) return 0;
  if (mode == kClosedFormArcs && points.points[v1].col == points.points[v2].col) return line;  // no arc
  // The free circle first: it is the cheaper, and shows most pieces far
  // from any circle.
  if (free_circle_first && p.floor >= cap && free_circle_at_least(moments, points, v1, v2, p, cap)) return cap;
  const double arc = mode == kClosedFormArcs ? closed_form_floor(moments, points, v1, v2, p, cap, settle)
                                             : stepwise_floor(points, v1, v2, p, cap);
  return std::max(0.0, std::min(line, arc));
}

bool piece_error_at_least(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          FitnessMode mode, float limit) {
  return piece_error_floor(moments, points, v1, v2, mode, limit) >= limit;
}

double line_error_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2) {
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  return p.floor > 0 ? p.floor : 0;
}

}  // namespace polyarc::detail
