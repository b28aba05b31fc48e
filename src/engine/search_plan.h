// Before any work: which search chooses the pieces, on how many threads,
// how the count of pieces is shared among outlines, and whether the
// searches fit the memory and the time limit. The program and the library
// both decide by these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "optimum/outline_split.h"
#include "optimum/tolerance.h"
#include "records/contour_point.h"
#include "records/progress_hook.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// The threads a search runs on: `asked`, or one per processor for 0, and
// never more than the processors (more would only share them).
unsigned search_threads(unsigned asked = 0);

// How the pieces of an outline are chosen.
enum class Search {
  within_tolerance,  // the fewest pieces within a distance
  every_count,       // the optimum of every count: the fewest pieces under an error, or the curve
  optimum,           // the optimum of the count asked for
  genetic,           // the genetic search
};

// The search a request takes: a tolerance chooses its own count; the
// fewest pieces under an error, and the curve of an optimum run, need the
// optimum of every count.
Search choose_search(bool tolerance, bool fewest_for_error, bool curve, bool optimal);

// One outline of a run, as the plan reads it.
struct PlannedOutline {
  const ContourPoints* points = nullptr;
  PieceFitMemo* memo = nullptr;         // takes the estimate's fits, for the search; may be null
  SampledWindows* windows = nullptr;    // takes the tolerance estimate's windows, for the search; may be null
};

// The fewest and most pieces an outline can take when several share the
// count: one vertex covers none of its outline, so an outline of several
// corner points takes at least two.
int32_t fewest_share(const ContourPoints& points);
int32_t most_share(const ContourPoints& points);

// The most pieces outline `i` can take of `pieces` when every other outline
// takes its fewest.
int32_t share_cap(const std::vector<PlannedOutline>& outlines, size_t i, int32_t pieces);

// The fewest and most pieces of all the outlines together.
struct ShareRange {
  int64_t fewest = 0;
  int64_t most = 0;
};
ShareRange share_range(const std::vector<PlannedOutline>& outlines);

// The genetic search's shares of `pieces`: in proportion to the outlines'
// pixels (share_by_size), each from its fewest to its most.
std::vector<int32_t> genetic_shares(const std::vector<PlannedOutline>& outlines, int32_t pieces);

// What the searches of a run will cost, estimated before any work.
struct SearchEstimate {
  uint32_t longest = 0;    // corner points of the longest outline
  uint64_t corners = 0;    // corner points of all the outlines
  uint64_t bytes = 0;      // the most one outline's search holds at once
  double seconds = 0;      // all the searches, one after another; 0 when over the memory
  bool over_memory = false;
  bool over_time = false;

  bool refused() const { return over_memory || over_time; }
};

// The optimum of counts[i] pieces of each outline (of every count up to it
// when `every_count`) on `threads` threads, against the memory budget and
// `time_limit` seconds. Each estimate's fits go into the outline's memo.
SearchEstimate optimum_estimate(const std::vector<PlannedOutline>& outlines, const std::vector<int32_t>& counts,
                                bool every_count, FitnessMode mode, unsigned threads, double time_limit);

// The fewest pieces within `within` pixels of each outline, against
// `time_limit` seconds (its memory is the outline's own and a few rows).
// The windows found go into the outline's windows, but not a speck's: they
// are found again at once, and thousands of specks would hold them all
// until the search.
SearchEstimate tolerance_estimate(const std::vector<PlannedOutline>& outlines, double within, FitnessMode mode,
                                  double time_limit);

// One outline's part of tolerance_estimate, added to `estimate` (whose
// over_time is then the caller's to set); `windows` as an outline's.
void add_tolerance_estimate(SearchEstimate& estimate, const ContourPoints& points, double within, FitnessMode mode,
                            SampledWindows* windows);

// Several outlines sharing `pieces` by the optimum: each outline's optimum
// of every count it can take (one piece for an outline of one corner point)
// and the least total error of every way of sharing (least_error_splits).
struct ExactShares {
  std::vector<OptimumCurve> curves;  // outline i's optimum of fewest_share + k pieces at k
  std::vector<OutlineSplit> splits;  // by total count, from the fewest of all up to `pieces`
};
// The first split, the fewest pieces in all, whose least total error is at
// most `max_error` (compared as floats, as a single outline's fewest pieces
// are); splits.size() when none is.
size_t fewest_split(const std::vector<OutlineSplit>& splits, double max_error);

StageResult<ExactShares> exact_shares(const std::vector<PlannedOutline>& outlines, int32_t pieces, FitnessMode mode,
                                      unsigned threads, const StageReport& report = {},
                                      const ProgressHook* hook = nullptr);

}  // namespace polyarc::detail
