#include "fit/stepwise_arc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/arc_floor.h"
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
  const PieceSpan s = span_of(points, v1, v2);
  if (s.first < s.second) {
    centre_pass_of(LaneWidth::kBest, lanes, s.p, s.first, s.second + 1);
  } else {
    centre_pass_of(LaneWidth::kBest, lanes, s.p, s.first, s.size);
    centre_pass_of(LaneWidth::kBest, lanes, s.p, 0, s.second);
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

// ---------------------------------------------------------------------------
// The proven walk: the same stopping centre with far fewer evaluations.
//
// Within a stretch where the float step adds the same (row, col) increment
// D every time (true while neither coordinate changes binade), the centres
// lie exactly on the line c(s) = c0 + s D at s = 0, 1, 2, ... With exact
// arithmetic, the error of the centre c with the float radius r is
//   F = sum_p (d_p - r)^2,    d_p = |p - c|,
// and with rho = |v2 - c| the exact radius, g_p = d_p - rho and
// e = r - rho: F = G - 2 e A + n e^2, G = sum_p g_p^2, A = sum_p g_p, where
// |A| <= sqrt(n G) (Cauchy-Schwarz) and |e| is what rounding rho to float
// moved it. The float error differs from F by at most the rounding of n
// float additions and of the double terms.
//
// L_p = d_p^2 - rho^2 = alpha_p + beta_p s is linear along the line
// (alpha_p = |p - c0|^2 - |v2 - c0|^2, beta_p = -2 D.(p - v2)), and with
// y = L / rho^2, g_p^2 = rho^2 phi(y), phi(y) = (sqrt(1 + y) - 1)^2
// = y^2 / 4 - y^3 / 8 + 5 y^4 / 64 + R(y), R(y) = sum over k >= 5 of
// a_k y^k. |a_k|, k |a_k| and (k - 1) |a_k| fall from k = 5 on, so where
// |y| <= x_p < 1
//   |R| <= (7/128) |y|^5 / (1 - x_p),   |R'| <= (35/128) y^4 / (1 - x_p),
//   |R - y R'| <= (28/128) |y|^5 / (1 - x_p).
// So G = H + sum_p rho^2 R(y_p), with
//   H = Q2 / (4 rho^2) - Q3 / (8 rho^4) + 5 Q4 / (64 rho^6),
// Qm the sum of L_p^m: polynomials in s from a few sums.
// With y' = beta / rho^2 - 2 y rho' / rho and |rho'| <= |D|, the slope of
// rho^2 R(y) is R'(y) beta + 2 rho rho' (R - y R'), so the remainder's
// slope is at most
//   E1 = sum_p (35/128 L^4 |beta| / rho^8 + 7/16 |D| |L|^5 / rho^9) / (1 - x_p),
// |L_p| over the stretch being at most its larger end value. So
// G(i) - G(i + 1) >= H(i) - H(i + 1) - E1; where that exceeds what the
// roundings can take away from the two float errors, the step strictly
// lowers the float error and need not be evaluated. One pass over the
// points (no square root) gives the sums for the whole stretch.

constexpr double kU = 0x1p-53;  // the unit roundoff of double

// The sums of a piece's points along the line c0 + s D and the bounds
// taken from them for s in [0, B].
struct Stretch {
  double n = 0;                          // points
  double rho2 = 0, Dc = 0, D2 = 0;       // |c0 - v2|^2, D.(c0 - v2), |D|^2
  double S2[3] = {}, S3[4] = {}, S4[5] = {};  // sums of alpha^(m-j) beta^j
  double A2 = 0, A3[4] = {}, A4[5] = {};       // the same of |alpha| and |beta| (A2: j = 1)
  double ea_max = 0;                     // alpha's largest rounding
  std::vector<double>* ab = nullptr;     // alpha, beta, alpha's rounding of every point
  // Set by bound():
  double x = 0, rho_max = 0;             // |L| / rho^2 and rho at most
  double E0 = 0, E1 = 0, H_err = 0;      // |G - H|, |(G - H)'|, H's rounding

  double rho2_at(double s) const { return rho2 + 2 * s * Dc + s * s * D2; }
  double rho2_err_at(double s) const { return 4 * kU * (rho2 + 2 * s * std::fabs(Dc) + s * s * D2) + 2 * kU * rho2; }
  double H(double s) const {
    const double s2 = s * s;
    const double Q2 = S2[0] + 2 * s * S2[1] + s2 * S2[2];
    const double Q3 = S3[0] + 3 * s * S3[1] + 3 * s2 * S3[2] + s2 * s * S3[3];
    const double Q4 = S4[0] + 4 * s * S4[1] + 6 * s2 * S4[2] + 4 * s2 * s * S4[3] + s2 * s2 * S4[4];
    const double inv = 1 / rho2_at(s);
    return Q2 * inv / 4 - Q3 * inv * inv / 8 + 5 * Q4 * inv * inv * inv / 64;
  }
  // The largest |L_p(s)| / rho(s)^2 over the points (a guess for planning).
  double x_at(double s) const {
    double m = 0;
    for (size_t i = 0; i < ab->size() && i < 3 * size_t(n); i += 3) m = std::max(m, std::fabs((*ab)[i] + s * (*ab)[i + 1]));
    return m / rho2_at(s);
  }
  bool bound(int32_t B);
};

// The sums of the piece v1 -> v2 along c0 + s D (c0 = (row0, col0)); false
// when the bounds cannot be taken.
bool stretch_sums(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, float row0, float col0,
                  double DA, double DB, Stretch& out) {
  const PieceSpan span = span_of(points, v1, v2);
  const ContourPoint* p = span.p;
  const double cA = double(row0) - k.a2, cB = double(col0) - k.b2;  // c0 - v2
  const double rho2 = cA * cA + cB * cB;
  thread_local std::vector<double> ab;
  const uint32_t count = span.fit_points();
  if (ab.size() < 3 * size_t{count}) ab.resize(3 * size_t{count});
  double* next_ab = ab.data();
  // Two points at a time, side by side (a lone last point is taken twice,
  // with weight 0 the second time).
  typedef double Pair __attribute__((vector_size(16)));
  const auto magnitude = [](Pair x) { return x < 0 ? -x : x; };
  const auto larger = [](Pair x, Pair y) { return x > y ? x : y; };
  Pair w_max{}, ea_max{};
  Pair S2[3] = {}, S3[4] = {}, S4[5] = {}, A2{}, A3[4] = {}, A4[5] = {};
  const auto add = [&](uint32_t i, uint32_t j, Pair weight) __attribute__((always_inline)) {
    const Pair pr = {double(p[i].row), double(p[j].row)}, pc = {double(p[i].col), double(p[j].col)};
    const Pair wa = pr - k.a2, wb = pc - k.b2;
    const Pair qa = double(row0) - pr, qb = double(col0) - pc;
    const Pair d2 = qa * qa + qb * qb;
    const Pair alpha = d2 - rho2;
    const Pair beta = -2 * (DA * wa + DB * wb);  // exact (see below)
    const Pair ea = 4 * kU * (d2 + rho2);
    const Pair aa = magnitude(alpha), bb = magnitude(beta);
    const Pair a2 = alpha * alpha * weight, b2 = beta * beta;
    S2[0] += a2, S2[1] += alpha * beta * weight, S2[2] += b2 * weight;
    A2 += aa * bb * weight;
    S3[0] += a2 * alpha, S3[1] += a2 * beta, S3[2] += alpha * b2 * weight, S3[3] += b2 * beta * weight;
    A3[0] += a2 * aa, A3[1] += a2 * bb, A3[2] += aa * b2 * weight, A3[3] += b2 * bb * weight;
    S4[0] += a2 * alpha * alpha, S4[1] += a2 * alpha * beta, S4[2] += a2 * b2, S4[3] += alpha * b2 * beta * weight,
        S4[4] += b2 * b2 * weight;
    A4[1] += a2 * aa * bb, A4[3] += aa * b2 * bb * weight;
    next_ab[0] = alpha[0], next_ab[1] = beta[0], next_ab[2] = ea[0];
    if (weight[1] != 0) next_ab[3] = alpha[1], next_ab[4] = beta[1], next_ab[5] = ea[1];
    next_ab += weight[1] != 0 ? 6 : 3;
    ea_max = larger(ea_max, ea);
    w_max = larger(w_max, larger(magnitude(wa), magnitude(wb)));
  };
  const auto run = [&](uint32_t first, uint32_t end) {
    uint32_t i = first;
    for (; i + 2 <= end; i += 2) add(i, i + 1, Pair{1, 1});
    if (i < end) add(i, i, Pair{1, 0});
  };
  // The points of the error's sum (as walk_piece with the second vertex).
  if (span.first < span.second) {
    run(span.first, span.second + 1);
  } else {
    run(span.first, span.size);
    run(0, span.second);
  }
  const auto sum = [](Pair x) { return x[0] + x[1]; };
  for (int j = 0; j < 3; ++j) out.S2[j] = sum(S2[j]);
  for (int j = 0; j < 4; ++j) out.S3[j] = sum(S3[j]), out.A3[j] = sum(A3[j]);
  for (int j = 0; j < 5; ++j) out.S4[j] = sum(S4[j]), out.A4[j] = sum(A4[j]);
  out.A4[0] = out.S4[0], out.A4[2] = out.S4[2], out.A4[4] = out.S4[4];
  out.A2 = sum(A2);
  out.ea_max = std::max(ea_max[0], ea_max[1]);
  const double w_largest = std::max(w_max[0], w_max[1]);
  out.n = count;
  out.rho2 = rho2;
  out.Dc = DA * cA + DB * cB;
  out.D2 = DA * DA + DB * DB;
  out.ab = &ab;
  // beta is exact while D (a difference of two floats, at most 26 bits)
  // times w (an integer below 2^20) fits in 47 bits.
  return w_largest < 0x1p20 && count > 0 && out.D2 > 0;
}

// Takes the bounds for s in [0, B]; false when they cannot be taken.
bool Stretch::bound(int32_t B) {
  const double relative = (n + 8) * kU * 1.01;  // the sums' own rounding, relative
  const double s_least = std::clamp(-Dc / D2, 0.0, double(B));
  const double rho_min2 = std::min({rho2_at(0) - rho2_err_at(0), rho2_at(B) - rho2_err_at(B),
                                    rho2_at(s_least) - rho2_err_at(s_least) - 8 * kU * rho2_at(s_least)});
  if (!(rho_min2 > 0)) return false;
  const double rho_min = std::sqrt(rho_min2) * (1 - 4 * kU);
  rho_max = std::sqrt(std::max(rho2_at(0) + rho2_err_at(0), rho2_at(B) + rho2_err_at(B))) * (1 + 4 * kU);
  // |L_p| over the stretch (its larger end value, with the roundings),
  // and each point's own |y| <= x_p for the 1 / (1 - x_p) of its terms.
  const double up = (1 + relative) * (1 + 16 * kU);
  const double inv_rho_min2 = 1 / rho_min2 * (1 + 4 * kU);
  double S4b = 0, S5 = 0, L_max = 0;  // sums of Lm^4 |beta| / (1 - x_p), Lm^5 / (1 - x_p)
  for (size_t i = 0; i < 3 * size_t(n); i += 3) {
    const double alpha = (*ab)[i], beta = (*ab)[i + 1], ea = (*ab)[i + 2];
    const double aa = std::fabs(alpha), bb = std::fabs(beta);
    const double Lm = std::max(aa, std::fabs(alpha + B * beta)) + ea + 2 * kU * (aa + B * bb);
    const double Lm4 = square(Lm * Lm) / (1 - std::min(Lm * inv_rho_min2 * up, 0.9)) * (1 + 8 * kU);
    S4b += Lm4 * bb;
    S5 += Lm4 * Lm;
    L_max = std::max(L_max, Lm);
  }
  x = L_max * up * inv_rho_min2;
  if (!(x <= 0.9)) return false;
  const double Dlen = std::sqrt(D2) * (1 + 4 * kU);
  const double rho8 = square(rho_min2 * rho_min2);
  E1 = (35.0 / 128 * S4b / rho8 + 7.0 / 16 * Dlen * S5 / (rho8 * rho_min)) * up * (1 + 8 * kU);
  E0 = 7.0 / 128 * S5 / rho8 * up * (1 + 8 * kU);
  // H's rounding anywhere on the stretch: the sums of absolute values grow
  // with s, rho^2 is at least rho_min2; alpha's rounding e moves a sum of
  // m-th powers by at most m e (|a| + e)^(m-1) a term.
  const double s = B, s2 = s * s, s3 = s2 * s;
  const double Q2_abs = S2[0] + 2 * s * A2 + s2 * S2[2];
  const double Q3_abs = A3[0] + 3 * s * A3[1] + 3 * s2 * A3[2] + s3 * A3[3];
  const double Q2_err = relative * Q2_abs + 2.02 * ea_max * (std::sqrt(n * Q2_abs) + n * ea_max);
  const double Q3_err =
      relative * Q3_abs + 3.03 * ea_max * (Q2_abs + 2 * ea_max * std::sqrt(n * Q2_abs) + n * ea_max * ea_max);
  const double Q4_abs = A4[0] + 4 * s * A4[1] + 6 * s2 * A4[2] + 4 * s3 * A4[3] + s2 * s2 * A4[4];
  const double Q4_err = relative * Q4_abs + 4.04 * ea_max * (Q3_abs + 3 * ea_max * Q2_abs +
                                                             3 * ea_max * ea_max * std::sqrt(n * Q2_abs) +
                                                             n * ea_max * ea_max * ea_max);
  const double rho4 = rho_min2 * rho_min2, rho6 = rho4 * rho_min2;
  const double t2 = Q2_abs / (4 * rho_min2), t3 = Q3_abs / (8 * rho4), t4 = 5 * Q4_abs / (64 * rho6);
  const double rel_R = rho2_err_at(s) / rho_min2 * 1.01;
  H_err = (Q2_err / (4 * rho_min2) + Q3_err / (8 * rho4) + 5 * Q4_err / (64 * rho6) + t2 * (rel_R + 8 * kU) +
           t3 * (2.02 * rel_R + 10 * kU) + t4 * (3.03 * rel_R + 12 * kU)) * 1.01;
  return true;
}

// How closely the guess of `retry` below is taken (each try costs a pass
// over the points).
constexpr int32_t kGuessStep = 8;

// The series is not tried where some |L| / rho^2 is above this, and the
// slope proof only where some is above the second (below, a failed try of
// the slope proof costs more than the steps it would show).
constexpr double kFarForSeries = 3;
constexpr double kFarForSlope = 1;

// The steps from c0 along the stretch c0 + s D, s = 0 .. B, shown to lower
// the float error: the float error of c0 + i D is above that of
// c0 + (i + 1) D for every i below the returned count. `to_least`: where
// H stops falling, in steps from c0 (an estimate for planning; 1e9 when
// it falls all along). `retry`: when nothing is shown this near the
// midpoint, the steps after which another try looks worth it (else 0).
int32_t proven_steps(const CentreSteps& steps, const Trial& c0, double DA, double DB, int32_t B, double& to_least,
                     int32_t& retry) {
  const Chord& k = steps.k;
  to_least = -1;
  retry = 0;
  Stretch st;
  if (!stretch_sums(steps.points, steps.v1, steps.v2, k, c0.row, c0.col, DA, DB, st)) return 0;
  const double n = st.n;
  const double omega = 0x1p-24 + 0x1p-52;  // rounding a double sum to float
  if (n * omega >= 0.01) return 0;
  const double gamma = n * omega / (1 - n * omega);

  // The stretch goes on to where H stops falling: |L| is smallest there,
  // and beyond it no step is shown anyway (found by bisection, taking H
  // to fall and then rise; a guess only, for the stretch's length).
  const auto rises = [&](int32_t s) { return !(st.H(s + 1) < st.H(s)); };
  if (!rises(B - 1)) {
    to_least = 1e9;
  } else {
    int32_t lo = 0, hi = B - 1;  // H falls at lo (unless lo = 0), rises at hi
    if (rises(0)) hi = 0;
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      (rises(mid) ? hi : lo) = mid;
    }
    to_least = hi;
    B = std::max(hi, 1);
  }
  // Where |L| / rho^2 gets below 0.7 along the line (a guess of where the
  // bounds start to hold), for `retry`.
  const auto guess_retry = [&]() {
    int32_t lo = 0, hi = kGuessStep;
    while (hi < 4096 && st.x_at(hi) > 0.7) lo = hi, hi *= 2;
    while (hi - lo > kGuessStep) {
      const int32_t mid = lo + (hi - lo) / 2;
      (st.x_at(mid) > 0.7 ? lo : hi) = mid;
    }
    retry = hi;
  };
  if (!st.bound(B)) {
    guess_retry();
    return 0;
  }
  const double E0 = st.E0, E1 = st.E1, H_err = st.H_err, rho_max = st.rho_max;
  // Every distance from a centre to a point (d^2 <= rho^2 (1 + x)) and
  // the double rounding of the terms.
  const double rho_top = rho_max * (1 + 2 * st.x);
  const double beta_round = 1.01 * n * (8 * kU * (rho_top + rho_max) * (rho_top + rho_max) + 3 * kU * (rho_top + rho_max));
  // For the centre t: the part of its float error's departure from G that
  // comes from the radius's rounding (2 e A), n e^2, and F's ceiling, given
  // a ceiling of G.
  const auto centre_noise = [&](const Trial& t, double G_up, double& F_up, double& e_term) {
    const double rho_d = std::sqrt(square(double(k.a2) - t.row) + square(double(k.b2) - t.col));
    const double r = single(rho_d);
    const double e = std::fabs(r - rho_d) + 3 * kU * rho_d;
    const double A = std::sqrt(n * std::max(G_up, 0.0)) * (1 + 4 * kU);
    F_up = (G_up + 2 * e * A + n * e * e) * (1 + 4 * kU);
    e_term = 2 * e * A * (1 + 4 * kU);
    return n * e * e;
  };
  // First a check with the roundings' largest values over the stretch
  // (G at most its value at c0 while every step is shown to lower it):
  // steps whose fall clears that need no more; the others get their own.
  const double G0_up = st.H(0) + H_err + E0;
  const double e_max = std::ldexp(1.0, std::ilogb(rho_max) - 24) + 3 * kU * rho_max;  // half a float step, and more
  const double A_max = std::sqrt(n * std::max(G0_up, 0.0)) * (1 + 4 * kU);
  const double F_max = (G0_up + 2 * e_max * A_max + n * e_max * e_max) * (1 + 4 * kU);
  const double noise_max = (4 * e_max * A_max + n * e_max * e_max + 2 * gamma * (F_max + beta_round) + 2 * beta_round) *
                           (1 + 8 * kU) * 1.001;
  double H_i = st.H(0);
  bool fine = false;  // F_i, e_i hold the values of c
  double F_i = 0, e_i = 0;
  const double margin = 2 * H_err + E1;
  int32_t proven = 0;
  // The centre at step i is c0 + i D exactly (the stretch's steps are
  // equal), so it is computed only where needed.
  const auto centre = [&](int32_t i) {
    return Trial{single(c0.row + i * DA), single(c0.col + i * DB), 0.0f, 0.0f};
  };
  for (int32_t i = 0; i < B; ++i) {
    const double H_n = st.H(i + 1);
    const double fall = (H_i - H_n) - margin;
    if (fall > noise_max) {
      proven = i + 1;
      H_i = H_n, fine = false;
      continue;
    }
    const Trial c = centre(i), next = centre(i + 1);
    if (!fine) centre_noise(c, H_i + H_err + E0, F_i, e_i);
    double F_n = 0, e_n = 0;
    const double ne2 = centre_noise(next, H_n + H_err + E0, F_n, e_n);
    const double noise = e_i + e_n + ne2 + gamma * (F_i + F_n + 2 * beta_round) + 2 * beta_round;
    if (!(fall > noise * 1.001)) {
      if (i == 0 && st.x > 0.5) guess_retry();
      break;
    }
    proven = i + 1;
    H_i = H_n, F_i = F_n, e_i = e_n, fine = true;
  }
  return proven;
}

