#include "fit/arc_floor.h"

#include <algorithm>
#include <cmath>

#include "fit/piece_walk.h"
#include "fit/stepwise_arc.h"

namespace {

constexpr double u = 0x1p-24;  // unit roundoff of float

double square(double x) { return x * x; }

// A floor under N(c) / (2 |c| + extra)^2 over centres |c| <= radius,
// where N(c) = q2 - 4 c.g + 4 c^T W c >= 0 is a
// sum of squares given by its coefficients: N(c) = N* + 4 (c - c*)^T W
// (c - c*). 0 when nothing useful can be said. `terms` is the number of
// squares summed (for the rounding of the sums).
double ratio_floor(double q2, double ga, double gb, double waa, double wab, double wbb, double terms, double extra,
                   double radius) {
  if (!(extra > 0) || !(radius >= 0) || !std::isfinite(q2)) return 0;
  const double trace = waa + wbb;
  const double det = waa * wbb - wab * wab;
  const double largest = (trace + std::sqrt((waa - wbb) * (waa - wbb) + 4 * wab * wab)) / 2;
  if (!(largest > 0) || !(det > 0)) return 0;
  const double smallest = det / largest;
  if (smallest < 1e-6 * largest) return 0;  // nearly a line: nothing to gain, and unsafe to compute
  const double ca = (wbb * ga - wab * gb) / (2 * det);
  const double cb = (waa * gb - wab * ga) / (2 * det);
  // Rounding of the sums and of the solve, generously: the condition of W
  // is at most 1e6 here.
  const double least = std::max(0.0, q2 - 2 * (ca * ga + cb * gb) - (1e-7 + 8 * terms * 0x1p-52) * q2);
  const double curvature = 4 * smallest * (1 - 1e-6);
  const double centre = std::hypot(ca, cb);

  // N(c) >= least + curvature (|c| - centre)^2, so the ratio is at least
  // f(s) = (least + curvature (s - centre)^2) / (2 s + extra)^2 at s = |c|.
  // f falls until s* = centre + 2 least / (curvature (extra + 2 centre))
  // and rises after it.
  const double best = std::min(radius, centre + 2 * least / (curvature * (extra + 2 * centre)));
  const double rise = best - centre;
  return (least + curvature * rise * rise) / ((2 * best + extra) * (2 * best + extra));
}

// What remains of `floor`, a floor under sum (x_i)^2 over `count` terms,
// for a float sum of the squares of values each off by at most `slip`.
double rounded_floor(double floor, double count, double slip) {
  // (A float sum too small to be normal may lose a little more.)
  const double root = std::sqrt(floor) - std::sqrt(count) * slip;
  if (!(root > 0)) return 0;
  return std::max(0.0, root * root * (1 - (count + 6) * u) * (1 - 1e-6) - count * 0x1p-140);
}

}  // namespace

double arc_error_floor(const CircleFloorSums& s, double radius) {
  if (s.count == 0 || s.reach2 == 0) return 0;
  // With p2 the origin and r = |c|: every point's d + r <= 2 |c| + reach.
  const double reach = std::sqrt(s.reach2);
  const double floor = ratio_floor(s.q2, s.ga, s.gb, s.waa, s.wab, s.wbb, s.count, reach, radius);
  // The search's radius is rounded to float and each distance carries a
  // double rounding.
  return rounded_floor(floor, s.count, 1.01 * u * (radius + reach));
}

