#include <algorithm>
#include <cmath>

#include "optimum/tolerance_steps.h"

namespace polyarc::detail::tolerance_steps {

namespace {

// Directions of the tangent at the first vertex, for the circles a piece
// may still follow.
constexpr int kTangents = 256;

struct Tangents {
  double sin[kTangents + 1], cos[kTangents + 1];  // of the ends of the ranges of phi
  Tangents() {
    for (int b = 0; b <= kTangents; ++b) {
      const double phi = 2 * 3.14159265358979323846 * b / kTangents;
      sin[b] = std::sin(phi);
      cos[b] = std::cos(phi);
    }
  }
};
const Tangents tangents;

}  // namespace

// How far round a piece from corner v1 may reach at all: the last corner
// offset before the points from v1 on leave every circle through p1 (a
// line through p1 is the circle of curvature 0): for a tangent direction
// phi at p1 and a curvature k, a point at distance rho and direction alpha
// from p1 lies within D of the circle when
// |k (rho^2 - D^2) - 2 rho sin(alpha - phi)| <= 2D; for each of kTangents
// ranges of phi the curvatures left are an interval, widened to hold every
// phi of its range, which only narrows as points are added. A piece within
// D both ways keeps its points within D of its line, or of its arc and so
// of the arc's circle: no piece reaches past the window.
// Also counts in `work` the outline points the tests of every piece within
// it would visit; stops counting (and gives L - 1) past `budget`.

uint32_t window_of(const ContourPoints& points, uint32_t v1, double D, double& work, double budget) {
  const uint32_t L = points.corner_count, n = outline_size(points);
  const ContourPoint* p = outline_pixels(points);
  const uint32_t first = outline_index(points, v1);
  const double x1 = p[first].col, y1 = p[first].row;
  constexpr double kPi = 3.14159265358979323846, kBin = 2 * kPi / kTangents;
  // One point's condition on the circles, and the ranges of phi still
  // open: first kCoarse wide ones, each split in kTangents / kCoarse once
  // few are left (the points so far applied again to the parts).
  struct Point {
    double rho, sa, ca;  // distance and direction from p1
    double slope, shift; // 2 rho / (rho^2 - D^2) and 2 D / (rho^2 - D^2)
    int peak, trough;    // the narrow ranges where sin(alpha - phi) is 1 and -1
  };
  struct Range {
    int f0, f1;  // narrow ranges f0 .. f1 - 1
    double lo, hi;
  };
  constexpr int kCoarse = 32, kSplit = kTangents / kCoarse;
  Point seen[16];
  int seen_count = 0;
  Range ranges[kTangents];
  int count = kCoarse;
  for (int r = 0; r < kCoarse; ++r) ranges[r] = {r * kSplit, (r + 1) * kSplit, -1e300, 1e300};
  bool split = false;
  auto narrow = [&](Range& r, const Point& q) {
    const double s0 = q.sa * tangents.cos[r.f0] - q.ca * tangents.sin[r.f0];
    const double s1 = q.sa * tangents.cos[r.f1] - q.ca * tangents.sin[r.f1];
    const double smax = q.peak >= r.f0 && q.peak < r.f1 ? 1 : std::max(s0, s1);
    const double smin = q.trough >= r.f0 && q.trough < r.f1 ? -1 : std::min(s0, s1);
    r.lo = std::max(r.lo, q.slope * smin - q.shift);
    r.hi = std::min(r.hi, q.slope * smax + q.shift);
    return r.lo <= r.hi + 1e-12;
  };
  auto fine_bin = [&](double angle) {
    // alpha -/+ pi/2 lies within a turn either way, where fmod leaves it be.
    if (!(std::abs(angle) < 2 * kPi)) angle = std::fmod(angle, 2 * kPi);
    if (angle < 0) angle += 2 * kPi;
    return std::min(kTangents - 1, static_cast<int>(angle / kBin));
  };
  // Only the corner points narrow the lines and circles: the points between
  // two corners lie on the straight run that joins them, whose distance from
  // a line is largest at its ends, and fewer points only widen the window.
  for (uint32_t offset = 1; offset < L; ++offset) {
    const uint32_t c = v1 + offset < L ? v1 + offset : v1 + offset - L;
    const uint32_t j = outline_index(points, c);
    work += static_cast<double>((j + n - first) % n + 1);
    if (work > budget) return L - 1;
    const double dx = p[j].col - x1, dy = p[j].row - y1, rho = std::sqrt(dx * dx + dy * dy);
    if (!(rho > D)) continue;
    const double alpha = std::atan2(dy, dx);
    const double across = 1 / (rho * rho - D * D);
    const Point q{rho, dy / rho, dx / rho, 2 * rho * across, 2 * D * across, fine_bin(alpha - kPi / 2),
                  fine_bin(alpha + kPi / 2)};
    for (int i = 0; i < count;) {
      if (narrow(ranges[i], q)) {
        ++i;
      } else {
        ranges[i] = ranges[--count];
      }
    }
    if (!split) {
      if (seen_count < 16) seen[seen_count++] = q;
      if (count * kSplit <= kTangents / 4 || seen_count == 16) {
        // Split what is left, and apply every point seen to the parts.
        Range parts[kTangents];
        int kept = 0;
        for (int i = 0; i < count; ++i)
          for (int f = ranges[i].f0; f < ranges[i].f1; ++f) {
            Range part{f, f + 1, -1e300, 1e300};
            bool open = true;
            // The latest points first: farther from p1, they close most parts at once.
            for (int k = seen_count; k-- > 0 && open;) open = narrow(part, seen[k]);
            if (open) parts[kept++] = part;
          }
        std::copy(parts, parts + kept, ranges);
        count = kept;
        split = true;
      }
    }
    if (count == 0) return offset > 1 ? offset - 1 : 1;
  }
  return L - 1;
}

}  // namespace polyarc::detail::tolerance_steps
