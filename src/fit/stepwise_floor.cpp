// The floor of the stepwise arc: its centre stays near the chord's
// bisector, so its error is at least the least error of the circles through
// the second vertex centred there, from a few exact sums of the points
// (docs/bounds.md, §6).
#include <algorithm>
#include <cmath>

#include "fit/arc_floor.h"
#include "fit/arc_floor_internal.h"
#include "fit/stepwise_arc.h"

namespace polyarc::detail {

using namespace floor_internal;

namespace {

// N(t) = P0 - 2 P1 t + P2 t^2 of the centres on the chord's bisector, the
// drift's terms K0 and K1 (over |g|), and the chord g = v1 - v2.
struct BisectorSums {
  double P0 = 0, P1 = 0, P2 = 0;
  double K0 = 0, K1 = 0;
  double chord2 = 0, chord = 0;  // |g|^2 and |g|
};

// The sums of the piece's points about the second vertex v2; false when N
// or the chord vanishes, and nothing can be said.
bool bisector_sums(const ContourPoints& points, uint32_t v2, const PieceLine& p, BisectorSums& out) {
  const Sums& s = p.s;
  const __int128 n = p.count;
  const __int128 Va = points.points[v2].row, Vb = points.points[v2].col;
  const __int128 ga = p.a1 - Va, gb = p.b1 - Vb, ua = -gb, ub = ga;
  const About w = sums_about(s, n, Va, Vb);
  const __int128 Waa = w.Waa, Wab = w.Wab, Wbb = w.Wbb, qwa = w.qwa, qwb = w.qwb, qq = w.qq;
  const __int128 gWg = ga * ga * Waa + 2 * ga * gb * Wab + gb * gb * Wbb;
  const __int128 P0i = qq - 2 * (ga * qwa + gb * qwb) + gWg;
  const __int128 P1i = (ua * qwa + ub * qwb) - (ga * ua * Waa + (ga * ub + gb * ua) * Wab + gb * ub * Wbb);
  const __int128 P2i = ua * ua * Waa + 2 * ua * ub * Wab + ub * ub * Wbb;
  const __int128 K0i = ga * qwa + gb * qwb - gWg;
  const __int128 K1i = ua * ga * Waa + (ua * gb + ub * ga) * Wab + ub * gb * Wbb;
  out.P0 = double(P0i), out.P1 = double(P1i), out.P2 = double(P2i);
  out.chord2 = static_cast<double>(ga * ga + gb * gb), out.chord = std::sqrt(out.chord2);
  if (!(out.P2 > 0) || !(out.P0 > 0) || !(out.chord > 0)) return false;
  // The drift's terms (their roundings are covered by N's below).
  out.K0 = double(K0i) / out.chord, out.K1 = double(K1i) / out.chord;
  return true;
}

// The drift of a walk of `steps` steps from the midpoint: each step is
// rounded (at most half a float step of each coordinate on the way, the
// same every step within a binade) and the step itself is off the
// bisector's direction by a few roundings.
struct Drift {
  double mid_a, mid_b, dir_a, dir_b;
  Drift(const Chord& k, double chord)
      : mid_a((double(k.a1) + k.a2) / 2), mid_b((double(k.b1) + k.b2) / 2),
        dir_a(std::fabs(double(k.b1) - k.b2) / chord), dir_b(std::fabs(double(k.a2) - k.a1) / chord) {}
  double operator()(double steps) const {
    const double top_a = std::fabs(mid_a) + steps * dir_a + 2, top_b = std::fabs(mid_b) + steps * dir_b + 2;
    return steps * (u * std::sqrt(top_a * top_a + top_b * top_b) + 0x1p-22);
  }
};

// One side of the drift's band: N's coefficients with the drift's term,
// less what their roundings may be off (2 |t| e <= e (1 + t^2)), and
// kappa with the growth of rho.
struct Side {
  double P0, P1, P2, kappa;
};

Side side_of_band(const BisectorSums& q, double root_cap, double tau, double sign) {
  const double e = 1e-12 * (std::fabs(q.P1) + 2 * tau * std::fabs(q.K1));
  return Side{q.P0 - sign * 4 * tau * q.K0 - 1e-12 * (q.P0 + 4 * tau * std::fabs(q.K0)) - e,
              q.P1 - sign * 2 * tau * q.K1, q.P2 - e, root_cap + 2 * tau};
}

// For a side: delta fitted to rho at the least ratio (found with a first
// guess, the radius of the smallest N, then once more from where that
// least lies); a (a + b) mu^2 - (P2 (a + b) + P0 a) mu + (P0 P2 - P1^2)
// has the least ratio mu as its smaller root, at t = P1 / (P2 - mu a).
struct Model {
  Side q;
  double a, b, mu;
  bool has_least;
  double s_least;           // where the least ratio lies, along the bisector
  double zero_lo, zero_hi;  // where N may reach 0, along the bisector (none when lo > hi)
};

Model model_of(const Side& q, double chord, double chord2) {
  Model m{q, 0, 0, 0, false, 0, 1, 0};
  if (!(q.P2 > 0)) {  // nothing to say anywhere
    m.zero_lo = -HUGE_VAL, m.zero_hi = HUGE_VAL;
    return m;
  }
  const double c = q.P0 * q.P2 - q.P1 * q.P1 - 1e-13 * std::fabs(q.P0 * q.P2);
  double t_guess = q.P1 / q.P2;
  for (int round = 0; round < 2; ++round) {
    const double delta = std::clamp(double(q.kappa / (chord * std::sqrt(1 + double(t_guess * t_guess)))), 1e-6, 1e6);
    m.a = (1 + delta) * chord2 * (1 + 1e-12);
    m.b = (1 + 1 / delta) * q.kappa * q.kappa * (1 + 1e-12);
    if (!(c > 0)) break;
    const double B = q.P2 * (m.a + m.b) + q.P0 * m.a;
    const double disc = std::max(B * B - 4 * m.a * (m.a + m.b) * c, 0.0);
    m.mu = 2 * c / (B + std::sqrt(disc)) * (1 - 1e-12);
    if (q.P2 - m.mu * m.a > 0) t_guess = q.P1 / (q.P2 - m.mu * m.a);
  }
  if (!(c > 0)) {
    // N has roots: the ratio is 0 between them, and has no least place
    // outside them (its one least lies between).
    const double root = std::sqrt(std::max(q.P1 * q.P1 - q.P0 * q.P2, 0.0) + 1e-13 * std::fabs(q.P0 * q.P2));
    m.zero_lo = ((q.P1 - root) / q.P2 - 1e-9 * (1 + std::fabs(q.P1 - root) / q.P2)) * chord / 2 - 1;
    m.zero_hi = ((q.P1 + root) / q.P2 + 1e-9 * (1 + std::fabs(q.P1 + root) / q.P2)) * chord / 2 + 1;
    if (!(m.zero_lo <= m.zero_hi)) m.zero_lo = -HUGE_VAL, m.zero_hi = HUGE_VAL;
    return m;
  }
  const double bend = q.P2 - m.mu * m.a;
  m.has_least = bend > 1e-6 * q.P2;
  m.s_least = m.has_least ? double(q.P1 / bend) * chord / 2 : 0;
  return m;
}

double ratio(const Model& m, double t) {
  const double N = m.q.P0 - 2 * m.q.P1 * t + m.q.P2 * t * t -
                   1e-13 * (std::fabs(m.q.P0) + 2 * std::fabs(m.q.P1 * t) + m.q.P2 * t * t);
  return std::max(N, 0.0) / (m.a * (1 + t * t) + m.b) * (1 - 1e-12);
}

// The least ratio of a model over the stretch [sa, sb] of s = t |g| / 2,
// whose centres lie at whole steps from the midpoint up to a drift of
// tau (with `grid`): its least is reached only if one of them can lie at
// its place, else the nearest on either side bound it.
double least_on(const Model& m, double chord, double sa, double sb, double tau, bool grid) {
  if (m.zero_lo <= m.zero_hi && sb >= m.zero_lo && sa <= m.zero_hi) return 0.0;
  double least = std::min(ratio(m, 2 * sa / chord), ratio(m, 2 * sb / chord));
  if (m.has_least && m.s_least >= sa - 1 && m.s_least <= sb + 1) {
    const double slack = tau + 1e-5 * (1 + std::fabs(m.s_least));
    const double below = std::floor(m.s_least), above = below + 1;
    if (!grid || m.s_least - below <= slack || above - m.s_least <= slack)
      least = m.mu;
    else
      least = std::min({least, ratio(m, 2 * std::max(below + slack, sa) / chord),
                        ratio(m, 2 * std::min(above - slack, sb) / chord)});
  }
  return least;
}

}  // namespace

namespace floor_internal {

// The stepwise arc's floor. With the second vertex v2 as the origin, g = v1 -
// v2, u = g turned a quarter, the centres on the chord's bisector are
// c(t) = g / 2 + t u / 2, at distance rho = |g| sqrt(1 + t^2) / 2 from v2
// (and from v1). For a point w, d^2 - rho^2 = X = A - t B with A = |w|^2 -
// w.g and B = w.u, integers, so N(t) = sum X^2 = P0 - 2 P1 t + P2 t^2 from
// exact sums. Each term of the exact error is (d - rho)^2 = X^2 / (d + rho)^2
// with d + rho <= 2 rho + sqrt(G), so while G <= kappa^2 (which an arc
// error below the cap implies) G >= N / (|g| sqrt(1 + t^2) + kappa)^2
// >= N / (a (1 + t^2) + b), a = (1 + delta) |g|^2, b = (1 + 1 / delta)
// kappa^2, for any delta > 0. That ratio of quadratics has one least value
// mu (and at most one largest): a root of a quadratic.
// The search's centres drift off the bisector by the roundings of their
// steps, at most tau after as many steps: a centre c(t) + omega g / |g|,
// |omega| <= tau, has X = A - t B - 2 omega C, C = w.g / |g|, so N is at
// least N(t) - 4 tau |K0 - t K1| / |g| (K0 = sum A w.g, K1 = sum B w.g, from
// the same sums): one of two quadratics of the same form, and rho grows by
// at most tau. Near the least place the drift is that of as many steps;
// farther out the ratio is at least its values at the ends of each stretch
// (or its limit), with the drift of the longest walk.
double stepwise_floor(const ContourPoints& points, uint32_t v1, uint32_t v2, const PieceLine& p, double cap) {
  if (!(cap > 0)) return 0;
  const double line = std::min(cap, p.floor);
  if (!(line > 0)) return 0;
  BisectorSums q;
  if (!bisector_sums(points, v2, p, q)) return 0;
  const double chord = q.chord, chord2 = q.chord2;

  // The arc error is summed over these points and the second vertex.
  const double terms = p.n + 1;
  const Chord k = chord_of(points, v1, v2);
  const double rho_top = stepwise_reach(k);
  // What the float radius and the double distances take from each term.
  const double round_slip = 1.01 * u * rho_top + 0x1p-50 * 4 * rho_top;
  const Drift drift(k, chord);
  // The walk's centres lie at most kMaxSteps steps from the midpoint along
  // the bisector; two steps more cover how far the float midpoint and the
  // float unit steps can stray along it (far less than a step), as
  // stepwise_reach counts them (docs/bounds.md, §11).
  const double far_steps = kMaxSteps + 2;
  const double far_tau = drift(far_steps + 2);
  // The arc is chosen only below the line's error, so the arc error that
  // matters is below both.
  const double line_up = line_ceiling(p.floor, p.n);
  const double arc_cap = std::min(cap, line_up);
  // The ceiling of sqrt(G) while the float arc error is below arc_cap, and
  // so of every |d - rho|.
  const double root_cap = unrounded_root(arc_cap, terms, round_slip, 1 + 1e-9);
  const auto model = [&](double tau, double sign) {
    return model_of(side_of_band(q, root_cap, tau, sign), chord, chord2);
  };

  // The walk's centres lie within far_steps of the midpoint. The stretch
  // of W either side of the least place takes the drift of as many steps;
  // the rest, where the ratios are large, the drift of the longest walk.
  // A ratio has one least place and at most one largest, so over each side
  // of the near stretch its least is at an end or at its own least place.
  // (Where the near stretch lies is only a guess, between the two sides'
  // least places: each stretch's own drift makes its floor hold wherever it
  // is.)
  const Model whole_lo = model(far_tau, 1), whole_hi = model(far_tau, -1);
  // The drift of the longest walk covers every centre: where N cannot reach
  // 0 on either side, their least ratios bound the whole walk, and when
  // that already reaches the line the nearer stretches cannot change the
  // floor.
  const bool no_zero = whole_lo.zero_lo > whole_lo.zero_hi && whole_hi.zero_lo > whole_hi.zero_hi;
  if (no_zero && rounded_floor(std::min(whole_lo.mu, whole_hi.mu), terms, round_slip) >= line) return line;
  bool has_least = whole_lo.has_least && whole_hi.has_least;
  double s_least = (whole_lo.s_least + whole_hi.s_least) / 2;
  if (!has_least) {  // the far drift lets N reach 0: the least place of no drift
    const Model whole = model(0, 1);
    has_least = whole.has_least;
    s_least = whole.s_least;
  }
  constexpr double W = 64;
  const auto far_least = [&](double sa, double sb) {
    if (!(sa < sb)) return HUGE_VAL;
    return std::min(least_on(whole_lo, chord, sa, sb, far_tau, false),
                    least_on(whole_hi, chord, sa, sb, far_tau, false));
  };
  double least;
  if (has_least && std::fabs(s_least) < far_steps + W) {
    const double sa = std::max(-far_steps, s_least - W), sb = std::min(far_steps, s_least + W);
    const double tau = drift(std::max(std::fabs(sa), std::fabs(sb)) + 2);
    least = std::min({least_on(model(tau, 1), chord, sa, sb, tau, true),
                      least_on(model(tau, -1), chord, sa, sb, tau, true), far_least(-far_steps, sa),
                      far_least(sb, far_steps)});
  } else {
    least = far_least(-far_steps, far_steps);
  }
  const double arc = rounded_floor(least, terms, round_slip);
  return std::min(line, arc);
}

}  // namespace floor_internal

double stepwise_piece_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                            double cap) {
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  return stepwise_floor(points, v1, v2, p, cap);
}

}  // namespace polyarc::detail