// ---------------------------------------------------------------------------
// The slope proof, for where the series above does not hold (|L| >= rho^2,
// a long piece seen from near its chord): along the stretch c(s) = c0 + s D,
// s in [0, k], with f_p = |c - p| - |c - v2| and G = sum_p f_p^2,
//   G' = 2 sum_p f_p f_p',   G'' = 2 sum_p (f_p'^2 + f_p f_p'').
// A distance d to a fixed point along a line has |d'| <= |D| and
// 0 <= d'' <= |D|^2 / d, so |f_p''| <= K_p = |D|^2 / min(d_p, rho) over the
// stretch (the distances' least values on it), |f_p'| grows from its value
// at c0 by at most s K_p (and stays below 2 |D|), |f_p| by at most
// s |f_p'(0)| + s^2 K_p / 2. One pass at c0 gives G'(0) and these; then
// G'(t) <= G'(0) + t C on [0, k], C the ceiling of G'' there, and where that
// stays below minus the roundings' allowance, every step of the stretch
// lowers the float error (G falls all along, so G(0) bounds G on it).

// What the pass at c0 gives, rounded outward. With K = |D|^2 / m, m the
// least distance of the stretch to any of the points or to v2, K bounds
// every |f_p''|, and
//   G'' <= 2 sum_p ((|f_p'(0)| + s K)^2 + (|f_p(0)| + s |f_p'(0)| + s^2 K / 2) K),
// a polynomial in s from three sums.
struct SlopeStretch {
  double n = 0;
  double G_up = 0, G1_up = 0;          // G(0) and G'(0) at most
  double F = 0, Fd = 0, Fd2 = 0;       // the sums of |f|, |f'| and f'^2 at c0, at most
  double D2_up = 0, Dlen_up = 0;       // |D|^2 and |D| at most
  double d_lo = 0, perp_lo = 0;        // every distance at c0 and from the line, at least (v2's too)
  double rho_up = 0, d_up = 0;         // |c0 - v2| and the largest |c0 - p|, at most
  double rho_lo = 0;                   // |c0 - v2| at least

