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

const char* const kHelp =
    "usage: polyarc [OPTIONS] M PICTURE GENERATIONS POPULATION MODE\n"
    "\n"
    "Approximates the dark closed outline in PICTURE by M pieces, each a straight\n"
    "segment or a circular arc, chosen by a genetic algorithm, and writes the\n"
    "skeleton with the approximation drawn over it as color.jpg.\n"
    "\n"
    "  M            number of vertices and pieces (1 .. the picture's point count)\n"
    "  PICTURE      PPM, PGM, PBM, TIFF, GIF, JPEG (JFIF), Sun raster, SGI, PNG,\n"
    "               WebP or BMP picture (transparent parts read as white)\n"
    "  GENERATIONS  number of generations (0 or more)\n"
    "  POPULATION   population size (even, 2 or more)\n"
    "  MODE         0: closed-form arc centres, 1: stepwise centre search\n"
    "\n"
    "Options (before the five arguments; -- ends them):\n"
    "  --seed N        seed the random generator with N instead of the time\n"
    "  --no-view       do not start the viewer 'visor'\n"
    "  --output FILE   write the picture to FILE instead of color.jpg\n"
    "  --svg FILE      write the pieces as SVG (x = col, y = row downward, pixels)\n"
    "  --dxf FILE      write the pieces as DXF LINE and ARC entities (y upward:\n"
    "                  y = rows - 1 - row)\n"
    "  --gcode FILE    write the pieces as G-code, G01 lines and G02/G03 arcs with\n"
    "                  I/J centre offsets (y upward, units are pixels)\n"
    "  --optimal       choose the vertices by the exact minimum of the error instead\n"
    "                  of the genetic search (GENERATIONS and POPULATION are checked\n"
    "                  but not used); its cost grows at most with L^3 x M for L\n"
    "                  corner points (a table of L x L piece fits, then a pruned\n"
    "                  search)\n"
    "  --report-optimum  after the genetic run, print the exact optimum and the\n"
    "                  ratio of the genetic result to it\n"
    "  --draw pieces   draw each piece as fitted (the default): a straight piece\n"
    "                  from vertex to vertex, an arc only between its vertices, on\n"
    "                  the side of the outline, about the centre the vector files\n"
    "                  use\n"
    "  --draw circles  draw every arc as its whole circle and a straight piece\n"
    "                  only where it goes down the picture\n"
    "  --corner-error  sum each piece's error at the corner points only, not at\n"
    "                  every pixel of the outline between its vertices (arcs may\n"
    "                  then bulge freely over straight runs); no max deviation\n"
    "                  line\n"
    "  --optimum-limit SECONDS  longest time --optimal, --report-optimum,\n"
    "                  --max-error and --curve may take (default 600). Before any\n"
    "                  work their memory and time are estimated (time from fits\n"
    "                  of a sample of pieces); a run over the memory budget or\n"
    "                  this limit is refused at once (status 2). An estimate over\n"
    "                  3 s is printed, and progress (percent done, time left)\n"
    "                  every second on standard error\n"
    "  --max-error E   the fewest pieces whose exact optimum has ISE <= E (E >= 0):\n"
    "                  tries every count m = 2 .. M (M is the upper limit), prints\n"
    "                  \"fewest pieces for ISE <= E: m\" before the ISE line and goes\n"
    "                  on as --optimal with m. When no m up to M reaches E, it says\n"
    "                  so on standard error with the least ISE at M and goes on\n"
    "                  with M (status 0)\n"
    "  --curve FILE    write the exact optimum's ISE of every count m = 2 .. M:\n"
    "                  FILE ending in .csv gets the numbers (m, ISE, the vertices\n"
    "                  as \"x y\" pairs), .svg a plot of ISE against m on a log axis\n"
    "                  with the run's count marked (and, after a genetic run, its\n"
    "                  result beside the optimum at M). One pass of the optimum\n"
    "                  gives every count; the estimate and --optimum-limit cover it\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit status: 0 when the picture was written, 1 when the run ended without\n"
    "writing it, 2 for a refused command line or M out of range.\n"
    "No two output files may be one file, nor the picture; all are written, or\n"
    "none is and every earlier file stays as it was.\n";

}  // namespace


