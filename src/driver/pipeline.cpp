#include "driver/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "driver/command_line.h"
#include "driver/curve_output.h"
#include "driver/option_table.h"
#include "driver/output_plan.h"
#include "driver/transcript.h"
#include "limits/memory_budget.h"
#include "fit/piece_memo.h"
#include "ga/chromosome.h"
#include "ga/evolve.h"
#include "picture_files/picture_files.h"
#include "picture_files/replacing_file.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "optimum/outline_split.h"
#include "optimum/tolerance.h"
#include "polyarc/version.h"
#include "render/render.h"
#include "render/vector_output.h"
#include "picture_files/binarize_file.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {

namespace {

constexpr const char* kVersion = "polyarc " POLYARC_VERSION_STRING;

void report_optimum(std::ostream& out, float genetic, float optimum) {
  double ratio = optimum > 0 ? double(genetic) / double(optimum) : genetic > 0 ? INFINITY : 1.0;
  char line[128];
  std::snprintf(line, sizeof line, "optimum ISE: %f (genetic / optimum = %.3f)\n", static_cast<double>(optimum), ratio);
  out << line;
}

// Writes the vector files the command line asks for into `staged`. False
// after a message on `err` when one of them could not be written.
bool stage_vector_files(const CommandLine& cl, const std::vector<std::vector<VectorPiece>>& outlines, int rows,
                        int cols, StagedOutputs& staged, std::ostream& err) {
  if (cl.svg.empty() && cl.dxf.empty() && cl.gcode.empty()) return true;
  auto stage = [&](const std::string& path, const std::string& bytes) {
    if (std::string failure = stage_bytes(staged, path, bytes); !failure.empty()) {
      err << "polyarc: cannot write " << failure << "; no file was written\n";
      return false;
    }
    return true;
  };
  VectorUnits units;
  units.mm_per_pixel = cl.mm_per_pixel;
  units.feed = cl.feed;
  units.safe_z = cl.safe_z.value_or(5);
  units.lift = cl.safe_z.has_value();
  // A filled figure's boundaries lie on the pixel edges and are filled.
  units.pixel_edges = units.filled = cl.filled;
  // Each file is made only when it is asked for: the G-code's cutting order
  // is the largest part of the writing on a picture of many outlines.
  return (cl.svg.empty() || stage(cl.svg, to_svg(outlines, rows, cols, units))) &&
         (cl.dxf.empty() || stage(cl.dxf, to_dxf(outlines, rows, units))) &&
         (cl.gcode.empty() || stage(cl.gcode, to_gcode(outlines, rows, units)));
}

// The line on standard error for a run that ends after a stage printed its
// own message on standard output; gives the failure on.
StageFailure stage_failed(StageFailure failure, std::ostream& out, std::ostream& err, const std::string& what) {
  out.flush();
  err << "polyarc: " << what << "\n";
  return failure;
}

}  // namespace

int exit_status(StageFailure failure) {
  switch (failure) {
    case StageFailure::refused:
      return 2;
    case StageFailure::unusable_picture:
    case StageFailure::no_outline:
    case StageFailure::out_of_memory:
    case StageFailure::unwritable_output:
    case StageFailure::cancelled:
      return 1;
  }
  return 1;
}

namespace {

// One outline of the figure and what was chosen for it.
struct Outline {
  ContourPoints points;              // corner points of the traced outline
  std::vector<SegmentFit> best;      // the chosen pieces
  std::vector<uint32_t> vertices;    // their first corner points, where the search gives them
  std::optional<OptimumCurve> curve; // the optimum of every count, when asked for
  int32_t count = 0;                 // pieces drawn and written
  double deviation = 0;              // of the placed pieces from the outline, unless --corner-error
  SampledWindows windows;            // found by the tolerance's estimate, for its search
  PieceFitMemo memo;                 // fits shared by the genetic search and the optimum
};

// What the steps of a run hand on to the next ones.
struct Run {
  Run(std::ostream& out, std::ostream& err) : said(out, err) {}
  Transcript said;                   // the stages' events, printed as told
  CommandLine cl;
  ImagePtr picture;                  // the binary picture, then its skeleton (or boundaries), then the drawing
  std::vector<Outline> outlines;     // one, unless --outlines all finds more
  // The chosen pieces of each outline, as the drawing and the vector files
  // take them.
  std::vector<std::vector<VectorPiece>> pieces;
  unsigned threads = 1;
};

// The smallest and largest count of pieces an outline can take: one vertex
// covers none of its outline, so an outline of several corner points takes
// at least two when it shares M with others.
int32_t fewest_count(const Outline& o) { return o.points.contour_length < 2 ? 1 : 2; }
int32_t most_count(const Outline& o) { return static_cast<int32_t>(o.points.contour_length); }

// How a step ends: nothing when the run goes on, else why it ends.
using StepEnd = std::optional<StageFailure>;

bool wants_curve(const CommandLine& cl) { return cl.max_error || !cl.curve.empty(); }
bool wants_optimal(const CommandLine& cl) { return cl.optimal || cl.max_error; }

// Reads the command line; a refusal is told on `err`.
StageResult<CommandLine> read_command_line(int argc, const char* const* argv, std::ostream& err) {
  ParseResult parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    err << parsed.message << '\n';
    return StageFailure::refused;
  }
  return std::move(parsed.line);
}

