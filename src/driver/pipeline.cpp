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
#include "fit/memory_budget.h"
#include "fit/piece_memo.h"
#include "ga/chromosome.h"
#include "ga/evolve.h"
#include "imaging/imaging.h"
#include "imaging/replacing_file.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "render/render.h"
#include "render/vector_output.h"
#include "stages/stage_sequence.h"

namespace {

constexpr const char* kVersion = "polyarc 1.0.0";

void report_optimum(std::ostream& out, float genetic, float optimum) {
  double ratio = optimum > 0 ? double(genetic) / double(optimum) : genetic > 0 ? INFINITY : 1.0;
  char line[128];
  std::snprintf(line, sizeof line, "optimum ISE: %f (genetic / optimum = %.3f)\n", static_cast<double>(optimum), ratio);
  out << line;
}

// Writes the vector files the command line asks for into `staged`. False
// after a message on `err` when one of them could not be written.
bool stage_vector_files(const CommandLine& cl, const std::vector<VectorPiece>& pieces, int rows, int cols,
                        StagedOutputs& staged, std::ostream& err) {
  if (cl.svg.empty() && cl.dxf.empty() && cl.gcode.empty()) return true;
  auto stage = [&](const std::string& path, const std::string& bytes) {
    if (path.empty()) return true;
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
  return stage(cl.svg, to_svg({pieces}, rows, cols, units)) && stage(cl.dxf, to_dxf({pieces}, rows, units)) &&
         stage(cl.gcode, to_gcode({pieces}, rows, units));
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
      return 1;
  }
  return 1;
}

namespace {

// What the steps of a run hand on to the next ones.
struct Run {
  CommandLine cl;
  ImagePtr picture;                  // the binary picture, then its skeleton, then the drawing
  ContourPoints points;              // corner points of the traced outline
  std::vector<SegmentFit> best;      // the chosen pieces
  std::vector<VectorPiece> pieces;   // the same, as the drawing and the vector files take them
  std::optional<OptimumCurve> curve; // the optimum of every count, when asked for
  int32_t count = 0;                 // pieces drawn and written
  PieceFitMemo memo;                 // fits shared by the genetic search and the optimum
  unsigned threads = 1;
};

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
  StageResult<ContourPoints> points = skeleton_points(*run.picture, out, err);
  if (!points) return points.failure();
  run.points = std::move(*points);
  if (cl.corner_error) count_corners_only(run.points);
  if (static_cast<uint32_t>(cl.M) > run.points.contour_length) {
    out.flush();
    err << "polyarc: M must be between 1 and " << run.points.contour_length << " for this picture (got "
        << cl.M_text << ")\n";
    return StageFailure::refused;
  }
  return std::nullopt;
}

// Refuses at once an optimum that would take more memory than the machine
// has or more time than --optimum-limit allows; tells a long estimate.
StepEnd check_optimum_budget(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  if (!wants_optimal(cl) && !cl.report_optimum && !wants_curve(cl)) return std::nullopt;
  const bool curve = wants_curve(cl);
  const uint32_t length = run.points.contour_length;
  OptimumEstimate estimate;
  estimate.bytes = curve ? optimum_curve_bytes(length, cl.M, run.threads) : optimum_bytes(length, cl.M, run.threads);
  if (estimate.bytes <= memory_budget())
    estimate.seconds = curve ? optimum_curve_seconds(run.points, cl.M, cl.mode, run.threads, &run.memo)
                             : optimum_seconds(run.points, cl.M, cl.mode, run.threads, &run.memo);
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
  StageResult<OptimumCurve> found = optimum_curve(run.points, cl.M, cl.mode, run.memo, run.threads, err);
  if (!found) return found.failure();
  run.curve = std::move(*found);
  if (cl.max_error) {
    const int32_t fewest = fewest_pieces(*run.curve, *cl.max_error);
    if (fewest != 0) {
      run.count = fewest;
      out << "\nfewest pieces for ISE <= " << cl.max_error_text << ": " << run.count;  // the ISE line follows
    } else {
      char least[64];
      std::snprintf(least, sizeof least, "%f", static_cast<double>(run.curve->back().total_error));
      out.flush();
      err << "polyarc: no count of pieces up to " << cl.M << " reaches ISE <= " << cl.max_error_text
          << "; the least at " << cl.M << " is " << least << ", going on with " << cl.M << "\n";
    }
  }
  const OptimumResult& chosen = (*run.curve)[run.count - 2];
  print_ise(out, chosen.total_error);
  run.best = chosen.segments;
  return std::nullopt;
}

// The exact optimum of M pieces.
StepEnd choose_optimal(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  StageResult<OptimumResult> optimum = optimal_polygon(run.points, cl.M, cl.mode, run.memo, run.threads, err);
  if (!optimum) return optimum.failure();
  print_ise(out, optimum->total_error);
  run.best = std::move(optimum->segments);
  return std::nullopt;
}

// The genetic search, then the optimum it is compared with or the curve.
StepEnd choose_genetic(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  RandomSource random = seeded_random_source(cl.seed ? *cl.seed : static_cast<uint64_t>(std::time(nullptr)));
  StageResult<std::vector<SegmentFit>> genetic =
      evolve_polygon(run.points, cl.M, cl.population_size, cl.generations, cl.mode, random, out, &run.memo);
  if (!genetic) return stage_failed(genetic.failure(), out, err, "not enough memory for the genetic search");
  run.best = std::move(*genetic);
  if (wants_curve(cl)) {
    StageResult<OptimumCurve> found = optimum_curve(run.points, cl.M, cl.mode, run.memo, run.threads, err);
    if (!found) return found.failure();
    run.curve = std::move(*found);
  }
  if (cl.report_optimum && run.curve) {
    report_optimum(out, sum_piece_errors(run.best), run.curve->back().total_error);
  } else if (cl.report_optimum) {
    StageResult<OptimumResult> optimum = optimal_polygon(run.points, cl.M, cl.mode, run.memo, run.threads, err);
    if (!optimum) return optimum.failure();
    report_optimum(out, sum_piece_errors(run.best), optimum->total_error);
  }
  return std::nullopt;
}

// Chooses the pieces: by the curve of optima, the optimum, or the genetic
// search; then tells how far they lie from the outline.
StepEnd choose_pieces(Run& run, std::ostream& out, std::ostream& err) {
  run.count = run.cl.M;
  const StepEnd end = wants_curve(run.cl) && wants_optimal(run.cl) ? choose_from_curve(run, out, err)
                      : run.cl.optimal                              ? choose_optimal(run, out, err)
                                                                    : choose_genetic(run, out, err);
  if (end) return end;
  run.pieces = vector_pieces(run.best, run.points);
  if (!run.cl.corner_error) {  // where every pixel counts
    char line[64];
    std::snprintf(line, sizeof line, "max deviation: %.2f px\n", max_deviation(run.pieces, run.points));
    out << line;
  }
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
  if (cl.draw_pieces)
    draw_fitted_pieces_in_place(band, run.best, run.pieces, run.count);
  else
    draw_segments_in_place(band, run.best, run.count);
  const Matrix& painted = band.image_ptr[0];

  StagedOutputs staged;
  if (!stage_vector_files(cl, run.pieces, band.rows(), band.cols(), staged, err))
    return StageFailure::unwritable_output;
  if (run.curve && !cl.curve.empty()) {
    CurveMarks marks;
    marks.chosen = run.count;
    if (!wants_optimal(cl)) marks.genetic = sum_piece_errors(run.best);
    marks.max_error = cl.max_error;
    marks.mode = cl.mode;
    const std::string bytes =
        curve_file_kind(cl.curve) == 1 ? curve_csv(*run.curve, run.points) : curve_svg(*run.curve, marks);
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
  Run run;
  run.cl = std::move(*line);
  run.threads = std::max(1u, std::thread::hardware_concurrency());
  using Step = StepEnd (*)(Run&, std::ostream&, std::ostream&);
  for (const Step step : {check_outputs, find_outline, check_optimum_budget, choose_pieces, write_outputs})
    if (const StepEnd end = step(run, out, err)) return exit_status(*end);
  return 0;
}