namespace {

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
  return stage(cl.svg, to_svg(pieces, rows, cols)) && stage(cl.dxf, to_dxf(pieces, rows)) &&
         stage(cl.gcode, to_gcode(pieces, rows));
}

// The line on standard error for a run that ends after a stage printed its
// own message on standard output; gives the run's exit status.
int stage_failed(StageFailure failure, std::ostream& out, std::ostream& err, const std::string& what) {
  out.flush();
  err << "polyarc: " << what << "\n";
  return exit_status(failure);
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

int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseResult parsed = parse_command_line(args);
  if (!parsed.ok) {
    err << parsed.message << '\n';
    return exit_status(StageFailure::refused);
  }
  const CommandLine& cl = parsed.line;
  if (cl.help) {
    out << kHelp;
    return 0;
  }
  if (cl.version) {
    out << kVersion << '\n';
    return 0;
  }
  const std::vector<OutputRequest> outputs = requested_outputs(cl);
  if (std::string collision = output_collision(outputs, cl.picture); !collision.empty()) {
    err << collision << '\n';
    return exit_status(StageFailure::refused);
  }
  if (std::string unwritable = unwritable_output(outputs); !unwritable.empty()) {
    err << unwritable << '\n';
    return exit_status(StageFailure::unwritable_output);
  }

  StageResult<ImagePtr> work = binarized_picture(cl.picture, cl.no_view ? 0 : 1, out, err);
  if (!work) return exit_status(work.failure());
  Image& band = **work;  // the binary picture, then its skeleton, then the drawing
  StageResult<ContourPoints> points = skeleton_points(band, out, err);
  if (!points) return exit_status(points.failure());
  if (cl.corner_error) count_corners_only(*points);
  if (static_cast<uint32_t>(cl.M) > points->contour_length) {
    out.flush();
    err << "polyarc: M must be between 1 and " << points->contour_length << " for this picture (got "
        << cl.M_text << ")\n";
    return exit_status(StageFailure::refused);
  }

  std::optional<std::vector<SegmentFit>> best;
  PieceFitMemo memo;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const bool want_curve = cl.max_error || !cl.curve.empty();
  const bool optimal = cl.optimal || cl.max_error;
  if (optimal || cl.report_optimum || want_curve) {  // refused at once when it would take too much
    OptimumEstimate estimate;
    estimate.bytes = want_curve ? optimum_curve_bytes(points->contour_length, cl.M, threads)
                                : optimum_bytes(points->contour_length, cl.M, threads);
    if (estimate.bytes <= memory_budget())
      estimate.seconds = want_curve ? optimum_curve_seconds(*points, cl.M, cl.mode, threads)
                                    : optimum_seconds(*points, cl.M, cl.mode, threads);
    const std::string refusal = optimum_refusal(points->contour_length, estimate, memory_budget(), cl.optimum_limit);
    out.flush();
    if (!refusal.empty()) {
      err << refusal << '\n';
      return exit_status(StageFailure::refused);
    }
    if (estimate.seconds > 3)
      err << "polyarc: the optimum of " << points->contour_length << " corner points will take about "
          << std::lround(estimate.seconds) << " s\n";
  }
  std::optional<OptimumCurve> curve;
  int32_t count = cl.M;  // pieces drawn and written
  if (want_curve && optimal) {
    StageResult<OptimumCurve> found = optimum_curve(*points, cl.M, cl.mode, memo, threads, err);
    if (!found) return exit_status(found.failure());
    curve = std::move(*found);
    if (cl.max_error) {
      const int32_t fewest = fewest_pieces(*curve, *cl.max_error);
      if (fewest != 0) {
        count = fewest;
        out << "\nfewest pieces for ISE <= " << cl.max_error_text << ": " << count;  // the ISE line follows
      } else {
        char least[64];
        std::snprintf(least, sizeof least, "%f", static_cast<double>(curve->back().total_error));
        out.flush();
        err << "polyarc: no count of pieces up to " << cl.M << " reaches ISE <= " << cl.max_error_text
            << "; the least at " << cl.M << " is " << least << ", going on with " << cl.M << "\n";
      }
    }
    const OptimumResult& chosen = (*curve)[count - 2];
    print_ise(out, chosen.total_error);
    best = chosen.segments;
  } else if (cl.optimal) {
    StageResult<OptimumResult> optimum = optimal_polygon(*points, cl.M, cl.mode, memo, threads, err);
    if (!optimum) return exit_status(optimum.failure());
    print_ise(out, optimum->total_error);
    best = std::move(optimum->segments);
  } else {
    RandomSource random = seeded_random_source(cl.seed ? *cl.seed : static_cast<uint64_t>(std::time(nullptr)));
    StageResult<std::vector<SegmentFit>> genetic =
        evolve_polygon(*points, cl.M, cl.population_size, cl.generations, cl.mode, random, out, &memo);
    if (!genetic) return stage_failed(genetic.failure(), out, err, "not enough memory for the genetic search");
    best = std::move(*genetic);
    if (want_curve) {
      StageResult<OptimumCurve> found = optimum_curve(*points, cl.M, cl.mode, memo, threads, err);
      if (!found) return exit_status(found.failure());
      curve = std::move(*found);
    }
    if (cl.report_optimum && curve) {
      report_optimum(out, sum_piece_errors(*best), curve->back().total_error);
    } else if (cl.report_optimum) {
      StageResult<OptimumResult> optimum = optimal_polygon(*points, cl.M, cl.mode, memo, threads, err);
      if (!optimum) return exit_status(optimum.failure());
      report_optimum(out, sum_piece_errors(*best), optimum->total_error);
    }
  }

  // How far the answer lies from the outline, where every pixel counts.
  const std::vector<VectorPiece> pieces = vector_pieces(*best, *points);
  if (!cl.corner_error) {
    char line[64];
    std::snprintf(line, sizeof line, "max deviation: %.2f px\n", max_deviation(pieces, *points));
    out << line;
  }

  // The drawing goes into the skeleton band, which nothing reads again, and
  // reaches the file row by row in colour.
  if (cl.draw_pieces)
    draw_fitted_pieces_in_place(band, *best, pieces, count);
  else
    draw_segments_in_place(band, *best, count);
  const Matrix& painted = band.image_ptr[0];

  // Every file is completed under a temporary name first and all are put in
  // place together: a failure leaves every earlier file as it was.
  StagedOutputs staged;
  if (!stage_vector_files(cl, pieces, band.rows(), band.cols(), staged, err))
    return exit_status(StageFailure::unwritable_output);
  if (curve && !cl.curve.empty()) {
    CurveMarks marks;
    marks.chosen = count;
    if (!optimal) marks.genetic = sum_piece_errors(*best);
    marks.max_error = cl.max_error;
    marks.mode = cl.mode;
    const std::string bytes = curve_file_kind(cl.curve) == 1 ? curve_csv(*curve, *points) : curve_svg(*curve, marks);
    if (std::string failure = stage_bytes(staged, cl.curve, bytes); !failure.empty()) {
      err << "polyarc: cannot write " << failure << "; no file was written\n";
      return exit_status(StageFailure::unwritable_output);
    }
  }
  out.flush();
  const StageResult<long> compressed = stage_jpeg_rows(
      painted.rows, painted.cols, 3, [&painted](int32_t r, uint8_t* rgb) { painted_row_to_rgb(painted, r, rgb); },
      cl.output, add_staged(staged), err);
  if (!compressed) return exit_status(compressed.failure());
  if (std::string failure = commit_outputs(staged); !failure.empty()) {
    err << "polyarc: cannot write " << failure << "; no file was replaced\n";
    return exit_status(StageFailure::unwritable_output);
  }
  print_write_sizes(out, static_cast<long>(painted.rows) * 3 * painted.cols, *compressed);
  return 0;
}
