// Finding the outlines of the picture, and the plan of the search over
// them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/run_steps.h"
#include "limits/memory_budget.h"
#include "optimum/optimum.h"
#include "optimum/tolerance.h"
#include "picture_files/binarize_file.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {

namespace {

// Whether the walk of `points` ends away from its start: the tracing closes
// a walk of an open stroke, which cannot go back along itself, with a jump
// from the stroke's far end back to its start. `jump` gets that distance.
bool ends_away_from_start(const ContourPoints& points, double& jump) {
  const std::vector<ContourPoint>& pixels = points.pixels;
  if (pixels.size() < 2) return false;
  const ContourPoint& first = pixels.front();
  const ContourPoint& last = pixels.back();
  if (std::max(std::abs(last.row - first.row), std::abs(last.col - first.col)) <= 1) return false;
  jump = std::hypot(double(last.row) - first.row, double(last.col) - first.col);
  return true;
}

// An outline that is not a closed line: its place and its closing jump.
struct OpenOutline {
  size_t index = 0;
  double jump = 0;
};

// A line on `err` for each outline that is not a closed line: the run goes
// on, but its last piece does not follow the figure.
void warn_open_outlines(const std::vector<OpenOutline>& open, size_t outlines, std::ostream& out, std::ostream& err) {
  for (const OpenOutline& o : open) {
    out.flush();
    err << "polyarc: ";
    if (outlines > 1) err << "outline " << o.index + 1 << " of " << outlines << ": ";
    err << "the figure is not a closed line: the outline follows an open stroke from one end to the other, and "
           "its last piece closes it straight across, "
        << std::lround(o.jump) << " px\n";
  }
}

// Refuses at once a tolerance search that would take more time than
// --optimum-limit allows; tells a long estimate.
// The outlines are estimated one at a time; the windows an estimate finds
// are kept for the search, up to a byte a pixel of the picture in all (a
// page of text keeps a sixth of that, noise of 1000 x 1000 more than twice
// it), so that a picture of many outlines stays within its memory; the
// search finds the others again.
StepEnd check_tolerance_budget(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  const Matrix& band = run.picture->image_ptr[0];
  const uint64_t most_kept = static_cast<uint64_t>(band.rows) * static_cast<uint64_t>(band.cols);
  SearchEstimate estimate;
  uint64_t kept = 0;
  for (size_t i = 0; i < outline_count(run); ++i) {
    const ContourPoints points = traced_points(run, i);
    SampledWindows windows;
    add_tolerance_estimate(estimate, points, tolerance_pixels(cl), cl.mode, kept < most_kept ? &windows : nullptr);
    if (windows.empty()) continue;
    windows.shrink_to_fit();
    kept += windows.size() * sizeof(SampledWindow);
    run.windows[i] = std::move(windows);
  }
  estimate.over_time = estimate.seconds > cl.optimum_limit;
  out.flush();
  if (estimate.refused()) {
    err << tolerance_refusal(outline_count(run), estimate.corners, estimate.seconds, cl.optimum_limit) << '\n';
    return StageFailure::refused;
  }
  if (estimate.seconds > 3)
    err << "polyarc: the fewest pieces within the tolerance will take about " << std::lround(estimate.seconds)
        << " s\n";
  return std::nullopt;
}

}  // namespace

StepEnd check_search_budget(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  if (cl.tolerance) return check_tolerance_budget(run, out, err);
  if (!wants_optimal(cl) && !cl.report_optimum && !wants_curve(cl)) return std::nullopt;
  const bool several = run.outlines.size() > 1;
  // Several outlines under --optimal or --max-error each need their curve up
  // to the most they can take; under --report-optimum each its own count.
  const bool curve = wants_curve(cl) || (several && wants_optimal(cl));
  const std::vector<PlannedOutline> planned = planned_outlines(run);
  std::vector<int32_t> counts;
  for (size_t i = 0; i < planned.size(); ++i) counts.push_back(several ? share_cap(planned, i, cl.M) : cl.M);
  const SearchEstimate estimate = optimum_estimate(planned, counts, curve, cl.mode, run.threads, cl.optimum_limit);
  out.flush();
  if (estimate.refused()) {
    const OptimumEstimate cost{estimate.bytes, estimate.seconds};
    err << optimum_refusal(estimate.longest, cost, memory_budget(), cl.optimum_limit) << '\n';
    return StageFailure::refused;
  }
  if (estimate.seconds > 3)
    err << "polyarc: the optimum of " << estimate.longest << " corner points will take about "
        << std::lround(estimate.seconds) << " s\n";
  return std::nullopt;
}

ContourPoints traced_points(const Run& run, size_t i) {
  ContourPoints points = unpack_outline(run.traced, i);
  if (run.cl.corner_error) count_corners_only(points);
  return points;
}

std::vector<PlannedOutline> planned_outlines(Run& run) {
  std::vector<PlannedOutline> planned;
  for (RunOutline& o : run.outlines) planned.push_back({&o.points, &o.memo, &o.windows});
  return planned;
}

StepEnd find_outline(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  Binarization how;
  how.gray = cl.gray;
  how.level = static_cast<unsigned>(cl.threshold);
  how.otsu = cl.otsu;
  how.invert = cl.invert;
  StageResult<ImagePtr> work = binarized_picture(cl.picture, cl.no_view ? 0 : 1, out, err, how);
  if (!work) return work.failure();
  run.picture = std::move(*work);
  OutlineSearch search;
  search.kind = cl.filled ? FigureKind::filled : FigureKind::stroke;
  search.all = cl.all_outlines;
  search.min_pixels = cl.min_pixels;
  search.every_corner = cl.tolerance.has_value();
  std::vector<OpenOutline> open;
  const OutlineSink keep = [&run, &open](ContourPoints&& points) {
    double jump = 0;
    if (ends_away_from_start(points, jump)) open.push_back({outline_count(run), jump});
    pack_outline(run.traced, points);
  };
  StageResult<size_t> found = figure_outlines(*run.picture, search, keep, run.said);
  if (!found) return print_failure(found.error(), out, err);
  warn_open_outlines(open, outline_count(run), out, err);
  if (cl.tolerance) {  // the count comes from the tolerance; its search takes the outlines one at a time
    if (!cl.max_error && cl.curve.empty()) return std::nullopt;
    out.flush();
    err << "polyarc: --tolerance chooses the count of pieces itself; it does not go with --max-error or --curve\n";
    return StageFailure::refused;
  }
  run.outlines.resize(outline_count(run));
  for (size_t i = 0; i < run.outlines.size(); ++i) run.outlines[i].points = traced_points(run, i);
  if (run.outlines.size() == 1) {
    const uint32_t length = run.outlines[0].points.corner_count;
    if (static_cast<uint32_t>(cl.M) > length) {
      out.flush();
      err << "polyarc: M must be between 1 and " << length << " for this picture (got " << cl.M_text << ")\n";
      return StageFailure::refused;
    }
    return std::nullopt;
  }
  const ShareRange range = share_range(planned_outlines(run));
  if (cl.M < range.fewest || cl.M > range.most) {
    out.flush();
    err << "polyarc: M must be between " << range.fewest << " and " << range.most << " for the " << run.outlines.size()
        << " outlines of this picture (got " << cl.M_text << ")\n";
    return StageFailure::refused;
  }
  if (!cl.curve.empty()) {
    out.flush();
    err << "polyarc: --curve takes a picture of one outline; this one has " << run.outlines.size() << "\n";
    return StageFailure::refused;
  }
  return std::nullopt;
}

}  // namespace polyarc::detail
