#include "fit/piece_fit.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <new>

#include "fit/arc_floor.h"
#include "fit/lanes.h"
#include "fit/memory_budget.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Rounds a value to float as it is stored.
inline float single(double x) { return static_cast<float>(x); }

// A double fits a signed 32-bit integer after truncation toward zero (false
// for NaN).
inline bool truncates_to_int32(double x) { return x > -2147483649.0 && x < 2147483648.0; }

// The error reported by an arc fit that failed.
constexpr float kFailedArcError = 1e15f;

// The endpoints of a piece as stored (rows a, cols b).
struct Chord {
  float a1, b1;  // first vertex
  float a2, b2;  // second vertex
};

// Visits the points of a piece in walking order, each as (row, col) floats.
// A regular piece (v1 < v2) visits v1 .. v2, or v1 .. v2 - 1 without the
// second vertex; the closing piece (v1 >= v2) visits v1 .. L-1 and then
// 0 .. v2 - 1 in either case.
template <class Visit>
void walk_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, bool with_second_vertex, Visit visit) {
  const uint32_t L = points.contour_length;
  const ContourPoint* p = points.points.data();
  if (v1 < v2) {
    const uint32_t last = with_second_vertex ? v2 : v2 - 1;
    for (uint32_t k = v1; k <= last; ++k) visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col));
  } else {
    for (uint32_t k = v1; k != v2; k = (k + 1 == L) ? 0 : k + 1) {
      visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col));
    }
  }
}

// Like walk_piece without the second vertex, but stops as soon as `visit`
// returns false.
template <class Visit>
void walk_piece_while(const ContourPoints& points, uint32_t v1, uint32_t v2, Visit visit) {
  const uint32_t L = points.contour_length;
  const ContourPoint* p = points.points.data();
  if (v1 < v2) {
    for (uint32_t k = v1; k < v2; ++k)
      if (!visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col))) return;
  } else {
    for (uint32_t k = v1; k != v2; k = (k + 1 == L) ? 0 : k + 1)
      if (!visit(static_cast<float>(p[k].row), static_cast<float>(p[k].col))) return;
  }
}

// The squared distance of a point from the line through the two vertices.
// Two vertices on one pixel (only possible when a contour meets itself)
// leave no line: a point then counts its squared distance from that pixel.
struct LineDistance {
  explicit LineDistance(const Chord& chord)
      : k(chord), length(std::sqrt(square(double(k.a1) - k.a2) + square(double(k.b2) - k.b1))) {}
  double squared(float a, float b) const {
    if (length == 0.0) return square(double(a) - k.a1) + square(double(b) - k.b1);
    const float d = single(std::fabs((double(k.a2) - k.a1) * (double(b) - k.b1) -
                                     (double(k.b2) - k.b1) * (double(a) - k.a1)));
    return square(double(d) / length);
  }
  const Chord& k;
  double length;  // of the chord, pixels
};

// Sum of the squared distances of the error walk from the line through the
// two vertices; with `floor_sums`, the walk's points are also added to them
// (relative to the second vertex).
float line_error(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k,
                 CircleFloorSums* floor_sums = nullptr) {
  const LineDistance line(k);
  float error = 0.0f;
  walk_piece(points, v1, v2, false, [&](float a, float b) {
    error = single(error + line.squared(a, b));
    if (floor_sums != nullptr) floor_sums->add(double(a) - k.a2, double(b) - k.b2);
  });
  return error;
}

Chord chord_of(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  return Chord{static_cast<float>(first.row), static_cast<float>(first.col), static_cast<float>(second.row),
               static_cast<float>(second.col)};
}

// The constants of the pass over the piece with chord `k`: the line part
// for a chord of nonzero length, the arc part for k.b1 != k.b2 (otherwise
// m and c are not numbers and so are the arc's sums).
FusedSums<double> fused_sums_for(const Chord& k) {
  FusedSums<double> f;
  f.m = single(-(double(k.a2) - k.a1) / (double(k.b2) - k.b1));
  f.c = single((double(k.b1) + k.b2) / 2 - (double(k.a1) + k.a2) * f.m / 2);
  f.p0 = -double(k.a1) - f.m * k.b1;
  f.q0 = square(double(k.b1) - f.c) + square(double(k.a1));
  f.two_m = 2.0 * f.m;
  f.r0 = -2.0 * k.a1 - f.two_m * (double(k.b1) - f.c);
  f.alpha = double(k.a2) - k.a1;
  f.beta = double(k.b2) - k.b1;
  f.length = std::sqrt(square(double(k.a1) - k.a2) + square(double(k.b2) - k.b1));
  f.a1 = k.a1;
  f.b1 = k.b1;
  return f;
}

