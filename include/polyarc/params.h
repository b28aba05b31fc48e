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

struct Progress {
  ProgressFunction callback = nullptr;
  void* user = nullptr;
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
  bool invert = false;  // the light part is the figure
  Figure figure = Figure::stroke;
  Outlines outlines = Outlines::largest;
  int min_pixels = 16;  // with Outlines::all, outlines of fewer pixels are dropped
};

struct FitParams {
  // The number of pieces, 1 .. the outline's corner points; with max_error
  // or tolerance the most pieces tried.
  int32_t pieces = 8;
  // The fewest pieces (2 .. pieces) whose optimum has a total squared error
  // at most this; the search is then the optimum.
  std::optional<double> max_error;
  // The fewest pieces within this distance (in pixels) of the outline both
  // ways: every outline pixel within it of its piece, and every point of a
  // piece within it of the outline between the piece's vertices. A piece is
  // a line wherever one is within, else an arc; among the fewest, the
  // fewest arcs, then the least error.
  std::optional<double> tolerance;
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
  // Threads for the optimum; 0: one per processor. The result is the same
  // on any number.
  unsigned threads = 0;
};

struct Params {
  TraceParams trace;
  FitParams fit;
  Progress progress;
};

// The defaults, those of the command-line program.
Params default_params();

}  // namespace polyarc
