/*
 * Decides how a run will search and what that will cost. Shares rest on two limits per outline,
 * its fewest and most pieces, which the range, the cap and both ways of sharing build on. The
 * estimates walk the outlines, adding up seconds and corner points, then compare the totals with
 * the limits. The exact sharing runs the optimum of each outline in turn and combines their errors
 * into splits.
 */
#include "engine/search_plan.h"

#include <algorithm>
#include <thread>

#include "limits/memory_budget.h"

namespace polyarc::detail {

unsigned search_threads(unsigned asked) {
  // hardware_concurrency may give 0 when it cannot tell, so at least one processor is assumed.
  // Asking for 16 threads on 8 processors gives 8.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return asked != 0 ? std::min(asked, processors) : processors;
}

// The order matters: a tolerance wins over the other requests. A curve without `optimal` doesn't
// need every count and stays with the genetic search.
Search choose_search(bool tolerance, bool fewest_for_error, bool curve, bool optimal) {
  if (tolerance) return Search::within_tolerance;
  if (fewest_for_error || (curve && optimal)) return Search::every_count;
  return optimal ? Search::optimum : Search::genetic;
}

int32_t fewest_share(const ContourPoints& points) { return points.corner_count < 2 ? 1 : 2; }

int32_t most_share(const ContourPoints& points) { return static_cast<int32_t>(points.corner_count); }

ShareRange share_range(const std::vector<PlannedOutline>& outlines) {
  ShareRange range;
  for (const PlannedOutline& o : outlines) {
    range.fewest += fewest_share(*o.points);
    range.most += most_share(*o.points);
  }
  return range;
}

// For outlines of 10, 6 and 1 corner points sharing 9 pieces, the first leaves 2 + 1 for the
// others and can take min(10, 6) = 6. When `pieces` is below the fewest of all together, the cap
// can fall under the outline's own fewest, even below 0.
int32_t share_cap(const std::vector<PlannedOutline>& outlines, size_t i, int32_t pieces) {
  int64_t others = 0;
  for (size_t j = 0; j < outlines.size(); ++j)
    if (j != i) others += fewest_share(*outlines[j].points);
  return static_cast<int32_t>(std::min<int64_t>(most_share(*outlines[i].points), pieces - others));
}

std::vector<int32_t> genetic_shares(const std::vector<PlannedOutline>& outlines, int32_t pieces) {
  // The three lists run parallel, one entry per outline in the same order.
  std::vector<uint32_t> sizes;
  std::vector<int32_t> fewest, most;
  for (const PlannedOutline& o : outlines) {
    sizes.push_back(outline_size(*o.points));
    fewest.push_back(fewest_share(*o.points));
    most.push_back(most_share(*o.points));
  }
  return share_by_size(sizes, fewest, most, pieces);
}

SearchEstimate optimum_estimate(const std::vector<PlannedOutline>& outlines, const std::vector<int32_t>& counts,
                                bool every_count, FitnessMode mode, unsigned threads, double time_limit) {
  SearchEstimate estimate;
  for (size_t i = 0; i < outlines.size(); ++i) {
    const uint32_t length = outlines[i].points->corner_count;
    estimate.longest = std::max(estimate.longest, length);
    estimate.corners += length;
    // The largest need counts, not the sum, because the outlines are searched one after another;
    // the seconds below are added up for the same reason.
    estimate.bytes = std::max(estimate.bytes, every_count ? optimum_curve_bytes(length, counts[i], threads)
                                                          : optimum_bytes(length, counts[i], threads));
  }
  estimate.over_memory = estimate.bytes > memory_budget();
  // Leaves before the timing, so the seconds stay 0 and no fits are made for a run that is refused
  // anyway.
  if (estimate.over_memory) return estimate;
  for (size_t i = 0; i < outlines.size(); ++i) {
    const ContourPoints& points = *outlines[i].points;
    estimate.seconds += every_count ? optimum_curve_seconds(points, counts[i], mode, threads, outlines[i].memo)
                                    : optimum_seconds(points, counts[i], mode, threads, outlines[i].memo);
  }
  estimate.over_time = estimate.seconds > time_limit;
  return estimate;
}

void add_tolerance_estimate(SearchEstimate& estimate, const ContourPoints& points, double within, FitnessMode mode,
                            SampledWindows* windows) {
  constexpr uint32_t kKeptWindowsFrom = 32;  // corner points
  const uint32_t length = points.corner_count;
  const bool keep = length >= kKeptWindowsFrom;
  // With 31 corner points the estimate gets null and the caller's windows stay as they were; from
  // 32 on they are passed through.
  estimate.seconds += tolerance_seconds(points, within, mode, keep ? windows : nullptr);
  estimate.longest = std::max(estimate.longest, length);
  estimate.corners += length;
}

SearchEstimate tolerance_estimate(const std::vector<PlannedOutline>& outlines, double within, FitnessMode mode,
                                  double time_limit) {
  SearchEstimate estimate;
  for (const PlannedOutline& o : outlines) add_tolerance_estimate(estimate, *o.points, within, mode, o.windows);
  estimate.over_time = estimate.seconds > time_limit;
  return estimate;
}

size_t fewest_split(const std::vector<OutlineSplit>& splits, double max_error) {
  // As floats, a total of 0.1000000001 still meets a limit of 0.1, though as doubles it would not.
  const float limit = static_cast<float>(max_error);
  for (size_t t = 0; t < splits.size(); ++t)
    if (static_cast<float>(splits[t].total) <= limit) return t;
  return splits.size();
}

StageResult<ExactShares> exact_shares(const std::vector<PlannedOutline>& outlines, int32_t pieces, FitnessMode mode,
                                      unsigned threads, const StageReport& report, const ProgressHook* hook) {
  ExactShares shares;
  std::vector<OutlineErrors> errors;
  for (size_t i = 0; i < outlines.size(); ++i) {
    const ContourPoints& points = *outlines[i].points;
    // Stands in when the outline brings no memo, and lasts for this outline only.
    PieceFitMemo own;
    PieceFitMemo& memo = outlines[i].memo != nullptr ? *outlines[i].memo : own;
    OutlineErrors e;
    e.fewest = fewest_share(points);
    if (e.fewest == 1) {  // one corner point: one piece
      StageResult<OptimumResult> one = optimal_polygon(points, 1, mode, memo, threads, report, hook);
      if (!one) return one.error();
      e.least.push_back(one->total_error);
      shares.curves.push_back(OptimumCurve{std::move(*one)});
    } else {
      StageResult<OptimumCurve> curve =
          optimum_curve(points, share_cap(outlines, i, pieces), mode, memo, threads, report, hook);
      if (!curve) return curve.error();
      // The errors are read before the curve is moved away. Entry k belongs to fewest + k pieces,
      // which holds as the curve starts at 2, this branch's fewest.
      for (const OptimumResult& r : *curve) e.least.push_back(r.total_error);
      shares.curves.push_back(std::move(*curve));
    }
    errors.push_back(std::move(e));
  }
  shares.splits = least_error_splits(errors, pieces);
  return shares;
}

}  // namespace polyarc::detail
