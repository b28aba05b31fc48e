#include "driver/pipeline.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "contour/contour.h"
#include "driver/command_line.h"
#include "ga/chromosome.h"
#include "ga/evolve.h"
#include "ga/optimum.h"
#include "imaging/error_report.h"
#include "imaging/imaging.h"
#include "imaging/replacing_file.h"
#include "render/render.h"
#include "render/vector_output.h"
#include "thinning/kxk_thin.h"

extern char** environ;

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
    "  PICTURE      PPM, PGM, PBM, TIFF, GIF, JPEG (JFIF), Sun raster or SGI picture\n"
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
    "                  search): on two cores, M = 30, about 0.15 s in MODE 0 and\n"
    "                  0.8 s in MODE 1 for L = 1000, 0.7 s and 6.5 s for L = 2000\n"
    "  --report-optimum  after the genetic run, print the exact optimum and the\n"
    "                  ratio of the genetic result to it\n"
    "  --optimum-limit SECONDS  longest time --optimal and --report-optimum may\n"
    "                  take (default 600). Before any work their memory and time\n"
    "                  are estimated (time from fits of a sample of pieces); a run\n"
    "                  over the memory budget or this limit is refused at once\n"
    "                  (status 2). An estimate over 3 s is printed, and progress\n"
    "                  (percent done, time left) every second on standard error\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit status: 0 when the picture was written, 1 when the run ended without\n"
    "writing it, 2 for a refused command line or M out of range.\n";

}  // namespace


Image& threshold_image(Image& image, unsigned int level) {
  const unsigned threshold = level % 256;
  if (image.image_ptr.empty()) return image;
  for (uint8_t& s : image.image_ptr[0].data) s = s > threshold ? 255 : 0;
  return image;
}

void show_image(const std::string& path) {
  const char* argv[] = {"visor", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "visor", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

ImagePtr init_Image(int show, const std::string& path, std::ostream& err) {
  ImagePtr image = read_Image(path, 1, err);
  if (!image) {
    error_report(err, "init_Image", "no se puede leer el archivo imagen");
    return nullptr;
  }
  if (show == 1) show_image(path);
  return image;
}

namespace {

// The total error of pieces, summed in piece order as the evaluation sums it.
float total_of(const std::vector<SegmentFit>& pieces) {
  float total = 0.0f;
  for (const SegmentFit& p : pieces) total = static_cast<float>(double(total) + double(p.error));
  return total;
}

void print_ise(std::ostream& out, float total) {
  char line[96];
  std::snprintf(line, sizeof line, "\nISE: %f\n", static_cast<double>(total));
  out << line;
}

void report_optimum(std::ostream& out, float genetic, float optimum) {
  double ratio = optimum > 0 ? double(genetic) / double(optimum) : genetic > 0 ? INFINITY : 1.0;
  char line[128];
  std::snprintf(line, sizeof line, "optimum ISE: %f (genetic / optimum = %.3f)\n", static_cast<double>(optimum), ratio);
  out << line;
}

// Writes the vector files the command line asks for. False after a message
// on `err` when one of them could not be written (the others are written).
bool write_vector_files(const CommandLine& cl, const std::vector<SegmentFit>& best, const ContourPoints& points,
                        int rows, int cols, std::ostream& err) {
  if (cl.svg.empty() && cl.dxf.empty() && cl.gcode.empty()) return true;
  const std::vector<VectorPiece> pieces = vector_pieces(best, points);
  bool ok = true;
  auto write = [&](const std::string& path, const std::string& bytes) {
    if (path.empty()) return;
    if (std::string failure = replace_file_with(path, bytes); !failure.empty()) {
      err << "polyarc: cannot write " << failure << "\n";
      ok = false;
    }
  };
  write(cl.svg, to_svg(pieces, rows, cols));
  write(cl.dxf, to_dxf(pieces, rows));
  write(cl.gcode, to_gcode(pieces, rows));
  return ok;
}

bool has_skeleton_pixel(const Image& skeleton) {
  for (uint8_t s : skeleton.image_ptr[0].data)
    if (s == 0) return true;
  return false;
}

}  // namespace

int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseResult parsed = parse_command_line(args);
  if (!parsed.ok) {
    err << parsed.message << '\n';
    return 2;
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

  ImagePtr input = init_Image(cl.no_view ? 0 : 1, cl.picture, err);
  if (!input) return 1;
  cast_Image(*input, CVIP_BYTE);
  ImagePtr work = duplicate_Image(*input);
  if (!work) {
    error_report(err, "duplicate_Image", "not enough memory");
    return 1;
  }
  work = CVIPluminance(std::move(work), out, err);
  if (!work) return 1;
  cast_Image(*work, CVIP_BYTE);
  threshold_image(*work, 128);
  cast_Image(*work, CVIP_BYTE);
  if (!kxk_thin(*work, 1, out)) return 1;
  threshold_image(*work, 128);

  if (!has_skeleton_pixel(*work)) {
    out.flush();
    err << "polyarc: the picture holds no dark figure to trace\n";
    return 1;
  }
  std::optional<ContourPoints> points = chain_to_points(*work, out);
  if (!points) return 1;
  if (points->contour_length == 0 || static_cast<uint32_t>(cl.M) > points->contour_length) {
    out.flush();
    err << "polyarc: M must be between 1 and " << points->contour_length << " for this picture (got " << cl.M
        << ")\n";
    return 2;
  }

  std::optional<std::vector<SegmentFit>> best;
  PieceFitMemo memo;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (cl.optimal || cl.report_optimum) {  // refused at once when it would take too much
    OptimumEstimate estimate;
    estimate.bytes = optimum_bytes(points->contour_length, cl.M, threads);
    if (estimate.bytes <= memory_budget()) estimate.seconds = optimum_seconds(*points, cl.M, cl.mode, threads);
    const std::string refusal = optimum_refusal(points->contour_length, estimate, memory_budget(), cl.optimum_limit);
    out.flush();
    if (!refusal.empty()) {
      err << refusal << '\n';
      return 2;
    }
    if (estimate.seconds > 3)
      err << "polyarc: the optimum of " << points->contour_length << " corner points will take about "
          << std::lround(estimate.seconds) << " s\n";
  }
  if (cl.optimal) {
    std::optional<OptimumResult> optimum = optimal_polygon(*points, cl.M, cl.mode, memo, threads, err);
    if (!optimum) return 1;
    print_ise(out, optimum->total_error);
    best = std::move(optimum->segments);
  } else {
    RandomSource random = seeded_random_source(cl.seed ? *cl.seed : static_cast<uint64_t>(std::time(nullptr)));
    best = evolve_polygon(*points, cl.M, cl.population_size, cl.generations, cl.mode, random, out, &memo);
    if (!best) return 1;
    if (cl.report_optimum) {
      std::optional<OptimumResult> optimum = optimal_polygon(*points, cl.M, cl.mode, memo, threads, err);
      if (!optimum) return 1;
      report_optimum(out, total_of(*best), optimum->total_error);
    }
  }

  ImagePtr color = make_color_result(*work);
  if (!color) {
    error_report(err, "new_Image", "not enough memory to make the colour result");
    return 1;
  }
  draw_segments(*color, *best, cl.M);

  bool vectors_written = write_vector_files(cl, *best, *points, work->rows(), work->cols(), err);
  out.flush();
  int written = write_Image(std::move(color), cl.output, 0, 0, JPG, 0, out, err);
  return written == 1 && vectors_written ? 0 : 1;
}