// Refuses outputs that name one file, or the picture, and finds a missing
// folder before any work.
StepEnd check_outputs(Run& run, std::ostream&, std::ostream& err) {
  const std::vector<OutputRequest> outputs = requested_outputs(run.cl);
  if (std::string collision = output_collision(outputs, run.cl.picture); !collision.empty()) {
    err << collision << '\n';
    return StageFailure::refused;
  }
  if (std::string unwritable = unwritable_output(outputs); !unwritable.empty()) {
    err << unwritable << '\n';
    return StageFailure::unwritable_output;
  }
  return std::nullopt;
}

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

// A line on `err` for each outline that is not a closed line: the run goes
// on, but its last piece does not follow the figure.
void warn_open_outlines(const std::vector<ContourPoints>& outlines, std::ostream& out, std::ostream& err) {
  for (size_t i = 0; i < outlines.size(); ++i) {
    double jump = 0;
    if (!ends_away_from_start(outlines[i], jump)) continue;
    out.flush();
    err << "polyarc: ";
    if (outlines.size() > 1) err << "outline " << i + 1 << " of " << outlines.size() << ": ";
    err << "the figure is not a closed line: the outline follows an open stroke from one end to the other, and "
           "its last piece closes it straight across, "
        << std::lround(jump) << " px\n";
  }
}

