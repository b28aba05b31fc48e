// The floor of the closed-form arc: the float sums of its fit put its
// centre in a small box, found from the piece's exact sums (docs/bounds.md,
// §7).
#include <algorithm>
#include <cmath>

#include "fit/arc_floor.h"
#include "fit/arc_floor_internal.h"
#include "fit/piece_fit.h"

namespace polyarc::detail {

using namespace floor_internal;

namespace {

double squared(double x) { return x * x; }

}  // namespace

namespace floor_internal {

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
                         const PieceLine& p, double cap, bool settle) {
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
    r_max = std::max(r_max, std::sqrt(squared(std::fabs(xa) + ha) + squared(std::fabs(xb) + hb)) * (1 + 1e-12));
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
  const double reach = std::sqrt(squared(std::max(std::fabs(a1 - box[0]), std::fabs(box[1] - a1))) +
                                 squared(std::max(std::fabs(b1 - box[2]), std::fabs(box[3] - b1)))) * (1 + 1e-15);
  const double line_up = line_ceiling(p.floor, p.n);
  const double arc_cap = std::min(cap, line_up);
  const auto floor = [&]() {
    if (!(N_box > 0)) return 0.0;
    const double slip = 1.01 * u * r_max + 0x1p-50 * 4 * (r_max + reach);
    const double kappa = unrounded_root(arc_cap, terms, slip, 1 + 1e-9);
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

}  // namespace floor_internal

double closed_form_piece_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                               double cap, bool settle) {
  PieceLine p;
  if (!piece_line(moments, points, v1, v2, p)) return 0;
  return closed_form_floor(moments, points, v1, v2, p, cap, settle);
}

}  // namespace polyarc::detail
