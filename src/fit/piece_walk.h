// The walk over a piece's points and the roundings the fits share: used
// inside the piece fitting only.
#pragma once

#include <cstdint>

#include "records/contour_point.h"

namespace polyarc::detail {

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

// Where a piece lies on the outline its error is summed over: the outline
// indices of its two vertices, on an outline of `size` points. Every floor
// under a piece's error sums over these points (docs/bounds.md, §1).
struct PieceSpan {
  const ContourPoint* p;  // the outline, in walking order
  uint32_t size;          // its points
  uint32_t first;         // outline index of the first vertex
  uint32_t second;        // outline index of the second vertex
  // The points of the least-squares walk: from the first vertex to the
  // second on a regular piece, round the end of the outline (and without
  // the second vertex) on the closing piece.
  uint32_t fit_points() const { return first < second ? second - first + 1 : size - first + second; }
};
inline PieceSpan span_of(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  return PieceSpan{outline_pixels(points), outline_size(points), outline_index(points, v1),
                   outline_index(points, v2)};
}

// Visits the outline points of a piece in walking order, each as (row, col)
// floats. A regular piece (v1 < v2) visits the outline from v1 to v2, or
// to the point before v2 without the second vertex; the closing piece
// (v1 >= v2) visits from v1 to the outline's end and on from its start to
// the point before v2 in either case.
template <class Visit>
void walk_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, bool with_second_vertex, Visit visit) {
  const PieceSpan s = span_of(points, v1, v2);
  const ContourPoint* p = s.p;
  if (s.first < s.second) {
    const uint32_t last = with_second_vertex ? s.second : s.second - 1;
    for (uint32_t k = s.first; k <= last; ++k) visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col));
  } else {
    for (uint32_t k = s.first; k != s.second; k = (k + 1 == s.size) ? 0 : k + 1) {
      visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col));
    }
  }
}

// Like walk_piece without the second vertex, but stops as soon as `visit`
// returns false.
template <class Visit>
void walk_piece_while(const ContourPoints& points, uint32_t v1, uint32_t v2, Visit visit) {
  const PieceSpan s = span_of(points, v1, v2);
  const ContourPoint* p = s.p;
  if (s.first < s.second) {
    for (uint32_t k = s.first; k < s.second; ++k)
      if (!visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col))) return;
  } else {
    for (uint32_t k = s.first; k != s.second; k = (k + 1 == s.size) ? 0 : k + 1)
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

}  // namespace polyarc::detail
