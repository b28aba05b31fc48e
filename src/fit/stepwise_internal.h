// The parts of the stepwise search its files share: the trial centres and
// their steps, the two proofs the proven walk skips steps by, and the floor
// of a walk's path. Internal to src/fit; the bounds are derived in
// docs/bounds.md.
#pragma once

#include <cstdint>

#include "fit/arc_floor.h"
#include "fit/lanes.h"
#include "fit/piece_walk.h"
#include "records/contour_point.h"

namespace polyarc::detail {

namespace stepwise_internal {

constexpr double kU = 0x1p-53;  // the unit roundoff of double

// A trial centre of the stepwise search with its radius (distance from the
// second vertex) and arc error.
struct Trial {
  float row, col;
  float radius;
  float error;
};

// The centres of one search direction, one step apart, evaluated kBatch at
// a time: asking for the centre after `from` evaluates it together with the
// ones after it, which the next requests then get for free. A search wastes
// at most kBatch - 1 evaluations beyond its end.
struct CentreSteps {
  static constexpr int kBatch = kCentreLanes;
  const ContourPoints& points;
  uint32_t v1, v2;
  const Chord& k;
  float dA, dB;             // the step added to row and col (+-1.0 x the unit normal)
  Trial batch[kBatch]{};    // consecutive centres; batch[next..] not yet returned
  int next = kBatch;        // kBatch: nothing buffered

  void step(const Trial& from, Trial& to) const {
    to.row = single(from.row + 1.0 * dA);
    to.col = single(from.col + 1.0 * dB);
  }
  Trial after(const Trial& from);
};

// The steps from c0 along the stretch c0 + s D, s = 0 .. B, shown by the
// series bound to lower the float error: the float error of c0 + i D is
// above that of c0 + (i + 1) D for every i below the returned count.
// `to_least`: where the series stops falling, in steps from c0 (an estimate
// for planning; 1e9 when it falls all along). `retry`: when nothing is
// shown this near the midpoint, the steps after which another try looks
// worth it (else 0). See docs/bounds.md, §9.
int32_t proven_steps(const CentreSteps& steps, const Trial& c0, double DA, double DB, int32_t B, double& to_least,
                     int32_t& retry);

// The steps from c0 along the stretch c0 + s D, s = 0 .. B, shown by the
// slope bound to lower the float error; 0 when fewer than the fewest worth
// it (`least`). `far`: the largest |L| / rho^2 of the pass (infinite when
// none was taken). See docs/bounds.md, §10.
int32_t slope_steps(const CentreSteps& steps, const Trial& c0, double DA, double DB, int32_t B, int32_t least,
                    double& far);

// Whether every centre of the walk from `start` (index `first`) to index
// `last` is shown to have a float error of at least `target`, from the
// sums of the points the error is summed over. See docs/bounds.md, §8.
bool path_at_least(const CentreSteps& steps, const Trial& start, int32_t first, int32_t last,
                   const CircleFloorSums& sums, float target);

}  // namespace stepwise_internal

}  // namespace polyarc::detail
