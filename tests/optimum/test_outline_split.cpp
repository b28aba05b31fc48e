// Sharing pieces among outlines, and the fewest pieces within a tolerance:
// both checked against trying every choice on small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "contour/traced_outline.h"
#include "fit/piece_fit.h"
#include "optimum/outline_split.h"
#include "optimum/tolerance.h"
#include "render/vector_output.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Every way of sharing T pieces, tried one by one: the least total.
double least_by_trying(const std::vector<OutlineErrors>& outlines, int32_t T) {
  double best = INFINITY;
  std::vector<size_t> pick(outlines.size(), 0);
  for (;;) {
    int32_t count = 0;
    double total = 0;
    for (size_t i = 0; i < outlines.size(); ++i) {
      count += outlines[i].fewest + static_cast<int32_t>(pick[i]);
      total += outlines[i].least[pick[i]];
    }
    if (count == T) best = std::min(best, total);
    size_t i = 0;
    while (i < pick.size() && ++pick[i] == outlines[i].least.size()) pick[i++] = 0;
    if (i == pick.size()) return best;
  }
}

TEST(OutlineSplit, EveryTotalIsTheLeastOfEveryWayOfSharingIt) {
  std::mt19937 random(28);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<OutlineErrors> outlines(1 + random() % 4);
    int32_t most = 0, fewest = 0;
    for (OutlineErrors& o : outlines) {
      o.fewest = 1 + static_cast<int32_t>(random() % 2);
      double e = 50 + random() % 100;
      for (size_t k = 0, n = 1 + random() % 6; k < n; ++k) {
        o.least.push_back(e);
        e *= (random() % 100) / 100.0;  // falling, at times sharply, at times to 0
      }
      fewest += o.fewest;
      most += o.fewest + static_cast<int32_t>(o.least.size()) - 1;
    }
    const int32_t cap = most - static_cast<int32_t>(random() % 3);
    const std::vector<OutlineSplit> splits = least_error_splits(outlines, cap);
    const std::string id = "trial " + std::to_string(trial);
    if (cap < fewest) {
      EXPECT_TRUE(splits.empty()) << id;
      continue;
    }
    ASSERT_EQ(splits.size(), static_cast<size_t>(std::min(cap, most) - fewest + 1)) << id;
    for (size_t t = 0; t < splits.size(); ++t) {
      const int32_t T = fewest + static_cast<int32_t>(t);
      EXPECT_DOUBLE_EQ(splits[t].total, least_by_trying(outlines, T)) << id << ", " << T << " pieces";
      int32_t count = 0;
      double total = 0;
      for (size_t i = 0; i < outlines.size(); ++i) {
        const int32_t k = splits[t].counts[i] - outlines[i].fewest;
        ASSERT_GE(k, 0) << id;
        ASSERT_LT(k, static_cast<int32_t>(outlines[i].least.size())) << id;
        count += splits[t].counts[i];
        total += outlines[i].least[static_cast<size_t>(k)];
      }
      EXPECT_EQ(count, T) << id;
      EXPECT_DOUBLE_EQ(total, splits[t].total) << id;
    }
  }
}

TEST(OutlineSplit, ShareBySizeFollowsThePixelsWithinEachOutlinesRange) {
  struct Case {
    const char* id;
    std::vector<uint32_t> sizes;
    std::vector<int32_t> fewest, most;
    int32_t M;
    std::vector<int32_t> counts;
  };
  const std::vector<Case> cases = {
      {"one to three", {100, 300}, {2, 2}, {10, 10}, 8, {2, 6}},
      {"the larger one full", {100, 300}, {2, 2}, {10, 3}, 8, {5, 3}},
      {"only the fewest", {100, 300, 50}, {2, 2, 1}, {10, 10, 1}, 5, {2, 2, 1}},
      {"equal sizes, the first first", {60, 60}, {2, 2}, {9, 9}, 5, {3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(share_by_size(c.sizes, c.fewest, c.most, c.M), c.counts) << c.id;
}

// A small traced outline of few corner points, so that every choice of
// vertices can be tried.
ContourPoints small_outline(int which) {
  if (which == 0)
    return traced_contour([](double a) { return std::pair{8 + 5 * std::sin(a), 10 + 8 * std::cos(a)}; }, 60);
  return traced_rounded_rectangle(9, 14, 3);
}

// The fewest pieces within D, and the least error among those, found by
// trying every choice of vertices of every count.
struct Tried {
  size_t count = 0;
  double error = INFINITY;
};

Tried fewest_by_trying(const ContourPoints& points, double D, int32_t mode) {
  const uint32_t L = points.contour_length;
  std::vector<char> meets(size_t{L} * L);
  std::vector<double> error(size_t{L} * L);
  for (uint32_t a = 0; a < L; ++a)
    for (uint32_t b = 0; b < L; ++b) {
      if (a == b) continue;
      const SegmentFit fit = fit_piece(points, a, b, mode);
      meets[a * L + b] = piece_deviation(points, a, b, fit, INFINITY) <= D;
      error[a * L + b] = fit.error;
    }
  Tried best;
  std::vector<uint32_t> chosen;
  std::function<void(uint32_t, size_t)> choose = [&](uint32_t from, size_t k) {
    if (chosen.size() == k) {
      double total = 0;
      for (size_t i = 0; i < k; ++i) {
        const uint32_t a = chosen[i], b = chosen[(i + 1) % k];
        if (!meets[a * L + b]) return;
        total += error[a * L + b];
      }
      best.count = k;
      best.error = std::min(best.error, total);
      return;
    }
    for (uint32_t v = from; v < L; ++v) {
      chosen.push_back(v);
      choose(v + 1, k);
      chosen.pop_back();
    }
  };
  for (size_t k = 2; k <= L && best.count == 0; ++k) choose(0, k);
  return best;
}

TEST(Tolerance, FewestPiecesWithinTheToleranceAsEveryChoiceFindsThem) {
  for (int which : {0, 1})
    for (int32_t mode : {0, 1})
      for (double D : {0.5, 1.0, 1.5, 3.0}) {
        const ContourPoints points = small_outline(which);
        const std::string id = "outline " + std::to_string(which) + ", mode " + std::to_string(mode) + ", D " +
                               std::to_string(D) + ", " + std::to_string(points.contour_length) + " corners";
        ASSERT_LE(points.contour_length, 24u) << id;
        const Tried tried = fewest_by_trying(points, D, mode);
        PieceFitMemo memo;
        const OptimumResult found = fewest_within(points, D, mode, memo);
        ASSERT_EQ(found.segments.size(), tried.count) << id;
        double total = 0;
        for (const SegmentFit& s : found.segments) total += s.error;
        EXPECT_NEAR(total, tried.error, 1e-9 * std::max(1.0, tried.error)) << id;
        // The pieces as drawn and written lie within D of every pixel.
        EXPECT_LE(max_deviation(vector_pieces(found.segments, points), points), D) << id;
        EXPECT_TRUE(std::is_sorted(found.vertices.begin(), found.vertices.end())) << id;
      }
}

}  // namespace