// Reads and binarizes the picture, thins it and traces the outline's corner
// points; refuses an M the outline cannot give.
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
  StageResult<std::vector<ContourPoints>> found = figure_outlines(*run.picture, search, run.said);
  if (!found) return print_failure(found.error(), out, err);
  warn_open_outlines(*found, out, err);
  run.outlines.reserve(found->size());
  for (ContourPoints& points : *found) {
    run.outlines.emplace_back();
    run.outlines.back().points = std::move(points);
    if (cl.corner_error) count_corners_only(run.outlines.back().points);
  }
  if (cl.tolerance) {  // the count comes from the tolerance
    if (!cl.max_error && cl.curve.empty()) return std::nullopt;
    out.flush();
    err << "polyarc: --tolerance chooses the count of pieces itself; it does not go with --max-error or --curve\n";
    return StageFailure::refused;
  }
  if (run.outlines.size() == 1) {
    const uint32_t length = run.outlines[0].points.contour_length;
    if (static_cast<uint32_t>(cl.M) > length) {
      out.flush();
      err << "polyarc: M must be between 1 and " << length << " for this picture (got " << cl.M_text << ")\n";
      return StageFailure::refused;
    }
    return std::nullopt;
  }
  int64_t fewest = 0, most = 0;
  for (const Outline& o : run.outlines) fewest += fewest_count(o), most += most_count(o);
  if (cl.M < fewest || cl.M > most) {
    out.flush();
    err << "polyarc: M must be between " << fewest << " and " << most << " for the " << run.outlines.size()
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

// The most pieces outline `o` can take of M when every other outline takes
// its fewest.
int32_t share_cap(const Run& run, const Outline& o) {
  int64_t others = 0;
  for (const Outline& other : run.outlines)
    if (&other != &o) others += fewest_count(other);
  return static_cast<int32_t>(std::min<int64_t>(most_count(o), run.cl.M - others));
}

// Refuses at once a tolerance search that would take more time than
// --optimum-limit allows; tells a long estimate.
StepEnd check_tolerance_budget(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  const double within = cl.mm_per_pixel > 0 ? *cl.tolerance / cl.mm_per_pixel : *cl.tolerance;
  double seconds = 0;
  uint64_t corners = 0;
  // The windows the estimate finds are kept for the search, but not a
  // speck's: they are found again at once, and thousands of specks would
  // hold them all until the search.
  constexpr uint32_t kKeptWindowsFrom = 32;  // corner points
  for (Outline& o : run.outlines) {
    const bool keep = o.points.contour_length >= kKeptWindowsFrom;
    seconds += tolerance_seconds(o.points, within, cl.mode, keep ? &o.windows : nullptr);
    corners += o.points.contour_length;
  }
  const std::string refusal = tolerance_refusal(run.outlines.size(), corners, seconds, cl.optimum_limit);
  out.flush();
  if (!refusal.empty()) {
    err << refusal << '\n';
    return StageFailure::refused;
  }
  if (seconds > 3)
    err << "polyarc: the fewest pieces within the tolerance will take about " << std::lround(seconds) << " s\n";
  return std::nullopt;
}

// Refuses at once an optimum that would take more memory than the machine
// has or more time than --optimum-limit allows; tells a long estimate.
StepEnd check_optimum_budget(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  if (cl.tolerance) return check_tolerance_budget(run, out, err);
  if (!wants_optimal(cl) && !cl.report_optimum && !wants_curve(cl)) return std::nullopt;
  const bool several = run.outlines.size() > 1;
  // Several outlines under --optimal or --max-error each need their curve up
  // to the most they can take; under --report-optimum each its own count.
  const bool curve = wants_curve(cl) || (several && wants_optimal(cl));
  uint32_t length = 0;
  OptimumEstimate estimate;
  for (const Outline& o : run.outlines) {
    const int32_t count = several ? share_cap(run, o) : cl.M;
    length = std::max(length, o.points.contour_length);
    estimate.bytes = std::max(estimate.bytes, curve ? optimum_curve_bytes(o.points.contour_length, count, run.threads)
                                                    : optimum_bytes(o.points.contour_length, count, run.threads));
  }
  if (estimate.bytes <= memory_budget())
    for (Outline& o : run.outlines) {
      const int32_t count = several ? share_cap(run, o) : cl.M;
      estimate.seconds += curve ? optimum_curve_seconds(o.points, count, cl.mode, run.threads, &o.memo)
                                : optimum_seconds(o.points, count, cl.mode, run.threads, &o.memo);
    }
  const std::string refusal = optimum_refusal(length, estimate, memory_budget(), cl.optimum_limit);
  out.flush();
  if (!refusal.empty()) {
    err << refusal << '\n';
    return StageFailure::refused;
  }
  if (estimate.seconds > 3)
    err << "polyarc: the optimum of " << length << " corner points will take about " << std::lround(estimate.seconds)
        << " s\n";
  return std::nullopt;
}

// The optimum of every count, from which --max-error takes its count.
StepEnd choose_from_curve(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  Outline& o = run.outlines[0];
  StageResult<OptimumCurve> found = optimum_curve(o.points, cl.M, cl.mode, o.memo, run.threads, run.said);
  if (!found) return print_failure(found.error(), out, err);
  o.curve = std::move(*found);
  if (cl.max_error) {
    const int32_t fewest = fewest_pieces(*o.curve, *cl.max_error);
    if (fewest != 0) {
      o.count = fewest;
      out << "\nfewest pieces for ISE <= " << cl.max_error_text << ": " << o.count;  // the ISE line follows
    } else {
      char least[64];
      std::snprintf(least, sizeof least, "%f", static_cast<double>(o.curve->back().total_error));
      out.flush();
      err << "polyarc: no count of pieces up to " << cl.M << " reaches ISE <= " << cl.max_error_text
          << "; the least at " << cl.M << " is " << least << ", going on with " << cl.M << "\n";
    }
  }
  const OptimumResult& chosen = (*o.curve)[o.count - 2];
  print_ise(out, chosen.total_error);
  o.best = chosen.segments;
  o.vertices = chosen.vertices;
  return std::nullopt;
}

// The exact optimum of M pieces.
StepEnd choose_optimal(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  Outline& o = run.outlines[0];
  StageResult<OptimumResult> optimum = optimal_polygon(o.points, cl.M, cl.mode, o.memo, run.threads, run.said);
  if (!optimum) return print_failure(optimum.error(), out, err);
  print_ise(out, optimum->total_error);
  o.best = std::move(optimum->segments);
  o.vertices = std::move(optimum->vertices);
  return std::nullopt;
}

// The genetic search of outline `o` with its count, then the optimum it is
// compared with or the curve.
StepEnd evolve_outline(Run& run, Outline& o, RandomSource& random, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  StageResult<std::vector<SegmentFit>> genetic =
      evolve_polygon(o.points, o.count, cl.population_size, cl.generations, cl.mode, random, run.said, &o.memo);
  if (!genetic) return stage_failed(genetic.failure(), out, err, "not enough memory for the genetic search");
  o.best = std::move(*genetic);
  o.vertices.clear();
  if (wants_curve(cl)) {
    StageResult<OptimumCurve> found = optimum_curve(o.points, o.count, cl.mode, o.memo, run.threads, run.said);
    if (!found) return print_failure(found.error(), out, err);
    o.curve = std::move(*found);
  }
  if (cl.report_optimum && o.curve) {
    report_optimum(out, sum_piece_errors(o.best), o.curve->back().total_error);
  } else if (cl.report_optimum) {
    StageResult<OptimumResult> optimum = optimal_polygon(o.points, o.count, cl.mode, o.memo, run.threads, run.said);
    if (!optimum) return print_failure(optimum.error(), out, err);
    report_optimum(out, sum_piece_errors(o.best), optimum->total_error);
  }
  return std::nullopt;
}

RandomSource run_random_source(const CommandLine& cl) {
  return seeded_random_source(cl.seed ? *cl.seed : static_cast<uint64_t>(std::time(nullptr)));
}

// The line of the largest distance of an outline pixel from its piece.
void print_deviation(std::ostream& out, double deviation) {
  char line[64];
  std::snprintf(line, sizeof line, "max deviation: %.2f px\n", deviation);
  out << line;
}

// The head of outline i's block when there are several.
void print_block_head(const Run& run, size_t i, std::ostream& out) {
  const Outline& o = run.outlines[i];
  out << "outline " << i + 1 << " of " << run.outlines.size() << ": " << o.points.contour_length
      << " corner points, " << outline_size(o.points) << " pixels, " << o.count << (o.count == 1 ? " piece" : " pieces")
      << "\n";
}

// The end of outline i's block: its deviation, when every pixel counts.
// One of several outlines is then done with its points, its fits and its
// curve: they are let go, so that a picture of many outlines does not hold
// them all while the files are written.
void print_block_end(Run& run, size_t i, std::ostream& out) {
  Outline& o = run.outlines[i];
  run.pieces[i] = vector_pieces(o.best, o.points, o.vertices);
  if (!run.cl.corner_error) {
    o.deviation = max_deviation(run.pieces[i], o.points);
    print_deviation(out, o.deviation);
  }
  if (run.outlines.size() > 1) {
    o.points = ContourPoints{};
    o.vertices = {};
    o.curve.reset();
    o.memo = PieceFitMemo{};
  }
}

// Several outlines: the genetic search of each with its share of M, in
// proportion to its pixels (share_by_size), one after another on the one
// random source, each in its own block.
StepEnd choose_genetic_shares(Run& run, std::ostream& out, std::ostream& err) {
  std::vector<uint32_t> sizes;
  std::vector<int32_t> fewest, most;
  for (const Outline& o : run.outlines) {
    sizes.push_back(outline_size(o.points));
    fewest.push_back(fewest_count(o));
    most.push_back(most_count(o));
  }
  const std::vector<int32_t> counts = share_by_size(sizes, fewest, most, run.cl.M);
  RandomSource random = run_random_source(run.cl);
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    run.outlines[i].count = counts[i];
    print_block_head(run, i, out);
    if (const StepEnd end = evolve_outline(run, run.outlines[i], random, out, err)) return end;
    print_block_end(run, i, out);
  }
  return std::nullopt;
}

