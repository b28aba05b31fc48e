// Selection into the two mating pools and breeding of the next generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "ga/breeding.h"
#include "ga/ga_test_support.h"
#include "ga/selection.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

const GeneArray kSpeciesA{1, 0, 1, 0};
const GeneArray kSpeciesB{0, 0, 1, 0};

Population with_fitness(const std::vector<std::pair<GeneArray, float>>& records) {
  Population population;
  for (const auto& [genes, fitness] : records) population.push_back(Chromosome{genes_of(genes), nullptr, 0.0f, fitness});
  return population;
}

int64_t entries_of(const MatingPool& pool, const GenesRef& genes) {
  return std::count(pool.items.begin(), pool.items.begin() + pool.count, genes);
}

// Fitness 2.3, 0.7, 0.5, 0.5: the mean is 1 and the first individual's
// fraction is 0.3 as a float (0.29999995). Species A takes its third entry
// for u below it, species B for u above it.
TEST(SelectMatingPools, FractionDecidesTheExtraEntryOppositelyPerSpecies) {
  struct Case {
    bool species_a;
    int32_t draw;
    int64_t entries;
  };
  for (const Case& c : {Case{true, 9830, 3}, Case{true, 9831, 2}, Case{false, 9830, 2}, Case{false, 9831, 3},
                        Case{true, 0, 3}, Case{false, 32767, 3}}) {
    const GeneArray& first = c.species_a ? kSpeciesA : kSpeciesB;
    const GeneArray& others = c.species_a ? kSpeciesB : kSpeciesA;
    const Population population = with_fitness({{first, 2.3f}, {others, 0.7f}, {others, 0.5f}, {others, 0.5f}});
    auto script = std::make_shared<Script>(Script{{c.draw, 0, 0, 0}});
    RandomSource random = scripted(script);
    MatingPool pool_a, pool_b;
    std::ostringstream out;
    ASSERT_TRUE(select_mating_pools(pool_a, pool_b, population, 4, random, Transcript(out)));
    const MatingPool& own = c.species_a ? pool_a : pool_b;
    EXPECT_EQ(entries_of(own, population[0].genes), c.entries) << c.species_a << " " << c.draw;
    // The entries of one individual are adjacent, in population order.
    EXPECT_TRUE(std::all_of(own.items.begin(), own.items.begin() + c.entries,
                            [&](const GenesRef& g) { return g == population[0].genes; }));
    EXPECT_EQ(script->used, 4u);
    EXPECT_EQ(pool_a.count, static_cast<int32_t>(pool_a.items.size()));
    EXPECT_EQ(pool_b.count, static_cast<int32_t>(pool_b.items.size()));
  }
}

TEST(SelectMatingPools, UniformFitness) {
  struct Case {
    std::string name;
    float fitness;
    int32_t count_a, count_b;
  };
  // Species A, A, B, B with draws 0, 1, 0, 1. Equal fitness f > 0: e = 1 for
  // all, one entry each, and species B a second one for a draw above 0. All
  // fitness 0: the ratio is not a number, so species A gets one entry each
  // and species B none.
  for (const Case& c : {Case{"equal", 3.5f, 2, 3}, Case{"zero", 0.0f, 2, 0}}) {
    SCOPED_TRACE(c.name);
    const Population population =
        with_fitness({{kSpeciesA, c.fitness}, {kSpeciesA, c.fitness}, {kSpeciesB, c.fitness}, {kSpeciesB, c.fitness}});
    auto script = std::make_shared<Script>(Script{{0, 32767, 0, 32767}});
    RandomSource random = scripted(script);
    MatingPool pool_a, pool_b;
    pool_b.items.push_back(population[0].genes);  // left over from an earlier generation
    pool_b.count = 1;
    pool_b.remaining = 1;
    std::ostringstream out;
    ASSERT_TRUE(select_mating_pools(pool_a, pool_b, population, 4, random, Transcript(out)));
    EXPECT_EQ(pool_a.count, c.count_a);
    EXPECT_EQ(pool_b.count, c.count_b);
    EXPECT_EQ(pool_b.items.size(), size_t(c.count_b));
    EXPECT_EQ(pool_b.remaining, 0);
    EXPECT_EQ(script->used, 4u);
  }
}

