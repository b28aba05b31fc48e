// What a trace and an approximation are asked to do, with their defaults.
#pragma once

#include <cstdint>
#include <optional>

namespace polyarc {

// Told the share done (0 .. 1) of the current phase of a long call, from the
// calling thread or one of the library's worker threads (one call at a
// time); returning false cancels the call, which then fails with
// ErrorCode::cancelled.
using ProgressFunction = bool (*)(double fraction, void* user);

// What a long call tells as it goes, as the command-line program prints
// it: the thinning's passes, the genetic search's generations and total, a
// search's estimate before it starts and a long search's progress.
enum class EventKind {
  thinning_pass,      // number: the pass, 1 for the first; count: the pixels it erased
  thinning_done,      // count: the figure pixels left; total: those the thinning began with
  thinning_at_limit,  // the passes stopped at their limit with pixels still being erased
  figure_too_thick,   // so the outline follows a band of the figure
  generation,         // number: the generation begun, 1 for the first
  genetic_error,      // value: the total error of the pieces the genetic search chose
  search_estimate,    // search: what will run; count: the corner points of the longest
                      // outline; seconds: the time it is estimated to take
  search_progress,    // search, stage: what is running; value: its share done (0 .. 1);
                      // seconds: since the search began; seconds_left: at its pace, or below 0
};

struct Event {
  EventKind kind = EventKind::thinning_pass;
  int64_t number = 0;
  int64_t count = 0;
  int64_t total = 0;
  double value = 0;
  double seconds = 0;
  double seconds_left = -1;
  const char* search = "";  // valid during the call to the EventFunction only
  const char* stage = "";
};

// Told each event of a call as it happens, from the calling thread or one
// of the library's worker threads (one event at a time), with Progress::user.
using EventFunction = void (*)(const Event& event, void* user);

struct Progress {
  ProgressFunction callback = nullptr;
  void* user = nullptr;
  EventFunction events = nullptr;  // none when null
};

// What the figure of a picture is.
enum class Figure {
  stroke,  // dark lines: the outline is their skeleton
  filled,  // dark areas: the outline is the boundary between dark and light
};

// Which outlines a trace gives.
enum class Outlines {
  largest,  // the largest closed outline only
  all,      // every closed outline
};

// How the vertices are chosen.
enum class Method {
  genetic,  // the seeded genetic search
  optimum,  // the exact least total error
};

struct TraceParams {
  int threshold = 128;  // 0 .. 255: a sample above it is ground, the others figure
  bool otsu = false;    // the threshold is instead the level that best splits the
                        // picture's luminance in two (Otsu's method), as --threshold otsu
  bool invert = false;  // the light part is the figure
  Figure figure = Figure::stroke;
  Outlines outlines = Outlines::largest;
  // Smaller outlines are dropped (with Outlines::all, or a filled figure): a
  // stroke's loops of fewer pixels, a filled figure's boundaries round fewer
  // pixels (a hole's: of the hole). None: 16 for a stroke, 3 for a filled
  // figure (only specks and holes of one or two pixels go).
  std::optional<int> min_pixels;
};

struct FitParams {
  // The number of pieces, 1 .. the outline's corner points; with max_error
  // or tolerance the most pieces tried.
  int32_t pieces = 8;
  // The fewest pieces (2 .. pieces) whose optimum has a total squared error
  // at most this (0 or more); the search is then the optimum.
  std::optional<double> max_error;
  // The fewest pieces within this distance (in pixels, above 0) of the
  // outline both ways: every outline pixel within it of its piece, and every
  // point of a piece within it of the outline between the piece's vertices.
  // A piece is a line wherever one is within, else an arc; among the
  // fewest, the fewest arcs, then the least error.
  std::optional<double> tolerance;
  // The tolerance's unit: 0, pixels; otherwise millimetres, a pixel this
  // wide (0.0001 .. 1000000, as OutputUnits::mm_per_pixel: the program's
  // --scale, or 25.4 / N for --dpi N).
  double tolerance_mm_per_pixel = 0;
  // Arc centres: 0 in closed form on the chord's bisector, 1 by a stepwise
  // search along it.
  int32_t mode = 0;
  Method method = Method::genetic;
  int32_t generations = 100;  // 0 or more
  int32_t population = 100;   // even, at least 2
  uint64_t seed = 0;          // the same seed gives the same pieces
  // Sum each piece's error at the corner points only, instead of at every
  // outline pixel between its vertices.
  bool corner_error = false;
  // Threads for the optimum; 0: one per processor, and never more than the
  // processors. The result is the same on any number.
  unsigned threads = 0;
  // The longest time, in seconds, the optimum, the fewest pieces for
  // max_error and the search within a tolerance may take. Their time and memory are estimated before any
  // work, and one estimated above this limit fails at once with
  // invalid_argument, the estimate in its message. The command-line
  // program's --optimum-limit has the same default.
  double time_limit = 600;
};

struct Params {
  TraceParams trace;
  FitParams fit;
  Progress progress;
};

// The defaults, those of the command-line program.
Params default_params();

}  // namespace polyarc
