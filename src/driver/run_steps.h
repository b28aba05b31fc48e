// The steps of the program's run after the command line, and what they hand
// on to one another. Internal to src/driver.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "driver/command_line.h"
#include "driver/transcript.h"
#include "engine/param_ranges.h"
#include "engine/search_plan.h"
#include "fit/piece_memo.h"
#include "optimum/optimum_curve.h"
#include "optimum/tolerance.h"
#include "records/contour_point.h"
#include "records/image.h"
#include "records/segment_fit.h"
#include "render/vector_output.h"

namespace polyarc::detail {

// One outline of the figure and what was chosen for it.
struct RunOutline {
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
  std::vector<RunOutline> outlines;  // one, unless --outlines all finds more
  // The chosen pieces of each outline, as the drawing and the vector files
  // take them.
  std::vector<std::vector<VectorPiece>> pieces;
  unsigned threads = 1;
};

// How a step ends: nothing when the run goes on, else why it ends.
using StepEnd = std::optional<StageFailure>;

inline bool wants_curve(const CommandLine& cl) { return cl.max_error || !cl.curve.empty(); }
inline bool wants_optimal(const CommandLine& cl) { return cl.optimal || cl.max_error; }

// The tolerance in pixels: it is in millimetres when the vector files are
// (--scale, --dpi).
inline double tolerance_pixels(const CommandLine& cl) {
  return tolerance_in_pixels(*cl.tolerance, cl.mm_per_pixel);
}

// The run's outlines as the engine plans them.
std::vector<PlannedOutline> planned_outlines(Run& run);

// Reads and binarizes the picture, thins it and traces the outline's corner
// points; refuses an M the outline cannot give.
StepEnd find_outline(Run& run, std::ostream& out, std::ostream& err);

// Refuses at once a search that would take more memory than the machine has
// or more time than --optimum-limit allows; tells a long estimate.
StepEnd check_search_budget(Run& run, std::ostream& out, std::ostream& err);

// Chooses the pieces: by the curve of optima, the optimum, the genetic
// search or the tolerance; then tells how far they lie from the outline.
// With several outlines each has its block, and a total line follows.
StepEnd choose_pieces(Run& run, std::ostream& out, std::ostream& err);

// Draws the pieces and writes every file: each is completed under a
// temporary name first and all are put in place together, so a failure
// leaves every earlier file as it was.
StepEnd write_outputs(Run& run, std::ostream& out, std::ostream& err);

}  // namespace polyarc::detail
