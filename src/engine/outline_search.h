// One outline's search, as the plan chose it: the program and the library
// both run it, and each tells its answer in its own words.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/search_plan.h"
#include "fit/piece_fit.h"
#include "ga/random_source.h"

namespace polyarc::detail {

// What one outline's search is asked.
struct OutlineRequest {
  Search search = Search::genetic;
  int32_t pieces = 8;               // the count; the most tried by every_count
  std::optional<double> max_error;  // every_count: the fewest pieces whose optimum reaches it
  double tolerance = 0;             // within_tolerance: the distance, in pixels
  FitnessMode mode = kClosedFormArcs;
  int32_t generations = 100;        // genetic
  int32_t population = 100;         // genetic
  unsigned threads = 1;             // the optimum's
};

// What it chose.
struct OutlineChoice {
  std::vector<SegmentFit> segments;
  std::vector<uint32_t> vertices;     // the pieces' first corner points, where the search gives them
  std::optional<OptimumCurve> curve;  // every_count: the optimum of every count 2 .. pieces
  int32_t count = 0;                  // the pieces chosen
  float total_error = 0;              // theirs, as the search summed it
  // every_count with max_error: some count up to `pieces` reaches it (else
  // the choice has `pieces`); within_tolerance: some choice keeps every
  // pixel within (else there are no pieces).
  bool met = true;
};

// Runs the search `request` asks for on `points`. The fits go into `memo`;
// within a tolerance the windows its estimate found, when given, are used.
// The genetic search draws from `random`, which it needs. Fails as the search fails, with
// its line ("not enough memory for the genetic search" when it has none).
StageResult<OutlineChoice> search_outline(const ContourPoints& points, const OutlineRequest& request,
                                          PieceFitMemo& memo, RandomSource* random,
                                          const SampledWindows* windows = nullptr, const StageReport& report = {},
                                          const ProgressHook* hook = nullptr);

}  // namespace polyarc::detail
