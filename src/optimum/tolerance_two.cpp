#include <algorithm>
#include <unordered_map>
#include <vector>

#include "optimum/tolerance_steps.h"

namespace polyarc::detail::tolerance_steps {

namespace {

// Two corners as the vertices of a cycle of two pieces, and what the cycle
// costs when both pieces are within.
struct Pair {
  uint32_t a = 0, b = 0;  // a < b
  bool within = false;
  uint32_t arcs = 0;
  double error = 0;
  SegmentFit there{}, back{};  // a -> b and b -> a
  bool better_than(const Pair& o) const {
    if (!within || !o.within) return within && !o.within;
    return arcs < o.arcs || (arcs == o.arcs && error < o.error);
  }
};

class PairSearch {
 public:
  PairSearch(PieceTest& test, uint32_t corners) : test_(test), L_(corners) {}

  Pair at(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    const uint64_t key = uint64_t{a} * L_ + b;
    if (auto it = seen_.find(key); it != seen_.end()) return it->second;
    Pair p;
    p.a = a, p.b = b;
    // The shorter piece first: its test is the cheaper, and where one
    // piece is known within (a corner's farthest) it is the other.
    if (a != b) {
      if (b - a <= L_ - (b - a))
        p.within = test_.within(a, b, p.there) && test_.within(b, a, p.back);
      else
        p.within = test_.within(b, a, p.back) && test_.within(a, b, p.there);
    }
    if (p.within) {
      p.arcs = (p.there.radius != 0.0f ? 1u : 0u) + (p.back.radius != 0.0f ? 1u : 0u);
      p.error = double{p.there.error} + double{p.back.error};
    }
    seen_.emplace(key, p);
    return p;
  }
  size_t tried() const { return seen_.size(); }
  uint32_t corners() const { return L_; }

 private:
  PieceTest& test_;
  uint32_t L_;
  std::unordered_map<uint64_t, Pair> seen_;
};

// The farthest corner offset a line from corner v stays within D both ways,
// found by doubling steps and halving (the next corner is always within).
uint32_t line_reach(const ContourPoints& points, uint32_t v, double D) {
  const uint32_t L = points.corner_count;
  const SegmentFit line{};  // only its radius, 0, is looked at
  const auto within = [&](uint32_t offset) {
    return deviation_of(points, v, (v + offset) % L, line, D + kSlack) <= D + kSlack;
  };
  return widened(1, L, within);
}

// The pair a pattern search from `from` ends at: each vertex moved alone
// either way, both together, or towards each other and apart, by a step
// from a quarter of the outline, halved whenever no move gains; it stops
// once `most` pairs are tried.
constexpr size_t kPairsADescent = 192;
Pair descend(PairSearch& pairs, Pair from, size_t most) {
  const int64_t n = pairs.corners();
  for (int64_t step = std::max<int64_t>(1, n / 4); step > 0 && pairs.tried() < most;) {
    const int64_t moves[8][2] = {{step, 0},     {-step, 0},     {0, step},     {0, -step},
                                 {step, step}, {-step, -step}, {step, -step}, {-step, step}};
    Pair next = from;
    for (const auto& m : moves) {
      const uint32_t a = static_cast<uint32_t>(((from.a + m[0]) % n + n) % n);
      const uint32_t b = static_cast<uint32_t>(((from.b + m[1]) % n + n) % n);
      const Pair p = pairs.at(a, b);
      if (p.better_than(next)) next = p;
    }
    if (next.a == from.a && next.b == from.b)
      step /= 2;
    else
      from = next;
  }
  return from;
}

}  // namespace

bool two_pieces_within(const ContourPoints& points, PieceTest& test, uint32_t start, uint32_t reach,
                       OptimumResult& result) {
  const uint32_t L = points.corner_count;
  if (L < 2 || reach == 0 || reach >= L) return false;
  PairSearch pairs(test, L);
  const Pair first = pairs.at(start, (start + reach) % L);
  if (!first.within) return false;
  // Two pieces are the fewest any outline of two corner points or more
  // takes, so the count is settled. Seeds for the choice among cycles of
  // two: from a few corners spread round the outline, the longest line and
  // the piece back (a cycle with a line in it has one of its pieces a line
  // from some corner), and the two halves of the outline.
  std::vector<Pair> seeds{first};
  constexpr uint32_t kLineStarts = 16, kHalves = 4, kDescents = 3;
  for (uint32_t k = 0; k < kLineStarts && k < L; ++k) {
    const uint32_t v = static_cast<uint32_t>((start + uint64_t{L} * k / kLineStarts) % L);
    seeds.push_back(pairs.at(v, (v + line_reach(points, v, test.tolerance())) % L));
  }
  for (uint32_t k = 0; k < kHalves && L >= 4; ++k) {
    const uint32_t v = static_cast<uint32_t>((start + uint64_t{L} * k / (2 * kHalves)) % L);
    seeds.push_back(pairs.at(v, (v + L / 2) % L));
  }
  std::stable_sort(seeds.begin(), seeds.end(), [](const Pair& x, const Pair& y) { return x.better_than(y); });
  // From the best few, fewer arcs and then less error are looked for by
  // moving either vertex, or both, by a step halved whenever no move gains;
  // a cycle is tested once however often it is met.
  Pair best = seeds.front();
  uint32_t descents = 0;
  for (size_t i = 0; i < seeds.size() && descents < kDescents && seeds[i].within; ++i) {
    if (i > 0 && seeds[i].a == seeds[i - 1].a && seeds[i].b == seeds[i - 1].b) continue;
    ++descents;
    const Pair found = descend(pairs, seeds[i], pairs.tried() + kPairsADescent);
    if (found.better_than(best)) best = found;
  }
  result.vertices = {best.a, best.b};
  result.segments = {best.there, best.back};
  result.total_error = sum_piece_errors(result.segments);
  return true;
}

}  // namespace polyarc::detail::tolerance_steps
