// The page's entry into the library, compiled to WebAssembly: one call takes
// a picture as the browser decoded it (RGBA rows from canvas ImageData) and
// the page's choices, traces and fits it through the library's interface
// as the command-line program does (several outlines share M as the
// program shares them), writes the three vector files and answers in JSON.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "polyarc/polyarc.h"

using namespace polyarc;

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
  int min_pixels = -1;  // below 0: the library's default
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

// The failure the page shows, as the "error" answer.
struct Failure {
  std::string kind;  // "input", "no_figure", "memory", "range"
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
    default:
      return {"input", e.message};
  }
}

// ---- the picture -------------------------------------------------------

// Sample v with opacity a laid over white, rounded to nearest as the
// program's decoders lay it.
uint8_t over_white(uint32_t v, uint32_t a) { return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255); }

// RGBA pixels laid over white paper, as the program reads a picture with
// an alpha channel, packed in place into red, green and blue (pixel i moves
// to 3 i, never past where it was read).

void over_paper(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + 4 * i;
    const uint8_t a = p[3];
    uint8_t rgb[3];
    for (int b = 0; b < 3; ++b) rgb[b] = a == 255 ? p[b] : over_white(p[b], a);
    std::copy(rgb, rgb + 3, pixels + 3 * i);
  }
}

// ---- the answer ------------------------------------------------------

std::string piece_json(const Piece& p) {
  std::string s = std::string(p.kind == PieceKind::arc ? "[1," : "[0,") + num(p.start.col) + "," +
                  num(p.start.row) + "," + num(p.end.col) + "," + num(p.end.row);
  if (p.kind == PieceKind::arc)
    s += "," + num(p.center_col) + "," + num(p.center_row) + "," + num(p.radius) + "," +
         (p.clockwise ? "1" : "0") + "," + num(p.sweep);
  return s + "]";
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

  BitmapView view;
  view.data = rgb;
  view.rows = rows;
  view.cols = cols;
  view.stride = static_cast<std::ptrdiff_t>(cols) * 3;
  view.bands = 3;
  TraceParams trace_params;
  trace_params.threshold = q.threshold;
  if (q.threshold < 0) {  // the level the page shows, which TraceParams::otsu would take
    Result<int> level = otsu_threshold(view);
    if (!level) return failure_json(failure_of(level.error()));
    trace_params.threshold = *level;
  }
  trace_params.invert = q.invert;
  trace_params.figure = q.filled ? Figure::filled : Figure::stroke;
  trace_params.outlines = q.all ? Outlines::all : Outlines::largest;
  if (q.min_pixels >= 0) trace_params.min_pixels = q.min_pixels;
  on_progress(0.0, nullptr);
  Result<std::vector<Outline>> traced = trace(view, trace_params);
  if (!traced) {
    Failure f = failure_of(traced.error());
    if (f.kind == "no_figure")
      f.message = "no dark closed outline was found in the picture (" + f.message +
                  "); try another threshold, \"inverted\" for light lines on a dark ground, or \"filled\"";
    return failure_json(f);
  }

  FitParams fit_params;
  fit_params.mode = q.mode;
  fit_params.threads = 1;
  // No time limit: the page's Cancel stops a search that takes too long.
  fit_params.time_limit = std::numeric_limits<double>::infinity();
  if (q.job == Job::tolerance) {
    if (!(q.tolerance > 0)) return failure_json({"range", "the tolerance must be above 0"});
    // D is in millimetres when the files are, as the program takes it.
    fit_params.tolerance = q.mm_per_pixel > 0 ? q.tolerance / q.mm_per_pixel : q.tolerance;
    fit_params.pieces = 1;  // the most tried: only whether it was met depends on it
  } else {
    fit_params.pieces = q.pieces;
    fit_params.method = q.job == Job::optimum ? Method::optimum : Method::genetic;
    fit_params.generations = q.generations;
    fit_params.population = q.population;
    fit_params.seed = q.seed;
  }
  Result<std::vector<Approximation>> fitted = fit_outlines(*traced, fit_params, Progress{on_progress, nullptr});
  if (!fitted) {
    Failure f = failure_of(fitted.error());
    if (f.kind == "input") f.kind = "range";
    if (f.kind == "no_figure") f.kind = "range";  // no choice of pieces within the tolerance
    return failure_json(f);
  }
  OutputUnits units;
  units.mm_per_pixel = q.mm_per_pixel;
  units.feed = q.feed;
  Result<std::string> svg = to_svg(*fitted, units);
  Result<std::string> dxf = to_dxf(*fitted, units);
  Result<std::string> gcode = to_gcode(*fitted, units);
  for (const Result<std::string>* file : {&svg, &dxf, &gcode})
    if (!*file) return failure_json(failure_of(file->error()));

  int32_t total = 0;
  float ise = 0.0f;  // summed as the program sums the outlines' totals
  double deviation = 0;
  for (const Approximation& a : *fitted) {
    total += static_cast<int32_t>(a.pieces.size());
    ise = static_cast<float>(double(ise) + double(static_cast<float>(a.ise)));
    deviation = std::max(deviation, a.max_deviation);
  }
  std::string s = "{\"ok\":true,\"rows\":" + std::to_string(rows) + ",\"cols\":" + std::to_string(cols) +
                  ",\"threshold\":" + std::to_string(trace_params.threshold) + ",\"pieces\":" +
                  std::to_string(total) + ",\"ise\":" + num(ise) + ",\"ise_text\":" + quoted(printed("%f", ise)) +
                  ",\"max_deviation\":" + num(deviation) +
                  ",\"max_deviation_text\":" + quoted(printed("%.2f", deviation)) + ",\"outlines\":[";
  for (size_t i = 0; i < fitted->size(); ++i) {
    const Outline& outline = (*traced)[i];
    const Approximation& a = (*fitted)[i];
    s += i ? ",{" : "{";
    s += "\"corner_points\":" + std::to_string(outline.corners.size()) + ",\"points\":[";
    for (size_t k = 0; k < outline.pixels.size(); ++k)
      s += (k ? "," : "") + std::to_string(outline.pixels[k].col) + "," + std::to_string(outline.pixels[k].row);
    s += "],\"ise\":" + num(a.ise) + ",\"pieces\":[";
    for (size_t k = 0; k < a.pieces.size(); ++k) s += (k ? "," : "") + piece_json(a.pieces[k]);
    s += "]}";
  }
  s += "],\"svg\":" + quoted(*svg) + ",\"dxf\":" + quoted(*dxf) + ",\"gcode\":" + quoted(*gcode) + "}";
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
