/*
 * Turns pixel outlines into approximations made of lines and arcs, or into a curve of error
 * against piece count. A request goes from an outline to its ContourPoints, through the parameter
 * checks, then through an estimate that can refuse an exact or tolerance search before it starts,
 * and last to the search itself. The estimate and the search are handed the same PieceFitMemo, so
 * both must see the same contour. For that reason count_corners_only, when asked for, runs before
 * any check or plan that depends on the corner count. Failures travel as Error values, and a
 * bad_alloc during planning or search becomes out_of_memory.
 */
#include "polyarc/fit.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "api/outline_chain.h"
#include "engine/outline_search.h"
#include "engine/param_ranges.h"
#include "engine/search_plan.h"
#include "ga/random_source.h"
#include "limits/memory_budget.h"
#include "pieces/vector_piece.h"
#include "records/progress_hook.h"
#include "render/vector_output.h"

namespace polyarc {

using namespace detail;

namespace {

Error bad(const std::string& message) { return Error{ErrorCode::invalid_argument, message}; }

// How the arcs of `params` are fitted, once check_params has accepted them.
FitnessMode fitness_mode(const FitParams& params) { return static_cast<FitnessMode>(params.mode); }

// Refuses parameters out of range for an outline of `corners` corner points;
// `fewest` is the smallest count of pieces the request can take.
std::optional<Error> check_params(const FitParams& params, uint32_t corners, int32_t fewest) {
  // The lower bound is tested first, so a negative count is refused before the cast to unsigned
  // could turn it into a huge one. A piece starts at a corner, hence the corner count as upper
  // bound: with 12 corners and a fewest of 2, counts from 2 to 12 pass.
  if (params.pieces < fewest || static_cast<uint32_t>(params.pieces) > corners)
    return bad("the number of pieces must be between " + std::to_string(fewest) + " and " +
               std::to_string(corners) + " for this outline (got " + std::to_string(params.pieces) + ")");
  if (!kModeRange.holds(params.mode)) return bad("mode must be 0 or 1, got " + std::to_string(params.mode));
  // Generations and population matter to the genetic search alone. A largest error takes
  // fit_outlines to the exact search whatever the method, so values that would be out of range
  // here are let through in that case.
  if (params.method == Method::genetic && !params.max_error) {
    if (!kGenerationsRange.holds(params.generations))
      return bad("generations must be 0 or more, got " + std::to_string(params.generations));
    if (!kPopulationRange.holds(params.population))
      return bad("the population must be an even number of at least 2, got " + std::to_string(params.population));
  }
  if (params.max_error && !kMaxErrorRange.holds(*params.max_error)) return bad("the largest error must be 0 or more");
  if (params.tolerance && !kToleranceRange.holds(*params.tolerance)) return bad("the tolerance must be above 0");
  // The range is written as a negated "inside" test so that a NaN is refused too: it differs from
  // 0, and both comparisons with it are false. Zero is let through because it means that the
  // tolerance is already in pixels.
  if (params.tolerance_mm_per_pixel != 0 && !(params.tolerance_mm_per_pixel >= kLeastMmPerPixel &&
                                              params.tolerance_mm_per_pixel <= kMostMmPerPixel))
    return bad("the tolerance's millimetres a pixel must be 0 (pixels) or from 0.0001 to 1000000");
  if (!kTimeLimitRange.holds(params.time_limit)) return bad("the time limit must be above 0 seconds");
  return std::nullopt;
}

// The refusal of searches whose estimate is over the memory budget or the
// caller's time limit, or nothing when they may run, after the estimate is
// told to `progress`. `what` names the search.
std::optional<Error> refusal_of(const char* what, const SearchEstimate& estimate, double time_limit,
                                const Progress& progress) {
  // snprintf cuts the text to this size, so a long search name shortens the message instead of
  // running past the buffer.
  char line[256];
  // Memory comes before time: a search over both limits is reported as out_of_memory. The divisor
  // is 2^30, so an estimate of 3221225472 bytes reads as 3.0 GiB.
  if (estimate.over_memory) {
    std::snprintf(line, sizeof line, "not enough memory for %s of %u corner points: it needs about %.1f GiB, over "
                  "the budget of %.1f GiB", what, estimate.longest, estimate.bytes / 1073741824.0,
                  memory_budget() / 1073741824.0);
    return Error{ErrorCode::out_of_memory, line};
  }
  // Being too slow is an invalid_argument, not a resource failure, because the limit compared
  // against is the caller's own parameter and can be raised.
  if (estimate.over_time) {
    std::snprintf(line, sizeof line, "%s of %u corner points would take about %.3g s, over the time limit of %g s",
                  what, estimate.longest, estimate.seconds, time_limit);
    return Error{ErrorCode::invalid_argument, line};
  }
  // Reached by searches that may run; a refused one returns above without sending the event, and
  // its figures are in the error message instead.
  if (progress.events != nullptr) {
    Event told;
    told.kind = EventKind::search_estimate;
    told.search = what;
    told.count = estimate.longest;
    told.seconds = estimate.seconds;
    progress.events(told, progress.user);
  }
  return std::nullopt;
}

// The refusal of the optimum of counts[i] pieces of each outline
// (`every_count`: of every count up to it), estimated as the program
// estimates it; the estimate's fits go into the outlines' memos.
std::optional<Error> optimum_refused(const std::vector<PlannedOutline>& outlines, const std::vector<int32_t>& counts,
                                     bool every_count, const FitParams& params, unsigned threads,
                                     const Progress& progress) {
  // `counts` runs parallel to `outlines`, one entry each. A single fit passes one count, and
  // fit_outlines passes a cap for each outline.
  const SearchEstimate estimate = optimum_estimate(outlines, counts, every_count, fitness_mode(params), threads,
                                                   params.time_limit);
  return refusal_of(every_count ? "the optimum of every count" : "the optimum", estimate, params.time_limit,
                    progress);
}

// One outline's search as `params` ask it, on `threads` threads.
OutlineRequest outline_request(const FitParams& params, unsigned threads) {
  // The `search` field is not set here. It has to be chosen by the caller where the kind matters,
  // as fit does before it asks search_refused.
  OutlineRequest request;
  request.pieces = params.pieces;
  request.max_error = params.max_error;
  // An absent tolerance goes in as 0, a value check_params refuses when a caller gives it, so the
  // two cannot be confused.
  request.tolerance = tolerance_in_pixels(params.tolerance.value_or(0), params.tolerance_mm_per_pixel);
  request.mode = fitness_mode(params);
  request.generations = params.generations;
  request.population = params.population;
  request.threads = threads;
  return request;
}

// The refusal of `request` on the planned outline, estimated as the program
// estimates it, or nothing; the genetic search is not estimated.
std::optional<Error> search_refused(const std::vector<PlannedOutline>& planned, const OutlineRequest& request,
                                    const FitParams& params, const Progress& progress) {
  // The kind of search decides which estimate applies, so request.search must be settled before
  // this call. The two exact kinds share one estimate and differ in whether the smaller counts are
  // solved as well.
  switch (request.search) {
    case Search::within_tolerance:
      return refusal_of("the search within the tolerance",
                        tolerance_estimate(planned, request.tolerance, fitness_mode(params), params.time_limit),
                        params.time_limit, progress);
    case Search::every_count:
    case Search::optimum:
      return optimum_refused(planned, {params.pieces}, request.search == Search::every_count, params,
                             request.threads, progress);
    case Search::genetic:
      break;
  }
  return std::nullopt;
}

// The fitted pieces as the library hands them out.
Approximation approximation_of(const std::vector<SegmentFit>& segments, const ContourPoints& contour,
                               const Outline& outline, const std::vector<uint32_t>& vertices = {}) {
  // `drawn` is read in step with `segments`: entry k of both describes the same piece. The end
  // points and the error come from the segment, while the shape, the outline indices and the arc's
  // geometry come from the drawn piece.
  const std::vector<VectorPiece> drawn = vector_pieces(segments, contour, vertices);
  Approximation result;
  result.rows = outline.rows;
  result.cols = outline.cols;
  result.figure = outline.figure;
  // The two measures have different sources: the summed error adds up what the search recorded for
  // its segments, while the deviation is measured on the pieces as drawn. target_met is left for
  // the caller to set, since it depends on the request.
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
    // One vertex a piece, its start. The end of the last piece is not added, so a result of 5
    // pieces has 5 vertices.
    result.vertices.push_back(piece.start);
  }
  return result;
}

Error no_memory(const char* what) { return Error{ErrorCode::out_of_memory, std::string("not enough memory for ") + what}; }

}  // namespace