namespace {

// The sums kept per point (a the row, b the col, Q = a^2 + b^2), by index.
enum Moment { kOne, kA, kB, kAA, kAB, kBB, kQA, kQB, kQQ, kMoments };
using Sums = std::array<__int128, kMoments>;

Sums moments_of(const ContourPoint& p) {
  const __int128 a = p.row, b = p.col, q = a * a + b * b;
  return {1, a, b, a * a, a * b, b * b, q * a, q * b, q * q};
}

using Box = std::array<int32_t, 4>;  // row min, row max, col min, col max

Box merged(const Box& x, const Box& y) {
  return {std::min(x[0], y[0]), std::max(x[1], y[1]), std::min(x[2], y[2]), std::max(x[3], y[3])};
}

// The box of points first .. end - 1 (first < end).
Box box_of(const ContourMoments& m, uint32_t first, uint32_t end) {
  uint32_t j = 0;
  while ((uint32_t{2} << j) <= end - first) ++j;
  return merged(m.box[j][first], m.box[j][end - (uint32_t{1} << j)]);
}

// The box of a piece's points: those of its error walk, and with
// `with_second` the second vertex of a regular piece too.
Box piece_box(const ContourMoments& m, const PieceSpan& s, bool with_second) {
  if (s.first < s.second) return box_of(m, s.first, s.second + (with_second ? 1 : 0));
  if (s.second == 0) return box_of(m, s.first, s.size);
  return merged(box_of(m, s.first, s.size), box_of(m, 0, s.second));
}

}  // namespace

ContourMoments contour_moments(const ContourPoints& points) {
  ContourMoments moments;
  const uint32_t L = outline_size(points);
  const ContourPoint* pixels = outline_pixels(points);
  if (L == 0 || L >= (1u << 20)) return moments;
  for (uint32_t k = 0; k < L; ++k) {
    const ContourPoint& p = pixels[k];
    if (p.row < 0 || p.col < 0 || p.row >= (1 << 15) || p.col >= (1 << 15)) return moments;
  }
  moments.prefix.assign(size_t{L} + 1, Sums{});
  for (uint32_t k = 0; k < L; ++k) {
    const Sums here = moments_of(pixels[k]);
    for (int m = 0; m < kMoments; ++m) moments.prefix[k + 1][m] = moments.prefix[k][m] + here[m];
  }
  moments.box.emplace_back(L);
  for (uint32_t k = 0; k < L; ++k) {
    const ContourPoint& p = pixels[k];
    moments.box[0][k] = {p.row, p.row, p.col, p.col};
  }
  for (uint32_t j = 1; (uint32_t{1} << j) <= L; ++j) {
    const std::vector<std::array<int32_t, 4>>& half = moments.box[j - 1];
    std::vector<std::array<int32_t, 4>> level(L - (uint32_t{1} << j) + 1);
    for (uint32_t k = 0; k < level.size(); ++k) level[k] = merged(half[k], half[k + (uint32_t{1} << (j - 1))]);
    moments.box.push_back(std::move(level));
  }
  return moments;
}

