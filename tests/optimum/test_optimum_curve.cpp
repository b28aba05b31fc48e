// The optimum of every count from one pass, against an exhaustive search per
// count and against optimal_polygon run once per count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "optimum/optimum_curve.h"
#include "optimum_test_support.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The least float total of every count m (entry m), trying every vertex
// choice: each subset of the points, its pieces summed in order.
std::vector<float> exhaustive_curve(const ContourPoints& c, FitnessMode mode) {
  const uint32_t L = c.corner_count;
  std::vector<float> error(size_t{L} * L);
  for (uint32_t a = 0; a < L; ++a)
    for (uint32_t b = 0; b < L; ++b) error[size_t{a} * L + b] = fit_piece(c, a, b, mode).error;
  std::vector<float> best(L + 1, INFINITY);
  std::vector<uint32_t> v;
  for (uint32_t set = 1; set < (1u << L); ++set) {
    v.clear();
    for (uint32_t i = 0; i < L; ++i)
      if (set >> i & 1) v.push_back(i);
    const size_t m = v.size();
    float total = 0.0f;
    for (size_t k = 0; k < m; ++k) total = static_cast<float>(double(total) + error[size_t{v[k]} * L + v[(k + 1) % m]]);
    best[m] = std::min(best[m], total);
  }
  return best;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every count of small contours, up to every point, and longer contours with
// their pruning at a few counts: the curve's totals are the exhaustive
// least totals, and each entry is optimal_polygon's result for its count,
// vertices included.
TEST(OptimumCurve, EqualsAnExhaustiveSearchAndTheOptimumOfEachCount) {
  struct Case {
    ContourPoints contour;
    int32_t M;
    bool exhaustive;
  };
  std::vector<Case> cases;
  for (uint32_t L = 10; L <= 14; L += 2) cases.push_back({wobbly_contour(L, 0.3 * L), static_cast<int32_t>(L), true});
  cases.push_back({round_contour(13), 13, true});
  cases.push_back({wobbly_contour(48, 1.1), 12, false});
  cases.push_back({round_contour(60), 9, false});
  // Long enough that the starting choices of many counts meet pieces the
  // table leaves open.
  cases.push_back({wobbly_contour(150, 2.3), 16, false});
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
    for (const Case& c : cases) {
      const uint32_t L = c.contour.corner_count;
      PieceFitMemo memo;
      std::ostringstream progress;
      const StageResult<OptimumCurve> curve = optimum_curve(c.contour, c.M, mode, memo, 2, Transcript(progress));
      ASSERT_TRUE(curve);
      ASSERT_EQ(curve->size(), size_t(c.M - 1));
      const std::vector<float> want = c.exhaustive ? exhaustive_curve(c.contour, mode) : std::vector<float>{};
      for (int32_t m = 2; m <= c.M; ++m) {
        const OptimumResult& entry = (*curve)[m - 2];
        const std::string where = "mode " + std::to_string(mode) + " L " + std::to_string(L) + " m " + std::to_string(m);
        if (c.exhaustive) {
          EXPECT_TRUE(same_bits(entry.total_error, want[m])) << where << ": " << entry.total_error << " vs " << want[m];
        }
        PieceFitMemo own_memo;
        const StageResult<OptimumResult> one = optimal_polygon(c.contour, m, mode, own_memo, 2, Transcript(progress));
        ASSERT_TRUE(one) << where;
        EXPECT_TRUE(same_bits(entry.total_error, one->total_error)) << where;
        EXPECT_EQ(entry.vertices, one->vertices) << where;
        ASSERT_EQ(entry.segments.size(), size_t(m)) << where;
        float total = 0.0f;
        for (const SegmentFit& s : entry.segments) total = static_cast<float>(double(total) + s.error);
        EXPECT_TRUE(same_bits(total, entry.total_error)) << where;
      }
    }
}

TEST(OptimumCurve, SameOnOneOrTwoThreadsAndEmptyBelowTwoPieces) {
  const ContourPoints c = wobbly_contour(40, 2.0);
  PieceFitMemo one_memo, two_memo;
  std::ostringstream progress;
  const StageResult<OptimumCurve> one = optimum_curve(c, 8, kStepwiseArcs, one_memo, 1, Transcript(progress));
  const StageResult<OptimumCurve> two = optimum_curve(c, 8, kStepwiseArcs, two_memo, 2, Transcript(progress));
  ASSERT_TRUE(one && two);
  ASSERT_EQ(one->size(), two->size());
  for (size_t i = 0; i < one->size(); ++i) {
    EXPECT_EQ((*one)[i].vertices, (*two)[i].vertices) << i;
    EXPECT_TRUE(same_bits((*one)[i].total_error, (*two)[i].total_error)) << i;
  }
  const StageResult<OptimumCurve> none = optimum_curve(c, 1, kStepwiseArcs, one_memo, 2, Transcript(progress));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(progress.str(), "");
}

// The fewest pieces for a threshold: exactly at an entry, just below it,
// 0, and above every entry.
TEST(OptimumCurve, FewestPiecesForAnError) {
  OptimumCurve curve(5);
  const float totals[] = {40.0f, 12.5f, 12.5f, 3.25f, 0.0f};  // m = 2 .. 6
  for (size_t i = 0; i < 5; ++i) curve[i].total_error = totals[i];
  struct Case {
    double max_error;
    int32_t m;
  };
  const Case cases[] = {
      {12.5, 3}, {std::nextafter(12.5f, 0.0f), 5}, {3.25, 5}, {3.0, 6}, {0.0, 6}, {1e9, 2}, {40.0, 2}, {39.999, 3},
      {12.5 - 1e-7, 3},  // the same float as 12.5
  };
  for (const Case& c : cases) EXPECT_EQ(fewest_pieces(curve, c.max_error), c.m) << c.max_error;
  OptimumCurve positive(curve.begin(), curve.begin() + 4);  // m = 2 .. 5, none reaches 0
  EXPECT_EQ(fewest_pieces(positive, 0.0), 0);
  EXPECT_EQ(fewest_pieces(positive, 3.0), 0);
  EXPECT_EQ(fewest_pieces(OptimumCurve{}, 1.0), 0);
}

}  // namespace