// The mating test accepts u < 0.7: draw 22936 mates at once; 22937 is
// rejected and the loop picks and tests again. Parents with equal vertex
// genes give children that need no repair, so the draws count exactly.
TEST(BreedPopulation, MatingAcceptedBelowSevenTenths) {
  struct Case {
    std::vector<int32_t> draws;  // pick A, pick B, mating test, ...
  };
  for (const Case& c : {Case{{0, 0, 22936, 0, 0, 0}}, Case{{0, 0, 22937, 0, 0, 0, 0, 0, 0}},
                        Case{{0, 0, 32767, 0, 0, 22937, 0, 0, 0, 0, 0, 0}}}) {
    auto script = std::make_shared<Script>(Script{c.draws});
    RandomSource random = scripted(script);
    MatingPool pool_a{{genes_of({1, 0, 1, 0})}, 1, 0};
    MatingPool pool_b{{genes_of({0, 0, 1, 0})}, 1, 0};
    std::ostringstream out;
    const std::optional<Population> next = breed_population(pool_a, pool_b, 1, nullptr, nullptr, 2, random,
                                                            Transcript(out));
    ASSERT_TRUE(next);
    EXPECT_EQ(script->used, c.draws.size());
    EXPECT_EQ(pool_a.remaining, 0);
    EXPECT_EQ(pool_b.remaining, 0);
    // Header draws 0: child 1 takes gene 0 of parent 2 and gene 1 of parent 1.
    EXPECT_EQ(*(*next)[0].genes, (GeneArray{0, 0, 1, 0}));
    EXPECT_EQ(*(*next)[1].genes, (GeneArray{0, 0, 1, 0}));
  }
}

// Pool entries carry the header (0, 0) and a best record (1, 1): a child has
// exactly one header gene 1 when, and only when, a best record was one of
// its parents.
TEST(BreedPopulation, LeftoversMateWithTheBestOfTheSpeciesThatRanOut) {
  const GenesRef plain = genes_of({0, 0, 1, 0, 0, 1, 0, 0});
  const GenesRef marked = genes_of({1, 1, 0, 1, 0, 0, 1, 0});
  struct Case {
    std::string name;
    int32_t count_a, count_b;
    bool best_a, best_b;           // which best records exist (both marked)
    int32_t remaining_a, remaining_b;
    int32_t first_with_best;       // records from here on have a best parent
  };
  const Case cases[] = {
      {"pools_50_50", 50, 50, true, true, 0, 0, 100},
      {"pools_60_40", 60, 40, true, true, 10, 0, 80},
      {"pools_40_60", 40, 60, true, true, 0, 10, 80},
      {"pool_b_empty", 60, 0, true, true, 10, 0, 0},
      // The species that ran out never had a best: the entry's own species'
      // best stands in; without that too, a second entry of the same pool.
      {"pool_b_empty_no_best_b", 60, 0, true, false, 10, 0, 0},
      {"pool_b_empty_no_best", 60, 0, false, false, 10, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatingPool pool_a{std::vector<GenesRef>(size_t(c.count_a), plain), c.count_a, 0};
    MatingPool pool_b{std::vector<GenesRef>(size_t(c.count_b), plain), c.count_b, 0};
    RandomSource random = seeded_random_source(7);
    std::ostringstream out;
    const std::optional<Population> next = breed_population(pool_a, pool_b, 2, c.best_a ? marked : nullptr,
                                                            c.best_b ? marked : nullptr, 100, random, Transcript(out));
    ASSERT_TRUE(next);
    EXPECT_EQ(pool_a.remaining, c.remaining_a);
    EXPECT_EQ(pool_b.remaining, c.remaining_b);
    for (int32_t i = 0; i < 100; ++i) {
      const GeneArray& genes = *(*next)[i].genes;
      EXPECT_EQ(std::accumulate(genes.begin() + 2, genes.end(), 0), 2) << "record " << i;
      EXPECT_EQ(genes[0] + genes[1], i >= c.first_with_best ? 1 : 0) << "record " << i;
    }
  }
}

// Pools too small for the population leave records without genes; the fill
// gives each of them children of two parents of the population selected from.
TEST(FillUnbredRecords, FillsOnlyRecordsWithoutGenes) {
  const GenesRef parent = genes_of({1, 0, 0, 1, 1, 0});
  MatingPool pool_a{{parent}, 1, 0};
  MatingPool pool_b;
  RandomSource random = seeded_random_source(3);
  std::ostringstream out;
  std::optional<Population> next = breed_population(pool_a, pool_b, 2, parent, parent, 6, random, Transcript(out));
  ASSERT_TRUE(next);
  EXPECT_TRUE((*next)[1].genes);
  EXPECT_FALSE((*next)[2].genes);
  EXPECT_FALSE((*next)[5].genes);
  const GeneArray first = *(*next)[0].genes;

  const Population parents{Chromosome{genes_of({0, 0, 1, 1, 0, 0}), nullptr, 0.0f, 0.0f},
                           Chromosome{genes_of({1, 1, 0, 0, 1, 1}), nullptr, 0.0f, 0.0f}};
  ASSERT_TRUE(fill_unbred_records(*next, parents, 2, random, Transcript(out)));
  EXPECT_EQ(*(*next)[0].genes, first);
  for (const Chromosome& record : *next) {
    ASSERT_TRUE(record.genes);
    EXPECT_EQ(std::accumulate(record.genes->begin() + 2, record.genes->end(), 0), 2);
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
