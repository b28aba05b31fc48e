// The walk over a piece's points and the roundings the fits share: used
// inside the piece fitting only.
#pragma once

#include <cstdint>

#include "records/contour_point.h"

// Rounds a value to float as it is stored.
inline float single(double x) { return static_cast<float>(x); }

// A double fits a signed 32-bit integer after truncation toward zero (false
// for NaN).
inline bool truncates_to_int32(double x) { return x > -2147483649.0 && x < 2147483648.0; }

// The endpoints of a piece as stored (rows a, cols b).
struct Chord {
  float a1, b1;  // first vertex
  float a2, b2;  // second vertex
};

// Visits the points of a piece in walking order, each as (row, col) floats.
// A regular piece (v1 < v2) visits v1 .. v2, or v1 .. v2 - 1 without the
// second vertex; the closing piece (v1 >= v2) visits v1 .. L-1 and then
// 0 .. v2 - 1 in either case.
template <class Visit>
void walk_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, bool with_second_vertex, Visit visit) {
  const uint32_t L = points.contour_length;
  const ContourPoint* p = points.points.data();
  if (v1 < v2) {
    const uint32_t last = with_second_vertex ? v2 : v2 - 1;
    for (uint32_t k = v1; k <= last; ++k) visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col));
  } else {
    for (uint32_t k = v1; k != v2; k = (k + 1 == L) ? 0 : k + 1) {
      visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col));
    }
  }
}

// Like walk_piece without the second vertex, but stops as soon as `visit`
// returns false.
template <class Visit>
void walk_piece_while(const ContourPoints& points, uint32_t v1, uint32_t v2, Visit visit) {
  const uint32_t L = points.contour_length;
  const ContourPoint* p = points.points.data();
  if (v1 < v2) {
    for (uint32_t k = v1; k < v2; ++k)
      if (!visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col))) return;
  } else {
    for (uint32_t k = v1; k != v2; k = (k + 1 == L) ? 0 : k + 1)
      if (!visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col))) return;
  }
}

// The chord of the piece v1 -> v2: its two vertices as stored.
inline Chord chord_of(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  return Chord{static_cast<float>(first.row), static_cast<float>(first.col), static_cast<float>(second.row),
               static_cast<float>(second.col)};
}
