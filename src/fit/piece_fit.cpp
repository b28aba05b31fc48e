#include "fit/piece_fit.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "fit/arc_floor.h"
#include "fit/lanes.h"
#include "fit/piece_walk.h"
#include "fit/stepwise_arc.h"

namespace polyarc::detail {

namespace {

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
// The centre and radius of that arc (error left at 0), or false as below.
struct ArcCentre {
  float w, v;      // the centre's row and col as the error is summed about it
  int32_t E, F;    // the centre's row and col as reported
  float r;         // the radius
};
bool closed_form_centre(const Chord& k, const ArcSums& sums, ArcCentre& centre) {
  const auto [m, c, S, N] = sums;
  if (!(double(N) >= 0.001)) return false;

  const double q = -double(S) / double(N);
  if (!truncates_to_int32(q)) return false;
  centre.w = single(q);
  centre.E = static_cast<int32_t>(q);
  const double col = double(centre.E) * m + c;  // the centre's col at the truncated row
  if (!truncates_to_int32(col)) return false;
  centre.v = single(col);
  centre.F = static_cast<int32_t>(col);

  centre.r = single(std::sqrt(square(double(k.a1) - centre.w) + square(double(k.b1) - centre.v)));
  return centre.r != 0.0f;
}

// The arc error about `centre` after one more point.
inline float arc_error_after(float G, const ArcCentre& centre, float a, float b) {
  return single(G + square(double(centre.r) - std::sqrt(square(double(a) - centre.w) + square(double(b) - centre.v))));
}

bool closed_form_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, const ArcSums& sums,
                     SegmentFit& fit, float stop = std::numeric_limits<float>::infinity(),
                     const std::function<bool(const SegmentFit&)>* keep = nullptr) {
  ArcCentre centre;
  if (!closed_form_centre(k, sums, centre)) return false;
  if (keep != nullptr) {
    SegmentFit shape = fit;
    shape.center_row = centre.E;
    shape.center_col = centre.F;
    shape.radius = centre.r;
    shape.error = 0.0f;
    if (!(*keep)(shape)) return false;
  }
  // The sum only grows, so once it reaches `stop` the rest of the walk
  // cannot bring it back below: the partial sum is reported.
  float G = 0.0f;
  walk_piece_while(points, v1, v2, [&](float a, float b) {
    G = arc_error_after(G, centre, a, b);
    return G < stop;
  });
  fit.center_row = centre.E;
  fit.center_col = centre.F;
  fit.radius = centre.r;
  fit.error = G;
  return true;
}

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
SegmentFit fit_piece_until(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, float limit) {
  assert(v1 < points.corner_count && v2 < points.corner_count);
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
    const bool has_arc = stepwise_arc(points, v1, v2, chord, arc, StepwiseWalk::kProven, &sums, target);
    return choose(line, arc, has_arc);
  }
  if (chord.b1 == chord.b2)  // infinite slope of the bisector: every sum would be NaN
    return choose_fit(points, v1, v2, chord, line_error(points, v1, v2, chord), nullptr, limit);
  float line = 0.0f;
  const ArcSums sums = arc_sums<true>(points, v1, v2, chord, &line);
  return choose_fit(points, v1, v2, chord, line, &sums, limit);
}

// A batch of pieces from one first vertex, fitted side by side: the
// lanes' constants (a lane past the batch's count repeats its last piece),
// then each piece's line error and its arc's centre.
struct Batch {
  Chord chords[kFusedLanes];
  FusedSums<double> pieces[kFusedLanes];
  bool has_line[kFusedLanes], has_arc[kFusedLanes];
  FusedLanes lanes;
  uint32_t ends[kClosedFormBatch];  // the outline index of each piece's second vertex
  float line[kClosedFormBatch];
  ArcCentre centres[kClosedFormBatch];
  bool arc[kClosedFormBatch] = {};  // the piece has an arc, of centres[j]
  float stop[kClosedFormBatch];     // its arc's error is summed until it reaches this
};

