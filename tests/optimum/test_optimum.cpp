// The exact optimum against an exhaustive search over every vertex choice,
// and against a plain programme over every piece on longer contours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <tuple>

#include "ga/evolve.h"
#include "optimum/optimum.h"
#include "optimum/search_steps.h"
#include "optimum_test_support.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

float exhaustive_best(const ContourPoints& c, uint32_t M, FitnessMode mode) {
  const uint32_t L = c.corner_count;
  float best = INFINITY;
  std::vector<uint32_t> v(M);
  for (uint32_t k = 0; k < M; ++k) v[k] = k;
  while (true) {
    float total = 0.0f;
    for (uint32_t k = 0; k < M; ++k)
      total = static_cast<float>(double(total) + fit_piece(c, v[k], v[(k + 1) % M], mode).error);
    best = std::min(best, total);
    int k = static_cast<int>(M) - 1;
    while (k >= 0 && v[k] == L - M + k) --k;
    if (k < 0) break;
    ++v[k];
    for (uint32_t j = k + 1; j < M; ++j) v[j] = v[j - 1] + 1;
  }
  return best;
}

// Small contours with every M, and longer ones, where most pieces are shown
// to reach the bound without being fitted.
TEST(OptimalPolygon, EqualsAnExhaustiveSearch) {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;  // L, M
  for (uint32_t L = 10; L <= 14; L += 2)
    for (uint32_t M = 1; M <= 5; M += (M == 1 ? 2 : 1)) sizes.push_back({L, M});
  sizes.push_back({40, 3});
  sizes.push_back({64, 3});
  // Round contours, where nearly every piece fits well and only the floors
  // under the rest of a choice prune.
  const size_t wobbly = sizes.size();
  sizes.push_back({12, 4});
  sizes.push_back({20, 5});
  sizes.push_back({26, 4});
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
    for (size_t id = 0; id < sizes.size(); ++id) {
        const auto [L, M] = sizes[id];
        ContourPoints c = id < wobbly ? wobbly_contour(L, 0.3 * L) : round_contour(L);
        PieceFitMemo memo;
        std::ostringstream progress;
        StageResult<OptimumResult> r = optimal_polygon(c, static_cast<int32_t>(M), mode, memo, 2, Transcript(progress));
        ASSERT_TRUE(r) << "mode " << mode << " L " << L << " M " << M;
        const float want = exhaustive_best(c, M, mode);
        EXPECT_EQ(std::memcmp(&r->total_error, &want, sizeof want), 0)
            << "mode " << mode << " L " << L << " M " << M << ": " << r->total_error << " vs " << want;
        ASSERT_EQ(r->vertices.size(), M);
        ASSERT_EQ(r->segments.size(), M);
        float total = 0.0f;
        for (uint32_t k = 0; k < M; ++k) {
          const SegmentFit& s = r->segments[k];
          const ContourPoint& a = c.points[r->vertices[k]];
          EXPECT_EQ(s.start_row, a.row);
          EXPECT_EQ(s.start_col, a.col);
          total = static_cast<float>(double(total) + s.error);
        }
        EXPECT_EQ(total, r->total_error);
        EXPECT_TRUE(std::is_sorted(r->vertices.begin(), r->vertices.end()));
      }
}

