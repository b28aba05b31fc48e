#include "ga/piece_fit.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Rounds a value to float as it is stored.
inline float single(double x) { return static_cast<float>(x); }

inline double square(double x) { return x * x; }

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

// Sum of the squared distances of the error walk from the line through the
// two vertices. Two vertices on one pixel (only possible when a contour meets
// itself) leave no line: each point then counts its squared distance from
// that pixel.
float line_error(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k) {
  const double chord = std::sqrt(square(double(k.a1) - k.a2) + square(double(k.b2) - k.b1));
  float error = 0.0f;
  walk_piece(points, v1, v2, false, [&](float a, float b) {
    double term;
    if (chord == 0.0) {
      term = square(double(a) - k.a1) + square(double(b) - k.b1);
    } else {
      const float d = single(std::fabs((double(k.a2) - k.a1) * (double(b) - k.b1) -
                                       (double(k.b2) - k.b1) * (double(a) - k.a1)));
      term = square(double(d) / chord);
    }
    error = single(error + term);
  });
  return error;
}

Chord chord_of(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  return Chord{static_cast<float>(first.row), static_cast<float>(first.col), static_cast<float>(second.row),
               static_cast<float>(second.col)};
}

// The sums of the least-squares arc; requires k.b1 != k.b2.
ArcSums arc_sums(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k) {
  ArcSums sums;
  const float m = sums.m = single(-(double(k.a2) - k.a1) / (double(k.b2) - k.b1));
  const float c = sums.c = single((double(k.b1) + k.b2) / 2 - (double(k.a1) + k.a2) * m / 2);

  // Parts of P, Q and R that do not depend on the point.
  const double p0 = -double(k.a1) - double(m) * k.b1;
  const double q0 = square(double(k.b1) - c) + square(double(k.a1));
  const double two_m = 2.0 * m;
  const double r0 = -2.0 * k.a1 - two_m * (double(k.b1) - c);
  float S = 0.0f;
  float N = 0.0f;
  walk_piece(points, v1, v2, true, [&](float a, float b) {
    const float P = single((p0 + a) + double(m) * b);
    const float Q = single((q0 - square(double(a))) - square(double(b) - c));
    const float R = single((r0 + 2.0 * a) + two_m * (double(b) - c));
    S = single(double(P) * Q + S);
    N = single(double(P) * R + N);
  });
  sums.S = S;
  sums.N = N;
  return sums;
}

// Least-squares arc with its centre on the chord's perpendicular bisector
// col = m * row + c. Returns false when there is no usable arc: the bisector
// is vertical (b1 == b2), the points lie on the chord (N small or not a
// number), the centre lies beyond the int32 range, or the radius is 0.
bool closed_form_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, SegmentFit& fit) {
  if (k.b1 == k.b2) return false;  // infinite slope: every sum would be NaN
  const auto [m, c, S, N] = arc_sums(points, v1, v2, k);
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
  float G = 0.0f;
  walk_piece(points, v1, v2, false, [&](float a, float b) {
    G = single(G + square(double(r) - std::sqrt(square(double(a) - w) + square(double(b) - v))));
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

Trial evaluate_centre(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, float x, float y) {
  Trial t{x, y, single(std::sqrt(square(double(k.a2) - x) + square(double(k.b2) - y))), 0.0f};
  walk_piece(points, v1, v2, true, [&](float a, float b) {
    t.error = single(t.error + square(std::sqrt(square(double(x) - a) + square(double(y) - b)) - t.radius));
  });
  return t;
}

// Arc whose centre starts at the chord's midpoint and moves one pixel at a
// time along the bisector while the arc error falls, at most 2000 steps.
// Returns false only when the two vertices are one pixel (no chord, no
// direction to search in).
bool stepwise_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, SegmentFit& fit) {
  constexpr int32_t kMaxSteps = 2000;
  const float am = single((double(k.a2) + k.a1) / 2);
  const float bm = single((double(k.b2) + k.b1) / 2);
  float nA = single(double(k.b1) - k.b2);
  float nB = single(double(k.a2) - k.a1);
  const float length = single(std::sqrt(square(nA) + square(nB)));
  if (length == 0.0f) return false;
  nA = single(double(nA) / length);
  nB = single(double(nB) / length);

  Trial C = evaluate_centre(points, v1, v2, k, am, bm);
  Trial T = evaluate_centre(points, v1, v2, k, single(1.0 * nA + am), single(1.0 * nB + bm));
  Trial result;
  if (C.error > T.error) {
    for (int32_t n = 0; C.error > T.error && n < kMaxSteps; ++n) {
      C = T;  // the same centre evaluates to the same bits
      T = evaluate_centre(points, v1, v2, k, single(T.row + 1.0 * nA), single(T.col + 1.0 * nB));
    }
    result = C;
  } else {
    for (int32_t n = 0; C.error < T.error && n < kMaxSteps; ++n) {
      T = C;
      C = evaluate_centre(points, v1, v2, k, single(C.row - 1.0 * nA), single(C.col - 1.0 * nB));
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

}  // namespace

SegmentFit fit_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode) {
  assert(v1 < points.contour_length && v2 < points.contour_length);
  assert(mode == kClosedFormArcs || mode == kStepwiseArcs);
  const ContourPoint& first = points.points[v1];
  const ContourPoint& second = points.points[v2];
  const Chord chord = chord_of(points, v1, v2);

  const SegmentFit line{first.row, first.col, second.row, second.col, 0, 0, 0.0f,
                        line_error(points, v1, v2, chord)};
  SegmentFit arc = line;
  const bool has_arc = mode == kStepwiseArcs ? stepwise_arc(points, v1, v2, chord, arc)
                                             : closed_form_arc(points, v1, v2, chord, arc);
  if (!has_arc) {
    arc.center_row = 0;
    arc.center_col = 0;
    arc.radius = 0.0f;
    arc.error = kFailedArcError;
  }
  return arc.error < line.error ? arc : line;  // equal errors: straight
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
  return arc_sums(points, v1, v2, chord);
}

SegmentFit memo_fit_piece(PieceFitMemo& memo, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          int32_t mode) {
  const PieceKey key{v1, v2, mode};
  if (auto it = memo.fits.find(key); it != memo.fits.end()) return it->second;
  const SegmentFit fit = fit_piece(points, v1, v2, mode);
  try {
    memo.fits.emplace(key, fit);
  } catch (const std::bad_alloc&) {
    // Not kept; the next request fits it again.
  }
  return fit;
}
