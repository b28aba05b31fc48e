// The stepwise arc: its centre moves along the chord's bisector one pixel
// at a time while the arc error falls. Used by the piece fitting.
#pragma once

#include <cstdint>
#include <vector>

#include "fit/arc_floor.h"
#include "fit/piece_walk.h"
#include "records/contour_point.h"
#include "records/segment_fit.h"

namespace polyarc::detail {

// How the search finds where the error stops falling: kProven skips the
// steps shown to lower the float error and evaluates the rest, kPlain
// evaluates every step. Both give the same bits.
enum class StepwiseWalk { kProven, kPlain };

// The most steps the stepwise search takes in one direction from the
// chord's midpoint; the floors of its arc count on it (docs/bounds.md, §11).
inline constexpr int32_t kMaxSteps = 2000;

// Fills the centre, radius and error of the piece's stepwise arc into `fit`;
// false when the piece has no chord to search along. With `sums` (over the
// points the error is summed over, relative to the second vertex), when no
// centre the search walks through can have an error below `target`, the
// search is not walked: `fit` gets the error `target` (and a centre and
// radius of no meaning).
bool stepwise_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, SegmentFit& fit,
                  StepwiseWalk walk = StepwiseWalk::kProven, const CircleFloorSums* sums = nullptr,
                  float target = kFailedArcError);

// A bound on the distance of the found centre from the second vertex.
double stepwise_reach(const Chord& k);

// The bounds the kProven walk rests on, for its tests. Along the line
// c(s) = (row0, col0) + s (DA, DB), s in [0, B], with G(s) the exact sum over
// the piece's points of (|p - c| - |v2 - c|)^2: |G(s) - h[s]| <= within at
// s = 0 .. B, and G(i) - G(i + 1) >= h[i] - h[i + 1] - fall_within for
// i = 0 .. B - 1. False when no bounds are taken there.
bool stepwise_stretch_bounds(const ContourPoints& points, uint32_t v1, uint32_t v2, float row0, float col0, double DA,
                             double DB, int32_t B, std::vector<double>& h, double& within, double& fall_within);

// The slope bounds along the same line, s in [0, k]: G'(s) <= slope + s
// curvature there. False when none are taken.
bool stepwise_slope_bounds(const ContourPoints& points, uint32_t v1, uint32_t v2, float row0, float col0, double DA,
                           double DB, int32_t k, double& slope, double& curvature);

// The steps the kProven walks of this thread skipped by the slope bounds.
uint64_t stepwise_slope_skipped();

}  // namespace polyarc::detail