ArcSums arc_sums_of(const FusedSums<double>& f) { return ArcSums{single(f.m), single(f.c), single(f.S), single(f.N)}; }

// The sums of the least-squares arc; requires k.b1 != k.b2. With a `line`
// to fill, the line error is summed in the same pass: its walk is the same
// but for the second vertex of a regular piece, which comes last.
template <bool kWithLine>
ArcSums arc_sums(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, float* line) {
  FusedSums<double> f = fused_sums_for(k);
  if constexpr (kWithLine) {
    if (f.length == 0.0) {  // no line: the error is summed apart
      *line = line_error(points, v1, v2, k);
      return arc_sums<false>(points, v1, v2, k, nullptr);
    }
    walk_piece(points, v1, v2, false, [&](float a, float b) {
      f.arc_point(a, b);
      f.line_point(a, b);
    });
    if (v1 < v2) f.arc_point(k.a2, k.b2);
    *line = single(f.line);
  } else {
    walk_piece(points, v1, v2, true, [&](float a, float b) { f.arc_point(a, b); });
  }
  return arc_sums_of(f);
}

// Least-squares arc with its centre on the chord's perpendicular bisector
// col = m * row + c, from its sums. Returns false when there is no usable
// arc: the points lie on the chord (N small or not a number), the centre lies
// beyond the int32 range, or the radius is 0.
bool closed_form_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, const ArcSums& sums,
                     SegmentFit& fit, float stop = std::numeric_limits<float>::infinity()) {
  const auto [m, c, S, N] = sums;
  if (!(double(N) >= 0.001)) return false;

  const double q = -double(S) / double(N);
  if (!truncates_to_int32(q)) return false;
  const float w = single(q);
  const int32_t E = static_cast<int32_t>(q);
  const double col = double(E) * m + c;  // the centre's col at the truncated row
  if (!truncates_to_int32(col)) return false;
  const float v = single(col);
  const int32_t F = static_cast<int32_t>(col);

  const float r = single(std::sqrt(square(double(k.a1) - w) + square(double(k.b1) - v)));
  if (r == 0.0f) return false;
  // The sum only grows, so once it reaches `stop` the rest of the walk
  // cannot bring it back below: the partial sum is reported.
  float G = 0.0f;
  walk_piece_while(points, v1, v2, [&](float a, float b) {
    G = single(G + square(double(r) - std::sqrt(square(double(a) - w) + square(double(b) - v))));
    return G < stop;
  });
  fit.center_row = E;
  fit.center_col = F;
  fit.radius = r;
  fit.error = G;
  return true;
}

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

}  // namespace

void centre_pass_plain(CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  centre_pass(lanes, p, first, end);
}

namespace {

// The side-by-side passes of `width`: with AVX2 where asked for and the
// processor has it.
#if defined(__x86_64__) && defined(POLYARC_AVX2_PASS)
bool with_avx2(LaneWidth width) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return width == LaneWidth::kBest && has_avx2;
}
void fused_pass_of(LaneWidth width, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  (with_avx2(width) ? fused_pass_avx2 : fused_pass_plain)(lanes, p, first, end);
}
void centre_pass_of(LaneWidth width, CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  (with_avx2(width) ? centre_pass_avx2 : centre_pass_plain)(lanes, p, first, end);
}
#else
void fused_pass_of(LaneWidth, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass_plain(lanes, p, first, end);
}
void centre_pass_of(LaneWidth, CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  centre_pass_plain(lanes, p, first, end);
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

}  // namespace

