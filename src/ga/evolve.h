// The genetic approximation: M vertices among the contour points, each piece
// a straight segment or a circular arc.
#pragma once

#include <cstdint>
#include <vector>

#include "fit/piece_fit.h"
#include "ga/random_source.h"
#include "records/contour_point.h"
#include "records/progress_hook.h"
#include "records/segment_fit.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

struct PieceFitMemo;

// Evolves a population of `population_size` for `generations` generations
// in fitness mode `mode` (0 closed-form arcs, 1 stepwise search), telling
// `report` each Generation and the chosen pieces' GeneticError. Returns the
// M pieces of the best individual; fails as out_of_memory when an
// allocation failed or the populations would not fit the memory (after
// telling MemoryShort).
// The piece fits are kept in `memo` when one is given (it must belong to
// `points`), so that a later search over the same contour finds them.
// When `hook` is given it is told the share of generations done before the
// first scoring, before each generation and every few individuals within
// one, and a false answer ends the search as cancelled.
// Preconditions: 1 <= M <= points.corner_count, population_size even and
// >= 2, generations >= 0, mode 0 or 1.
StageResult<std::vector<SegmentFit>> evolve_polygon(const ContourPoints& points, int32_t M,
                                                    int32_t population_size, int32_t generations,
                                                    FitnessMode mode, RandomSource& random,
                                                    const StageReport& report = {}, PieceFitMemo* memo = nullptr,
                                                    const ProgressHook* hook = nullptr);

}  // namespace polyarc::detail
