// The exact best choice of M vertices: the smallest total error over every
// choice of M vertices among the contour points, with the same piece fits
// and the same float rounding of the running total, in piece order, as the
// genetic search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "records/contour_point.h"
#include "records/progress_hook.h"
#include "records/segment_fit.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

struct OptimumResult {
  std::vector<uint32_t> vertices;    // M point indices, ascending
  std::vector<SegmentFit> segments;  // the M pieces, the closing piece last
  float total_error = 0.0f;          // float running sum of the pieces' errors
};

// What the optimum will cost, found before anything large is allocated.
struct OptimumEstimate {
  uint64_t bytes = 0;   // most memory the search holds at once
  double seconds = 0;   // time on the given threads, roughly
};

// The memory of the optimum for M pieces on `points` and `threads` threads:
// the piece table of L x L errors, the lists of usable pieces (at most half
// the table, twice as wide) and each thread's layers. 0 for M = 1, which
// needs no table. Instant.
uint64_t optimum_bytes(uint32_t corner_count, int32_t M, unsigned threads);

// The time the optimum will take on `threads` threads: the starting choice
// made as the search makes it, and a sample of the piece table's cells run
// through the table's own code against its total (the fits kept in `memo`,
// when given, for the search to use). Takes about a fifth of a second, and
// the starting choice where that is short.
double optimum_seconds(const ContourPoints& points, int32_t M, FitnessMode mode, unsigned threads,
                       PieceFitMemo* memo = nullptr);

// The floors the search drops hopeless states with, on a table of every
// piece fitted exactly, for first vertices in [first, end) (first < end <=
// L): entry j * L + u (j = 1 .. M) is at most the error sum of any j pieces
// from vertex u whose last one closes the cycle at one of those first
// vertices. For tests.
std::vector<float> optimum_rest_floors(const ContourPoints& points, int32_t M, FitnessMode mode, uint32_t first,
                                       uint32_t end);

// A piece table (entry u * L + v the error of the piece u -> v; at or above
// `start` only so) after the pieces shown to be in no choice of M pieces
// with a float total below `start` are set to `start`. For tests.
std::vector<float> optimum_kept_pieces(std::vector<float> table, uint32_t L, int32_t M, float start);

// Finds the optimum for 1 <= M <= points.corner_count in `mode` (0 or 1).
// The piece table is computed on up to `threads` threads (bit-identical to
// one thread); fits already in `memo` are reused, and the chosen pieces are
// added to it. While the search takes more than about a second `report` is
// told its progress (stage, share done, time left) every second. M = 1 fits
// one piece and no table. Fails as out_of_memory, with a line saying so, when
// the memory for the search cannot be had. Among choices of equal total
// the first found is returned: the starting choice (evenly spaced vertices,
// then improved one vertex at a time) comes first, then the search by
// ascending first vertex.
// When `hook` is given it is told the share done of each phase, and a
// false answer ends the search as cancelled.
StageResult<OptimumResult> optimal_polygon(const ContourPoints& points, int32_t M, FitnessMode mode,
                                           PieceFitMemo& memo, unsigned threads, const StageReport& report = {},
                                           const ProgressHook* hook = nullptr);

}  // namespace polyarc::detail
