// The fewest pieces that follow an outline within a distance, both ways:
// every outline point lies within D of its own piece, and every point of a
// piece lies within D of the outline between its vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "fit/piece_fit.h"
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
bool piece_within(const ContourPoints& points, uint32_t v1, uint32_t v2, double tolerance, FitnessMode mode,
                  SegmentFit& fit);

// The fewest pieces within `tolerance` both ways (piece_within) round the
// outline, at least two (one vertex alone for an outline of one corner
// point); among choices of that count the fewest arcs, then the least total
// error. Vertices ascend and the closing piece is last, as optimal_polygon
// gives them. Empty vertices when no choice is within the tolerance.
//
// From each corner a window is grown along the outline as long as some line
// or circle through the corner stays within the tolerance of the corner
// points passed; no piece reaches past it. Where testing every piece within
// the windows is cheap enough, the search is exact over all of them: the
// fewest pieces over the windows is a floor, and the choice is searched from
// that count up, each piece tested once, when a cycle of the count may use
// it. Past that (long round outlines) each corner's reach (how far round a
// piece from it is found within) is found by a few tests, growing from the
// reach of the corner before, the pieces to nearer corners taken as within.
// Where, for corner 0 or a corner within its reach, the piece to its
// farthest corner and the piece back close a cycle, two pieces are the
// count and no further reach is found: the choice among cycles of two is
// then a local search over at most a few hundred pairs, not exhaustive.
// Otherwise the count is the fewest over the reaches, and the choice among
// cycles of that count tests every piece it uses, within a budget of work
// (past it, each state takes its farthest piece within). Every piece returned is
// tested. Nothing is kept after the call; while it runs, a few words per
// corner point and the answers of the pieces tested within the windows.
// While the search takes more than a second `report` is told its progress
// every second; `hook`, when given, is told the share done and
// may cancel the search.
// The windows of a few corners, as tolerance_seconds found them, and the
// work each took: fewest_within takes them instead of finding them again.
struct SampledWindow {
  uint32_t corner = 0;  // ascending
  uint32_t window = 0;  // the farthest corner offset a piece from the corner may reach
  uint32_t work = 0;    // the outline points its finding counted
};
using SampledWindows = std::vector<SampledWindow>;

// `sampled`, when given, holds windows tolerance_seconds gave for the same
// points and tolerance; the search is the same with them or without.
StageResult<OptimumResult> fewest_within(const ContourPoints& points, double tolerance, FitnessMode mode,
                                         const StageReport& report = {}, const ProgressHook* hook = nullptr,
                                         const SampledWindows* sampled = nullptr);

// The time fewest_within will take, roughly: from a sample of the windows,
// their tests at a typical pace where every piece within them will be
// tested; otherwise a sample of corners' reaches found from nothing, timed
// and scaled to the outline. Takes a few hundredths of a second at most.
// The windows it found are added to `sampled`, when given.
double tolerance_seconds(const ContourPoints& points, double tolerance, FitnessMode mode,
                         SampledWindows* sampled = nullptr);

}  // namespace polyarc::detail
