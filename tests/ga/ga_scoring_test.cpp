// Scoring a population: pieces and totals of each individual, fitness, and
// the best record of each species.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ga/fitness.h"
#include "ga/ga_test_support.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

const GeneArray kScoredA{1, 0};
const GeneArray kScoredB{0, 0};

// Records with the given totals, already evaluated.
Population scored(const std::vector<std::pair<GeneArray, float>>& records) {
  Population population;
  for (const auto& [header, total] : records) population.push_back(Chromosome{genes_of(header), nullptr, total, -1.0f});
  return population;
}

TEST(AssignFitness, ReferenceIsHalfTheSpreadAboveTheWorst) {
  Population population = scored({{kScoredA, 10.0f}, {kScoredB, 20.0f}, {kScoredA, 40.0f}});
  BestIndividual best_a, best_b;
  assign_fitness(population, best_a, best_b, 3);
  EXPECT_EQ(population[0].fitness, 45.0f);
  EXPECT_EQ(population[1].fitness, 35.0f);
  EXPECT_EQ(population[2].fitness, 15.0f);
}

// Which record each species' best ends with, from a best at `start` total.
TEST(AssignFitness, BestRecords) {
  struct Case {
    std::string name;
    std::vector<std::pair<GeneArray, float>> records;
    float start_a, start_b;  // best totals before the call
    int expected_a, expected_b;  // record taken, -1 for unchanged
  };
  const Case cases[] = {
      {"improving_totals_end_with_the_smallest", {{kScoredA, 40}, {kScoredA, 20}, {kScoredA, 10}},
       kNoBestTotal, kNoBestTotal, 2, -1},
      {"later_worse_total_never_offered", {{kScoredA, 10}, {kScoredA, 20}}, kNoBestTotal, kNoBestTotal, 0, -1},
      {"species_b_never_touches_species_a",
       {{kScoredB, 1}, {kScoredA, 30}, {kScoredB, 2}, {kScoredA, 20}},
       kNoBestTotal, kNoBestTotal, 3, 0},
      {"not_below_the_standing_best", {{kScoredA, 10}, {kScoredB, 20}}, 5.0f, 20.0f, -1, -1},
      {"all_totals_equal_set_nothing", {{kScoredA, 7}, {kScoredB, 7}, {kScoredA, 7}},
       kNoBestTotal, kNoBestTotal, -1, -1},
      // Fitness 1499999.25 for both (the totals differ below the float step
      // of the reference): the second is not above the running maximum and
      // is never offered, although its total is the smaller.
      {"equal_rounded_fitness_keeps_the_first",
       {{kScoredB, 1e6f}, {kScoredA, 0.51f}, {kScoredA, 0.5f}},
       kNoBestTotal, kNoBestTotal, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Population population = scored(c.records);
    BestIndividual best_a, best_b;
    best_a.total_error = c.start_a;
    best_b.total_error = c.start_b;
    assign_fitness(population, best_a, best_b, static_cast<int32_t>(population.size()));
    for (const auto& [best, index, start] :
         {std::tuple{&best_a, c.expected_a, c.start_a}, std::tuple{&best_b, c.expected_b, c.start_b}}) {
      if (index < 0) {
        EXPECT_EQ(best->genes, nullptr);
        EXPECT_EQ(best->total_error, start);
      } else {
        EXPECT_EQ(best->genes, population[index].genes);
        EXPECT_EQ(best->total_error, population[index].total_error);
        EXPECT_EQ(best->fitness, population[index].fitness);
      }
    }
  }
}

bool same_bits(const SegmentFit& a, const SegmentFit& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each individual's pieces run between its vertices in ascending order, the
// closing piece last; its total is their float sum in that order. Both
// entries fit in their own mode, and the memo changes no bit.
TEST(EvaluatePopulation, PiecesTotalsAndModes) {
  ContourPoints points;
  points.points = {{10, 10}, {7, 11}, {5, 15}, {7, 19}, {10, 20}, {14, 14}, {200, 200}};
  points.corner_count = 6;
  const std::vector<std::vector<uint32_t>> vertices{{1, 3, 5}, {0, 2, 4}, {0, 1, 2}};
  const GeneArray headers[] = {kScoredA, kScoredB, {0, 1}};
  Population fresh;
  for (size_t i = 0; i < vertices.size(); ++i) {
    GeneArray genes(8, 0);
    genes[0] = headers[i][0];
    genes[1] = headers[i][1];
    for (uint32_t v : vertices[i]) genes[2 + v] = 1;
    fresh.push_back(Chromosome{genes_of(genes), nullptr, 0.0f, -1.0f});
  }
  for (const FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
    const auto evaluate = [mode](Population& population, const ContourPoints& contour, int32_t M,
                                 BestIndividual& best_a, BestIndividual& best_b, int32_t size, std::ostream& messages,
                                 PieceFitMemo* memo) {
      return evaluate_population_in_mode(population, contour, M, best_a, best_b, size, mode,
                                         Transcript(messages), memo);
    };
    SCOPED_TRACE(mode);
    Population plain = fresh;
    Population memoised = fresh;
    BestIndividual plain_a, plain_b, memo_a, memo_b;
    PieceFitMemo memo;
    std::ostringstream out;
    ASSERT_TRUE(evaluate(plain, points, 3, plain_a, plain_b, 3, out, nullptr));
    ASSERT_TRUE(evaluate(memoised, points, 3, memo_a, memo_b, 3, out, &memo));
    ASSERT_TRUE(evaluate(memoised, points, 3, memo_a, memo_b, 3, out, &memo));  // every piece from the memo
    EXPECT_EQ(out.str(), "");
    for (size_t i = 0; i < vertices.size(); ++i) {
      const std::vector<uint32_t>& v = vertices[i];
      const std::vector<SegmentFit>& s = *plain[i].segments;
      ASSERT_EQ(s.size(), 3u);
      EXPECT_TRUE(same_bits(s[0], fit_piece(points, v[0], v[1], mode)));
      EXPECT_TRUE(same_bits(s[1], fit_piece(points, v[1], v[2], mode)));
      EXPECT_TRUE(same_bits(s[2], fit_piece(points, v[2], v[0], mode)));
      const float total = static_cast<float>(static_cast<float>(double(s[0].error) + s[1].error) + double(s[2].error));
      EXPECT_EQ(plain[i].total_error, total);
      for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(s[k], (*memoised[i].segments)[k]));
      EXPECT_EQ(plain[i].total_error, memoised[i].total_error);
      EXPECT_EQ(plain[i].fitness, memoised[i].fitness);
    }
    EXPECT_EQ(memo_size(memo), 9u);
  }
}

}  // namespace