namespace {

// The sums over the points a piece's error walks visit, its first vertex
// and the floor under the error of its line.
struct PieceLine {
  Sums s;
  int64_t a1, b1;
  __int128 count;
  double n;
  __int128 waa, wab, wbb;  // n times the centred second moments
  double floor;            // the line's error is never below it
};

// False when nothing can be said: no moments, or the piece's ends coincide.
bool piece_line(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2, PieceLine& p) {
  if (moments.prefix.empty() || v1 == v2) return false;
  // The sums over the points both error walks visit: from v1 to the point
  // before v2, round the end of the outline for a closing piece.
  const PieceSpan span = span_of(points, v1, v2);
  const uint32_t L = span.size, i1 = span.first, i2 = span.second;
  Sums& s = p.s;
  for (int m = 0; m < kMoments; ++m) {
    s[m] = i1 < i2 ? moments.prefix[i2][m] - moments.prefix[i1][m]
                   : moments.prefix[L][m] - moments.prefix[i1][m] + moments.prefix[i2][m];
  }
  const int64_t a1 = p.a1 = points.points[v1].row, b1 = p.b1 = points.points[v1].col;
  const int64_t alpha = points.points[v2].row - a1, beta = points.points[v2].col - b1;
  if (alpha == 0 && beta == 0) return false;
  const __int128 count = p.count = s[kOne];
  const double n = p.n = static_cast<double>(count);

  // n times the centred second moments of the points, exact (they do not
  // depend on the origin).
  const __int128 waa = p.waa = count * s[kAA] - s[kA] * s[kA];
  const __int128 wab = p.wab = count * s[kAB] - s[kA] * s[kB];
  const __int128 wbb = p.wbb = count * s[kBB] - s[kB] * s[kB];

  // The line: sum of (alpha wb - beta wa)^2 / (alpha^2 + beta^2), w the
  // point less the first vertex. Each term splits into the point's part
  // about the mean and the mean's part (n times it: mean_cross), so n times
  // the sum of the numerators is exact. The float sum loses at most
  // (n + 6) u.
  const __int128 mean_cross = alpha * (s[kB] - count * b1) - beta * (s[kA] - count * a1);
  const __int128 cross2 =
      alpha * alpha * wbb - 2 * alpha * beta * wab + beta * beta * waa + mean_cross * mean_cross;
  const double line = static_cast<double>(cross2) / (n * static_cast<double>(alpha * alpha + beta * beta));
  p.floor = line * (1 - (n + 8) * u) * (1 - 1e-9);
  return true;
}

// Sums over the points w = P - V of a piece (from its sums s over P, n
// points): w w^T, q w and q^2, q = |w|^2. Exact.
struct About {
  __int128 Waa, Wab, Wbb, qwa, qwb, qq;
};
About sums_about(const Sums& s, __int128 n, __int128 Va, __int128 Vb) {
  const __int128 V2 = Va * Va + Vb * Vb;
  const __int128 SQ = s[kAA] + s[kBB];
  const __int128 PV = Va * s[kA] + Vb * s[kB];
  About w;
  w.Waa = s[kAA] - 2 * Va * s[kA] + n * Va * Va;
  w.Wab = s[kAB] - Va * s[kB] - Vb * s[kA] + n * Va * Vb;
  w.Wbb = s[kBB] - 2 * Vb * s[kB] + n * Vb * Vb;
  const __int128 PVa = Va * s[kAA] + Vb * s[kAB], PVb = Va * s[kAB] + Vb * s[kBB];  // sum (P.V) P
  w.qwa = s[kQA] - Va * SQ - 2 * PVa + 2 * Va * PV + V2 * s[kA] - n * V2 * Va;
  w.qwb = s[kQB] - Vb * SQ - 2 * PVb + 2 * Vb * PV + V2 * s[kB] - n * V2 * Vb;
  const __int128 PV2 = Va * Va * s[kAA] + 2 * Va * Vb * s[kAB] + Vb * Vb * s[kBB];  // sum (P.V)^2
  w.qq = s[kQQ] - 4 * (Va * s[kQA] + Vb * s[kQB]) + 4 * PV2 + 2 * V2 * SQ - 4 * V2 * PV + n * V2 * V2;
  return w;
}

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
  const double P0 = double(P0i), P1 = double(P1i), P2 = double(P2i);
  const double chord2 = static_cast<double>(ga * ga + gb * gb), chord = std::sqrt(chord2);
  if (!(P2 > 0) || !(P0 > 0) || !(chord > 0)) return 0;
  // The drift's terms (their roundings are covered by N's below).
  const double K0 = double(K0i) / chord, K1 = double(K1i) / chord;