// The lanes' constants of the `count` pieces from v1 to first, first + 1, ...
void start_lanes(Batch& b, const ContourPoints& points, uint32_t v1, uint32_t first, uint32_t count) {
  for (uint32_t j = 0; j < kFusedLanes; ++j) {
    b.chords[j] = chord_of(points, v1, first + std::min(j, count - 1));
    FusedSums<double>& f = b.pieces[j];
    f = fused_sums_for(b.chords[j]);
    b.has_line[j] = f.length != 0.0;
    b.has_arc[j] = b.chords[j].b1 != b.chords[j].b2;
    if (!b.has_line[j]) f.length = 1.0;  // a stand-in: the piece is fitted alone below
    if (!b.has_arc[j]) f.m = f.c = f.p0 = f.q0 = f.two_m = f.r0 = 0.0;  // keeps the unused sums finite
    FusedLanes& lanes = b.lanes;
    lanes.m[j] = f.m, lanes.c[j] = f.c, lanes.p0[j] = f.p0, lanes.q0[j] = f.q0, lanes.two_m[j] = f.two_m;
    lanes.r0[j] = f.r0, lanes.alpha[j] = f.alpha, lanes.beta[j] = f.beta, lanes.length[j] = f.length;
    lanes.S[j] = lanes.N[j] = lanes.line[j] = 0.0;
  }
  b.lanes.a1 = b.pieces[0].a1, b.lanes.b1 = b.pieces[0].b1;
}

// The arcs' errors side by side over the points they share, a stretch at
// a time until every one has reached its stop (a lane past `count`, or
// without an arc, repeats the arc `some_arc`); then each arc's own last
// points. The errors end in arcs.error.
void arc_errors(Batch& b, const PieceSpan& span, bool closing, uint32_t count, uint32_t some_arc, LaneWidth width,
                CentreLanes& arcs) {
  const ContourPoint* p = span.p;
  for (uint32_t j = 0; j < kCentreLanes; ++j) {
    const ArcCentre& centre = b.centres[j < count && b.arc[j] ? j : some_arc];
    arcs.row[j] = centre.w, arcs.col[j] = centre.v, arcs.radius[j] = centre.r, arcs.error[j] = 0.0;
  }
  const auto done = [&]() {
    for (uint32_t j = 0; j < count; ++j)
      if (b.arc[j] && !(arcs.error[j] >= b.stop[j])) return false;
    return true;
  };
  constexpr uint32_t kStretch = 64;
  const auto pass = [&](uint32_t from, uint32_t end) {
    for (uint32_t k = from; k < end; k += kStretch) {
      if (done()) return false;
      centre_pass_of(width, arcs, p, k, std::min(end, k + kStretch));
    }
    return true;
  };
  if (closing ? pass(span.first, span.size) && pass(0, span.second) : pass(span.first, span.second))
    for (uint32_t j = 0; j < count; ++j)
      if (b.arc[j]) {
        float G = static_cast<float>(arcs.error[j]);
        for (uint32_t k = span.second; k < b.ends[j] && G < b.stop[j]; ++k)
          G = arc_error_after(G, b.centres[j], static_cast<float>(p[k].row), static_cast<float>(p[k].col));
        arcs.error[j] = G;
      }
}

}  // namespace

