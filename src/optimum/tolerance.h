// The fewest pieces that keep every outline pixel within a distance of its
// piece.
#pragma once

#include <cstdint>
#include <vector>

#include "fit/piece_memo.h"
#include "optimum/optimum.h"
#include "records/contour_point.h"

namespace polyarc::detail {

// The largest distance of the outline points of the piece `fit` (from its
// first vertex v1 round to its second v2, both included) from the piece as
// drawn and written (vector_pieces, distance_from_piece); stops at the first
// point beyond `stop`, returning its distance. v1 != v2.
double piece_deviation(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit, double stop);

// The fewest pieces, fitted in `mode` as the error fits them, whose every
// outline point lies within `tolerance` pixels of its own piece: a shortest
// cycle round the outline over the pieces that meet the tolerance, at least
// two pieces (one vertex alone for an outline of one corner point); among
// cycles of that count, the least total error. Vertices ascend and the
// closing piece is last, as optimal_polygon gives them. Empty vertices when
// no cycle meets the tolerance. Pieces are pruned before they are fitted
// when a floor under their error already exceeds what their points may
// sum to within the tolerance, and a piece's test stops at its first point
// beyond it. `memo` belongs to `points`.
OptimumResult fewest_within(const ContourPoints& points, double tolerance, int32_t mode, PieceFitMemo& memo);

}  // namespace polyarc::detail
