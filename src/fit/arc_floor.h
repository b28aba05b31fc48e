// Floors under the errors of arcs, found without fitting them, so that a
// piece whose floor already reaches what it has to beat needs no fit:
//  - arc_error_floor: the arcs the stepwise search can end with, from sums
//    taken in one pass with the line's error;
//  - piece_error_at_least: a whole piece (its line, and any circle at all
//    with its radius free), in constant time from a contour's exact running
//    sums.
//
// For a centre C at distance r from a point p0 and a point at distance d
// from C, (d - r)^2 = (d^2 - r^2)^2 / (d + r)^2, where d^2 - r^2 is linear
// in C once r is tied to p0 (or, with r free, once the mean is taken out),
// and d + r <= 2 |C - p0| + the farthest point's distance from p0. The
// squared sum of the linear parts is a convex quadratic in C, so the sum of
// the ratios has a floor over every distance |C - p0| the centre can have,
// from which what the float rounding of the error's sum can take away is
// subtracted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fit/piece_fit.h"
#include "records/contour_point.h"

namespace polyarc::detail {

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

// A value that neither `cap` nor the error of the fit of the piece v1 -> v2
// in `mode` is below (0 when nothing can be said): the floors below for
// the line and the mode's arc, and `cap` itself where the arc, its centre
// anywhere, is shown to reach it. `moments` come from `points`. The circle
// with its centre anywhere is tried first, as it shows most pieces of an
// outline far from circles; without `free_circle_first` it is left out
// (outlines whose pieces do fit circles, where it would only cost).
// With `settle`, a closed-form arc whose centre the exact sums cannot pin
// to one row (where rows apart move it by more than a pixel, so the floor
// could lie far below the error) is placed by one pass of its fit's own
// sums: no longer constant time, but the floor is then nearly the error.
double piece_error_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                         FitnessMode mode, float cap, bool free_circle_first = true, bool settle = false);

// True when the fit of the piece v1 -> v2 in `mode` (both its line and its
// arc, wherever the arc's centre falls) has an error of at least `limit`;
// false when that cannot be shown. `moments` come from `points`.
bool piece_error_at_least(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          FitnessMode mode, float limit);

// A value that neither `cap` nor the error of fit_piece(points, v1, v2,
// kStepwiseArcs) is below; 0 when nothing can be said. Constant time: the
// stepwise arc's centre stays near the chord's bisector, so the arc passes
// through the second vertex and nearly through the first, and its error is
// at least the least error of such circles, from a few exact sums of the
// points (see the source). `moments` come from `points`.
double stepwise_piece_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                            double cap);

// The same for fit_piece(points, v1, v2, kClosedFormArcs): the float sums of
// the closed form put its centre in a small box, found from exact sums.
// `settle` as for piece_error_floor.
double closed_form_piece_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                               double cap, bool settle = false);

// A value the error of the line of the piece v1 -> v2 (its sum of squared
// distances, as fit_piece sums it) is never below; 0 when nothing can be
// said. `moments` come from `points`. Constant time.
double line_error_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2);

}  // namespace polyarc::detail
