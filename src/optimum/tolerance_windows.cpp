#include <algorithm>
#include <cmath>

#include "optimum/tolerance_steps.h"

namespace polyarc::detail::tolerance_steps {

namespace {

// Directions of the tangent at the first vertex, for the circles a piece
// may still follow.
constexpr int kTangents = 256;

struct Tangents {
  double sin[kTangents + 1], cos[kTangents + 1];  // of the ends of the ranges of phi
  Tangents() {
    for (int b = 0; b <= kTangents; ++b) {
      const double phi = 2 * 3.14159265358979323846 * b / kTangents;
      sin[b] = std::sin(phi);
      cos[b] = std::cos(phi);
    }
  }
};
const Tangents tangents;

// One point's condition on the circles through p1.
struct Condition {
  double sa, ca;        // the direction from p1
  double slope, shift;  // 2 rho / (rho^2 - D^2) and 2 D / (rho^2 - D^2)
  int peak, trough;     // the narrow ranges where sin(alpha - phi) is 1 and -1
};

// Doubles side by side, W in one register, and their masks. Everything
// that takes them is always inlined, into a function built for the widest
// instructions it uses: no call passes them (so the ABI of passing them
// does not arise, and its warning is off for the rest of the file).
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W>
struct Lanes {
  typedef double V __attribute__((vector_size(8 * W)));
  typedef int64_t M __attribute__((vector_size(8 * W)));
  // a where the mask is set, else b.
  __attribute__((always_inline)) static V select(M m, V a, V b) {
    return reinterpret_cast<V>((reinterpret_cast<M>(a) & m) | (reinterpret_cast<M>(b) & ~m));
  }
  __attribute__((always_inline)) static V all(double x) { return V{} + x; }
};

// The most ranges side by side, and the room after the last for a group.
constexpr int kWidest = 4;

// The ranges of tangent directions phi still open, each the narrow ranges
// f0 .. f1 - 1, with the interval of curvatures left, side by side so that
// one point narrows several at a time. A range once closed stays closed (its
// interval only narrows), so the closed ones are left among the open until
// they are half of them.
struct OpenRanges {
  int count = 0;  // ranges held, open or closed
  int open = 0;   // of which open
  alignas(32) double f0[kTangents + kWidest], f1[kTangents + kWidest];
  alignas(32) double c0[kTangents + kWidest], s0[kTangents + kWidest];  // cos and sin of phi at the ends
  alignas(32) double c1[kTangents + kWidest], s1[kTangents + kWidest];
  alignas(32) double lo[kTangents + kWidest], hi[kTangents + kWidest];
  void add(int f, int width) {
    f0[count] = f, f1[count] = f + width;
    c0[count] = tangents.cos[f], s0[count] = tangents.sin[f];
    c1[count] = tangents.cos[f + width], s1[count] = tangents.sin[f + width];
    lo[count] = -1e300, hi[count] = 1e300;
    ++count, ++open;
  }
  bool is_open(int i) const { return lo[i] <= hi[i] + 1e-12; }
  // Narrows every range by q's condition.
  void narrow(const Condition& q);
  // Narrows W ranges at a time; gives the number left open. Up to the next
  // multiple of W the ranges past count are ones no point closes.
  template <int W>
  int narrow_lanes(const Condition& q);
};

template <int W>
__attribute__((always_inline)) inline int OpenRanges::narrow_lanes(const Condition& q) {
  using V = typename Lanes<W>::V;
  using M = typename Lanes<W>::M;
  const auto all = Lanes<W>::all;
  const auto select = Lanes<W>::select;
  const V sa = all(q.sa), ca = all(q.ca), slope = all(q.slope), shift = all(q.shift);
  const V peak = all(q.peak), trough = all(q.trough), one = all(1), margin = all(1e-12);
  M open_lanes = M{};
  for (int i = 0; i < count; i += W) {
    const V a0 = *reinterpret_cast<const V*>(f0 + i), a1 = *reinterpret_cast<const V*>(f1 + i);
    const V e0 = sa * *reinterpret_cast<const V*>(c0 + i) - ca * *reinterpret_cast<const V*>(s0 + i);
    const V e1 = sa * *reinterpret_cast<const V*>(c1 + i) - ca * *reinterpret_cast<const V*>(s1 + i);
    // The largest and least of sin(alpha - phi) over the range: at an end
    // unless the range holds the peak or the trough.
    const V smax = select((peak >= a0) & (peak < a1), one, select(e0 < e1, e1, e0));
    const V smin = select((trough >= a0) & (trough < a1), -one, select(e1 < e0, e1, e0));
    V& l = *reinterpret_cast<V*>(lo + i);
    V& h = *reinterpret_cast<V*>(hi + i);
    const V nl = slope * smin - shift, nh = slope * smax + shift;
    l = select(l < nl, nl, l);
    h = select(nh < h, nh, h);
    open_lanes -= (l <= h + margin);  // -1 where open
  }
  int64_t left = 0;
  for (int k = 0; k < W; ++k) left += open_lanes[k];
  return static_cast<int>(left);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int narrow_avx2(OpenRanges& r, const Condition& q) {
  return r.narrow_lanes<4>(q);
}
const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

void OpenRanges::narrow(const Condition& q) {
  const int padded = (count + kWidest - 1) / kWidest * kWidest;
  for (int i = count; i < padded; ++i) {  // ranges no point closes, to fill the last group
    f0[i] = f1[i] = -1;
    c0[i] = s0[i] = c1[i] = s1[i] = 0;
    lo[i] = -1e300, hi[i] = 1e300;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  open = (has_avx2 ? narrow_avx2(*this, q) : narrow_lanes<2>(q)) - (padded - count);
#else
  open = narrow_lanes<2>(q) - (padded - count);
#endif
  if (open > count / 2) return;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!is_open(i)) continue;
    f0[kept] = f0[i], f1[kept] = f1[i], c0[kept] = c0[i], s0[kept] = s0[i], c1[kept] = c1[i], s1[kept] = s1[i];
    lo[kept] = lo[i], hi[kept] = hi[i];
    ++kept;
  }
  count = kept;
}

}  // namespace

// How far round a piece from corner v1 may reach at all: the last corner
// offset before the points from v1 on leave every circle through p1 (a
// line through p1 is the circle of curvature 0): for a tangent direction
// phi at p1 and a curvature k, a point at distance rho and direction alpha
// from p1 lies within D of the circle when
// |k (rho^2 - D^2) - 2 rho sin(alpha - phi)| <= 2D; for each of kTangents
// ranges of phi the curvatures left are an interval, widened to hold every
// phi of its range, which only narrows as points are added. A piece within
// D both ways keeps its points within D of its line, or of its arc and so
// of the arc's circle: no piece reaches past the window.
// Also counts in `work` the outline points the tests of every piece within
// it would visit; stops counting (and gives L - 1) past `budget`.

uint32_t window_of(const ContourPoints& points, uint32_t v1, double D, double& work, double budget) {
  const uint32_t L = points.corner_count, n = outline_size(points);
  const ContourPoint* p = outline_pixels(points);
  const uint32_t first = outline_index(points, v1);
  const double x1 = p[first].col, y1 = p[first].row;
  constexpr double kPi = 3.14159265358979323846, kBin = 2 * kPi / kTangents;
  // The ranges of phi still open: first kCoarse wide ones, each split in
  // kTangents / kCoarse once few are left (the points so far applied again
  // to the parts).
  constexpr int kCoarse = 32, kSplit = kTangents / kCoarse;
  OpenRanges coarse, fine;
  OpenRanges* open = &coarse;
  for (int r = 0; r < kCoarse; ++r) coarse.add(r * kSplit, kSplit);
  Condition seen[16];
  int seen_count = 0;
  bool split = false;
  auto fine_bin = [&](double angle) {
    // alpha -/+ pi/2 lies within a turn either way, where fmod leaves it be.
    if (!(std::abs(angle) < 2 * kPi)) angle = std::fmod(angle, 2 * kPi);
    if (angle < 0) angle += 2 * kPi;
    return std::min(kTangents - 1, static_cast<int>(angle / kBin));
  };
  // Only the corner points narrow the lines and circles: the points between
  // two corners lie on the straight run that joins them, whose distance from
  // a line is largest at its ends, and fewer points only widen the window.
  for (uint32_t offset = 1; offset < L; ++offset) {
    const uint32_t c = v1 + offset < L ? v1 + offset : v1 + offset - L;
    const uint32_t j = outline_index(points, c);
    work += static_cast<double>((j >= first ? j - first : j + n - first) + 1);
    if (work > budget) return L - 1;
    const double dx = p[j].col - x1, dy = p[j].row - y1, rho = std::sqrt(dx * dx + dy * dy);
    if (!(rho > D)) continue;
    const double alpha = std::atan2(dy, dx);
    const double across = 1 / (rho * rho - D * D);
    const Condition q{dy / rho, dx / rho, 2 * rho * across, 2 * D * across, fine_bin(alpha - kPi / 2),
                      fine_bin(alpha + kPi / 2)};
    open->narrow(q);
    if (!split) {
      if (seen_count < 16) seen[seen_count++] = q;
      if (coarse.open * kSplit <= kTangents / 4 || seen_count == 16) {
        // Split what is left, and apply every point seen to the parts (a
        // part closed stays closed, so the order does not matter; the
        // latest points, farther from p1, close most parts at once).
        for (int i = 0; i < coarse.count; ++i)
          if (coarse.is_open(i))
            for (int f = static_cast<int>(coarse.f0[i]); f < static_cast<int>(coarse.f1[i]); ++f) fine.add(f, 1);
        for (int k = seen_count; k-- > 0 && fine.open > 0;) fine.narrow(seen[k]);
        open = &fine;
        split = true;
      }
    }
    if (open->open == 0) return offset > 1 ? offset - 1 : 1;
  }
  return L - 1;
}

}  // namespace polyarc::detail::tolerance_steps
