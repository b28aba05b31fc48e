#include "polyarc/fit.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <thread>

#include "api/outline_chain.h"
#include "optimum/tolerance.h"
#include "fit/memory_budget.h"
#include "fit/piece_memo.h"
#include "ga/evolve.h"
#include "ga/random_source.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "records/progress_hook.h"
#include "render/vector_output.h"

namespace polyarc {

using namespace detail;

namespace {

Error bad(const std::string& message) { return Error{ErrorCode::invalid_argument, message}; }

// Refuses parameters out of range for an outline of `corners` corner points;
// `fewest` is the smallest count of pieces the request can take.
std::optional<Error> check_params(const FitParams& params, uint32_t corners, int32_t fewest) {
  if (params.pieces < fewest || static_cast<uint32_t>(params.pieces) > corners)
    return bad("the number of pieces must be between " + std::to_string(fewest) + " and " +
               std::to_string(corners) + " for this outline (got " + std::to_string(params.pieces) + ")");
  if (params.mode != 0 && params.mode != 1) return bad("mode must be 0 or 1, got " + std::to_string(params.mode));
  if (params.method == Method::genetic && !params.max_error) {
    if (params.generations < 0)
      return bad("generations must be 0 or more, got " + std::to_string(params.generations));
    if (params.population < 2 || params.population % 2 != 0)
      return bad("the population must be an even number of at least 2, got " + std::to_string(params.population));
  }
  if (params.max_error && !(*params.max_error >= 0))
    return bad("the largest error must be 0 or more");
  if (params.tolerance && !(*params.tolerance >= 0)) return bad("the tolerance must be 0 or more");
  return std::nullopt;
}

unsigned thread_count(const FitParams& params) {
  return params.threads != 0 ? params.threads : std::max(1u, std::thread::hardware_concurrency());
}

// The fitted pieces as the library hands them out.
Approximation approximation_of(const std::vector<SegmentFit>& segments, const ContourPoints& contour,
                               const Outline& outline) {
  const std::vector<VectorPiece> drawn = vector_pieces(segments, contour);
  Approximation result;
  result.rows = outline.rows;
  result.cols = outline.cols;
  result.ise = sum_piece_errors(segments);
  result.max_deviation = max_deviation(drawn, contour);
  for (size_t k = 0; k < segments.size(); ++k) {
    const SegmentFit& s = segments[k];
    const VectorPiece& v = drawn[k];
    Piece piece;
    piece.kind = v.arc ? PieceKind::arc : PieceKind::line;
    piece.start = Point{s.start_row, s.start_col};
    piece.end = Point{s.end_row, s.end_col};
    piece.start_index = v.outline_first;
    piece.end_index = v.outline_second;
    piece.center_row = v.cy;
    piece.center_col = v.cx;
    piece.radius = v.r;
    piece.clockwise = v.clockwise;
    piece.sweep = v.sweep;
    piece.error = s.error;
    result.pieces.push_back(piece);
    result.vertices.push_back(piece.start);
  }
  return result;
}

Error no_memory(const char* what) { return Error{ErrorCode::out_of_memory, std::string("not enough memory for ") + what}; }

}  // namespace

Result<Approximation> fit(const Outline& outline, const FitParams& params, const Progress& progress) {
  Result<ContourPoints> traced = detail::contour_of(outline);
  if (!traced) return traced.error();
  ContourPoints& contour = *traced;
  if (params.corner_error) count_corners_only(contour);
  const bool optimum_count = params.max_error.has_value();
  if (std::optional<Error> refusal = check_params(params, contour.contour_length, optimum_count ? 2 : 1))
    return *refusal;

  const ProgressHook hook{progress.callback, progress.user};
  const unsigned threads = thread_count(params);
  detail::NullStream quiet;
  try {
    PieceFitMemo memo;
    std::vector<SegmentFit> segments;
    bool met = true;
    if (params.tolerance) {
      if (!hook.report(0.0)) return Error{ErrorCode::cancelled, "cancelled by the progress callback"};
      StageResult<OptimumResult> found = fewest_within(contour, *params.tolerance, params.mode, quiet, &hook);
      if (!found) return detail::stage_error(found.failure(), "", "not enough memory for the tolerance search");
      OptimumResult& within = *found;
      if (within.vertices.empty())
        return Error{ErrorCode::no_outline, "no choice of pieces keeps every pixel within the tolerance"};
      segments = std::move(within.segments);
      met = segments.size() <= static_cast<size_t>(params.pieces);
    } else if (optimum_count) {
      if (optimum_curve_bytes(contour.contour_length, params.pieces, threads) > memory_budget())
        return no_memory("the optimum of every count");
      StageResult<OptimumCurve> curve =
          optimum_curve(contour, params.pieces, params.mode, memo, threads, quiet, &hook);
      if (!curve) return detail::stage_error(curve.failure(), "", "not enough memory for the optimum of every count");
      int32_t count = fewest_pieces(*curve, *params.max_error);
      met = count != 0;
      if (!met) count = params.pieces;
      segments = (*curve)[count - 2].segments;
    } else if (params.method == Method::optimum) {
      if (optimum_bytes(contour.contour_length, params.pieces, threads) > memory_budget())
        return no_memory("the optimum");
      StageResult<OptimumResult> optimum =
          optimal_polygon(contour, params.pieces, params.mode, memo, threads, quiet, &hook);
      if (!optimum) return detail::stage_error(optimum.failure(), "", "not enough memory for the optimum");
      segments = std::move(optimum->segments);
    } else {
      RandomSource random = seeded_random_source(params.seed);
      StageResult<std::vector<SegmentFit>> genetic = evolve_polygon(
          contour, params.pieces, params.population, params.generations, params.mode, random, quiet, &memo, &hook);
      if (!genetic) return detail::stage_error(genetic.failure(), "", "not enough memory for the genetic search");
      segments = std::move(*genetic);
    }
    Approximation result = approximation_of(segments, contour, outline);
    result.target_met = met;
    return result;
  } catch (const std::bad_alloc&) {
    return no_memory("the approximation");
  }
}

Result<std::vector<CurvePoint>> error_curve(const Outline& outline, const FitParams& params,
                                            const Progress& progress) {
  Result<ContourPoints> traced = detail::contour_of(outline);
  if (!traced) return traced.error();
  ContourPoints& contour = *traced;
  if (params.corner_error) count_corners_only(contour);
  if (std::optional<Error> refusal = check_params(params, contour.contour_length, 2)) return *refusal;
  const ProgressHook hook{progress.callback, progress.user};
  const unsigned threads = thread_count(params);
  try {
    if (optimum_curve_bytes(contour.contour_length, params.pieces, threads) > memory_budget())
      return no_memory("the optimum of every count");
    detail::NullStream quiet;
    PieceFitMemo memo;
    StageResult<OptimumCurve> curve = optimum_curve(contour, params.pieces, params.mode, memo, threads, quiet, &hook);
    if (!curve) return detail::stage_error(curve.failure(), "", "not enough memory for the optimum of every count");
    std::vector<CurvePoint> points;
    for (size_t i = 0; i < curve->size(); ++i) {
      CurvePoint point;
      point.pieces = static_cast<int32_t>(i + 2);
      point.ise = (*curve)[i].total_error;
      for (uint32_t v : (*curve)[i].vertices) point.vertices.push_back(outline_index(contour, v));
      points.push_back(std::move(point));
    }
    return points;
  } catch (const std::bad_alloc&) {
    return no_memory("the optimum of every count");
  }
}

}  // namespace polyarc
