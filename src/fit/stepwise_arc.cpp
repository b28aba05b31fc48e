// The stepwise search's walks: the centres of a search direction and their
// errors, the plain walk that evaluates every step, the proven walk that
// skips the steps the series and slope bounds show to lower the error
// (docs/bounds.md, §9 and §10), and the search itself.
#include "fit/stepwise_arc.h"

#include <algorithm>
#include <cmath>

#include "fit/arc_floor.h"
#include "fit/lanes.h"
#include "fit/piece_fit.h"
#include "fit/stepwise_internal.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace polyarc::detail {

namespace stepwise_internal {

namespace {

// Radius and arc error of the K centres t[0..K-1] (row and col set) in one
// pass over the arc walk. The K sums are independent, so the pass costs
// little more than one: their rounding chains overlap.
template <size_t K>
void evaluate_centres(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, Trial* t) {
  float e[K];
  for (size_t i = 0; i < K; ++i) {
    t[i].radius = single(std::sqrt(square(double(k.a2) - t[i].row) + square(double(k.b2) - t[i].col)));
    e[i] = 0.0f;
  }
  walk_piece(points, v1, v2, true, [&](float a, float b) {
    for (size_t i = 0; i < K; ++i)
      e[i] = single(e[i] + square(std::sqrt(square(double(t[i].row) - a) + square(double(t[i].col) - b)) - t[i].radius));
  });
  for (size_t i = 0; i < K; ++i) t[i].error = e[i];
}

#ifdef __SSE2__
// Two centres side by side in the two lanes of one register: every lane
// takes exactly the steps of the loop above (IEEE double operations, the sum
// rounded to float after each point), so the bits are the same; one square
// root instruction serves both centres.
template <>
void evaluate_centres<2>(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, Trial* t) {
  for (size_t i = 0; i < 2; ++i)
    t[i].radius = single(std::sqrt(square(double(k.a2) - t[i].row) + square(double(k.b2) - t[i].col)));
  const __m128d rows = _mm_set_pd(t[1].row, t[0].row);
  const __m128d cols = _mm_set_pd(t[1].col, t[0].col);
  const __m128d radius = _mm_set_pd(t[1].radius, t[0].radius);
  __m128d e = _mm_setzero_pd();
  walk_piece(points, v1, v2, true, [&](float a, float b) {
    const __m128d dr = _mm_sub_pd(rows, _mm_set1_pd(a));
    const __m128d dc = _mm_sub_pd(cols, _mm_set1_pd(b));
    const __m128d d = _mm_sub_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dr, dr), _mm_mul_pd(dc, dc))), radius);
    e = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(e, _mm_mul_pd(d, d))));
  });
  t[0].error = static_cast<float>(_mm_cvtsd_f64(e));
  t[1].error = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(e, e)));
}
#endif

// Four centres in the lanes of one side-by-side pass.
template <>
void evaluate_centres<kCentreLanes>(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, Trial* t) {
  CentreLanes lanes;
  for (uint32_t i = 0; i < kCentreLanes; ++i) {
    t[i].radius = single(std::sqrt(square(double(k.a2) - t[i].row) + square(double(k.b2) - t[i].col)));
    lanes.row[i] = t[i].row, lanes.col[i] = t[i].col, lanes.radius[i] = t[i].radius, lanes.error[i] = 0.0;
  }
  const PieceSpan s = span_of(points, v1, v2);
  if (s.first < s.second) {
    centre_pass_of(LaneWidth::kBest, lanes, s.p, s.first, s.second + 1);
  } else {
    centre_pass_of(LaneWidth::kBest, lanes, s.p, s.first, s.size);
    centre_pass_of(LaneWidth::kBest, lanes, s.p, 0, s.second);
  }
  for (uint32_t i = 0; i < kCentreLanes; ++i) t[i].error = static_cast<float>(lanes.error[i]);
}

}  // namespace

Trial CentreSteps::after(const Trial& from) {
  if (next < kBatch) return batch[next++];
  step(from, batch[0]);
  for (int i = 1; i < kBatch; ++i) step(batch[i - 1], batch[i]);
  evaluate_centres<kBatch>(points, v1, v2, k, batch);
  next = 1;
  return batch[0];
}

}  // namespace stepwise_internal

using namespace stepwise_internal;