// Several outlines under --optimal or --max-error: each outline's optimum
// of every count it can take, and the least total error of every way of
// sharing the pieces (least_error_splits); --max-error takes the fewest in
// all that reach its ISE.
StepEnd choose_exact_shares(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  std::vector<OutlineErrors> errors;
  for (Outline& o : run.outlines) {
    OutlineErrors e;
    e.fewest = fewest_count(o);
    const int32_t cap = share_cap(run, o);
    if (e.fewest == 1) {  // one corner point: one piece
      StageResult<OptimumResult> one = optimal_polygon(o.points, 1, cl.mode, o.memo, run.threads, run.said);
      if (!one) return print_failure(one.error(), out, err);
      e.least.push_back(one->total_error);
      o.curve = OptimumCurve{std::move(*one)};
    } else {
      StageResult<OptimumCurve> found = optimum_curve(o.points, cap, cl.mode, o.memo, run.threads, run.said);
      if (!found) return print_failure(found.error(), out, err);
      o.curve = std::move(*found);
      for (const OptimumResult& r : *o.curve) e.least.push_back(r.total_error);
    }
    errors.push_back(std::move(e));
  }
  const std::vector<OutlineSplit> splits = least_error_splits(errors, cl.M);
  size_t chosen = splits.size() - 1;
  if (cl.max_error) {
    const float limit = static_cast<float>(*cl.max_error);
    size_t fewest = splits.size();
    for (size_t t = 0; t < splits.size() && fewest == splits.size(); ++t)
      if (static_cast<float>(splits[t].total) <= limit) fewest = t;
    if (fewest != splits.size()) {
      chosen = fewest;
      int32_t total = 0;
      for (int32_t c : splits[chosen].counts) total += c;
      out << "\nfewest pieces for ISE <= " << cl.max_error_text << ": " << total << "\n";
    } else {
      char least[64];
      std::snprintf(least, sizeof least, "%f", splits.back().total);
      out.flush();
      err << "polyarc: no count of pieces up to " << cl.M << " reaches ISE <= " << cl.max_error_text
          << "; the least at " << cl.M << " is " << least << ", going on with " << cl.M << "\n";
    }
  }
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    Outline& o = run.outlines[i];
    o.count = splits[chosen].counts[i];
    const OptimumResult& r = (*o.curve)[static_cast<size_t>(o.count - fewest_count(o))];
    o.best = r.segments;
    o.vertices = r.vertices;
    print_block_head(run, i, out);
    print_ise(out, r.total_error);
    print_block_end(run, i, out);
  }
  return std::nullopt;
}