// Fits a single outline with whichever search the parameters select. The order matters: the
// contour and its corner count come first, then the range checks, then the choice of search, its
// estimate and the run. A tolerance that cannot be met is an error, but needing more pieces than
// asked for is not: that result is returned with target_met false.
Result<Approximation> fit(const Outline& outline, const FitParams& params, const Progress& progress) {
  // Within a tolerance, every corner of a stroke's walk can be a vertex, as
  // the program offers them.
  Result<ContourPoints> traced = detail::contour_of(outline, params.tolerance.has_value());
  if (!traced) return traced.error();
  ContourPoints& contour = *traced;
  if (params.corner_error) count_corners_only(contour);
  const bool optimum_count = params.max_error.has_value();
  // A request for a largest error starts from 2 pieces, the others from 1. The corner count used
  // here is the one left after count_corners_only.
  if (std::optional<Error> refusal = check_params(params, contour.corner_count, optimum_count ? 2 : 1))
    return *refusal;

  const ProgressHook hook{progress.callback, progress.user};
  const StageReport told = detail::events_of(progress);
  const unsigned threads = search_threads(params.threads);
  try {
    PieceFitMemo memo;
    SampledWindows sampled;  // found by the estimate, not again by the search
    // The plan holds pointers to the contour, the memo and the sampled windows. These locals must
    // stay in place until the search is over, because search_outline is given the same three
    // objects.
    const std::vector<PlannedOutline> planned{{&contour, &memo, &sampled}};
    OutlineRequest request = outline_request(params, threads);
    request.search =
        choose_search(params.tolerance.has_value(), optimum_count, false, params.method == Method::optimum);
    if (std::optional<Error> refusal = search_refused(planned, request, params, progress))
      return *refusal;
    // The search within a tolerance reports its start here, after the estimate has accepted it. A
    // false return from the hook means that the caller wants to stop.
    if (request.search == Search::within_tolerance && !hook.report(0.0))
      return Error{ErrorCode::cancelled, "cancelled by the progress callback"};
    // The random source is seeded for each call and handed to whichever search was chosen, so
    // repeated calls with one seed start from the same state.
    RandomSource random = seeded_random_source(params.seed);
    StageResult<OutlineChoice> choice = search_outline(contour, request, memo, &random, &sampled, told, &hook);
    if (!choice) return detail::stage_error(choice.error(), "not enough memory for the approximation");
    bool met = choice->met;
    if (request.search == Search::within_tolerance) {
      if (!met) return Error{ErrorCode::no_outline, "no choice of pieces keeps every pixel within the tolerance"};
      // For a tolerance, `met` at first says whether the tolerance was kept. It is then replaced
      // by whether the count fits the request: 7 pieces found for params.pieces of 5 gives a valid
      // result with target_met false.
      met = choice->count <= params.pieces;
    }
    Approximation result = approximation_of(choice->segments, contour, outline, choice->vertices);
    result.target_met = met;
    return result;
  } catch (const std::bad_alloc&) {
    return no_memory("the approximation");
  }
}

