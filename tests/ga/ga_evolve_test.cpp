// Whole runs of the evolution: console lines, the returned pieces, and the
// cases where no best record is ever set.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ga/evolve.h"
#include "ga/fitness.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The corner points of a pixel ellipse, walked once around.
ContourPoints ellipse(int n, double rows, double cols) {
  ContourPoints c;
  for (int k = 0; k < n; ++k) {
    const double t = 2.0 * M_PI * k / n;
    const ContourPoint p{static_cast<int32_t>(std::lround(60 + rows * std::sin(t))),
                         static_cast<int32_t>(std::lround(60 + cols * std::cos(t)))};
    if (c.points.empty() || p.row != c.points.back().row || p.col != c.points.back().col) c.points.push_back(p);
  }
  c.corner_count = static_cast<uint32_t>(c.points.size());
  c.points.push_back(c.points.front());
  return c;
}

std::string ise_line(float total) {
  char line[128];
  std::snprintf(line, sizeof line, "\nISE: %f\n", double(total));
  return line;
}

float total_of(const std::vector<SegmentFit>& segments) {
  float total = 0.0f;
  for (const SegmentFit& s : segments) total = static_cast<float>(double(total) + s.error);
  return total;
}

const ContourPoints kEllipse = ellipse(40, 30, 45);

// One line per generation, then the ISE of the returned pieces, which join
// up into a closed polygon of M vertices.
TEST(EvolvePolygon, ConsoleLinesAndTheReturnedPieces) {
  for (int32_t generations : {0, 3}) {
    RandomSource random = seeded_random_source(11);
    std::ostringstream out;
    const auto segments = evolve_polygon(kEllipse, 6, 20, generations, kClosedFormArcs, random, Transcript(out));
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 6u);
    std::string expected;
    for (int g = 1; g <= generations; ++g) expected += "generacion: " + std::to_string(g) + "\n";
    EXPECT_EQ(out.str(), expected + ise_line(total_of(*segments)));
    for (size_t k = 0; k < 6; ++k) {
      const SegmentFit& next = (*segments)[(k + 1) % 6];
      EXPECT_EQ((*segments)[k].end_row, next.start_row);
      EXPECT_EQ((*segments)[k].end_col, next.start_col);
    }
  }
}

// With no generation the result is the best individual of the first
// population: the smallest total, built and scored the same way.
TEST(EvolvePolygon, NoGenerationReturnsTheBestOfTheFirstPopulation) {
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
    RandomSource random = seeded_random_source(5);
    std::ostringstream out;
    const auto segments = evolve_polygon(kEllipse, 5, 16, 0, mode, random, Transcript(out));
    ASSERT_TRUE(segments);

    RandomSource again = seeded_random_source(5);
    std::optional<Population> population = init_population(5, 16, kEllipse.corner_count, again, Transcript(out));
    ASSERT_TRUE(population);
    BestIndividual best_a, best_b;
    ASSERT_TRUE(evaluate_population_in_mode(*population, kEllipse, 5, best_a, best_b, 16, mode, Transcript(out)));
    float smallest = 1e30f;
    for (const Chromosome& c : *population) smallest = std::min(smallest, c.total_error);
    EXPECT_EQ(total_of(*segments), smallest) << "mode " << mode;
  }
}

TEST(EvolvePolygon, SameSeedSameRun) {
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
    std::string outputs[2];
    std::vector<SegmentFit> results[2];
    for (int run = 0; run < 2; ++run) {
      RandomSource random = seeded_random_source(2024);
      std::ostringstream out;
      const auto segments = evolve_polygon(kEllipse, 8, 30, 15, mode, random, Transcript(out));
      ASSERT_TRUE(segments);
      outputs[run] = out.str();
      results[run] = *segments;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(SegmentFit)));
  }
}

// Every total of every generation equal, so no best record is ever set: the
// first individual of the last population stands for all. M = L: every
// point a vertex, every piece a chord with nothing between; M = 1: one
// closing piece from the vertex back to itself.
TEST(EvolvePolygon, NoBestEverRecorded) {
  const ContourPoints small = ellipse(12, 6, 9);
  const int32_t L = static_cast<int32_t>(small.corner_count);
  for (int32_t M : {L, 1}) {
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
      RandomSource random = seeded_random_source(9);
      std::ostringstream out;
      const auto segments = evolve_polygon(small, M, 10, 4, mode, random, Transcript(out));
      ASSERT_TRUE(segments);
      ASSERT_EQ(segments->size(), size_t(M));
      EXPECT_EQ(total_of(*segments), 0.0f);
      EXPECT_EQ(out.str(), "generacion: 1\ngeneracion: 2\ngeneracion: 3\ngeneracion: 4\n\nISE: 0.000000\n");
      for (const SegmentFit& s : *segments) EXPECT_EQ(s.radius, 0.0f);
    }
  }
}

// A population whose arrays cannot fit in memory fails at once with the
// message, without a generation line.
TEST(EvolvePolygon, HugePopulationFailsCleanly) {
  const auto start = std::chrono::steady_clock::now();
  RandomSource random = seeded_random_source(1);
  std::ostringstream out;
  const auto segments = evolve_polygon(kEllipse, 6, 2147483646, 3, kClosedFormArcs, random, Transcript(out));
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.failure(), StageFailure::out_of_memory);
  EXPECT_EQ(out.str(), "No hay suficiente memoria\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