  // The ceiling of G'' over [0, k]; infinite when a distance can get near 0.
  double curvature(double k) const {
    // The least distance over [0, k]: each is at least its value at c0
    // less k |D|, and at least its distance from the line.
    const double m = std::max((d_lo - k * Dlen_up * (1 + 4 * kU)) * (1 - 4 * kU), perp_lo);
    if (!(m > 1e-3)) return HUGE_VAL;
    const double K = D2_up / m * (1 + 4 * kU);
    const double kK = k * K;
    const double sum = Fd2 + 2 * kK * Fd + n * kK * kK + K * F + kK * Fd + n * kK * kK / 2;
    return 2 * sum * (1 + 32 * kU);
  }
  // The ceiling of rho and of every distance over [0, k].
  double rho_max(double k) const { return (rho_up + k * Dlen_up) * (1 + 4 * kU); }
  double d_max(double k) const { return (d_up + k * Dlen_up) * (1 + 4 * kU); }
};

// The pass at c0 = (row0, col0) over the piece's points (those of its error
// sum); false when no bound is taken.
bool slope_sums(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, float row0, float col0,
                double DA, double DB, SlopeStretch& out) {
  const uint32_t count = span_of(points, v1, v2).fit_points();
  if (count == 0) return false;
  out.n = count;
  out.D2_up = (DA * DA + DB * DB) * (1 + 4 * kU);
  out.Dlen_up = std::sqrt(out.D2_up) * (1 + 2 * kU);
  if (!(out.D2_up > 0)) return false;
  // A distance's rounding (relative, generous), and that of its slope.
  const double ed = 16 * kU, efd = 64 * kU * out.Dlen_up;
  const double wA = double(row0) - k.a2, wB = double(col0) - k.b2;
  const double rho = std::sqrt(wA * wA + wB * wB);
  if (!(rho > 0)) return false;
  const double rho_d = (DA * wA + DB * wB) / rho;
  out.rho_lo = rho * (1 - 4 * kU);
  out.rho_up = rho * (1 + 4 * kU);
  double g = 0, g_abs = 0, g_err = 0, G = 0, G_err = 0, d_up = 0, d_lo = rho, F = 0, Fd = 0, Fd2 = 0;
  // The distance from the line c0 + s D is |cross| / |D|.
  double cross_lo = std::fabs(wA * DB - wB * DA) - 4 * kU * (std::fabs(wA * DB) + std::fabs(wB * DA));
  walk_piece(points, v1, v2, true, [&](float a, float b) {
    const double qa = double(row0) - a, qb = double(col0) - b;
    const double d = std::sqrt(qa * qa + qb * qb);
    const double dd = d > 0 ? (DA * qa + DB * qb) / d : 0;
    const double f = d - rho, fd = dd - rho_d;
    const double ef = ed * (d + rho), fa = std::fabs(f), fda = std::fabs(fd);
    g += f * fd;
    g_abs += fa * fda;
    g_err += fa * efd + fda * ef + ef * efd;
    G += f * f;
    G_err += 2 * fa * ef + ef * ef;
    F += fa + ef;
    Fd += fda + efd;
    Fd2 += (fda + efd) * (fda + efd);
    d_up = std::max(d_up, d);
    d_lo = std::min(d_lo, d);
    cross_lo = std::min(cross_lo, std::fabs(qa * DB - qb * DA) - 4 * kU * (std::fabs(qa * DB) + std::fabs(qb * DA)));
  });
  const double sum_round = (out.n + 4) * kU;
  out.G1_up = 2 * (g + (g_err + sum_round * g_abs) * 1.01);
  out.G_up = (G + (G_err + sum_round * G) * 1.01) * (1 + 2 * kU);
  out.F = (F + sum_round * F) * (1 + 2 * kU);
  out.Fd = (Fd + sum_round * Fd) * (1 + 2 * kU);
  out.Fd2 = (Fd2 + sum_round * Fd2) * (1 + 4 * kU);
  out.d_up = d_up * (1 + 4 * kU);
  out.d_lo = d_lo * (1 - 4 * kU);
  out.perp_lo = std::max(cross_lo / out.Dlen_up * (1 - 4 * kU), 0.0);
  return true;
}