// Traced outlines, where a piece's error counts every pixel between its
// vertices and the vertices are corner points only: straight runs of many
// pixels, and round parts.
TEST(OptimalPolygon, EqualsAnExhaustiveSearchWhenEveryPixelCounts) {
  const auto ellipse = [](double a) { return std::pair{9 + 6 * std::sin(a), 12 + 9 * std::cos(a)}; };
  const auto lobed = [](double a) {
    const double r = 7 + 1.5 * std::sin(3 * a);
    return std::pair{11 + r * std::sin(a), 11 + r * std::cos(a)};
  };
  struct Case {
    const char* id;
    ContourPoints c;
  };
  const Case cases[] = {{"rounded rectangle", traced_rounded_rectangle(9, 16, 3)},
                        {"ellipse", traced_contour(ellipse, 120)},
                        {"lobed", traced_contour(lobed, 120)}};
  for (const Case& k : cases) {
    ASSERT_GT(k.c.pixels.size(), k.c.corner_count + 8) << k.id;  // runs of several pixels
    ASSERT_LE(k.c.corner_count, 40u) << k.id;
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
      for (uint32_t M : {1u, 3u, 4u}) {
        PieceFitMemo memo;
        std::ostringstream progress;
        StageResult<OptimumResult> r = optimal_polygon(k.c, static_cast<int32_t>(M), mode, memo, 2,
                                                       Transcript(progress));
        ASSERT_TRUE(r) << k.id << " mode " << mode << " M " << M;
        const float want = exhaustive_best(k.c, M, mode);
        EXPECT_EQ(std::memcmp(&r->total_error, &want, sizeof want), 0)
            << k.id << " mode " << mode << " M " << M << ": " << r->total_error << " vs " << want;
      }
  }
}

// The least float total over every choice of M vertices, by a plain
// dynamic programme over every piece fitted (a smaller float prefix never
// gives a larger total).
float programme_best(const ContourPoints& c, uint32_t M, FitnessMode mode) {
  const uint32_t L = c.corner_count;
  std::vector<float> e(size_t{L} * L);
  for (uint32_t a = 0; a < L; ++a)
    for (uint32_t b = 0; b < L; ++b) e[a * L + b] = fit_piece(c, a, b, mode).error;
  float best = INFINITY;
  for (uint32_t v0 = 0; v0 + M <= L; ++v0) {
    std::vector<float> cur(L, INFINITY), next(L);
    for (uint32_t v = v0 + 1; v < L; ++v) cur[v] = static_cast<float>(0.0 + e[v0 * L + v]);
    for (uint32_t k = 2; k < M; ++k) {
      std::fill(next.begin(), next.end(), INFINITY);
      for (uint32_t u = v0 + 1; u < L; ++u)
        for (uint32_t v = u + 1; v < L; ++v)
          next[v] = std::min(next[v], static_cast<float>(double(cur[u]) + e[u * L + v]));
      std::swap(cur, next);
    }
    for (uint32_t v = v0 + 1; v < L; ++v) best = std::min(best, static_cast<float>(double(cur[v]) + e[v * L + v0]));
  }
  return best;
}

// Longer contours with more pieces, where the long pieces are floored,
// dropped by the potentials and fitted in bands: the same least total as
// the plain programme, with the pieces of the returned vertices.
TEST(OptimalPolygon, EqualsAPlainProgrammeOnLongerContours) {
  struct Case {
    const char* id;
    ContourPoints c;
    uint32_t M;
  };
  // A long, gently bowed side and a wavy way back: the best choice spans the
  // side with one piece, far longer than the others.
  ContourPoints sided;
  for (int32_t i = 0; i < 60; ++i)
    sided.points.push_back({static_cast<int32_t>(std::lround(10 - 2 * std::sin(M_PI * i / 59))), 10 + i});
  for (int32_t i = 1; i < 40; ++i) {
    const double t = i / 40.0;
    const double row = 24 + 8 * std::sin(5 * M_PI * t) + 10 * std::sin(M_PI * t);
    sided.points.push_back({static_cast<int32_t>(std::lround(row)),
                            static_cast<int32_t>(std::lround(69 - 59 * t))});
  }
  sided.corner_count = static_cast<uint32_t>(sided.points.size());
  sided.points.push_back(sided.points.front());
  const Case cases[] = {{"straight side", sided, 12},
                        {"wobbly 60", wobbly_contour(60, 1.1), 8},
                        {"wobbly 72", wobbly_contour(72, 2.3), 11},
                        {"round 70", round_contour(70), 9},
                        {"round 90", round_contour(90), 14},
                        {"round 160", round_contour(160), 12},
                        {"round 240", round_contour(240), 16},
                        {"traced rounded rectangle", traced_rounded_rectangle(40, 70, 12), 8},
                        {"traced rounded rectangle, many", traced_rounded_rectangle(60, 90, 20), 16}};
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
    for (const Case& k : cases) {
      PieceFitMemo memo;
      std::ostringstream progress;
      StageResult<OptimumResult> r = optimal_polygon(k.c, static_cast<int32_t>(k.M), mode, memo, 2,
                                                     Transcript(progress));
      ASSERT_TRUE(r) << k.id << ", mode " << mode;
      const float want = programme_best(k.c, k.M, mode);
      EXPECT_EQ(std::memcmp(&r->total_error, &want, sizeof want), 0)
          << k.id << ", mode " << mode << ": " << r->total_error << " vs " << want;
      float total = 0.0f;
      for (uint32_t j = 0; j < k.M; ++j)
        total = static_cast<float>(
            double(total) + fit_piece(k.c, r->vertices[j], r->vertices[(j + 1) % k.M], mode).error);
      EXPECT_EQ(total, r->total_error) << k.id << ", mode " << mode;
      const uint32_t L = k.c.corner_count;
      uint32_t widest = 0;
      for (uint32_t j = 0; j < k.M; ++j)
        widest = std::max(widest, (r->vertices[(j + 1) % k.M] + L - r->vertices[j]) % L);
      if (std::strcmp(k.id, "straight side") == 0) {
        EXPECT_GT(widest, 40u) << k.id << ", mode " << mode;  // the long pass decides this one
      }
    }
}

