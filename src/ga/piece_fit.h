// Fitting one piece of the closed contour between two vertices: by its chord
// and by a circular arc, keeping the better of the two.
//
// A piece is named by the point indices of its two vertices. v1 < v2 is a
// regular piece over the points v1 .. v2; v1 >= v2 is the closing piece,
// which runs from v1 through point L-1 and point 0 up to v2 (v1 == v2 is the
// closing piece of a single vertex, over no points at all).
//
// Every stored value is rounded to float as it is formed and the arithmetic
// is done in double; these roundings decide ties between line and arc, so the
// fits must not be computed any other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "contour/contour_point.h"
#include "ga/segment_fit.h"

// How the arc of a piece is fitted.
enum FitnessMode : int32_t {
  kClosedFormArcs = 0,  // centre by least squares on the chord's bisector
  kStepwiseArcs = 1,    // centre searched in one-pixel steps along the bisector
};

// Fits the piece from vertex v1 to vertex v2 of points 0 .. L-1
// (L = points.contour_length) in `mode`. A straight piece has radius 0.0 and
// centre (0, 0). Preconditions: v1, v2 < L, mode 0 or 1. Pure: the same
// arguments give the same bits.
SegmentFit fit_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode);

// The sum of the squared distances of the piece's points from the line
// through its two vertices: the error of the straight candidate (the second
// vertex is not counted on a regular piece).
float line_fit_error(const ContourPoints& points, uint32_t v1, uint32_t v2);

// The least-squares sums of a closed-form arc: the bisector col = m * row + c
// and the sums S and N whose ratio -S / N is the centre's row. All NaN when
// the two vertices share a col (no finite slope).
struct ArcSums {
  float m;  // slope of the perpendicular bisector, cols per row
  float c;  // its col at row 0
  float S;  // sum of P * Q over the points v1 .. v2 (regular) or the closing walk
  float N;  // sum of P * R over the same points; >= 0.001 for a usable arc
};
ArcSums closed_form_sums(const ContourPoints& points, uint32_t v1, uint32_t v2);

// Identifies a fitted piece within one contour.
struct PieceKey {
  uint32_t v1;   // first vertex, point index < L
  uint32_t v2;   // second vertex, point index < L; <= v1 for the closing piece
  int32_t mode;  // 0 or 1
  bool operator==(const PieceKey&) const = default;
};

struct PieceKeyHash {
  size_t operator()(const PieceKey& key) const noexcept {
    uint64_t h = (uint64_t{key.v1} << 32 | key.v2) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(key.mode)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// The fits of one contour, computed once each: a piece depends only on its
// two vertices and the mode, and a converging population asks for the same
// pieces again and again. Bound to one point list; both modes may share it.
struct PieceFitMemo {
  std::unordered_map<PieceKey, SegmentFit, PieceKeyHash> fits;  // each value == fit_piece(key)
};

// fit_piece through the memo: a piece met before is looked up, a new one is
// fitted and kept. Gives the same bits as fit_piece. If the memo cannot grow
// the fit is returned without being kept. `memo` must only ever have been
// used with `points`.
SegmentFit memo_fit_piece(PieceFitMemo& memo, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          int32_t mode);