// --tolerance: the fewest pieces of each outline within D of it both ways
// (fewest_within), summed over the outlines.
StepEnd choose_within_tolerance(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  // D is in millimetres when the vector files are (--scale, --dpi).
  const double within = cl.mm_per_pixel > 0 ? *cl.tolerance / cl.mm_per_pixel : *cl.tolerance;
  const char* unit = cl.mm_per_pixel > 0 ? " mm" : " px";
  int32_t total = 0;
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    Outline& o = run.outlines[i];
    StageResult<OptimumResult> found = fewest_within(o.points, within, cl.mode, run.said, nullptr, &o.windows);
    o.windows = {};
    if (!found) return print_failure(found.error(), out, err);
    OptimumResult& r = *found;
    if (r.vertices.empty()) {
      out.flush();
      err << "polyarc: no choice of pieces keeps every pixel of outline " << i + 1 << " within " << cl.tolerance_text
          << unit << "\n";
      return StageFailure::refused;
    }
    o.count = static_cast<int32_t>(r.segments.size());
    o.best = std::move(r.segments);
    o.vertices = std::move(r.vertices);
    total += o.count;
  }
  out << "\nfewest pieces within " << cl.tolerance_text << unit << ": " << total;  // the ISE line follows
  if (run.outlines.size() == 1) {
    print_ise(out, sum_piece_errors(run.outlines[0].best));
    return std::nullopt;
  }
  out << "\n";
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    print_block_head(run, i, out);
    print_ise(out, sum_piece_errors(run.outlines[i].best));
    print_block_end(run, i, out);
  }
  return std::nullopt;
}