void closed_form_errors_below(const ContourPoints& points, uint32_t v1, uint32_t first, uint32_t count, float limit,
                              float* errors, LaneWidth width, const ContourMoments* moments) {
  // With the contour's moments, a line whose floor already lies above its
  // arc's error (or both at or above the limit) is not summed at all.
  const bool line_later = moments != nullptr && !moments->prefix.empty();
  static_assert(kClosedFormBatch == kFusedLanes);
  [[maybe_unused]] const uint32_t L = points.corner_count;
  const bool closing = first < v1;
  assert(count >= 1 && count <= kClosedFormBatch && v1 < L);
  assert(closing ? first + count <= v1 : v1 < first && first + count <= L);

  Batch b;
  start_lanes(b, points, v1, first, count);

  // The points every piece of the batch has, in walking order (outline
  // indices from here on).
  const PieceSpan span = span_of(points, v1, first);
  const ContourPoint* p = span.p;
  const auto sums_pass = line_later ? arc_pass_of : fused_pass_of;
  if (closing) {
    sums_pass(width, b.lanes, p, span.first, span.size);
    sums_pass(width, b.lanes, p, 0, span.second);
  } else {
    sums_pass(width, b.lanes, p, span.first, span.second);
  }
  // Where each piece's second vertex lies: the lanes go on together, and
  // each piece takes its sums when they reach it.
  for (uint32_t j = 0; j < count; ++j) b.ends[j] = outline_index(points, first + j);
  uint32_t reached = span.second;

  // Each piece's own last points, then its line error and its arc's
  // centre.
  uint32_t arc_count = 0, some_arc = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t v2 = first + j;
    if (!b.has_line[j]) {
      errors[j] = piece_error_below(points, v1, v2, kClosedFormArcs, limit);
      continue;
    }
    FusedSums<double>& f = b.pieces[j];
    if (b.ends[j] > reached) sums_pass(width, b.lanes, p, reached, b.ends[j]), reached = b.ends[j];
    f.S = b.lanes.S[j], f.N = b.lanes.N[j], f.line = b.lanes.line[j];
    if (!closing) f.arc_point(b.chords[j].a2, b.chords[j].b2);  // the second vertex ends the arc's walk
    b.line[j] = single(f.line);
    b.arc[j] = b.has_arc[j] && closed_form_centre(b.chords[j], arc_sums_of(f), b.centres[j]);
    b.stop[j] = line_later ? limit : std::min(b.line[j], limit);
    if (b.arc[j]) ++arc_count, some_arc = j;
  }
  CentreLanes arcs;
  if (arc_count > 0) arc_errors(b, span, closing, count, some_arc, width, arcs);

  // The better of the two; a failed arc counts as a straight piece with a
  // huge error.
  for (uint32_t j = 0; j < count; ++j) {
    if (!b.has_line[j]) continue;
    const uint32_t v2 = first + j;
    const ContourPoint& a = points.points[v1];
    const ContourPoint& e = points.points[v2];
    SegmentFit straight{a.row, a.col, e.row, e.col, 0, 0, 0.0f, b.line[j]};
    SegmentFit curved = straight;
    if (b.arc[j]) curved.error = static_cast<float>(arcs.error[j]);
    if (line_later) {
      // The arc's error is exact below the limit, and at least the limit
      // otherwise.
      const double floor = line_error_floor(*moments, points, v1, v2);
      if (b.arc[j] && (curved.error < limit ? double(curved.error) < floor : floor >= limit)) {
        errors[j] = curved.error;
        continue;
      }
      straight.error = line_error(points, v1, v2, b.chords[j]);
    }
    errors[j] = choose(straight, curved, b.arc[j]).error;
  }
}

SegmentFit fit_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode) {
  return fit_piece_until(points, v1, v2, mode, std::numeric_limits<float>::infinity());
}

float piece_error_below(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, float limit) {
  return fit_piece_until(points, v1, v2, mode, limit).error;
}

bool fit_arc_candidate(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, SegmentFit& arc) {
  const Chord chord = chord_of(points, v1, v2);
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  arc = SegmentFit{first.row, first.col, second.row, second.col, 0, 0, 0.0f, 0.0f};
  if (mode == kStepwiseArcs) return stepwise_arc(points, v1, v2, chord, arc);
  if (chord.b1 == chord.b2) return false;
  return closed_form_arc(points, v1, v2, chord, arc_sums<false>(points, v1, v2, chord, nullptr), arc);
}

bool fit_arc_candidate_if(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, SegmentFit& arc,
                          const std::function<bool(const SegmentFit&)>& keep) {
  if (mode == kStepwiseArcs) return fit_arc_candidate(points, v1, v2, mode, arc) && keep(arc);
  const Chord chord = chord_of(points, v1, v2);
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  arc = SegmentFit{first.row, first.col, second.row, second.col, 0, 0, 0.0f, 0.0f};
  if (chord.b1 == chord.b2) return false;
  return closed_form_arc(points, v1, v2, chord, arc_sums<false>(points, v1, v2, chord, nullptr), arc,
                         std::numeric_limits<float>::infinity(), &keep);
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

bool closed_form_arc_centre(const ContourPoints& points, uint32_t v1, uint32_t v2, float& row, float& col) {
  const Chord chord = chord_of(points, v1, v2);
  if (chord.b1 == chord.b2) return false;
  ArcCentre centre;
  if (!closed_form_centre(chord, arc_sums<false>(points, v1, v2, chord, nullptr), centre)) return false;
  row = centre.w;
  col = centre.v;
  return true;
}

}  // namespace polyarc::detail
