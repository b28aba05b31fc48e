/*
 * Runs the one search that the request names and puts its answer into a common OutlineChoice. The
 * three optimum-based cases return from inside the switch; the genetic case leaves it and runs
 * below. A failed search ends the call with its own error, before a choice is built.
 */
#include "engine/outline_search.h"

#include <utility>

#include "ga/evolve.h"

namespace polyarc::detail {

namespace {

// The count is read before the segments are moved out, since a moved-from vector no longer tells
// it. A result without segments gives a count of 0.
OutlineChoice choice_of(OptimumResult&& result) {
  OutlineChoice choice;
  choice.count = static_cast<int32_t>(result.segments.size());
  choice.total_error = result.total_error;
  choice.segments = std::move(result.segments);
  choice.vertices = std::move(result.vertices);
  return choice;
}

}  // namespace

StageResult<OutlineChoice> search_outline(const ContourPoints& points, const OutlineRequest& request,
                                          PieceFitMemo& memo, RandomSource* random, const SampledWindows* windows,
                                          const StageReport& report, const ProgressHook* hook) {
  switch (request.search) {
    case Search::within_tolerance: {
      StageResult<OptimumResult> found = fewest_within(points, request.tolerance, request.mode, report, hook, windows);
      if (!found) return found.error();
      OutlineChoice choice = choice_of(std::move(*found));
      choice.met = !choice.vertices.empty();
      return choice;
    }
    case Search::every_count: {
      StageResult<OptimumCurve> curve =
          optimum_curve(points, request.pieces, request.mode, memo, request.threads, report, hook);
      if (!curve) return curve.error();
      OutlineChoice choice;
      // Stays at the most pieces asked for when no count reaches the error; fewest_pieces tells
      // that by 0.
      choice.count = request.pieces;
      if (request.max_error) {
        const int32_t fewest = fewest_pieces(*curve, *request.max_error);
        choice.met = fewest != 0;
        if (choice.met) choice.count = fewest;
      }
      // The curve starts at two pieces, so 8 pieces are entry 6. A count below 2 would wrap to a
      // huge index, hence request.pieces must be at least 2.
      const OptimumResult& chosen = (*curve)[static_cast<size_t>(choice.count - 2)];
      choice.segments = chosen.segments;
      choice.vertices = chosen.vertices;
      choice.total_error = chosen.total_error;
      // Moved last: `chosen` refers into the curve, so its fields are copied out first.
      choice.curve = std::move(*curve);
      return choice;
    }
    case Search::optimum: {
      StageResult<OptimumResult> optimum =
          optimal_polygon(points, request.pieces, request.mode, memo, request.threads, report, hook);
      if (!optimum) return optimum.error();
      return choice_of(std::move(*optimum));
    }
    case Search::genetic:
      break;
  }
  // `random` is dereferenced here and nowhere else, so the other searches may be given null.
  StageResult<std::vector<SegmentFit>> genetic = evolve_polygon(
      points, request.pieces, request.population, request.generations, request.mode, *random, report, &memo, hook);
  if (!genetic) {
    // Only an out-of-memory failure without a message gets this line; other errors pass unchanged.
    StageError error = genetic.error();
    if (error.message.empty() && error.failure == StageFailure::out_of_memory)
      error.message = "not enough memory for the genetic search";
    return error;
  }
  OutlineChoice choice;
  choice.count = request.pieces;
  choice.segments = std::move(*genetic);
  choice.total_error = sum_piece_errors(choice.segments);
  return choice;
}

}  // namespace polyarc::detail