namespace {

// The walk from the centre `start` (index `first`, its error known) along
// one direction: it moves on while the next centre's error is strictly
// below the current one's and the index is below `last`, and returns the
// centre it stops at. One evaluation per step.
Trial plain_walk(CentreSteps steps, Trial start, int32_t first, int32_t last) {
  Trial C = start;
  for (int32_t j = first; j < last; ++j) {
    const Trial T = steps.after(C);
    if (!(C.error > T.error)) break;
    C = T;
  }
  return C;
}

// The series is not tried where some |L| / rho^2 is above this, and the
// slope proof only where some is above the second (below, a failed try of
// the slope proof costs more than the steps it would show).
constexpr double kFarForSeries = 3;
constexpr double kFarForSlope = 1;

// The fewest steps worth a pass over the piece for a proof, and the fewest
// points: on fewer, evaluating costs less than proving.
constexpr int32_t kBatchLanes = static_cast<int32_t>(kCentreLanes);
constexpr int32_t kLeastStretch = kBatchLanes / 2;
constexpr uint32_t kLeastPoints = 32;

// The walk of plain_walk, returning the same centre: steps shown to lower
// the float error are skipped, and only the centres near the stop (and the
// stop itself) are evaluated.
Trial proven_walk(CentreSteps steps, Trial start, int32_t first, int32_t last) {
  Trial C = start;
  bool known = true;  // C.error holds C's error
  int32_t j = first;
  const PieceSpan span = span_of(steps.points, steps.v1, steps.v2);
  const uint32_t points = span.fit_points();
  int32_t exact_until = points < kLeastPoints ? last : first;  // evaluate every step before this index
  int32_t reach = 512;                 // the longest stretch to try
  int32_t backoff = kBatchLanes;       // the steps to evaluate after a pass that showed nothing
  bool sloped = false;                 // the last pass was the slope proof's, and showed steps
  // The last slope pass's largest |L| / rho^2; before any, that of the
  // piece's middle point (a guess: the series is not tried when it is far).
  double far = 0;
  {
    const ContourPoint& mid = span.p[(span.first + points / 2) % span.size];
    const double rho2 = square(double(C.row) - steps.k.a2) + square(double(C.col) - steps.k.b2);
    far = (square(double(C.row) - mid.row) + square(double(C.col) - mid.col)) / rho2 - 1;
  }
  while (j < last) {
    if (j >= exact_until && last - j >= kLeastStretch) {
      // The stretch of equal steps from C.
      const int32_t want = std::min(last - j, reach);
      Trial end = C, next;
      steps.step(C, next);
      const double DA = double(next.row) - C.row, DB = double(next.col) - C.col;
      int32_t B = 0;
      while (B < want) {
        steps.step(end, next);
        if (double(next.row) - end.row != DA || double(next.col) - end.col != DB) break;
        end = next;
        ++B;
      }
      if (B >= kLeastStretch) {
        double to_least = -1;
        int32_t retry = 0;
        // The series is not tried while a point lies far beyond the
        // radius (|L| / rho^2 well above 1): it holds only where every
        // |L| is below rho^2.
        int32_t skip = 0;
        if (!(far > kFarForSeries)) {
          skip = proven_steps(steps, C, DA, DB, B, to_least, retry);
          // The next stretch reaches a little past where H stops falling.
          reach = to_least < 1e9 ? std::max(int32_t(to_least) - skip + 2 * kBatchLanes, kLeastStretch) : 2 * B;
        }
        if (skip == 0 && far > kFarForSlope) {
          // Where the series shows nothing, the slope proof may: each
          // pass shows about half the way left, and another follows at once.
          skip = slope_steps(steps, C, DA, DB, B, kLeastStretch, far);
          if (skip > 0) {
            sloped = true;
            reach = 512;
            for (int32_t i = 0; i < skip; ++i) steps.step(C, C);
            known = false;
            j += skip;
            continue;
          }
          if (sloped) to_least = 0;  // shown up to near the stop: evaluate on
        }
        sloped = false;
        if (skip > 0) {
          backoff = kBatchLanes;
          for (int32_t i = 0; i < skip; ++i) steps.step(C, C);
          known = false;
          j += skip;
          // Another pass, nearer the least error, has smaller bounds; none
          // when it is too near to gain anything, and not at once after a
          // pass that gained little.
          if (to_least - skip < kBatchLanes / 2)
            exact_until = last;
          else if (skip < kBatchLanes)
            exact_until = j + kBatchLanes;
          continue;
        }
        // Nothing shown: evaluate on, further each time (near the
        // midpoint the bounds are weak for a while).
        exact_until = (to_least >= 0 && to_least < 2 * kLeastStretch) ? last : j + std::max(backoff, retry);
        backoff *= 2;
      } else {
        exact_until = j + B + 1;  // the step changes within the stretch: evaluate past the change
      }
    }
    // Evaluate the next centres (with C, when its error is not known).
    Trial batch[kCentreLanes];
    int32_t count = 0;
    if (known) {
      steps.step(C, batch[0]);
    } else {
      batch[0] = C;
    }
    for (int32_t i = 1; i < kBatchLanes; ++i) steps.step(batch[i - 1], batch[i]);
    evaluate_centres<kCentreLanes>(steps.points, steps.v1, steps.v2, steps.k, batch);
    if (!known) C = batch[0], known = true, count = 1;
    for (int32_t i = count; i < kBatchLanes; ++i) {
      if (j >= last || !(C.error > batch[i].error)) return C;
      C = batch[i];
      ++j;
    }
  }
  if (!known) {
    // Evaluated as the plain walk evaluates it: in a pass of kCentreLanes.
    Trial batch[kCentreLanes];
    batch[0] = C;
    for (int32_t i = 1; i < kBatchLanes; ++i) steps.step(batch[i - 1], batch[i]);
    evaluate_centres<kCentreLanes>(steps.points, steps.v1, steps.v2, steps.k, batch);
    C = batch[0];
  }
  return C;
}

}  // namespace

