// The fewest pieces that follow an outline within a distance, both ways:
// every outline point lies within D of its own piece, and every point of a
// piece lies within D of the outline between its vertices.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "optimum/optimum.h"
#include "records/contour_point.h"
#include "records/progress_hook.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// How far the piece `fit` from corner v1 round to corner v2 and the outline
// between them (the polyline through its points, both vertices included)
// lie apart, the larger of the two ways, in pixels. The piece is placed as
// the drawing and the vector files place it. An arc is measured at points
// at most 0.1 px apart along it, so its true distance from the outline may
// exceed the figure by up to 0.05 px. v1 != v2.
double two_way_deviation(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit);

// The piece v1 -> v2 within `tolerance` both ways: the line through the two
// vertices when it is within (its error the line's), else the arc fitted in
// `mode` as the error fits it when that is within. False when neither is.
bool piece_within(const ContourPoints& points, uint32_t v1, uint32_t v2, double tolerance, int32_t mode,
                  SegmentFit& fit);

// The fewest pieces within `tolerance` both ways (piece_within) round the
// outline, at least two (one vertex alone for an outline of one corner
// point); among choices of that count the fewest arcs, then the least total
// error. Vertices ascend and the closing piece is last, as optimal_polygon
// gives them. Empty vertices when no choice is within the tolerance.
//
// Each corner's reach (how far round a piece from it stays within) is found
// by testing a few pieces, growing from the reach of the corner before; the
// count is the shortest cycle over the reaches, and the choice among cycles
// of that count is searched with every piece it uses tested, within a
// budget of work on long outlines (past it, the best of the cycles found so
// far). Memory: a word per corner point besides the outline.
// While the search takes more than a second a progress line is printed on
// `progress` every second; `hook`, when given, is told the share done and
// may cancel the search.
StageResult<OptimumResult> fewest_within(const ContourPoints& points, double tolerance, int32_t mode,
                                         std::ostream& progress, const ProgressHook* hook = nullptr);

// The time fewest_within will take, roughly: a sample of corners' reaches
// found as the search finds them, timed and scaled to the outline. Takes a
// few hundredths of a second at most.
double tolerance_seconds(const ContourPoints& points, double tolerance, int32_t mode);

// The one line (no newline) refusing the tolerance search over `outlines`
// outlines (`corners` corner points in all) whose estimate is `seconds`
// when that is over `seconds_limit`; empty when it may run.
std::string tolerance_refusal(size_t outlines, uint64_t corners, double seconds, double seconds_limit);

}  // namespace polyarc::detail