// The least error sum of j pieces from u whose last one closes the cycle at
// a first vertex in [first, end), by trying every such run of pieces.
double least_rest(const ContourPoints& c, FitnessMode mode, uint32_t j, uint32_t u, uint32_t first, uint32_t end) {
  double least = INFINITY;
  if (j == 1) {
    for (uint32_t v0 = first; v0 < end && v0 < u; ++v0) least = std::min(least, double(fit_piece(c, u, v0, mode).error));
    return least;
  }
  for (uint32_t v = u + 1; v < c.corner_count; ++v)
    least = std::min(least, fit_piece(c, u, v, mode).error + least_rest(c, mode, j - 1, v, first, end));
  return least;
}

// The floors under the rest of a choice never exceed the least error sum
// of what they stand for, and stay close to it.
TEST(OptimalPolygon, RestFloorsAreNeverAboveTheRest) {
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
    for (const ContourPoints& c : {wobbly_contour(11, 0.7), round_contour(12)}) {
      const uint32_t L = c.corner_count, M = 4;
      for (auto [first, end] : {std::pair<uint32_t, uint32_t>{0, 1}, {0, 3}, {2, 6}, {5, 9}}) {
        const std::vector<float> rest = optimum_rest_floors(c, M, mode, first, end);
        ASSERT_EQ(rest.size(), size_t{M + 1} * L);
        for (uint32_t j = 1; j <= M; ++j)
          for (uint32_t u = first; u < L; ++u) {
            const double want = least_rest(c, mode, j, u, first, end);
            const double floor = rest[size_t{j} * L + u];
            if (std::isinf(want)) {
              EXPECT_TRUE(std::isinf(floor)) << "mode " << mode << " j " << j << " u " << u;
              continue;
            }
            EXPECT_LE(floor, want) << "mode " << mode << " block " << first << " j " << j << " u " << u;
            EXPECT_GE(floor, want * (1 - 1e-6)) << "mode " << mode << " block " << first << " j " << j << " u " << u;
          }
      }
    }
}

// Every choice's float total, pieces in order from its first vertex, the
// closing piece last, on a table of L x L errors.
void each_choice(const std::vector<float>& table, uint32_t L, uint32_t M, std::vector<uint32_t>& chosen,
                 const std::function<void(float)>& visit) {
  if (chosen.size() == M) {
    float total = 0.0f;
    for (uint32_t k = 0; k < M; ++k)
      total = static_cast<float>(double(total) + table[chosen[k] * L + chosen[(k + 1) % M]]);
    visit(total);
    return;
  }
  for (uint32_t v = chosen.empty() ? 0 : chosen.back() + 1; v < L; ++v) {
    chosen.push_back(v);
    each_choice(table, L, M, chosen, visit);
    chosen.pop_back();
  }
}

