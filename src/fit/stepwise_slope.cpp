// The slope bound of the proven walk, for where the series bound does not
// hold: one pass at the stretch's first centre bounds the slope of the
// error sum all along it (see docs/bounds.md, §10).
#include <algorithm>
#include <cmath>

#include "fit/stepwise_arc.h"
#include "fit/stepwise_internal.h"

namespace polyarc::detail {

using namespace stepwise_internal;

namespace {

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

}  // namespace

namespace stepwise_internal {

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

}  // namespace stepwise_internal

bool stepwise_slope_bounds(const ContourPoints& points, uint32_t v1, uint32_t v2, float row0, float col0, double DA,
                           double DB, int32_t k, double& slope, double& curvature) {
  SlopeStretch st;
  if (!slope_sums(points, v1, v2, chord_of(points, v1, v2), row0, col0, DA, DB, st)) return false;
  slope = st.G1_up;
  curvature = st.curvature(k);
  return curvature < HUGE_VAL;
}

uint64_t stepwise_slope_skipped() { return slope_skipped; }

}  // namespace polyarc::detail