namespace {

// The line, or the arc when there is one with a smaller error (equal
// errors give the line). A failed arc counts as a straight piece with a
// huge error.
SegmentFit choose(const SegmentFit& line, SegmentFit arc, bool has_arc) {
  if (!has_arc) {
    arc.center_row = 0;
    arc.center_col = 0;
    arc.radius = 0.0f;
    arc.error = kFailedArcError;
  }
  return arc.error < line.error ? arc : line;
}

// The better of the line and the arc of a piece: `straight_error` is the
// line's error and `sums` the arc's sums, or null when the chord has no
// bisector of finite slope. `limit` as for fit_piece_until.
SegmentFit choose_fit(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& chord,
                      float straight_error, const ArcSums* sums, float limit) {
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  SegmentFit line{first.row, first.col, second.row, second.col, 0, 0, 0.0f, straight_error};
  SegmentFit arc = line;
  const bool has_arc =
      sums != nullptr && closed_form_arc(points, v1, v2, chord, *sums, arc, std::min(line.error, limit));
  return choose(line, arc, has_arc);
}

// fit_piece, except that a fit whose error is `limit` or more may come back
// with some other error of at least `limit` (the arc error of mode 0 stops
// being summed once it can no longer win or get below `limit`). With an
// infinite limit it is fit_piece exactly: an arc sum that has reached the
// line error can only end at or above it, and equal errors give the line.
SegmentFit fit_piece_until(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode, float limit) {
  assert(v1 < points.contour_length && v2 < points.contour_length);
  assert(mode == kClosedFormArcs || mode == kStepwiseArcs);
  const Chord chord = chord_of(points, v1, v2);
  if (mode == kStepwiseArcs) {
    const ContourPoint& first = points.points[v1];
    const ContourPoint& second = points.points[v2];
    CircleFloorSums sums;
    SegmentFit line{first.row, first.col, second.row, second.col, 0, 0, 0.0f,
                    line_error(points, v1, v2, chord, &sums)};
    // When no arc the search can reach beats the line or gets below the
    // limit, the search would change nothing: the line is the answer (or,
    // at or above the limit, a value that says so). Not when the line could
    // lose to a failed search's stand-in error.
    const float target = std::min(line.error, limit);
    if (target < kFailedArcError && arc_error_floor(sums, stepwise_reach(chord)) >= target) return line;
    SegmentFit arc = line;
    const bool has_arc = stepwise_arc(points, v1, v2, chord, arc);
    return choose(line, arc, has_arc);
  }
  if (chord.b1 == chord.b2)  // infinite slope of the bisector: every sum would be NaN
    return choose_fit(points, v1, v2, chord, line_error(points, v1, v2, chord), nullptr, limit);
  float line = 0.0f;
  const ArcSums sums = arc_sums<true>(points, v1, v2, chord, &line);
  return choose_fit(points, v1, v2, chord, line, &sums, limit);
}

}  // namespace

void fused_pass_plain(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass(lanes, p, first, end);
}

namespace {


}  // namespace

void closed_form_errors_below(const ContourPoints& points, uint32_t v1, uint32_t first, uint32_t count, float limit,
                              float* errors, LaneWidth width) {
  static_assert(kClosedFormBatch == kFusedLanes);
  const uint32_t L = points.contour_length;
  const bool closing = first < v1;
  assert(count >= 1 && count <= kClosedFormBatch && v1 < L);
  assert(closing ? first + count <= v1 : v1 < first && first + count <= L);

  // The lanes' constants; a lane past `count` repeats the last piece.
  Chord chords[kFusedLanes];
  FusedSums<double> pieces[kFusedLanes];
  bool has_line[kFusedLanes], has_arc[kFusedLanes];
  FusedLanes lanes;
  for (uint32_t j = 0; j < kFusedLanes; ++j) {
    chords[j] = chord_of(points, v1, first + std::min(j, count - 1));
    FusedSums<double>& f = pieces[j];
    f = fused_sums_for(chords[j]);
    has_line[j] = f.length != 0.0;
    has_arc[j] = chords[j].b1 != chords[j].b2;
    if (!has_line[j]) f.length = 1.0;  // a stand-in: the piece is fitted alone below
    if (!has_arc[j]) f.m = f.c = f.p0 = f.q0 = f.two_m = f.r0 = 0.0;  // keeps the unused sums finite
    lanes.m[j] = f.m, lanes.c[j] = f.c, lanes.p0[j] = f.p0, lanes.q0[j] = f.q0, lanes.two_m[j] = f.two_m;
    lanes.r0[j] = f.r0, lanes.alpha[j] = f.alpha, lanes.beta[j] = f.beta, lanes.length[j] = f.length;
    lanes.S[j] = lanes.N[j] = lanes.line[j] = 0.0;
  }
  lanes.a1 = pieces[0].a1, lanes.b1 = pieces[0].b1;

  // The points every piece of the batch has, in walking order.
  const ContourPoint* p = points.points.data();
  if (closing) {
    fused_pass_of(width, lanes, p, v1, L);
    fused_pass_of(width, lanes, p, 0, first);
  } else {
    fused_pass_of(width, lanes, p, v1, first);
  }

  // Each piece's own last points, then its fit.
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t v2 = first + j;
    if (!has_line[j]) {
      errors[j] = piece_error_below(points, v1, v2, kClosedFormArcs, limit);
      continue;
    }
    FusedSums<double>& f = pieces[j];
    f.S = lanes.S[j], f.N = lanes.N[j], f.line = lanes.line[j];
    for (uint32_t k = first; k < v2; ++k) {
      const double a = static_cast<float>(p[k].row), b = static_cast<float>(p[k].col);
      f.arc_point(a, b);
      f.line_point(a, b);
    }
    if (!closing) f.arc_point(chords[j].a2, chords[j].b2);  // the second vertex ends the arc's walk
    const ArcSums sums = arc_sums_of(f);
    errors[j] = choose_fit(points, v1, v2, chords[j], single(f.line), has_arc[j] ? &sums : nullptr, limit).error;
  }
}