  // The arc error is summed over these points and the second vertex.
  const double terms = p.n + 1;
  const Chord k = chord_of(points, v1, v2);
  const double rho_top = stepwise_reach(k);
  // What the float radius and the double distances take from each term.
  const double round_slip = 1.01 * u * rho_top + 0x1p-50 * 4 * rho_top;
  // The drift of a walk of `steps` steps from the midpoint: each step is
  // rounded (at most half a float step of each coordinate on the way, the
  // same every step within a binade) and the step itself is off the
  // bisector's direction by a few roundings.
  const double mid_a = (double(k.a1) + k.a2) / 2, mid_b = (double(k.b1) + k.b2) / 2;
  const double dir_a = std::fabs(double(k.b1) - k.b2) / chord, dir_b = std::fabs(double(k.a2) - k.a1) / chord;
  const auto drift = [&](double steps) {
    const double top_a = std::fabs(mid_a) + steps * dir_a + 2, top_b = std::fabs(mid_b) + steps * dir_b + 2;
    return steps * (u * std::sqrt(top_a * top_a + top_b * top_b) + 0x1p-22);
  };
  // The walk's centres lie at most kMaxSteps steps from the midpoint along
  // the bisector; two steps more cover how far the float midpoint and the
  // float unit steps can stray along it (far less than a step), as
  // stepwise_reach counts them.
  const double far_steps = kMaxSteps + 2;
  const double far_tau = drift(far_steps + 2);
  // The arc is chosen only below the line's error, so the arc error that
  // matters is below both.
  const double line_up = p.floor / ((1 - (p.n + 8) * u) * (1 - 1e-9)) * (1 + (p.n + 8) * u) * (1 + 1e-9);
  const double arc_cap = std::min(cap, line_up);
  // The ceiling of sqrt(G) while the float arc error is below arc_cap, and
  // so of every |d - rho|.
  const double root_cap = std::sqrt((arc_cap + terms * 0x1p-140) / ((1 - (terms + 6) * u) * (1 - 1e-6))) * (1 + 1e-9) +
                          std::sqrt(terms) * round_slip;

  // One side of the drift's band: N's coefficients with the drift's term,
  // less what their roundings may be off (2 |t| e <= e (1 + t^2)), and
  // kappa with the growth of rho.
  struct Side {
    double P0, P1, P2, kappa;
  };
  const auto side = [&](double tau, double sign) {
    const double e = 1e-12 * (std::fabs(P1) + 2 * tau * std::fabs(K1));
    return Side{P0 - sign * 4 * tau * K0 - 1e-12 * (P0 + 4 * tau * std::fabs(K0)) - e, P1 - sign * 2 * tau * K1,
                P2 - e, root_cap + 2 * tau};
  };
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
  const auto model_of = [&](const Side& q) {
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
  };
  const auto ratio = [&](const Model& m, double t) {
    const double N = m.q.P0 - 2 * m.q.P1 * t + m.q.P2 * t * t -
                     1e-13 * (std::fabs(m.q.P0) + 2 * std::fabs(m.q.P1 * t) + m.q.P2 * t * t);
    return std::max(N, 0.0) / (m.a * (1 + t * t) + m.b) * (1 - 1e-12);
  };
  // The least ratio of a model over the stretch [sa, sb] of s = t |g| / 2,
  // whose centres lie at whole steps from the midpoint up to a drift of
  // tau (with `grid`): its least is reached only if one of them can lie at
  // its place, else the nearest on either side bound it.
  const auto least_on = [&](const Model& m, double sa, double sb, double tau, bool grid) {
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
  };
  // The walk's centres lie within far_steps of the midpoint. The stretch
  // of W either side of the least place takes the drift of as many steps;
  // the rest, where the ratios are large, the drift of the longest walk.
  // A ratio has one least place and at most one largest, so over each side
  // of the near stretch its least is at an end or at its own least place.
  // (Where the near stretch lies is only a guess, between the two sides'
  // least places: each stretch's own drift makes its floor hold wherever it
  // is.)
  const Model whole_lo = model_of(side(far_tau, 1)), whole_hi = model_of(side(far_tau, -1));
  // The drift of the longest walk covers every centre: where N cannot reach
  // 0 on either side, their least ratios bound the whole walk, and when
  // that already reaches the line the nearer stretches cannot change the
  // floor.
  const bool no_zero = whole_lo.zero_lo > whole_lo.zero_hi && whole_hi.zero_lo > whole_hi.zero_hi;
  if (no_zero && rounded_floor(std::min(whole_lo.mu, whole_hi.mu), terms, round_slip) >= line) return line;
  bool has_least = whole_lo.has_least && whole_hi.has_least;
  double s_least = (whole_lo.s_least + whole_hi.s_least) / 2;
  if (!has_least) {  // the far drift lets N reach 0: the least place of no drift
    const Model whole = model_of(side(0, 1));
    has_least = whole.has_least;
    s_least = whole.s_least;
  }
  constexpr double W = 64;
  const auto far_least = [&](double sa, double sb) {
    if (!(sa < sb)) return HUGE_VAL;
    return std::min(least_on(whole_lo, sa, sb, far_tau, false), least_on(whole_hi, sa, sb, far_tau, false));
  };
  double least;
  if (has_least && std::fabs(s_least) < far_steps + W) {
    const double sa = std::max(-far_steps, s_least - W), sb = std::min(far_steps, s_least + W);
    const double tau = drift(std::max(std::fabs(sa), std::fabs(sb)) + 2);
    least = std::min({least_on(model_of(side(tau, 1)), sa, sb, tau, true),
                      least_on(model_of(side(tau, -1)), sa, sb, tau, true), far_least(-far_steps, sa),
                      far_least(sb, far_steps)});
  } else {
    least = far_least(-far_steps, far_steps);
  }
  const double arc = rounded_floor(least, terms, round_slip);
  return std::min(line, arc);
}



