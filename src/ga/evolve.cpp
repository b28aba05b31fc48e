#include "ga/evolve.h"

#include <cassert>
#include <new>

#include "limits/memory_budget.h"
#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "ga/breeding.h"
#include "ga/chromosome.h"
#include "ga/fitness.h"
#include "ga/selection.h"

namespace polyarc::detail {

StageResult<std::vector<SegmentFit>> evolve_polygon(const ContourPoints& points, int32_t M,
                                                    int32_t population_size, int32_t generations,
                                                    FitnessMode mode, RandomSource& random,
                                                    const StageReport& report, PieceFitMemo* shared_memo,
                                                    const ProgressHook* hook) {
  const uint32_t L = points.corner_count;
  const bool valid = M >= 1 && static_cast<uint32_t>(M) <= L && points.points.size() >= L &&
                     population_size >= 2 && population_size % 2 == 0 && generations >= 0 &&
                     (mode == kClosedFormArcs || mode == kStepwiseArcs);
  assert(valid);
  if (!valid) return StageFailure::refused;
  // Every step below fails only when memory runs out, after telling MemoryShort.
  constexpr StageFailure kNoMemory = StageFailure::out_of_memory;

  // Two generations and the piece memo live at once; refuse at once what
  // cannot fit instead of failing halfway through the run.
  if (uint64_t(population_size) > (memory_budget() - memo_reserved_bytes()) / 2 / individual_bytes(L, M)) {
    report.tell(MemoryShort{ShortOf::records});
    return kNoMemory;
  }

  try {
    PieceFitMemo own_memo;
    PieceFitMemo& memo = shared_memo != nullptr ? *shared_memo : own_memo;
    BestIndividual best_a;  // total_error kNoBestTotal until replaced
    BestIndividual best_b;
    MatingPool pool_a;
    MatingPool pool_b;
    std::optional<Population> previous;
    // The hook is told within a generation too, so that a large population
    // can be stopped before its generation ends.
    EvaluationWatch watch;
    watch.hook = hook;
    EvaluationWatch* watching = hook != nullptr ? &watch : nullptr;
    const auto failed = [&] { return watch.cancelled ? StageFailure::cancelled : kNoMemory; };
    std::optional<Population> current = init_population(M, population_size, L, random, report);
    if (!current) return kNoMemory;
    if (hook != nullptr && !hook->report(0.0)) return StageFailure::cancelled;
    if (!evaluate_population_in_mode(*current, points, M, best_a, best_b, population_size, mode, report, &memo,
                                     watching)) {
      return failed();
    }
    for (int32_t g = 0; g < generations; ++g) {
      if (hook != nullptr && !hook->report(double(g) / generations)) return StageFailure::cancelled;
      watch.done = double(g) / generations;
      watch.share = 1.0 / generations;
      report.tell(Generation{g + 1});
      previous = std::move(current);  // releases the record array before it
      if (!select_mating_pools(pool_a, pool_b, *previous, population_size, random, report)) return kNoMemory;
      current = breed_population(pool_a, pool_b, M, best_a.genes, best_b.genes, population_size, random, report);
      if (!current) return kNoMemory;
      if (!fill_unbred_records(*current, *previous, M, random, report)) return kNoMemory;
      if (!evaluate_population_in_mode(*current, points, M, best_a, best_b, population_size, mode, report, &memo,
                                       watching)) {
        return failed();
      }
    }

    // Species B wins ties. When no best was ever recorded (every total of
    // every evaluation equal), the first individual of the last population
    // stands for them all.
    const BestIndividual& best = best_a.total_error < best_b.total_error ? best_a : best_b;
    float ise = best.total_error;
    const std::vector<SegmentFit>* segments = best.segments.get();
    if (segments == nullptr) {
      ise = (*current)[0].total_error;
      segments = (*current)[0].segments.get();
    }
    report.tell(GeneticError{ise});
    return std::vector<SegmentFit>(*segments);
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::records});
    return kNoMemory;
  }
}


}  // namespace polyarc::detail