// What the float roundings can take from the fall of the exact sum over
// one step, for two centres on a stretch where rho and every distance stay
// below rho_max and d_max and G stays below G_up: the radius's rounding to
// float (its 2 e A and n e^2), the double terms and the n float additions.
double rounding_allowance(double n, double rho_max, double d_max, double G_up) {
  const double omega = 0x1p-24 + 0x1p-52;  // rounding a double sum to float
  const double gamma = n * omega / (1 - n * omega);
  const double beta_round = 1.01 * n * (8 * kU * (d_max + rho_max) * (d_max + rho_max) + 3 * kU * (d_max + rho_max));
  const double e_max = std::ldexp(1.0, std::ilogb(rho_max) - 24) + 3 * kU * rho_max;
  const double A_max = std::sqrt(n * std::max(G_up, 0.0)) * (1 + 4 * kU);
  const double F_max = (G_up + 2 * e_max * A_max + n * e_max * e_max) * (1 + 4 * kU);
  return (4 * e_max * A_max + n * e_max * e_max + 2 * gamma * (F_max + beta_round) + 2 * beta_round) *
         (1 + 8 * kU) * 1.001;
}

// Whether the slope proof shows every step of [0, k] to lower the float
// error.
bool slope_shows(const SlopeStretch& st, int32_t k) {
  const double C = st.curvature(k);
  if (!(C < HUGE_VAL)) return false;
  const double fall = -(st.G1_up + k * C * (1 + 2 * kU)) * (1 - 4 * kU);
  return fall > rounding_allowance(st.n, st.rho_max(k), st.d_max(k), st.G_up) * (1 + 1e-9);
}