// The closed-form arc's floor. Its centre is where the float sums S and N
// put it, and their exact values come from the piece's exact sums: with the
// first vertex v1 as the origin, m and c the float bisector's slope and
// col, P = w_a + m w_b and Q = -(|w|^2 + 2 a1 w_a + 2 (b1 - c) w_b), so
// S = sum P Q and N = 2 sum P^2 over the least-squares walk. Bounds on the
// roundings of P, Q, R and of the float sums put q = -S / N, and so the
// centre (w, v), in a small box; over it the exact error G of the radius to
// v1 is at least N(c) / (2 r + sqrt(G))^2 as for the stepwise arc, N(c) =
// sum (|w|^2 - 2 w.c)^2, which is at least its value at the box's middle
// less its slope across the box (N is convex).
double closed_form_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                         const PieceLine& p, double cap, bool settle = false) {
  if (!(cap > 0)) return 0;
  const double line = std::min(cap, p.floor);
  if (!(line > 0)) return 0;
  const ContourPoint& P1 = points.points[v1];
  const ContourPoint& P2 = points.points[v2];
  if (P1.col == P2.col) return line;  // no arc: the line stands
  const double a1 = P1.row, b1 = P1.col, a2 = P2.row, b2 = P2.col;
  // The bisector as the fit forms it.
  const double m = static_cast<float>(-(a2 - a1) / (b2 - b1));
  const double cc = static_cast<float>((b1 + b2) / 2 - (a1 + a2) * m / 2);
  const double beta1 = b1 - cc;
  // Exact sums about v1 over the error walk, and the least-squares walk's
  // (which adds v2 to a regular piece).
  const __int128 n_err = p.count;
  const About w = sums_about(p.s, n_err, P1.row, P1.col);
  double Waa = double(w.Waa), Wab = double(w.Wab), Wbb = double(w.Wbb);
  double qwa = double(w.qwa), qwb = double(w.qwb), qq = double(w.qq);
  double n_ls = double(n_err);
  if (v1 < v2) {
    const double da = a2 - a1, db = b2 - b1, q2 = da * da + db * db;
    Waa += da * da, Wab += da * db, Wbb += db * db, qwa += q2 * da, qwb += q2 * db, qq += q2 * q2, n_ls += 1;
  }
  const double mm = m, a1w = a1, b1w = beta1;
  const double terms_S = std::fabs(qwa) + std::fabs(mm * qwb) + 2 * std::fabs(a1w) * (Waa + std::fabs(mm * Wab)) +
                       2 * std::fabs(b1w) * (std::fabs(Wab) + std::fabs(mm) * Wbb);
  const double S_e = -(qwa + mm * qwb + 2 * a1w * (Waa + mm * Wab) + 2 * b1w * (Wab + mm * Wbb));
  const double PP = Waa + 2 * mm * Wab + mm * mm * Wbb;  // sum P^2
  const double QQ =
      qq + 4 * a1w * a1w * Waa + 4 * b1w * b1w * Wbb + 4 * a1w * qwa + 4 * b1w * qwb + 8 * a1w * b1w * Wab;
  const double N_e = 2 * PP;
  // The roundings of P, Q and R at any point of the piece (its box), and
  // of the float sums.
  const Box box = piece_box(moments, span_of(points, v1, v2), true);
  const double amax = std::max(std::fabs(double(box[0])), std::fabs(double(box[1])));
  const double bmax = std::max(std::fabs(double(box[2])), std::fabs(double(box[3])));
  const double bc = std::max(std::fabs(box[2] - cc), std::fabs(box[3] - cc));
  const double am = std::fabs(m);
  const double eP = 0x1p-50 * (am * (std::fabs(b1) + bmax) + std::fabs(a1) + amax);
  const double eQ = 0x1p-50 * (beta1 * beta1 + a1 * a1 + amax * amax + bc * bc);
  const double eR = 0x1p-50 * 2 * (std::fabs(a1) + am * std::fabs(beta1) + amax + am * bc);
  const double rho = 0x1p-24 * (1 + 1e-6);
  const double nd = double(n_ls);
  const double gamma = nd * 0x1p-24 * 1.01 + 0x1p-50;
  const double sPP = double(std::max(PP, 0.0)), sQQ = double(std::max(QQ, 0.0));
  const double absPQ = std::sqrt(sPP * sQQ), absP = std::sqrt(nd * sPP), absQ = std::sqrt(nd * sQQ);
  const double cross_S = (1 + rho) * (eP * absQ + eQ * absP) + nd * eP * eQ;
  const double dS = (2 * rho + rho * rho) * absPQ + cross_S + gamma * ((1 + rho) * (1 + rho) * absPQ + cross_S) +
                    1e-13 * double(terms_S);
  const double cross_N = (1 + rho) * (eR + 2 * eP) * absP + nd * eP * eR;
  const double dN = 6 * rho * sPP + cross_N + gamma * (2 * (1 + rho) * (1 + rho) * sPP + cross_N) + 1e-13 * double(N_e);
  const double N_lo = double(N_e) - dN * 1.01, N_hi = double(N_e) + dN * 1.01;
  if (N_hi < 0.001) return line;  // the arc surely fails: the line stands
  if (!(N_lo > 0)) return 0;
  const double S_lo = double(S_e) - dS * 1.01, S_hi = double(S_e) + dS * 1.01;
  const double q_lo = std::min({-S_lo / N_lo, -S_lo / N_hi, -S_hi / N_lo, -S_hi / N_hi}) * (1 + 0x1p-51) - 0x1p-60;
  const double q_hi = std::max({-S_lo / N_lo, -S_lo / N_hi, -S_hi / N_lo, -S_hi / N_hi}) * (1 + 0x1p-51) + 0x1p-60;
  if (!(q_lo >= -0x1p31) || !(q_hi <= 0x1p31)) return 0;  // far or no centre: nothing said here
  // The centre: its row w = single(q); its col single(E m + c) at E = trunc(q).
  const double w_lo = q_lo - std::fabs(q_lo) * 0x1p-23, w_hi = q_hi + std::fabs(q_hi) * 0x1p-23;
  const double E_lo = std::trunc(q_lo), E_hi = std::trunc(q_hi);
  const double col1 = E_lo * m + cc, col2 = E_hi * m + cc;
  const double col_slack = (std::max(std::fabs(col1), std::fabs(col2)) + std::fabs(cc)) * 0x1p-23;
  const double v_lo = std::min(col1, col2) - col_slack, v_hi = std::max(col1, col2) + col_slack;
  // N(c) = q2 - 4 c.g + 4 c^T W c over the error walk, about v1; over a box
  // it is at least its value at the middle less its slope across (N is
  // convex). Each truncated row E gives its own thin box: rows from E to the
  // next whole row away from 0 (both sides of 0 for E = 0), its own col.
  const double eWaa = double(w.Waa), eWab = double(w.Wab), eWbb = double(w.Wbb);
  const double ga = double(w.qwa), gb = double(w.qwb), q2 = double(w.qq);
  double N_box = HUGE_VAL, r_max = 0;
  const auto add_box = [&](double row_lo, double row_hi, double col_lo, double col_hi) {
    const double xa = (row_lo + row_hi) / 2 - a1, xb = (col_lo + col_hi) / 2 - b1;
    const double ha = (row_hi - row_lo) / 2 * (1 + 1e-12), hb = (col_hi - col_lo) / 2 * (1 + 1e-12);
    r_max = std::max(r_max, std::sqrt(square(std::fabs(xa) + ha) + square(std::fabs(xb) + hb)) * (1 + 1e-12));
    const double Xa = xa, Xb = xb;
    const double Wx_a = eWaa * Xa + eWab * Xb, Wx_b = eWab * Xa + eWbb * Xb;
    const double N_mid = q2 - 4 * (Xa * ga + Xb * gb) + 4 * (Xa * Wx_a + Xb * Wx_b);
    const double size =
        std::fabs(q2) + 4 * (std::fabs(Xa * ga) + std::fabs(Xb * gb)) +
        4 * (std::fabs(Xa * Wx_a) + std::fabs(Xb * Wx_b));
    const double slope_a = -4 * ga + 8 * Wx_a, slope_b = -4 * gb + 8 * Wx_b;
    N_box = std::min(N_box, double(N_mid - std::fabs(slope_a) * ha - std::fabs(slope_b) * hb - 1e-13 * size));
  };
  if (E_hi - E_lo <= 3) {
    for (double E = E_lo; E <= E_hi; ++E) {
      const double row_lo = std::max(w_lo, E > 0 ? E : E - 1), row_hi = std::min(w_hi, E < 0 ? E : E + 1);
      const double col = E * m + cc, slack = (std::fabs(col) + std::fabs(cc)) * 0x1p-23;
      if (row_lo <= row_hi) add_box(row_lo, row_hi, col - slack, col + slack);
    }
  } else {
    add_box(w_lo, w_hi, v_lo, v_hi);
  }
  const double terms = p.n;
  const double reach = std::sqrt(square(std::max(std::fabs(a1 - box[0]), std::fabs(box[1] - a1))) +
                                 square(std::max(std::fabs(b1 - box[2]), std::fabs(box[3] - b1)))) * (1 + 1e-15);
  const double line_up = p.floor / ((1 - (p.n + 8) * u) * (1 - 1e-9)) * (1 + (p.n + 8) * u) * (1 + 1e-9);
  const double arc_cap = std::min(cap, line_up);
  const auto floor = [&]() {
    if (!(N_box > 0)) return 0.0;
    const double slip = 1.01 * u * r_max + 0x1p-50 * 4 * (r_max + reach);
    const double kappa =
        std::sqrt((arc_cap + terms * 0x1p-140) / ((1 - (terms + 6) * u) * (1 - 1e-6))) * (1 + 1e-9) +
        std::sqrt(terms) * slip;
    const double D = 2 * r_max + kappa;
    return std::min(line, rounded_floor(N_box / (D * D) * (1 - 1e-12), terms, slip));
  };
  const double boxes = floor();
  // Rows that truncate differently move the centre's col by |m| each: with
  // several in reach and a steep bisector, the boxes' floor can lie far
  // below the error. Settled, the fit's own sums place the centre.
  if (!settle || boxes >= line || E_hi == E_lo || (std::fabs(m) <= 1 && E_hi - E_lo <= 3)) return boxes;
  float row, col;
  if (!closed_form_arc_centre(points, v1, v2, row, col)) return line;  // no arc: the line stands
  N_box = HUGE_VAL;
  r_max = 0;
  add_box(row, row, col, col);
  return floor();
}

}  // namespace

