// Fitted pieces and the outlines they lie on, shared by the tests of the
// pieces' geometry and of the files they are written to.
#pragma once

#include <vector>

#include "records/contour_point.h"
#include "records/segment_fit.h"

namespace polyarc::detail::fixtures {

inline SegmentFit line(int r1, int c1, int r2, int c2) { return {r1, c1, r2, c2, 0, 0, 0.0f, 1.0f}; }
inline SegmentFit arc(int r1, int c1, int r2, int c2, int cr, int cc, float radius) {
  return {r1, c1, r2, c2, cr, cc, radius, 0.5f};
}

// A closed outline (row, col): a straight top side, a half-circle bulge to
// the right, a shallow dent upward along the bottom and a straight left side.
inline ContourPoints outline() {
  ContourPoints p;
  p.points = {{10, 10}, {10, 20}, {10, 30}, {20, 40}, {30, 30}, {27, 20}, {30, 10}, {20, 10}, {10, 10}};
  p.corner_count = 8;
  return p;
}

inline std::vector<SegmentFit> pieces_of_outline() {
  return {line(10, 10, 10, 30), arc(10, 30, 30, 30, 20, 30, 10.0f), arc(30, 30, 30, 10, 45, 20, 18.027756f),
          line(30, 10, 10, 10)};
}

}  // namespace polyarc::detail::fixtures