// Arc whose centre starts at the chord's midpoint and moves one pixel at a
// time along the bisector while the arc error falls, at most kMaxSteps steps.
// Returns false only when the two vertices are one pixel (no chord, no
// direction to search in).
bool stepwise_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, SegmentFit& fit,
                  StepwiseWalk walk, const CircleFloorSums* sums, float target) {
  const float am = single((double(k.a2) + k.a1) / 2);
  const float bm = single((double(k.b2) + k.b1) / 2);
  float nA = single(double(k.b1) - k.b2);
  float nB = single(double(k.a2) - k.a1);
  const float length = single(std::sqrt(square(nA) + square(nB)));
  if (length == 0.0f) return false;
  nA = single(double(nA) / length);
  nB = single(double(nB) / length);

  Trial start[2] = {{am, bm, 0.0f, 0.0f}, {single(1.0 * nA + am), single(1.0 * nB + bm), 0.0f, 0.0f}};
  evaluate_centres<2>(points, v1, v2, k, start);
  bool cut = false;  // no centre of the walk can get below `target`
  const auto walk_from = [&](const CentreSteps& steps, const Trial& from, int32_t first, int32_t last) {
    if (sums != nullptr && target < kFailedArcError && path_at_least(steps, from, first, last, *sums, target)) {
      cut = true;
      return from;
    }
    return walk == StepwiseWalk::kPlain ? plain_walk(steps, from, first, last)
                                        : proven_walk(steps, from, first, last);
  };
  Trial result;
  if (start[0].error > start[1].error) {
    // The forward centres are the midpoint (0), then the first step (1)
    // and so on; at most kMaxSteps steps are taken.
    result = walk_from(CentreSteps{points, v1, v2, k, nA, nB}, start[1], 1, kMaxSteps);
  } else if (start[0].error < start[1].error) {
    // Backward from the midpoint; subtracting -n is adding n, so these
    // are the bits of stepping back. The walk stops one step short of the
    // forward cap.
    result = walk_from(CentreSteps{points, v1, v2, k, -nA, -nB}, start[0], 0, kMaxSteps - 1);
  } else {
    result = start[1];  // equal (or NaN) errors: the first step stands
  }
  if (!truncates_to_int32(result.row) || !truncates_to_int32(result.col)) return false;
  fit.center_row = static_cast<int32_t>(result.row);
  fit.center_col = static_cast<int32_t>(result.col);
  fit.radius = result.radius;
  fit.error = cut ? target : result.error;
  return true;
}

// How far from the second vertex the centre the stepwise search ends with
// can lie: half the chord, then at most kMaxSteps + 1 steps along the
// bisector, each rounded to float (a drift of at most half a float step of
// the largest coordinate per step, doubled for safety); docs/bounds.md, §11.
double stepwise_reach(const Chord& k) {
  const double half_chord = std::sqrt(square(double(k.a1) - k.a2) + square(double(k.b1) - k.b2)) / 2;
  const double largest = std::max({std::fabs(k.a1), std::fabs(k.b1), std::fabs(k.a2), std::fabs(k.b2)});
  const double steps = kMaxSteps + 2.0;
  return half_chord + steps + steps * 0x1p-23 * (largest + steps + 1) + 0.01;
}

}  // namespace polyarc::detail
