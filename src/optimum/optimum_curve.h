// The exact optimum for every count of pieces at once: the smallest total
// error of m pieces for m = 2 .. M, from one pass of the search over layers
// (the prefixes of k pieces close into a choice of k + 1 pieces), with the
// same piece fits, mode and float rounding as optimal_polygon. One piece is
// left out: it starts and ends at the same vertex and covers no points.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fit/piece_fit.h"
#include "optimum/optimum.h"

namespace polyarc::detail {

// The optimum of each count; entry i is the optimum of i + 2 pieces. Its
// total error is optimal_polygon's for that count, bit for bit, and so is
// its choice of vertices (the same starting choice per count, the same rule
// among equal totals).
using OptimumCurve = std::vector<OptimumResult>;

// The memory of the curve up to M pieces: that of the optimum for M, and
// the curve's own results.
uint64_t optimum_curve_bytes(uint32_t corner_count, int32_t M, unsigned threads);

// The time of the curve up to M pieces, roughly: the piece table has to be
// exact up to the bound of two pieces, and the search covers every count
// (see optimum_seconds; the fits of both estimates kept in `memo`).
double optimum_curve_seconds(const ContourPoints& points, int32_t M, FitnessMode mode, unsigned threads,
                             PieceFitMemo* memo = nullptr);

// The curve for 2 <= M <= points.corner_count in `mode` (an empty curve
// for M < 2). Threads, memo, progress and the failure when memory runs out
// as for optimal_polygon, and so is the hook.
StageResult<OptimumCurve> optimum_curve(const ContourPoints& points, int32_t M, FitnessMode mode, PieceFitMemo& memo,
                                        unsigned threads, const StageReport& report = {},
                                        const ProgressHook* hook = nullptr);

// The smallest count m (2 .. 1 + curve.size()) whose total error is at most
// `max_error` rounded to the nearest float (the precision of the totals, so
// that a total written with 9 digits and read back is reached), or 0 when
// none is.
int32_t fewest_pieces(const OptimumCurve& curve, double max_error);

}  // namespace polyarc::detail
