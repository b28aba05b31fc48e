// Scoring a population: the pieces of every individual, its total error, its
// fitness relative to the population, and the best record of each species.
#pragma once

#include <cstdint>

#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "ga/chromosome.h"
#include "records/contour_point.h"
#include "records/progress_hook.h"

namespace polyarc::detail {

// Scores `population` in fitness `mode` (0 closed-form arcs, 1 stepwise arc
// search): writes segments,
// total_error and fitness of every record, and replaces best_a / best_b with
// a better individual of species A / B. `memo`, when given, must belong to
// `points`; the results are the same with or without it.
// Preconditions: every record has genes with exactly M vertex genes of 1,
// 1 <= M <= points.corner_count, population.size() == population_size.
// Returns false after telling MemoryShort when a
// segment list cannot be allocated; records from the failed one on may then
// be unscored, and the best records are unchanged.
// A caller's look at a long evaluation: `hook` is told done + share x (the
// share of the population scored) every few individuals; once it answers
// false the evaluation stops, sets `cancelled` and returns false, without a
// message, leaving the rest unscored and the best records unchanged.
struct EvaluationWatch {
  const ProgressHook* hook = nullptr;
  double done = 0;
  double share = 0;
  bool cancelled = false;
};

bool evaluate_population_in_mode(Population& population, const ContourPoints& points, int32_t M,
                                 BestIndividual& best_a, BestIndividual& best_b, int32_t population_size,
                                 FitnessMode mode, const StageReport& report, PieceFitMemo* memo = nullptr,
                                 EvaluationWatch* watch = nullptr);

// The fitness of every evaluated record (total_error set) relative to the
// population, reference - total_error with reference = (max - min) / 2 + max
// of the totals, and the best records: in population order, an individual
// whose fitness exceeds every earlier fitness of its species in this call is
// offered to its species' best, which it replaces when its total_error is
// strictly smaller. Never fails.
void assign_fitness(Population& population, BestIndividual& best_a, BestIndividual& best_b, int32_t population_size);

}  // namespace polyarc::detail