namespace {

// Whether the arc of either mode, its centre anywhere and its radius free,
// has an error of at least `limit` (the line's floor `p` being at least it).
bool free_circle_at_least(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          const PieceLine& p, float limit) {
  const Sums& s = p.s;
  const int64_t a1 = p.a1, b1 = p.b1;
  const __int128 count = p.count, waa = p.waa, wab = p.wab, wbb = p.wbb;
  const double n = p.n;

  // The arc, either mode: its error is summed over these points (the
  // stepwise one also over the second vertex, which only adds).

  // The arc, centre c anywhere and its radius rounded as it may be: at
  // least the spread of the distances d about their mean, which is at
  // least sum (Q - mean Q - 2 C.(p - mean p))^2 / (2 |c| + 2 reach)^2 for
  // the centre C = first vertex + c: a quadratic over a growing
  // denominator as for the search's floor. With the first vertex as the
  // origin (Q = |p|^2 - 2 p1.p + |p1|^2 and C = c), n times its terms:
  const __int128 qa = count * s[kQA] - (s[kAA] + s[kBB]) * s[kA];  // n sum (Q - mean Q)(a - mean a), origin 0
  const __int128 qb = count * s[kQB] - (s[kAA] + s[kBB]) * s[kB];
  const __int128 qq = count * s[kQQ] - (s[kAA] + s[kBB]) * (s[kAA] + s[kBB]);
  const __int128 ga = qa - 2 * (waa * a1 + wab * b1), gb = qb - 2 * (wab * a1 + wbb * b1);
  const __int128 q2 = qq - 4 * (a1 * qa + b1 * qb) + 4 * (a1 * a1 * waa + 2 * a1 * b1 * wab + b1 * b1 * wbb);
  // No point lies farther from the first vertex than the farthest corner
  // of the points' box.
  const Box box = piece_box(moments, span_of(points, v1, v2), false);
  const double da = std::max(a1 - box[0], box[1] - a1), db = std::max(b1 - box[2], box[3] - b1);
  const double reach = std::sqrt(da * da + db * db);
  const double radius = std::sqrt(2.0) * (0x1p31 + 0x1p15) + 0x1p16;  // centres within int32, from the vertex
  const double floor = ratio_floor(static_cast<double>(q2), static_cast<double>(ga), static_cast<double>(gb),
                                   static_cast<double>(waa), static_cast<double>(wab), static_cast<double>(wbb), n,
                                   2 * reach, radius) / n;
  // Distances carry a double rounding each; the radius is free.
  return rounded_floor(floor, n, 0x1p-50 * (radius + reach)) >= limit;
}

}  // namespace