// Dropping hopeless pieces keeps every piece of every choice below the
// bound, and drops some: random tables whose errors grow with the length.
TEST(OptimalPolygon, DroppedPiecesAreInNoBetterChoice) {
  std::mt19937 draw(3);
  for (auto [L, M, rank] : {std::tuple<uint32_t, uint32_t, size_t>{13, 3, 2}, {14, 4, 6}, {12, 5, 20}, {16, 4, 1}}) {
    for (int round = 0; round < 4; ++round) {
      const std::string id = "L " + std::to_string(L) + " M " + std::to_string(M) + " round " + std::to_string(round);
      std::vector<float> table(size_t{L} * L);
      for (uint32_t u = 0; u < L; ++u)
        for (uint32_t v = 0; v < L; ++v) {
          const double length = (v + L - u) % L;
          const double noise = std::uniform_real_distribution<double>(0, 3)(draw);
          table[u * L + v] = static_cast<float>(0.2 * length * length + noise);
        }
      std::vector<float> totals;
      std::vector<uint32_t> chosen;
      each_choice(table, L, M, chosen, [&](float t) { totals.push_back(t); });
      std::sort(totals.begin(), totals.end());
      const float start = totals[rank];
      const std::vector<float> kept = optimum_kept_pieces(table, L, M, start);
      size_t dropped = 0;
      for (size_t i = 0; i < table.size(); ++i) dropped += kept[i] != table[i];
      EXPECT_GT(dropped, 0u) << id;
      each_choice(table, L, M, chosen, [&](float t) {
        if (!(t < start)) return;
        for (uint32_t k = 0; k < M; ++k) {
          const uint32_t u = chosen[k], v = chosen[(k + 1) % M];
          ASSERT_EQ(kept[u * L + v], table[u * L + v]) << id << ": piece " << u << "->" << v;
        }
      });
    }
  }
}

// The best choice through a first vertex with pieces of a most length, as
// the bound's programme finds it: its total is the least of every such
// choice, and the vertices it gives are a choice of that total.
TEST(OptimalPolygon, ShortChoiceThroughAVertexIsTheBestAndItsVertices) {
  std::mt19937 draw(7);
  for (auto [L, M, longest] : {std::tuple<uint32_t, uint32_t, uint32_t>{11, 3, 10}, {12, 4, 5}, {13, 5, 4}, {10, 4, 2}}) {
    std::vector<float> table(size_t{L} * L);
    for (float& e : table) e = std::uniform_real_distribution<float>(0, 10)(draw);
    const float below = 9.0f;  // entries at or above it are not usable
    for (uint32_t v0 : {0u, 1u, 3u}) {
      const std::string id = "L " + std::to_string(L) + " M " + std::to_string(M) + " longest " +
                             std::to_string(longest) + " v0 " + std::to_string(v0);
      float want = INFINITY;
      std::vector<uint32_t> chosen{v0};
      each_choice(table, L, M, chosen, [&](float t) {
        for (uint32_t k = 0; k < M; ++k) {
          const uint32_t u = chosen[k], v = chosen[(k + 1) % M];
          if ((v + L - u) % L > longest || !(table[u * L + v] < below)) return;
        }
        want = std::min(want, t);
      });
      std::vector<uint32_t> vertices;
      const float got = optimum_steps::short_choice_total(table, L, M, v0, longest, below, &vertices);
      EXPECT_EQ(got, want) << id;
      EXPECT_EQ(optimum_steps::short_choice_total(table, L, M, v0, longest, below), got) << id;
      if (!(want < INFINITY)) {
        EXPECT_TRUE(vertices.empty()) << id;
        continue;
      }
      ASSERT_EQ(vertices.size(), M) << id;
      EXPECT_EQ(vertices[0], v0) << id;
      EXPECT_TRUE(std::is_sorted(vertices.begin(), vertices.end()) &&
                  std::adjacent_find(vertices.begin(), vertices.end()) == vertices.end())
          << id;
      float total = 0.0f;
      for (uint32_t k = 0; k < M; ++k)
        total = static_cast<float>(double(total) + table[vertices[k] * L + vertices[(k + 1) % M]]);
      EXPECT_EQ(total, got) << id;
    }
  }
}

