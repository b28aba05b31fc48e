// The genetic approximation on a smooth closed blob of about 500 corner
// points, population 100, M = 20, 200 generations: whole runs per mode, and
// the evaluation with and without the piece-fit memo timed side by side in
// one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "ga/breeding.h"
#include "ga/chromosome.h"
#include "ga/evolve.h"
#include "ga/fitness.h"
#include "ga/selection.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

constexpr int32_t kPopulation = 100;
constexpr int32_t kVertices = 20;
constexpr int32_t kGenerations = 200;

// A stream that drops everything.
// The corner points of an 8-connected pixel curve around a wavy blob: the
// start pixel and the far end of every straight run, as the contour stage
// reduces a traced skeleton.
ContourPoints blob(double radius) {
  std::vector<ContourPoint> pixels;
  const int samples = static_cast<int>(radius * 80);
  for (int k = 0; k < samples; ++k) {
    const double t = 2.0 * M_PI * k / samples;
    const double r = radius * (1.0 + 0.18 * std::sin(3 * t) + 0.07 * std::cos(5 * t));
    const ContourPoint p{static_cast<int32_t>(std::lround(radius * 1.4 + r * std::sin(t))),
                         static_cast<int32_t>(std::lround(radius * 1.4 + 1.2 * r * std::cos(t)))};
    if (!pixels.empty() && p.row == pixels.back().row && p.col == pixels.back().col) continue;
    // Keep the curve one pixel thin: drop a pixel the next one touches too.
    while (pixels.size() >= 2 && std::abs(p.row - pixels[pixels.size() - 2].row) <= 1 &&
           std::abs(p.col - pixels[pixels.size() - 2].col) <= 1) {
      pixels.pop_back();
    }
    pixels.push_back(p);
  }
  while (pixels.size() > 2 && pixels.back().row == pixels.front().row && pixels.back().col == pixels.front().col) {
    pixels.pop_back();
  }
  ContourPoints contour;
  const size_t n = pixels.size();
  const auto step = [&](size_t i) {
    const ContourPoint& a = pixels[i];
    const ContourPoint& b = pixels[(i + 1) % n];
    return std::pair{b.row - a.row, b.col - a.col};
  };
  contour.points.push_back(pixels[0]);
  for (size_t i = 1; i < n; ++i) {
    if (step(i) != step(i - 1)) contour.points.push_back(pixels[i]);
  }
  contour.corner_count = static_cast<uint32_t>(contour.points.size());
  contour.points.push_back(pixels[0]);
  return contour;
}

const ContourPoints& bench_contour() {
  static const ContourPoints contour = blob(150.0);
  return contour;
}

bool same_scores(const Population& a, const Population& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].total_error != b[i].total_error || a[i].fitness != b[i].fitness) return false;
    if (std::memcmp(a[i].segments->data(), b[i].segments->data(), a[i].segments->size() * sizeof(SegmentFit)) != 0) {
      return false;
    }
  }
  return true;
}

// One run of the loop as evolve_polygon runs it, evaluating every generation
// twice: through the run's memo (which the run goes on with) and, on a copy,
// without it. Generations after `warm_up` are summed apart; the plain
// evaluation is timed on every `plain_every`-th generation only.
void BM_EvaluationMemoVersusPlain(benchmark::State& state) {
  const FitnessMode mode = static_cast<FitnessMode>(state.range(0));
  const int32_t plain_every = static_cast<int32_t>(state.range(1));
  constexpr int32_t warm_up = 10;
  const ContourPoints& points = bench_contour();
  using Clock = std::chrono::steady_clock;
  double memo_seconds = 0, memo_late = 0, plain_seconds = 0, plain_late = 0, memo_sampled = 0, memo_sampled_late = 0;
  int32_t plain_count = 0, plain_late_count = 0;
  size_t pieces_kept = 0;
  std::vector<double> memo_late_each;  // seconds, one per generation after the warm-up
  for (auto _ : state) {
    RandomSource random = seeded_random_source(42);
    PieceFitMemo memo;
    BestIndividual best_a, best_b;
    MatingPool pool_a, pool_b;
    std::optional<Population> current = init_population(kVertices, kPopulation, points.corner_count, random, {});
    std::optional<Population> previous;
    for (int32_t g = 0; g <= kGenerations; ++g) {
      if (g > 0) {
        previous = std::move(current);
        select_mating_pools(pool_a, pool_b, *previous, kPopulation, random, {});
        current = breed_population(pool_a, pool_b, kVertices, best_a.genes, best_b.genes, kPopulation, random, {});
        fill_unbred_records(*current, *previous, kVertices, random, {});
      }
      const bool sampled = g % plain_every == 0;
      Population plain_population;
      if (sampled) {
        plain_population = *current;  // unscored; shares the gene arrays
        BestIndividual plain_a = best_a, plain_b = best_b;
        const auto t0 = Clock::now();
        evaluate_population_in_mode(plain_population, points, kVertices, plain_a, plain_b, kPopulation, mode, {},
                                    nullptr);
        const double plain = std::chrono::duration<double>(Clock::now() - t0).count();
        plain_seconds += plain;
        ++plain_count;
        if (g >= warm_up) {
          plain_late += plain;
          ++plain_late_count;
        }
      }
      const auto t1 = Clock::now();
      evaluate_population_in_mode(*current, points, kVertices, best_a, best_b, kPopulation, mode, {}, &memo);
      const double memoised = std::chrono::duration<double>(Clock::now() - t1).count();
      memo_seconds += memoised;
      if (g >= warm_up) {
        memo_late += memoised;
        memo_late_each.push_back(memoised);
      }
      if (sampled) {
        memo_sampled += memoised;
        if (g >= warm_up) memo_sampled_late += memoised;
        if (!same_scores(plain_population, *current)) {
          state.SkipWithError("memoised evaluation differs from the plain one");
          return;
        }
      }
    }
    pieces_kept = memo_size(memo);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["points"] = points.corner_count;
  state.counters["memo_ms_per_gen"] = 1e3 * memo_seconds / runs / (kGenerations + 1);
  state.counters["memo_ms_per_gen_late"] = 1e3 * memo_late / runs / (kGenerations + 1 - warm_up);
  state.counters["plain_ms_per_gen"] = 1e3 * plain_seconds / plain_count;
  state.counters["plain_ms_per_gen_late"] = 1e3 * plain_late / plain_late_count;
  state.counters["ratio_late"] = plain_late / memo_sampled_late;
  std::sort(memo_late_each.begin(), memo_late_each.end());
  const double memo_median = memo_late_each[memo_late_each.size() / 2];
  state.counters["memo_ms_median_late"] = 1e3 * memo_median;
  state.counters["ratio_median_late"] = plain_late / plain_late_count / memo_median;
  state.counters["ratio_all"] = plain_seconds / memo_sampled;
  state.counters["memo_pieces"] = static_cast<double>(pieces_kept);
}

// evolve_polygon as the program runs it, console output dropped.
void BM_EvolvePolygon(benchmark::State& state) {
  const FitnessMode mode = static_cast<FitnessMode>(state.range(0));
  const ContourPoints& points = bench_contour();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RandomSource random = seeded_random_source(42);
    auto segments = evolve_polygon(points, kVertices, kPopulation, kGenerations, mode, random, {});
    benchmark::DoNotOptimize(segments);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["points"] = points.corner_count;
  state.counters["ms_per_gen"] = 1e3 * seconds / static_cast<double>(state.iterations()) / kGenerations;
}

}  // namespace

BENCHMARK(BM_EvaluationMemoVersusPlain)->Args({0, 1})->Args({1, 10})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EvolvePolygon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
