// The page's entry into the library, compiled to WebAssembly: one call takes
// a picture as the browser decoded it (RGBA rows from canvas ImageData) and
// the page's choices, traces it, fits every outline as the command-line
// program does, writes the three vector files and answers in JSON.
//
// The fitting of several outlines shares M among them the way the program
// does (the exact split of the optima, or shares by size with one random
// source for the genetic search), so the page and the program agree on
// every picture, not only on pictures of one outline.
#include <emscripten/emscripten.h>
#include <emscripten/heap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "api/outline_chain.h"
#include "fit/piece_memo.h"
#include "ga/evolve.h"
#include "ga/random_source.h"
#include "imaging/image.h"
#include "imaging/luminance.h"
#include "imaging/sample_scale.h"
#include "imaging/threshold.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "optimum/outline_split.h"
#include "optimum/tolerance.h"
#include "polyarc/polyarc.h"
#include "records/progress_hook.h"
#include "render/vector_output.h"

using namespace polyarc;
using namespace polyarc::detail;

namespace {

// Tells the page the share done of the current phase; the page cancels by
// ending the worker, so the answer is always to go on.
EM_JS(void, post_progress, (double fraction), { if (Module.onProgress) Module.onProgress(fraction); });

bool on_progress(double fraction, void*) {
  post_progress(fraction);
  return true;
}

enum class Job { tolerance = 0, optimum = 1, genetic = 2 };

struct Request {
  bool filled = false;
  bool all = false;
  int min_pixels = 16;
  int threshold = 128;  // -1: Otsu's level
  bool invert = false;
  Job job = Job::tolerance;
  double tolerance = 1;  // in the files' units
  int32_t pieces = 8;
  int32_t generations = 100;
  int32_t population = 100;
  int32_t mode = 0;
  uint64_t seed = 1;
  double mm_per_pixel = 0;
  double feed = 300;
};

// One outline as the stages fit it, with its chosen pieces.
struct Fitted {
  ContourPoints points;
  PieceFitMemo memo;
  std::vector<SegmentFit> best;
  std::vector<VectorPiece> drawn;
};

// The failure the page shows, as the "error" answer.
struct Failure {
  std::string kind;  // "input", "no_figure", "memory", "range", "cancelled"
  std::string message;
};

// ---- JSON --------------------------------------------------------------

std::string quoted(const std::string& text) {
  std::string s = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += ch;
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      s += esc;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string num(double v) {
  if (!std::isfinite(v)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// `v` as printf writes it with `format`, the way the program prints it.
std::string printed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string failure_json(const Failure& f) {
  return "{\"ok\":false,\"kind\":" + quoted(f.kind) + ",\"message\":" + quoted(f.message) + "}";
}

Failure failure_of(const Error& e) {
  switch (e.code) {
    case ErrorCode::no_outline:
      return {"no_figure", e.message};
    case ErrorCode::out_of_memory:
      return {"memory", e.message};
    case ErrorCode::cancelled:
      return {"cancelled", e.message};
    default:
      return {"input", e.message};
  }
}

// ---- memory ------------------------------------------------------------

// What the module can still grow to hold: its largest heap less what it
// holds now. The stages' own budget reads the machine's memory, which a
// page cannot have.
uint64_t heap_left() {
  const uint64_t most = emscripten_get_heap_max();
  const auto top = reinterpret_cast<uintptr_t>(sbrk(0));
  return most > top ? most - top : 0;
}

// ---- the picture -------------------------------------------------------

// RGBA pixels laid over white paper, as the program reads a picture with
// an alpha channel, packed in place into red, green and blue (pixel i moves
// to 3 i, never past where it was read).
void over_paper(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + 4 * i;
    const uint8_t a = p[3];
    uint8_t rgb[3];
    for (int b = 0; b < 3; ++b) rgb[b] = a == 255 ? p[b] : over_white(p[b], a, 255);
    std::copy(rgb, rgb + 3, pixels + 3 * i);
  }
}

// Otsu's level of the picture's luminance, as the program chooses it.
std::optional<int> otsu_of(const uint8_t* rgb, int32_t rows, int32_t cols) {
  ImagePtr gray = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  if (!gray) return std::nullopt;
  std::vector<uint8_t>& y = gray->image_ptr[0].data;
  const LuminanceWeights& weights = luminance_weights();
  for (size_t i = 0; i < y.size(); ++i) y[i] = weights.of(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return static_cast<int>(otsu_level(*gray));
}

// ---- the pieces --------------------------------------------------------

int32_t fewest_count(const Fitted& o) { return o.points.contour_length < 2 ? 1 : 2; }
int32_t most_count(const Fitted& o) { return static_cast<int32_t>(o.points.contour_length); }

std::optional<Failure> range_of_pieces(const std::vector<Fitted>& outlines, int32_t M) {
  int64_t fewest = 0, most = 0;
  for (const Fitted& o : outlines) fewest += fewest_count(o), most += most_count(o);
  if (outlines.size() == 1) fewest = 1;
  if (M >= fewest && M <= most) return std::nullopt;
  std::string text = "M must be between " + std::to_string(fewest) + " and " + std::to_string(most);
  text += outlines.size() == 1 ? " for this picture"
                               : " for the " + std::to_string(outlines.size()) + " outlines of this picture";
  return Failure{"range", text + " (got " + std::to_string(M) + ")"};
}

std::optional<Failure> memory_for_optimum(uint64_t bytes) {
  if (bytes <= heap_left()) return std::nullopt;
  return Failure{"memory", "the optimum needs about " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
                               " MB, more than the page's memory holds; choose fewer pieces, a smaller picture "
                               "or the genetic search"};
}

Failure stage_failure(StageFailure f, const char* what) {
  if (f == StageFailure::cancelled) return {"cancelled", "cancelled"};
  return {"memory", std::string("not enough memory for ") + what};
}

// The fewest pieces of each outline that keep every pixel within the
// tolerance.
std::optional<Failure> fit_within(std::vector<Fitted>& outlines, const Request& q) {
  const double within = q.mm_per_pixel > 0 ? q.tolerance / q.mm_per_pixel : q.tolerance;
  const ProgressHook hook{on_progress, nullptr};
  for (size_t i = 0; i < outlines.size(); ++i) {
    hook.report(static_cast<double>(i) / static_cast<double>(outlines.size()));
    Fitted& o = outlines[i];
    OptimumResult r = fewest_within(o.points, within, q.mode, o.memo);
    if (r.vertices.empty())
      return Failure{"range", "no choice of pieces keeps every pixel of outline " + std::to_string(i + 1) +
                                  " within the tolerance"};
    o.best = std::move(r.segments);
  }
  hook.report(1.0);
  return std::nullopt;
}

// The exact optimum of M pieces; with several outlines, the least total
// error of every way of sharing them.
std::optional<Failure> fit_optimum(std::vector<Fitted>& outlines, const Request& q) {
  const ProgressHook hook{on_progress, nullptr};
  NullStream quiet;
  if (outlines.size() == 1) {
    Fitted& o = outlines[0];
    if (auto f = memory_for_optimum(optimum_bytes(o.points.contour_length, q.pieces, 1))) return f;
    StageResult<OptimumResult> r = optimal_polygon(o.points, q.pieces, q.mode, o.memo, 1, quiet, &hook);
    if (!r) return stage_failure(r.failure(), "the optimum");
    o.best = std::move(r->segments);
    return std::nullopt;
  }
  int64_t others_fewest = 0;
  for (const Fitted& o : outlines) others_fewest += fewest_count(o);
  std::vector<OutlineErrors> errors;
  std::vector<OptimumCurve> curves;
  for (Fitted& o : outlines) {
    OutlineErrors e;
    e.fewest = fewest_count(o);
    const auto cap = static_cast<int32_t>(std::min<int64_t>(most_count(o), q.pieces - (others_fewest - e.fewest)));
    if (e.fewest == 1) {
      StageResult<OptimumResult> one = optimal_polygon(o.points, 1, q.mode, o.memo, 1, quiet, &hook);
      if (!one) return stage_failure(one.failure(), "the optimum");
      e.least.push_back(one->total_error);
      curves.push_back(OptimumCurve{std::move(*one)});
    } else {
      if (auto f = memory_for_optimum(optimum_curve_bytes(o.points.contour_length, cap, 1))) return f;
      StageResult<OptimumCurve> found = optimum_curve(o.points, cap, q.mode, o.memo, 1, quiet, &hook);
      if (!found) return stage_failure(found.failure(), "the optimum");
      for (const OptimumResult& r : *found) e.least.push_back(r.total_error);
      curves.push_back(std::move(*found));
    }
    errors.push_back(std::move(e));
  }
  const std::vector<OutlineSplit> splits = least_error_splits(errors, q.pieces);
  const OutlineSplit& chosen = splits.back();
  for (size_t i = 0; i < outlines.size(); ++i) {
    const int32_t count = chosen.counts[i];
    outlines[i].best = curves[i][static_cast<size_t>(count - fewest_count(outlines[i]))].segments;
  }
  return std::nullopt;
}

// The genetic search; several outlines each get their share of M by size,
// one after another on the one random source.
std::optional<Failure> fit_genetic(std::vector<Fitted>& outlines, const Request& q) {
  std::vector<int32_t> counts{q.pieces};
  if (outlines.size() > 1) {
    std::vector<uint32_t> sizes;
    std::vector<int32_t> fewest, most;
    for (const Fitted& o : outlines) {
      sizes.push_back(outline_size(o.points));
      fewest.push_back(fewest_count(o));
      most.push_back(most_count(o));
    }
    counts = share_by_size(sizes, fewest, most, q.pieces);
  }
  RandomSource random = seeded_random_source(q.seed);
  NullStream quiet;
  for (size_t i = 0; i < outlines.size(); ++i) {
    Fitted& o = outlines[i];
    // Each outline's generations fill its share of the bar.
    struct Share {
      double first, width;
    } share{static_cast<double>(i) / outlines.size(), 1.0 / outlines.size()};
    const ProgressHook hook{[](double f, void* user) {
                              const auto* s = static_cast<const Share*>(user);
                              return on_progress(s->first + f * s->width, nullptr);
                            },
                            &share};
    StageResult<std::vector<SegmentFit>> r =
        evolve_polygon(o.points, counts[i], q.population, q.generations, q.mode, random, quiet, &o.memo, &hook);
    if (!r) return stage_failure(r.failure(), "the genetic search");
    o.best = std::move(*r);
  }
  return std::nullopt;
}

std::string run(uint8_t* rgba, int32_t rows, int32_t cols, const Request& q) {
  if (rgba == nullptr || rows < 1 || cols < 1) return failure_json({"input", "the picture is empty"});
  if (q.mode != 0 && q.mode != 1) return failure_json({"range", "mode must be 0 or 1"});
  if (q.job == Job::genetic && q.generations < 0) return failure_json({"range", "generations must be 0 or more"});
  if (q.job == Job::genetic && (q.population < 2 || q.population % 2 != 0))
    return failure_json({"range", "the population must be an even number of at least 2"});
  const size_t pixels = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  over_paper(rgba, pixels);
  const uint8_t* rgb = rgba;

  TraceParams trace_params;
  trace_params.threshold = q.threshold;
  if (q.threshold < 0) {
    std::optional<int> level = otsu_of(rgb, rows, cols);
    if (!level) return failure_json({"memory", "the picture is too large for the page's memory"});
    trace_params.threshold = *level;
  }
  trace_params.invert = q.invert;
  trace_params.figure = q.filled ? Figure::filled : Figure::stroke;
  trace_params.outlines = q.all ? Outlines::all : Outlines::largest;
  trace_params.min_pixels = q.min_pixels;
  BitmapView view;
  view.data = rgb;
  view.rows = rows;
  view.cols = cols;
  view.stride = static_cast<std::ptrdiff_t>(cols) * 3;
  view.bands = 3;
  on_progress(0.0, nullptr);
  Result<std::vector<Outline>> traced = trace(view, trace_params);
  if (!traced) {
    Failure f = failure_of(traced.error());
    if (f.kind == "no_figure")
      f.message = "no dark closed outline was found in the picture (" + f.message +
                  "); try another threshold, \"inverted\" for light lines on a dark ground, or \"filled\"";
    return failure_json(f);
  }

  std::vector<Fitted> outlines(traced->size());
  for (size_t i = 0; i < traced->size(); ++i) {
    Result<ContourPoints> points = contour_of((*traced)[i]);
    if (!points) return failure_json(failure_of(points.error()));
    outlines[i].points = std::move(*points);
  }
  std::optional<Failure> failed;
  if (q.job == Job::tolerance) {
    if (!(q.tolerance > 0)) return failure_json({"range", "the tolerance must be above 0"});
    failed = fit_within(outlines, q);
  } else {
    if (auto f = range_of_pieces(outlines, q.pieces)) return failure_json(*f);
    failed = q.job == Job::optimum ? fit_optimum(outlines, q) : fit_genetic(outlines, q);
  }
  if (failed) return failure_json(*failed);

  std::vector<std::vector<VectorPiece>> drawn;
  int32_t total = 0;
  float ise = 0.0f;
  double deviation = 0;
  for (Fitted& o : outlines) {
    o.drawn = vector_pieces(o.best, o.points);
    drawn.push_back(o.drawn);
    total += static_cast<int32_t>(o.best.size());
    ise = add_piece_error(ise, sum_piece_errors(o.best));
    deviation = std::max(deviation, max_deviation(o.drawn, o.points));
  }
  VectorUnits units;
  units.mm_per_pixel = q.mm_per_pixel;
  units.feed = q.feed;

  std::string s = "{\"ok\":true,\"rows\":" + std::to_string(rows) + ",\"cols\":" + std::to_string(cols) +
                  ",\"threshold\":" + std::to_string(trace_params.threshold) + ",\"pieces\":" +
                  std::to_string(total) + ",\"ise\":" + num(ise) + ",\"ise_text\":" + quoted(printed("%f", ise)) +
                  ",\"max_deviation\":" + num(deviation) +
                  ",\"max_deviation_text\":" + quoted(printed("%.2f", deviation)) +
                  ",\"outlines\":[";
  for (size_t i = 0; i < outlines.size(); ++i) {
    const Fitted& o = outlines[i];
    s += i ? ",{" : "{";
    s += "\"corner_points\":" + std::to_string(o.points.contour_length) + ",\"pixels\":[";
    const ContourPoint* px = outline_pixels(o.points);
    for (uint32_t k = 0; k < outline_size(o.points); ++k)
      s += (k ? "," : "") + std::to_string(px[k].col) + "," + std::to_string(px[k].row);
    s += "],\"ise\":" + num(sum_piece_errors(o.best)) + ",\"pieces\":[";
    for (size_t k = 0; k < o.drawn.size(); ++k) {
      const VectorPiece& p = o.drawn[k];
      s += k ? ",[" : "[";
      s += std::string(p.arc ? "1," : "0,") + num(p.x1) + "," + num(p.y1) + "," + num(p.x2) + "," + num(p.y2);
      if (p.arc)
        s += "," + num(p.cx) + "," + num(p.cy) + "," + num(p.r) + "," + (p.clockwise ? "1" : "0") + "," +
             num(p.sweep);
      s += "]";
    }
    s += "]}";
  }
  s += "],\"svg\":" + quoted(to_svg(drawn, rows, cols, units));
  s += ",\"dxf\":" + quoted(to_dxf(drawn, rows, units));
  s += ",\"gcode\":" + quoted(to_gcode(drawn, rows, units)) + "}";
  return s;
}

std::string answer;  // the last answer, read by the page before the next call

}  // namespace

extern "C" {

// Traces and fits the picture of rows x cols RGBA pixels at `rgba` (which it
// overwrites) and answers in JSON: {"ok": true, ...the pieces, numbers and files} or
// {"ok": false, "kind", "message"}. The answer lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* polyarc_run(uint8_t* rgba, int32_t rows, int32_t cols, int32_t filled,
                                             int32_t all, int32_t min_pixels, int32_t threshold, int32_t invert,
                                             int32_t job, double tolerance, int32_t pieces, int32_t generations,
                                             int32_t population, int32_t mode, const char* seed,
                                             double mm_per_pixel, double feed) {
  Request q;
  q.filled = filled != 0;
  q.all = all != 0;
  q.min_pixels = min_pixels;
  q.threshold = threshold;
  q.invert = invert != 0;
  q.job = static_cast<Job>(job);
  q.tolerance = tolerance;
  q.pieces = pieces;
  q.generations = generations;
  q.population = population;
  q.mode = mode;
  errno = 0;
  char* end = nullptr;
  q.seed = std::strtoull(seed ? seed : "", &end, 10);
  q.mm_per_pixel = mm_per_pixel;
  q.feed = feed;
  try {
    if (seed == nullptr || *seed == '\0' || *seed == '-' || *end != '\0' || errno == ERANGE)
      answer = failure_json({"range", "the seed must be a whole number from 0 to 18446744073709551615"});
    else
      answer = run(rgba, rows, cols, q);
  } catch (const std::bad_alloc&) {
    answer = failure_json({"memory", "the picture is too large for the page's memory"});
  }
  return answer.c_str();
}

// The version of the library.
EMSCRIPTEN_KEEPALIVE const char* polyarc_version_text() { return polyarc::version(); }

}  // extern "C"