TEST(OptimalPolygon, NeverAboveTheGeneticResult) {
  ContourPoints c = wobbly_contour(60, 1.0);
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
    RandomSource random = seeded_random_source(11);
    std::ostringstream out;
    StageResult<std::vector<SegmentFit>> ga = evolve_polygon(c, 7, 20, 15, mode, random, Transcript(out));
    ASSERT_TRUE(ga);
    float ga_total = 0.0f;
    for (const SegmentFit& s : *ga) ga_total = static_cast<float>(double(ga_total) + s.error);
    PieceFitMemo memo;
    StageResult<OptimumResult> best = optimal_polygon(c, 7, mode, memo, 2, Transcript(out));
    ASSERT_TRUE(best);
    EXPECT_LE(best->total_error, ga_total) << "mode " << mode;
  }
}

TEST(OptimalPolygon, SameResultOnOneOrTwoThreads) {
  ContourPoints c = wobbly_contour(40, 2.0);
  PieceFitMemo one_memo, two_memo;
  std::ostringstream progress;
  StageResult<OptimumResult> one = optimal_polygon(c, 6, kStepwiseArcs, one_memo, 1, Transcript(progress));
  StageResult<OptimumResult> two = optimal_polygon(c, 6, kStepwiseArcs, two_memo, 2, Transcript(progress));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->vertices, two->vertices);
  EXPECT_EQ(std::memcmp(&one->total_error, &two->total_error, sizeof(float)), 0);
}

// The estimate makes the starting choice into the memo the search is then
// given: the search ends as it does with a memo of its own, in both modes.
TEST(OptimalPolygon, EstimateSharesItsFitsWithoutChangingTheResult) {
  const ContourPoints c = wobbly_contour(60, 2.0);
  std::ostringstream progress;
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
    PieceFitMemo fresh, shared;
    EXPECT_GT(optimum_seconds(c, 7, mode, 2, &shared), 0) << "mode " << mode;
    StageResult<OptimumResult> alone = optimal_polygon(c, 7, mode, fresh, 2, Transcript(progress));
    StageResult<OptimumResult> after = optimal_polygon(c, 7, mode, shared, 2, Transcript(progress));
    ASSERT_TRUE(alone && after) << "mode " << mode;
    EXPECT_EQ(alone->vertices, after->vertices) << "mode " << mode;
    EXPECT_EQ(std::memcmp(&alone->total_error, &after->total_error, sizeof(float)), 0) << "mode " << mode;
  }
}

// Long contours: the estimate is had without the table, and says no; one
// vertex needs no table at all.
TEST(OptimalPolygon, EstimateRefusesLongContoursWithoutTheTable) {
  const ContourPoints c = round_contour(100000);
  const uint64_t bytes = optimum_bytes(c.corner_count, 30, 2);
  EXPECT_GE(bytes, uint64_t{8} * 100000 * 100000);  // the table and the lists of usable pieces
  EXPECT_EQ(optimum_bytes(c.corner_count, 1, 2), 0u);
  // The time alone, on a contour that fits in memory.
  const ContourPoints shorter = round_contour(20000);
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
    EXPECT_GT(optimum_seconds(shorter, 30, mode, 2), 600) << "mode " << mode;
  EXPECT_EQ(optimum_seconds(shorter, 1, kClosedFormArcs, 2), 0);

  PieceFitMemo memo;
  std::ostringstream progress;
  StageResult<OptimumResult> one = optimal_polygon(c, 1, kStepwiseArcs, memo, 2, Transcript(progress));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->vertices, std::vector<uint32_t>{0});
  ASSERT_EQ(one->segments.size(), 1u);
  EXPECT_EQ(one->total_error, fit_piece(c, 0, 0, kStepwiseArcs).error);
  EXPECT_EQ(progress.str(), "");
}

}  // namespace