// Steps skipped by the slope proof on this thread (for the tests).
thread_local uint64_t slope_skipped = 0;

// The steps from c0 along the stretch c0 + s D, s = 0 .. B, shown by the
// slope proof to lower the float error; 0 when fewer than the fewest worth
// it (`least`).
int32_t slope_steps(const CentreSteps& steps, const Trial& c0, double DA, double DB, int32_t B, int32_t least,
                    double& far) {
  SlopeStretch st;
  far = HUGE_VAL;
  if (!slope_sums(steps.points, steps.v1, steps.v2, steps.k, c0.row, c0.col, DA, DB, st)) return 0;
  far = square(st.d_up / st.rho_lo) - 1;
  if (st.n * (0x1p-24 + 0x1p-52) >= 0.01 || !(st.G1_up < 0)) return 0;
  // Near the least error G is nearly quadratic: G' reaches 0 about
  // -G'(0) / G'' on, and a stretch of half that is likely shown.
  const double C0 = st.curvature(0);
  double guess = C0 > 0 ? -st.G1_up / C0 * 0.6 : double(B);
  int32_t k = static_cast<int32_t>(std::min(guess, double(B)));
  for (; k >= least; k /= 2)
    if (slope_shows(st, k)) {
      slope_skipped += uint64_t(k);
      return k;
    }
  return 0;
}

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

