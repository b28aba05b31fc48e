// Sharing pieces among outlines, checked against trying every way on small
// cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "optimum/outline_split.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Every way of sharing T pieces, tried one by one: the least total.
double least_by_trying(const std::vector<OutlineErrors>& outlines, int32_t T) {
  double best = INFINITY;
  // One index into each outline's least errors: pick[i] = k stands for fewest + k pieces in
  // outline i.
  std::vector<size_t> pick(outlines.size(), 0);
  for (;;) {
    int32_t count = 0;
    double total = 0;
    for (size_t i = 0; i < outlines.size(); ++i) {
      count += outlines[i].fewest + static_cast<int32_t>(pick[i]);
      total += outlines[i].least[pick[i]];
    }
    // Choices that use another number of pieces are passed over; if no choice uses exactly T, the
    // result stays INFINITY.
    if (count == T) best = std::min(best, total);
    // Counts up like an odometer, the first outline fastest. With lists of 2 and 3 errors, {1, 0}
    // rolls over to {0, 1}; after {1, 2} every index has wrapped to 0, i reaches the end and the
    // search is over.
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
        // The factor is at most 0.99, so errors never rise with more pieces; once one is 0, the
        // rest of the list is 0 too.
        e *= (random() % 100) / 100.0;  // falling, at times sharply, at times to 0
      }
      fewest += o.fewest;
      most += o.fewest + static_cast<int32_t>(o.least.size()) - 1;
    }
    // Up to two below the most pieces the outlines can take, so it can fall below the fewest: a
    // single outline with one error has most == fewest, and a cap of fewest - 1 must give no
    // splits.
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
      // Only totals are compared with the search, since several splits can tie; the counts are
      // checked below by adding up their own errors.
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
  // In the first case 8 pieces over 100 and 300 pixels go 2 to 6; in the second the larger outline
  // stops at its most, 3, and the other takes the remaining 5.
  const std::vector<Case> cases = {
      {"one to three", {100, 300}, {2, 2}, {10, 10}, 8, {2, 6}},
      {"the larger one full", {100, 300}, {2, 2}, {10, 3}, 8, {5, 3}},
      {"only the fewest", {100, 300, 50}, {2, 2, 1}, {10, 10, 1}, 5, {2, 2, 1}},
      {"equal sizes, the first first", {60, 60}, {2, 2}, {9, 9}, 5, {3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(share_by_size(c.sizes, c.fewest, c.most, c.M), c.counts) << c.id;
}

}  // namespace