double piece_error_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                         int32_t mode, float cap, bool free_circle_first, bool settle) {
  // A failed arc reports kFailedArcError, which must not pass for at least
  // the cap.
  if (!(cap <= kFailedArcError) || !(cap > 0)) return 0;
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  const double line = std::min(double(cap), p.floor);
  if (!(line > 0)) return 0;
  if (mode == kClosedFormArcs && points.points[v1].col == points.points[v2].col) return line;  // no arc
  // The free circle first: it is the cheaper, and shows most pieces far
  // from any circle.
  if (free_circle_first && p.floor >= cap && free_circle_at_least(moments, points, v1, v2, p, cap)) return cap;
  const double arc = mode == kClosedFormArcs ? closed_form_floor(moments, points, v1, v2, p, cap, settle)
                                             : stepwise_floor(points, v1, v2, p, cap);
  return std::max(0.0, std::min(line, arc));
}

bool piece_error_at_least(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          int32_t mode, float limit) {
  return piece_error_floor(moments, points, v1, v2, mode, limit) >= limit;
}

double line_error_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2) {
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  return p.floor > 0 ? p.floor : 0;
}


double stepwise_piece_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                            double cap) {
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  return stepwise_floor(points, v1, v2, p, cap);
}

double closed_form_piece_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                               double cap, bool settle) {
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  return closed_form_floor(moments, points, v1, v2, p, cap, settle);
}