// Fits several outlines that share one total of params.pieces. Exact requests solve each outline
// for a range of counts and pick a split of the total; genetic requests fix the shares first and
// then search outline by outline. Results come back in the order of the outlines, and one failure
// ends the whole call without partial results.
Result<std::vector<Approximation>> fit_outlines(const std::vector<Outline>& outlines, const FitParams& params,
                                                const Progress& progress) {
  if (outlines.empty()) return bad("there is no outline to fit");
  // With a tolerance nothing is shared: each outline is fitted by itself and params.pieces applies
  // to each one separately. Two outlines and a count of 6 are therefore judged against 6 each, not
  // 6 together.
  if (outlines.size() == 1 || params.tolerance) {
    std::vector<Approximation> fitted;
    for (const Outline& outline : outlines) {
      Result<Approximation> one = fit(outline, params, progress);
      if (!one) return one.error();
      fitted.push_back(std::move(*one));
    }
    return fitted;
  }

  // Each outline's contour, and the parameters checked as for its fewest
  // pieces.
  std::vector<ContourPoints> contours;
  for (const Outline& outline : outlines) {
    Result<ContourPoints> traced = detail::contour_of(outline);
    if (!traced) return traced.error();
    if (params.corner_error) count_corners_only(*traced);
    FitParams own = params;
    // The total cannot be checked against one outline, so its own smallest share stands in for it.
    // The lower bound then holds by construction, and what is really checked is that the share
    // fits the corners and that the other parameters are in range.
    own.pieces = fewest_share(*traced);
    if (std::optional<Error> refusal = check_params(own, traced->corner_count, own.pieces)) return *refusal;
    contours.push_back(std::move(*traced));
  }
  std::vector<PieceFitMemo> memos(outlines.size());
  std::vector<PlannedOutline> planned;
  // Addresses are taken once `contours` and `memos` have their final size; growing either vector
  // afterwards would leave these pointers dangling. No sampled windows are kept, since requests
  // with a tolerance have already returned above.
  for (size_t i = 0; i < outlines.size(); ++i) planned.push_back({&contours[i], &memos[i], nullptr});
  const ShareRange range = share_range(planned);
  // The real test of the total, against the sums that these outlines allow together.
  if (params.pieces < range.fewest || params.pieces > range.most)
    return bad("the number of pieces must be between " + std::to_string(range.fewest) + " and " +
               std::to_string(range.most) + " for these " + std::to_string(outlines.size()) + " outlines (got " +
               std::to_string(params.pieces) + ")");

  const ProgressHook hook{progress.callback, progress.user};
  const StageReport told = detail::events_of(progress);
  const unsigned threads = search_threads(params.threads);
  try {
    std::vector<std::vector<SegmentFit>> chosen(outlines.size());
    std::vector<std::vector<uint32_t>> chosen_vertices(outlines.size());
    bool met = true;
    // A largest error needs the error of many splits to compare, so it takes the exact branch even
    // when the method is genetic.
    if (params.method == Method::optimum || params.max_error) {
      std::vector<int32_t> caps;
      // The cap is the count up to which an outline's optimum is estimated. It keeps the estimate
      // from charging an outline for counts that it cannot receive.
      for (size_t i = 0; i < planned.size(); ++i) caps.push_back(share_cap(planned, i, params.pieces));
      if (std::optional<Error> refusal = optimum_refused(planned, caps, true, params, threads, progress))
        return *refusal;
      StageResult<ExactShares> shares =
          exact_shares(planned, params.pieces, fitness_mode(params), threads, told, &hook);
      if (!shares) return detail::stage_error(shares.error(), "not enough memory for the optimum of every count");
      // The last split is the default. It stands when no largest error is given, and also when
      // none of the splits meets it. `splits` must not be empty, or the subtraction would wrap
      // round.
      size_t chosen_split = shares->splits.size() - 1;
      if (params.max_error) {
        // fewest_split answers with the size of the list when no split is good enough. The last
        // split is then still returned, marked as not meeting the target, rather than failing the
        // call.
        const size_t fewest = fewest_split(shares->splits, *params.max_error);
        met = fewest != shares->splits.size();
        if (met) chosen_split = fewest;
      }
      const OutlineSplit& split = shares->splits[chosen_split];
      for (size_t i = 0; i < outlines.size(); ++i) {
        // Each curve begins at its outline's smallest share, not at 0, so the count has to be
        // shifted: with a smallest share of 2, a count of 5 reads entry 3. fewest_share must see
        // the same contour that was solved, or the shift would be wrong.
        const OptimumResult& r =
            shares->curves[i][static_cast<size_t>(split.counts[i] - fewest_share(contours[i]))];
        // Copied, not moved, because `r` is a const reference into the curves.
        chosen[i] = r.segments;
        chosen_vertices[i] = r.vertices;
      }
    } else {
      const std::vector<int32_t> counts = genetic_shares(planned, params.pieces);
      // One source serves the outlines in turn and is not reseeded between them, so the result for
      // a seed can depend on the order of the outlines.
      RandomSource random = seeded_random_source(params.seed);
      OutlineRequest request = outline_request(params, threads);
      for (size_t i = 0; i < outlines.size(); ++i) {
        // The shared request starts with the total; each outline's own share must replace it
        // before its search.
        request.pieces = counts[i];
        StageResult<OutlineChoice> genetic =
            search_outline(contours[i], request, memos[i], &random, nullptr, told, &hook);
        if (!genetic) return detail::stage_error(genetic.error(), "not enough memory for the genetic search");
        // The vertex list of this outline stays empty, which is also the default that
        // approximation_of passes on to vector_pieces.
        chosen[i] = std::move(genetic->segments);
      }
    }
    std::vector<Approximation> fitted;
    for (size_t i = 0; i < outlines.size(); ++i) {
      fitted.push_back(approximation_of(chosen[i], contours[i], outlines[i], chosen_vertices[i]));
      // One verdict for the whole set: each outline carries the same flag. After the genetic
      // branch it is true, as no error limit was asked for there.
      fitted.back().target_met = met;
    }
    return fitted;
  } catch (const std::bad_alloc&) {
    return no_memory("the approximation");
  }
}

