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

#include <cstdint>
#include <functional>

#include "records/contour_point.h"
#include "records/segment_fit.h"

namespace polyarc::detail {

// How the arc of a piece is fitted.
enum FitnessMode : int32_t {
  kClosedFormArcs = 0,  // centre by least squares on the chord's bisector
  kStepwiseArcs = 1,    // centre searched in one-pixel steps along the bisector
};

// The error a failed arc stands in with: the line wins against it unless
// the line's own error is at least as large.
inline constexpr float kFailedArcError = 1e15f;

// Fits the piece from vertex v1 to vertex v2 of points 0 .. L-1
// (L = points.corner_count) in `mode`. A straight piece has radius 0.0 and
// centre (0, 0). Preconditions: v1, v2 < L, mode 0 or 1. Pure: the same
// arguments give the same bits.
SegmentFit fit_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode);

// The error of fit_piece(points, v1, v2, mode) when it is below `limit`;
// otherwise some value of at least `limit`, found with less work.
float piece_error_below(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, float limit);

// piece_error_below(points, v1, v2, kClosedFormArcs, limit) for the `count`
// (1 to kClosedFormBatch) second vertices v2 = first .. first + count - 1,
// written to errors[0 .. count - 1]. The second vertices lie all above v1
// (regular pieces) or all below it (closing pieces). The pieces are summed
// side by side, several times faster than one after another, with the
// widest instructions the processor has unless `width` asks for the plain
// ones; the bits are the same either way.
// With the contour's `moments` (from contour_moments(points)) a line that
// cannot beat its arc is not summed; the errors are the same.
inline constexpr uint32_t kClosedFormBatch = 8;
enum class LaneWidth { kBest, kPlain };
struct ContourMoments;
void closed_form_errors_below(const ContourPoints& points, uint32_t v1, uint32_t first, uint32_t count, float limit,
                              float* errors, LaneWidth width = LaneWidth::kBest,
                              const ContourMoments* moments = nullptr);

// The arc candidate alone of the piece v1 -> v2 in `mode`, whether or not it
// beats the line: the record fit_piece would store had the arc won. False
// when the piece has no arc (the points on the chord, no finite bisector in
// mode 0, no chord in mode 1).
bool fit_arc_candidate(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, SegmentFit& arc);

// fit_arc_candidate for an arc `keep` accepts: `keep` is shown the arc
// before its error is summed (error 0), and the error is summed only when it
// returns true, saving a pass over the points of every arc it refuses in
// mode 0. The same record as fit_arc_candidate when true.
bool fit_arc_candidate_if(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, SegmentFit& arc,
                          const std::function<bool(const SegmentFit&)>& keep);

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

// The centre about which the closed-form arc of the piece v1 -> v2 sums its
// error (row, col, as its fit places it), from one pass of the sums above;
// false when the piece has no arc (its fit is the line).
bool closed_form_arc_centre(const ContourPoints& points, uint32_t v1, uint32_t v2, float& row, float& col);

}  // namespace polyarc::detail
