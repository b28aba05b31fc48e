#include "fit/stepwise_arc.h"

#include <algorithm>
#include <cmath>

#include "fit/lanes.h"
#include "fit/piece_fit.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A trial centre of the stepwise search with its radius (distance from the
// second vertex) and arc error.
struct Trial {
  float row, col;
  float radius;
  float error;
};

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
  const ContourPoint* p = points.points.data();
  if (v1 < v2) {
    centre_pass_of(LaneWidth::kBest, lanes, p, v1, v2 + 1);
  } else {
    centre_pass_of(LaneWidth::kBest, lanes, p, v1, points.contour_length);
    centre_pass_of(LaneWidth::kBest, lanes, p, 0, v2);
  }
  for (uint32_t i = 0; i < kCentreLanes; ++i) t[i].error = static_cast<float>(lanes.error[i]);
}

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
  Trial after(const Trial& from) {
    if (next < kBatch) return batch[next++];
    step(from, batch[0]);
    for (int i = 1; i < kBatch; ++i) step(batch[i - 1], batch[i]);
    evaluate_centres<kBatch>(points, v1, v2, k, batch);
    next = 1;
    return batch[0];
  }
};

// The most steps the stepwise search takes in one direction.
constexpr int32_t kMaxSteps = 2000;

}  // namespace

// Arc whose centre starts at the chord's midpoint and moves one pixel at a
// time along the bisector while the arc error falls, at most 2000 steps.
// Returns false only when the two vertices are one pixel (no chord, no
// direction to search in).
bool stepwise_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, SegmentFit& fit) {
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
  Trial C = start[0];
  Trial T = start[1];
  Trial result;
  if (C.error > T.error) {
    // Subtracting -n is adding n: the same bits as the backward step below.
    CentreSteps forward{points, v1, v2, k, nA, nB};
    for (int32_t n = 0; C.error > T.error && n < kMaxSteps; ++n) {
      C = T;  // the same centre evaluates to the same bits
      T = forward.after(T);
    }
    result = C;
  } else {
    CentreSteps backward{points, v1, v2, k, -nA, -nB};
    for (int32_t n = 0; C.error < T.error && n < kMaxSteps; ++n) {
      T = C;
      C = backward.after(C);
    }
    result = T;
  }
  if (!truncates_to_int32(result.row) || !truncates_to_int32(result.col)) return false;
  fit.center_row = static_cast<int32_t>(result.row);
  fit.center_col = static_cast<int32_t>(result.col);
  fit.radius = result.radius;
  fit.error = result.error;
  return true;
}

// How far from the second vertex the centre the stepwise search ends with
// can lie: half the chord, then at most kMaxSteps + 1 steps along the
// bisector, each rounded to float (a drift of at most half a float step of
// the largest coordinate per step, doubled for safety).
double stepwise_reach(const Chord& k) {
  const double half_chord = std::sqrt(square(double(k.a1) - k.a2) + square(double(k.b1) - k.b2)) / 2;
  const double largest = std::max({std::fabs(k.a1), std::fabs(k.b1), std::fabs(k.a2), std::fabs(k.b2)});
  const double steps = kMaxSteps + 2.0;
  return half_chord + steps + steps * 0x1p-23 * (largest + steps + 1) + 0.01;
}