SegmentFit fit_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode) {
  return fit_piece_until(points, v1, v2, mode, std::numeric_limits<float>::infinity());
}

float piece_error_below(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode, float limit) {
  return fit_piece_until(points, v1, v2, mode, limit).error;
}

float line_fit_error(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  return line_error(points, v1, v2, chord_of(points, v1, v2));
}

ArcSums closed_form_sums(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const Chord chord = chord_of(points, v1, v2);
  if (chord.b1 == chord.b2) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return ArcSums{nan, nan, nan, nan};
  }
  return arc_sums<false>(points, v1, v2, chord, nullptr);
}

namespace {

inline uint64_t piece_key(uint32_t v1, uint32_t v2) { return uint64_t{v1} << 32 | v2; }

// Slot where `key` sits or would go; the table has a free slot.
size_t slot_of(const PieceFitTable& table, uint64_t key) {
  const size_t mask = table.slots.size() - 1;
  size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (table.slots[slot].key != key && table.slots[slot].key != kEmptyPieceKey) slot = (slot + 1) & mask;
  return slot;
}

}  // namespace

const SegmentFit* memo_find(const PieceFitMemo& memo, uint32_t v1, uint32_t v2, int32_t mode) {
  const PieceFitTable& table = memo.tables[mode == kStepwiseArcs ? 1 : 0];
  if (table.count == 0) return nullptr;
  const uint64_t key = piece_key(v1, v2);
  const PieceFitSlot& slot = table.slots[slot_of(table, key)];
  return slot.key == key ? &slot.fit : nullptr;
}

uint64_t memo_reserved_bytes() { return memory_budget() / 8; }

size_t memo_default_max_slots() {
  const uint64_t most = memory_budget() / 32 / sizeof(PieceFitSlot);
  size_t slots = 1024;
  while (slots < (size_t{1} << 40) && 2 * uint64_t{slots} <= most) slots *= 2;
  return slots;
}

bool memo_keep(PieceFitMemo& memo, uint32_t v1, uint32_t v2, int32_t mode, const SegmentFit& fit) {
  PieceFitTable& table = memo.tables[mode == kStepwiseArcs ? 1 : 0];
  if (memo.max_slots == 0) memo.max_slots = memo_default_max_slots();
  if (2 * (table.count + 1) > table.slots.size() && table.slots.size() >= memo.max_slots) {
    std::fill(table.slots.begin(), table.slots.end(), PieceFitSlot{kEmptyPieceKey, {}});
    table.count = 0;
  }
  if (2 * (table.count + 1) > table.slots.size()) {
    PieceFitTable grown;
    try {
      const size_t first = std::min<size_t>(1024, memo.max_slots);
      grown.slots.assign(table.slots.empty() ? first : 2 * table.slots.size(), PieceFitSlot{kEmptyPieceKey, {}});
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (const PieceFitSlot& slot : table.slots) {
      if (slot.key != kEmptyPieceKey) grown.slots[slot_of(grown, slot.key)] = slot;
    }
    grown.count = table.count;
    table = std::move(grown);
  }
  const uint64_t key = piece_key(v1, v2);
  PieceFitSlot& slot = table.slots[slot_of(table, key)];
  if (slot.key != key) {
    slot.key = key;
    ++table.count;
  }
  slot.fit = fit;
  return true;
}

size_t memo_size(const PieceFitMemo& memo) { return memo.tables[0].count + memo.tables[1].count; }

SegmentFit memo_fit_piece(PieceFitMemo& memo, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          int32_t mode) {
  if (const SegmentFit* kept = memo_find(memo, v1, v2, mode)) return *kept;
  const SegmentFit fit = fit_piece(points, v1, v2, mode);
  memo_keep(memo, v1, v2, mode, fit);  // when it cannot grow, the next request fits again
  return fit;
}