// Whether every centre of the walk from `start` (index `first`) to index
// `last` is shown to have a float error of at least `target`. With v2 the
// origin, every point's d + r <= 2 |c| + reach, so the error sum is at
// least N(c) / (2 |c| + reach)^2, N(c) = q2 - 4 c.g + 4 c^T W c; along each
// stretch of equal float steps the centres lie exactly on a line, where N
// is a quadratic in the step; the float roundings are taken off as in
// arc_error_floor.
bool path_at_least(const CentreSteps& steps, const Trial& start, int32_t first, int32_t last,
                   const CircleFloorSums& sums, float target) {
  if (sums.count == 0 || sums.reach2 == 0 || !(target > 0)) return false;
  const Chord& k = steps.k;
  const double n = sums.count;
  const double reach = std::sqrt(sums.reach2) * (1 + 4 * kU);
  // The floor before rounding that the roundings leave at least `target`.
  const double slip = 1.01 * 0x1p-24 * (stepwise_reach(k) + reach);
  const double root =
      std::sqrt((target + n * 0x1p-140) / ((1 - (n + 6) * 0x1p-24) * (1 - 1e-6))) * (1 + 4 * kU) + std::sqrt(n) * slip;
  const double needed = root * root * (1 + 8 * kU);
  const double g_abs = std::fabs(sums.ga) + std::fabs(sums.gb);
  const double trace = sums.waa + sums.wbb + 2 * std::fabs(sums.wab);
  Trial c = start;
  int32_t j = first;
  while (j < last) {
    Trial next;
    steps.step(c, next);
    const double DA = double(next.row) - c.row, DB = double(next.col) - c.col;
    Trial end = next;
    int32_t B = 1;
    while (j + B < last) {
      steps.step(end, next);
      if (double(next.row) - end.row != DA || double(next.col) - end.col != DB) break;
      end = next;
      ++B;
    }
    // N(s) = N0 + N1 s + N2 s^2 along c + s D, s in [0, B].
    const double mA = double(c.row) - k.a2, mB = double(c.col) - k.b2;
    const double Wm_a = sums.waa * mA + sums.wab * mB, Wm_b = sums.wab * mA + sums.wbb * mB;
    const double WD_a = sums.waa * DA + sums.wab * DB, WD_b = sums.wab * DA + sums.wbb * DB;
    const double N0 = sums.q2 - 4 * (mA * sums.ga + mB * sums.gb) + 4 * (mA * Wm_a + mB * Wm_b);
    const double N1 = -4 * (DA * sums.ga + DB * sums.gb) + 8 * (DA * Wm_a + DB * Wm_b);
    const double N2 = 4 * (DA * WD_a + DB * WD_b);
    const auto N = [&](double s) { return N0 + N1 * s + N2 * s * s; };
    const auto dist = [&](double s) { return std::hypot(mA + s * DA, mB + s * DB) * (1 + 4 * kU); };
    for (int32_t sa = 0; sa < B; sa += 32) {
      const int32_t sb = std::min(sa + 32, B);
      double least = std::min(N(sa), N(sb));
      if (N2 > 0) {
        const double v = -N1 / (2 * N2);
        if (v > sa && v < sb) least = std::min(least, N(v));
      }
      const double far = std::max(dist(sa), dist(sb));
      least -= 64 * kU * (sums.q2 + 4 * (far + 1) * g_abs + 4 * (far + 1) * (far + 1) * trace);
      const double top = 2 * far + reach;
      if (!(least >= needed * top * top)) return false;
    }
    c = end;
    j += B;
  }
  return true;
}

}  // namespace

