// The first generation, the repair to M vertices and the crossover, down to
// single draws.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "ga/breeding.h"
#include "ga/chromosome.h"
#include "ga/ga_test_support.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

int vertex_count(const GeneArray& genes) { return std::accumulate(genes.begin() + 2, genes.end(), 0); }

TEST(RepairVertexCount, OneDrawPerAttemptUntilExactlyM) {
  struct Case {
    GeneArray genes;
    int32_t M;
    std::vector<int32_t> draws;
    GeneArray expected;
  };
  // L = 4: a draw r picks gene 2 + trunc(r / 32767 * 4); r = 32767 picks the
  // last gene, 5, instead of one past the array.
  const Case cases[] = {
      // Too many: the last gene, then the same (already 0, passed over), then gene 2.
      {{0, 0, 1, 1, 1, 1}, 2, {32767, 32767, 0}, {0, 0, 0, 1, 1, 0}},
      // Too few: gene 2, gene 2 again (already 1), then gene 4.
      {{0, 0, 0, 0, 0, 0}, 2, {0, 0, 16384}, {0, 0, 1, 0, 1, 0}},
      // Already right: no draw at all.
      {{1, 0, 0, 1, 0, 1}, 2, {}, {1, 0, 0, 1, 0, 1}},
      {{0, 0, 1, 1, 1, 1}, 4, {}, {0, 0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>(Script{c.draws});
    RandomSource random = scripted(script);
    GeneArray genes = c.genes;
    repair_vertex_count(genes, c.M, random);
    EXPECT_EQ(genes, c.expected);
    EXPECT_EQ(script->used, c.draws.size());
  }
}

// L = 1, M = 1, population 2: the header draw, the single vertex draw, the
// complement draw (forbidding the vertex in the species-B individual) and
// the repair draw that gives it back.
TEST(InitPopulation, HeaderDrawSplitsAtOneHalf) {
  struct Case {
    int32_t header_draw;
    GeneArray expected_a;
  };
  for (const Case& c : {Case{16383, {0, 1, 1}}, Case{16384, {1, 0, 1}}, Case{0, {0, 1, 1}}, Case{32767, {1, 0, 1}}}) {
    auto script = std::make_shared<Script>(Script{{c.header_draw, 0, 0, 0}});
    RandomSource random = scripted(script);
    std::ostringstream out;
    const std::optional<Population> population = init_population(1, 2, 1, random, Transcript(out));
    ASSERT_TRUE(population);
    EXPECT_EQ(*(*population)[0].genes, c.expected_a) << c.header_draw;
    EXPECT_EQ(*(*population)[1].genes, (GeneArray{0, 0, 1}));
    EXPECT_EQ(script->used, 4u);
    EXPECT_EQ(out.str(), "");
  }
}

// Population 2, L = 4, M = 2: the species-B individual may not take the two
// vertices of the species-A one and gets the other two.
TEST(InitPopulation, ComplementPassForbidsTheSpeciesAVertices) {
  auto script = std::make_shared<Script>(Script{{
      0,                   // header (0, 1)
      0, 0, 32767, 32767,  // vertex genes 1, 1, 0, 0: already M
      0, 0,                // complement: record 1 for gene 2, then for gene 3
      32767, 0,            // completion of genes 4 and 5: 0 (u = 1), 1
      0,                   // repair: one vertex short, gene 2
  }});
  RandomSource random = scripted(script);
  std::ostringstream out;
  const std::optional<Population> population = init_population(2, 2, 4, random, Transcript(out));
  ASSERT_TRUE(population);
  EXPECT_EQ(*(*population)[0].genes, (GeneArray{0, 1, 1, 1, 0, 0}));
  // One vertex short after the completion: the repair's first draw lands on
  // the forbidden gene 2 and sets it, as for any other 0.
  EXPECT_EQ(*(*population)[1].genes, (GeneArray{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(script->used, 10u);
}

// Population 3 (half 1, rest 2): a complement draw of u = 1 picks the last
// record, not one past the population.
TEST(InitPopulation, ComplementDrawOfOnePicksTheLastRecord) {
  auto script = std::make_shared<Script>(Script{{0, 0, 32767, 32767, 0, 32767, 0}});
  RandomSource random = scripted(script);
  std::ostringstream out;
  const std::optional<Population> population = init_population(1, 3, 2, random, Transcript(out));
  ASSERT_TRUE(population);
  EXPECT_EQ(*(*population)[0].genes, (GeneArray{0, 1, 1, 0}));
  EXPECT_EQ(*(*population)[1].genes, (GeneArray{0, 0, 1, 0}));
  EXPECT_EQ(*(*population)[2].genes, (GeneArray{0, 0, 0, 1}));
  EXPECT_EQ(script->used, 7u);
}

TEST(InitPopulation, SpeciesSplitAndVertexCounts) {
  struct Case {
    int32_t population_size;
    int32_t M;
    uint32_t L;
  };
  for (const Case& c : {Case{10, 3, 12}, Case{7, 3, 12}, Case{1, 2, 5}, Case{2, 7, 7}, Case{6, 0, 9},
                        Case{8, 6, 7}}) {
    RandomSource random = seeded_random_source(uint64_t(c.population_size) * 31 + uint64_t(c.M));
    std::ostringstream out;
    const std::optional<Population> population = init_population(c.M, c.population_size, c.L, random, Transcript(out));
    ASSERT_TRUE(population);
    ASSERT_EQ(population->size(), size_t(c.population_size));
    const int32_t half = c.population_size / 2;
    for (int32_t i = 0; i < c.population_size; ++i) {
      const Chromosome& individual = (*population)[i];
      const GeneArray& genes = *individual.genes;
      ASSERT_EQ(genes.size(), c.L + 2);
      EXPECT_EQ(individual.fitness, -1.0f);
      EXPECT_EQ(vertex_count(genes), c.M) << "record " << i;
      for (size_t p = 2; p < genes.size(); ++p) EXPECT_LE(genes[p], 1);
      if (i < half) {
        EXPECT_EQ(genes[0] + genes[1], 1) << "record " << i;
      } else {
        EXPECT_EQ(genes[0], 0);
        EXPECT_EQ(genes[1], 0);
      }
    }
  }
}

// Arrays beyond this machine's memory are refused at once, with the message
// of the array that could not have been had.
TEST(InitPopulation, HugePopulationFailsAtOnceWithItsMessage) {
  RandomSource random = seeded_random_source(1);
  std::ostringstream out;
  EXPECT_FALSE(init_population(3, 2147483647, 400, random, Transcript(out)));
  EXPECT_TRUE(out.str() == "No hay suficiente memoria\n" || out.str() == "CALLOC: No hay suficiente memoria\n")
      << out.str();
}

TEST(CrossoverPair, HeadersFromOneParentEachAndOneCut) {
  const GeneArray p1{1, 0, 1, 1, 0, 0, 1};
  const GeneArray p2{0, 1, 0, 0, 1, 1, 0};
  struct Case {
    std::vector<int32_t> draws;  // header of child 1, header of child 2, cut
    GeneArray child1, child2;
  };
  const Case cases[] = {
      // u > 0.5: gene 0 of parent 1, gene 1 of parent 2; u <= 0.5 the other way.
      // Cut 2 + trunc(0.50002 * 5) = 4.
      {{16384, 16383, 16384}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1}},
      // Cut 2 (u = 0): every vertex gene swapped.
      {{16383, 16384, 0}, {0, 0, 0, 0, 1, 1, 0}, {1, 1, 1, 1, 0, 0, 1}},
      // Cut L + 2 (u = 1): every vertex gene kept.
      {{32767, 0, 32767}, {1, 1, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>(Script{c.draws});
    RandomSource random = scripted(script);
    const auto [child1, child2] = crossover_pair(p1, p2, random);
    EXPECT_EQ(child1, c.child1);
    EXPECT_EQ(child2, c.child2);
    EXPECT_EQ(script->used, 3u);
  }
}

TEST(PickPoolEntry, IndexTruncatesOverAllButTheLast) {
  struct Case {
    int32_t remaining, draw, index;
  };
  for (const Case& c : {Case{5, 0, 0}, Case{5, 32766, 3}, Case{5, 32767, 4}, Case{1, 32767, 0}, Case{1, 0, 0},
                        Case{3, 16384, 1}}) {
    auto script = std::make_shared<Script>(Script{{c.draw}});
    RandomSource random = scripted(script);
    MatingPool pool;
    pool.remaining = c.remaining;
    EXPECT_EQ(pick_pool_entry(pool, random), c.index) << c.remaining << " " << c.draw;
  }
}

}  // namespace
