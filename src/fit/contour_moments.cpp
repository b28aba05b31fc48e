// The exact running sums of a contour's points and the boxes of its
// stretches, from which the floors take the sums over any piece's points
// in constant time (docs/bounds.md, §4).
#include <algorithm>

#include "fit/arc_floor.h"
#include "fit/arc_floor_internal.h"

namespace polyarc::detail {

using namespace floor_internal;

namespace {

Sums moments_of(const ContourPoint& p) {
  const __int128 a = p.row, b = p.col, q = a * a + b * b;
  // The order must match the Moment enum, since the sums are read back by its indices.
  return {1, a, b, a * a, a * b, b * b, q * a, q * b, q * q};
}

Box merged(const Box& x, const Box& y) {
  return {std::min(x[0], y[0]), std::max(x[1], y[1]), std::min(x[2], y[2]), std::max(x[3], y[3])};
}

// The box of points first .. end - 1 (first < end).
Box box_of(const ContourMoments& m, uint32_t first, uint32_t end) {
  // Ends with the largest j for which 2^j points fit: for 6 points j = 2, and the two stretches of
  // 4 merged below overlap by 2, which a minimum or maximum does not notice.
  uint32_t j = 0;
  while ((uint32_t{2} << j) <= end - first) ++j;
  return merged(m.box[j][first], m.box[j][end - (uint32_t{1} << j)]);
}

}  // namespace

namespace floor_internal {

Box piece_box(const ContourMoments& m, const PieceSpan& s, bool with_second) {
  if (s.first < s.second) return box_of(m, s.first, s.second + (with_second ? 1 : 0));
  // A wrapped piece ending at point 0 has nothing after the wrap, and box_of must not be given an
  // empty range.
  if (s.second == 0) return box_of(m, s.first, s.size);
  return merged(box_of(m, s.first, s.size), box_of(m, 0, s.second));
}

// Expands w = P - V and q = |P|^2 - 2 P.V + |V|^2 so that only sums over P are needed. For the
// single point P = (3, 4) and V = (1, 1), w = (2, 3) and q = 13, and qwa comes out as 75 - 25 - 42
// + 14 + 6 - 2 = 26.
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

}  // namespace floor_internal

ContourMoments contour_moments(const ContourPoints& points) {
  ContourMoments moments;
  const uint32_t L = outline_size(points);
  const ContourPoint* pixels = outline_pixels(points);
  // With coordinates below 2^15, q * q stays below 2^62, so fewer than 2^20 points sum to less
  // than 2^82, well inside __int128.
  if (L == 0 || L >= (1u << 20)) return moments;
  for (uint32_t k = 0; k < L; ++k) {
    const ContourPoint& p = pixels[k];
    if (p.row < 0 || p.col < 0 || p.row >= (1 << 15) || p.col >= (1 << 15)) return moments;
  }
  moments.prefix.assign(size_t{L} + 1, Sums{});
  for (uint32_t k = 0; k < L; ++k) {
    const Sums here = moments_of(pixels[k]);
    // Entry k + 1 includes point k, so the sums over points first .. end - 1 are prefix[end] -
    // prefix[first].
    for (int m = 0; m < kMoments; ++m) moments.prefix[k + 1][m] = moments.prefix[k][m] + here[m];
  }
  moments.box.emplace_back(L);
  for (uint32_t k = 0; k < L; ++k) {
    const ContourPoint& p = pixels[k];
    moments.box[0][k] = {p.row, p.row, p.col, p.col};
  }
  for (uint32_t j = 1; (uint32_t{1} << j) <= L; ++j) {
    const std::vector<std::array<int32_t, 4>>& half = moments.box[j - 1];
    // Only starts whose whole stretch fits get an entry: 6 points give levels of 6, 5 and 3.
    std::vector<std::array<int32_t, 4>> level(L - (uint32_t{1} << j) + 1);
    for (uint32_t k = 0; k < level.size(); ++k) level[k] = merged(half[k], half[k + (uint32_t{1} << (j - 1))]);
    // This may move the levels and leave `half` dangling, so it comes after the last read of it.
    moments.box.push_back(std::move(level));
  }
  return moments;
}

}  // namespace polyarc::detail