// Arc whose centre starts at the chord's midpoint and moves one pixel at a
// time along the bisector while the arc error falls, at most 2000 steps.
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
// the largest coordinate per step, doubled for safety).
double stepwise_reach(const Chord& k) {
  const double half_chord = std::sqrt(square(double(k.a1) - k.a2) + square(double(k.b1) - k.b2)) / 2;
  const double largest = std::max({std::fabs(k.a1), std::fabs(k.b1), std::fabs(k.a2), std::fabs(k.b2)});
  const double steps = kMaxSteps + 2.0;
  return half_chord + steps + steps * 0x1p-23 * (largest + steps + 1) + 0.01;
}

bool stepwise_stretch_bounds(const ContourPoints& points, uint32_t v1, uint32_t v2, float row0, float col0, double DA,
                             double DB, int32_t B, std::vector<double>& h, double& within, double& fall_within) {
  Stretch st;
  if (!stretch_sums(points, v1, v2, chord_of(points, v1, v2), row0, col0, DA, DB, st) || !st.bound(B)) return false;
  h.resize(size_t(B) + 1);
  for (int32_t s = 0; s <= B; ++s) h[size_t(s)] = st.H(s);
  within = st.E0 + st.H_err;
  fall_within = st.E1 + 2 * st.H_err;
  return true;
}

bool stepwise_slope_bounds(const ContourPoints& points, uint32_t v1, uint32_t v2, float row0, float col0, double DA,
                           double DB, int32_t k, double& slope, double& curvature) {
  SlopeStretch st;
  if (!slope_sums(points, v1, v2, chord_of(points, v1, v2), row0, col0, DA, DB, st)) return false;
  slope = st.G1_up;
  curvature = st.curvature(k);
  return curvature < HUGE_VAL;
}

uint64_t stepwise_slope_skipped() { return slope_skipped; }
