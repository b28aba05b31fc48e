// A floor under the arc error that the stepwise search can end with, found
// in one pass without searching: a piece whose floor already reaches what
// it has to beat can skip the search.
//
// For a centre C at distance r from the second vertex p2 and a point at
// distance d from C, (d - r)^2 = (d^2 - r^2)^2 / (d + r)^2, where
// d^2 - r^2 = |w|^2 - 2 (C - p2).w is linear in C (w = point - p2) and
// d + r <= 2 r + |w|. The squared sum of the linear parts is a convex
// quadratic in C, bounded below on every shell of radii around p2 that the
// search can reach; the smallest of those ratios is the floor, less what
// the float rounding of the search's sums can take away.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "contour/contour_point.h"
#include "ga/piece_fit.h"

// Sums over a piece's points, each point given relative to the second
// vertex (w = point - p2, rows and cols).
struct CircleFloorSums {
  double count = 0;                  // points
  double q2 = 0;                     // sum of |w|^4
  double ga = 0, gb = 0;             // sum of |w|^2 w
  double waa = 0, wab = 0, wbb = 0;  // sum of w w^T
  double reach2 = 0;                 // largest |w|^2
  void add(double wa, double wb) {
    const double q = wa * wa + wb * wb;
    count += 1;
    q2 += q * q;
    ga += q * wa;
    gb += q * wb;
    waa += wa * wa;
    wab += wa * wb;
    wbb += wb * wb;
    reach2 = q > reach2 ? q : reach2;
  }
};

// A value that the float arc error of every centre within `radius` of the
// second vertex is at least (0 when nothing useful can be said). The sums'
// points must be the ones the arc error is summed over (a subset also
// gives a floor).
double arc_error_floor(const CircleFloorSums& sums, double radius);

// Exact running sums of powers of the contour's rows and cols (up to the
// fourth degree), so that the sums over any piece's points come in
// constant time. Empty (nothing can be said) when a coordinate reaches
// 2^15 or the contour has 2^20 points or more: the sums must stay exact.
struct ContourMoments {
  // prefix[k][m]: sum over points 0 .. k-1 of the m-th kept power (see
  // the source).
  std::vector<std::array<__int128, 9>> prefix;
  // box[j][k]: the smallest and largest row and col of points k ..
  // k + 2^j - 1 (row min, row max, col min, col max).
  std::vector<std::vector<std::array<int32_t, 4>>> box;
};
ContourMoments contour_moments(const ContourPoints& points);

// True when the fit of the piece v1 -> v2 in `mode` (both its line and its
// arc, wherever the arc's centre falls) has an error of at least `limit`;
// false when that cannot be shown. `moments` come from `points`.
bool piece_error_at_least(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          int32_t mode, float limit);