// Chooses the pieces: by the curve of optima, the optimum, the genetic
// search or the tolerance; then tells how far they lie from the outline.
// With several outlines each has its block, and a total line follows.
StepEnd choose_pieces(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  run.pieces.assign(run.outlines.size(), {});
  const bool several = run.outlines.size() > 1;
  StepEnd end;
  if (cl.tolerance) {
    end = choose_within_tolerance(run, out, err);
  } else if (several) {
    end = wants_optimal(cl) ? choose_exact_shares(run, out, err) : choose_genetic_shares(run, out, err);
  } else {
    run.outlines[0].count = cl.M;
    if (wants_curve(cl) && wants_optimal(cl)) {
      end = choose_from_curve(run, out, err);
    } else if (cl.optimal) {
      end = choose_optimal(run, out, err);
    } else {
      RandomSource random = run_random_source(cl);
      end = evolve_outline(run, run.outlines[0], random, out, err);
    }
  }
  if (end) return end;
  if (!several) {
    print_block_end(run, 0, out);
    return std::nullopt;
  }
  int32_t pieces = 0;
  float ise = 0.0f;
  double deviation = 0;
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    pieces += run.outlines[i].count;
    ise = add_piece_error(ise, sum_piece_errors(run.outlines[i].best));
    deviation = std::max(deviation, run.outlines[i].deviation);
  }
  char line[160];
  if (cl.corner_error)
    std::snprintf(line, sizeof line, "\ntotal: %zu outlines, %d pieces, ISE: %f\n", run.outlines.size(), pieces,
                  static_cast<double>(ise));
  else
    std::snprintf(line, sizeof line, "\ntotal: %zu outlines, %d pieces, ISE: %f, max deviation: %.2f px\n",
                  run.outlines.size(), pieces, static_cast<double>(ise), deviation);
  out << line;
  return std::nullopt;
}

// Draws the pieces and writes every file: each is completed under a
// temporary name first and all are put in place together, so a failure
// leaves every earlier file as it was.
StepEnd write_outputs(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  Image& band = *run.picture;
  // The drawing goes into the skeleton band, which nothing reads again, and
  // reaches the file row by row in colour.
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    const Outline& o = run.outlines[i];
    if (cl.draw_pieces)
      draw_fitted_pieces_in_place(band, o.best, run.pieces[i], o.count);
    else
      draw_segments_in_place(band, o.best, o.count);
  }
  const Matrix& painted = band.image_ptr[0];

  StagedOutputs staged;
  if (!stage_vector_files(cl, run.pieces, band.rows(), band.cols(), staged, err))
    return StageFailure::unwritable_output;
  const Outline& first = run.outlines[0];
  if (run.outlines.size() == 1 && first.curve && !cl.curve.empty()) {
    CurveMarks marks;
    marks.chosen = first.count;
    if (!wants_optimal(cl)) marks.genetic = sum_piece_errors(first.best);
    marks.max_error = cl.max_error;
    marks.mode = cl.mode;
    const std::string bytes =
        curve_file_kind(cl.curve) == 1 ? curve_csv(*first.curve, first.points) : curve_svg(*first.curve, marks);
    if (std::string failure = stage_bytes(staged, cl.curve, bytes); !failure.empty()) {
      err << "polyarc: cannot write " << failure << "; no file was written\n";
      return StageFailure::unwritable_output;
    }
  }
  out.flush();
  const StageResult<long> compressed = stage_jpeg_rows(
      painted.rows, painted.cols, 3, [&painted](int32_t r, uint8_t* rgb) { painted_row_to_rgb(painted, r, rgb); },
      cl.output, add_staged(staged), err);
  if (!compressed) return compressed.failure();
  if (std::string failure = commit_outputs(staged); !failure.empty()) {
    err << "polyarc: cannot write " << failure << "; no file was replaced\n";
    return StageFailure::unwritable_output;
  }
  print_write_sizes(out, static_cast<long>(painted.rows) * 3 * painted.cols, *compressed);
  return std::nullopt;
}

}  // namespace

int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  StageResult<CommandLine> line = read_command_line(argc, argv, err);
  if (!line) return exit_status(line.failure());
  if (line->help || line->version) {
    out << (line->help ? help_text() : std::string(kVersion) + "\n");
    return 0;
  }
  Run run(out, err);
  run.cl = std::move(*line);
  run.threads = std::max(1u, std::thread::hardware_concurrency());
  using Step = StepEnd (*)(Run&, std::ostream&, std::ostream&);
  for (const Step step : {check_outputs, find_outline, check_optimum_budget, choose_pieces, write_outputs})
    if (const StepEnd end = step(run, out, err)) return exit_status(*end);
  return 0;
}

}  // namespace polyarc::detail