// Gives the least error for each count of pieces from 2 up, each with its vertices. The exact
// solver is used whatever params.method says, though the method still decides whether check_params
// looks at the genetic parameters.
Result<std::vector<CurvePoint>> error_curve(const Outline& outline, const FitParams& params,
                                            const Progress& progress) {
  Result<ContourPoints> traced = detail::contour_of(outline);
  if (!traced) return traced.error();
  ContourPoints& contour = *traced;
  if (params.corner_error) count_corners_only(contour);
  if (std::optional<Error> refusal = check_params(params, contour.corner_count, 2)) return *refusal;
  const ProgressHook hook{progress.callback, progress.user};
  const StageReport told = detail::events_of(progress);
  const unsigned threads = search_threads(params.threads);
  try {
    PieceFitMemo memo;
    // The estimate covers every count up to params.pieces, since the curve needs them all. It
    // fills `memo`, which the solver below then receives.
    if (std::optional<Error> refusal =
            optimum_refused({{&contour, &memo, nullptr}}, {params.pieces}, true, params, threads, progress))
      return *refusal;
    StageResult<OptimumCurve> curve =
        optimum_curve(contour, params.pieces, fitness_mode(params), memo, threads, told, &hook);
    if (!curve) return detail::stage_error(curve.error(), "not enough memory for the optimum of every count");
    std::vector<CurvePoint> points;
    for (size_t i = 0; i < curve->size(); ++i) {
      CurvePoint point;
      // The curve has no entry for fewer than 2 pieces, so entry 0 is 2 pieces and entry 3 is 5.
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
