// The series bound of the proven walk: along a stretch of equal float
// steps, the exact error sum of the centres is a short power series in the
// step, from one pass over the piece's points (see docs/bounds.md, §9).
#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/stepwise_arc.h"
#include "fit/stepwise_internal.h"

namespace polyarc::detail {

using namespace stepwise_internal;

namespace {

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

}  // namespace

namespace stepwise_internal {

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

}  // namespace stepwise_internal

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

}  // namespace polyarc::detail
