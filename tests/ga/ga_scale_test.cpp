// Long contours and large populations: every index can be drawn, and the
// first generation, breeding and the piece memo end and stay right at sizes
// where single 15-bit draws cannot reach every gene or record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <vector>

#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "ga/breeding.h"
#include "ga/chromosome.h"
#include "ga/evolve.h"
#include "ga/ga_test_support.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

int64_t vertices_in(const GeneArray& genes) { return std::accumulate(genes.begin() + 2, genes.end(), int64_t{0}); }

// Up to n = 32767 one draw gives today's index, min(trunc(r / 32767 * n),
// n - 1); above it two draws (three beyond 2^30 - 1) reach every index,
// including those no single draw can (index 1 of 100000).
TEST(IndexDraw, OneDrawUpTo32767AndEveryIndexAbove) {
  struct Case {
    uint64_t n;
    std::vector<int32_t> draws;
    uint64_t expected;
  };
  const uint64_t big = (uint64_t{1} << 31) - 1;
  const Case cases[] = {
      {1, {0}, 0},
      {1, {32767}, 0},
      {2, {16383}, 0},
      {2, {16384}, 1},
      {2, {32767}, 1},
      {32767, {0}, 0},
      {32767, {1}, 1},
      {32767, {20000}, 20000},
      {32767, {32766}, 32766},
      {32767, {32767}, 32766},
      {32768, {0, 0}, 0},
      {32768, {16384, 0}, 16384},
      {32768, {32767, 32766}, 32767},
      {32768, {32767, 32767}, 32767},
      {100000, {0, 0}, 0},
      {100000, {0, 10738}, 1},
      {100000, {16384, 0}, 50000},
      {100000, {32767, 32767}, 99999},
      {big, {0, 0, 0}, 0},
      {big, {0, 0, 16385}, 1},
      {big, {16384, 0, 0}, 1073741823},
      {big, {32767, 32767, 32767}, big - 1},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>(Script{c.draws});
    RandomSource random = scripted(script);
    EXPECT_EQ(index_draw(random, c.n), c.expected) << "n " << c.n << ", first draw " << c.draws[0];
    EXPECT_EQ(script->used, c.draws.size()) << "n " << c.n;
    if (c.n <= 32767) {
      const uint64_t old = std::min<uint64_t>(static_cast<uint64_t>(c.draws[0] / 32767.0 * double(c.n)), c.n - 1);
      EXPECT_EQ(c.expected, old) << "n " << c.n;
    }
  }
  // The closed form behind it gives m itself only for the largest draws.
  auto script = std::make_shared<Script>(Script{{32767, 32767, 32767, 32766}});
  RandomSource random = scripted(script);
  EXPECT_EQ(scaled_draw(random, 100000), 100000u);
  EXPECT_EQ(scaled_draw(random, 100000), 99999u);
}

// A repair whose random tries all miss (64 (L + 16) of them) scans from a
// drawn start gene instead of waiting for luck.
TEST(RepairVertexCount, ScansFromADrawnStartWhenRandomTriesRunOut) {
  const uint32_t L = 4;
  std::vector<int32_t> draws(64 * (L + 16), 0);  // gene 2 each time: already a vertex
  draws.push_back(32767);                        // the scan starts at gene 5
  auto script = std::make_shared<Script>(Script{draws});
  RandomSource random = scripted(script);
  GeneArray genes{0, 0, 1, 0, 0, 0};
  repair_vertex_count(genes, 2, random);
  EXPECT_EQ(genes, (GeneArray{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(script->used, draws.size());
}

// The first generation and one breeding step end with exactly M vertices in
// every record where one draw cannot reach every gene or record: L = 100000
// with few, some and half of the genes as vertices, and a population of
// 200000 on 24 points, half of them vertices (each vertex gene held by about
// 50000 species-A records, each matched with its own one of the 100000
// species-B records, and pools of about 100000 entries to pick from).
TEST(AtScale, FirstGenerationAndBreedingEnd) {
  struct Case {
    uint32_t L;
    int32_t M;
    int32_t population_size;
  };
  for (const Case& c : {Case{100000, 1, 6}, Case{100000, 3, 6}, Case{100000, 50000, 6}, Case{24, 12, 200000}}) {
    RandomSource random = seeded_random_source(7);
    std::ostringstream out;
    std::optional<Population> population = init_population(c.M, c.population_size, c.L, random, Transcript(out));
    ASSERT_TRUE(population) << out.str();
    MatingPool pool_a, pool_b;
    for (const Chromosome& r : *population) {
      ASSERT_EQ(vertices_in(*r.genes), c.M) << "L " << c.L << ", M " << c.M;
      (is_species_a(*r.genes) ? pool_a : pool_b).items.push_back(r.genes);
    }
    // Unequal pools leave records for fill_unbred_records, which runs too.
    pool_b.items.pop_back();
    pool_a.count = static_cast<int32_t>(pool_a.items.size());
    pool_b.count = static_cast<int32_t>(pool_b.items.size());
    std::optional<Population> next =
        breed_population(pool_a, pool_b, c.M, nullptr, nullptr, c.population_size, random, Transcript(out));
    ASSERT_TRUE(next);
    ASSERT_TRUE(fill_unbred_records(*next, *population, c.M, random, Transcript(out)));
    for (const Chromosome& r : *next) ASSERT_EQ(vertices_in(*r.genes), c.M) << "L " << c.L << ", M " << c.M;
  }
}

// A memo of four slots per table forgets almost everything, and the run is
// the same to the bit: only the work to fit a piece again differs.
TEST(PieceFitMemo, ACappedMemoChangesNoResult) {
  ContourPoints contour;
  for (int k = 0; k < 60; ++k) {
    const double t = 2.0 * M_PI * k / 60;
    contour.points.push_back({static_cast<int32_t>(std::lround(50 + 35 * std::sin(t) + 6 * std::sin(5 * t))),
                              static_cast<int32_t>(std::lround(50 + 45 * std::cos(t)))});
  }
  contour.corner_count = 60;
  contour.points.push_back(contour.points.front());
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
    PieceFitMemo unbounded, capped;
    capped.max_slots = 4;
    RandomSource r1 = seeded_random_source(11), r2 = seeded_random_source(11);
    std::ostringstream out1, out2;
    auto a = evolve_polygon(contour, 6, 20, 8, mode, r1, Transcript(out1), &unbounded);
    auto b = evolve_polygon(contour, 6, 20, 8, mode, r2, Transcript(out2), &capped);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(out1.str(), out2.str());
    ASSERT_EQ(a->size(), b->size());
    for (size_t k = 0; k < a->size(); ++k) EXPECT_EQ(std::memcmp(&(*a)[k], &(*b)[k], sizeof(SegmentFit)), 0);
    EXPECT_GT(memo_size(unbounded), 4u);
    EXPECT_LE(memo_size(capped), 2u);
    EXPECT_EQ(memo_slots(capped, mode), 4u);
  }
}

}  // namespace
