// The steps of the program's run after the command line, and what they hand
// on to one another. Internal to src/driver.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contour/packed_outlines.h"
#include "driver/command_line.h"
#include "driver/output_plan.h"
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
  SampledWindows windows;            // found by the tolerance's estimate, for its search
  PieceFitMemo memo;                 // fits shared by the genetic search and the optimum
};

// What the transcript tells of an outline once its pieces are chosen.
struct OutlineTold {
  int32_t count = 0;     // pieces
  float ise = 0;         // their errors summed
  double deviation = 0;  // of the placed pieces from the outline, unless --corner-error
};

// A vector file being written while the outlines are chosen.
struct VectorOutput {
  VectorFile file;
  ReplacingFile* staged = nullptr;
};

// What the steps of a run hand on to the next ones.
//
// Every outline is traced into `traced`, a byte a step of its walk. A run
// whose search needs all outlines at once (the optimum's estimates and
// sharing, the genetic search's shares) expands them all into `outlines`;
// the tolerance's search takes them out one at a time. Either way each
// outline, once its pieces are chosen, is drawn, added to the vector files
// and told in `told`, and its points and pieces are let go, so that a
// picture of many specks holds little more than their walks.
struct Run {
  Run(std::ostream& out, std::ostream& err) : said(out, err) {}
  Transcript said;                   // the stages' events, printed as told
  CommandLine cl;
  ImagePtr picture;                  // the binary picture, then its skeleton (or boundaries), then the drawing
  PackedOutlines traced;             // one outline, unless --outlines all finds more
  std::vector<RunOutline> outlines;  // expanded, when the search needs them all
  std::map<size_t, SampledWindows> windows;  // the tolerance estimate's, by outline, for its search
  std::vector<OutlineTold> told;     // each outline done, in order
  StagedOutputs staged;              // the files completed so far
  std::vector<VectorOutput> vector_files;  // --svg, --dxf, --gcode, as asked, being written
  std::string unwritable;            // the first file that could not be written: "<path>: <reason>"
  unsigned threads = 1;
};

// How many outlines the run has.
inline size_t outline_count(const Run& run) { return run.traced.entries.size(); }

// Outline i's points, as the search takes them (--corner-error drops all
// but the corner points).
ContourPoints traced_points(const Run& run, size_t i);

// Starts the vector files the command line asks for; a failure is kept in
// run.unwritable and told when the files are put in place.
void begin_vector_files(Run& run);

// Draws outline `o`'s chosen pieces (placed as `pieces`) and adds them to
// the vector files.
void add_to_outputs(Run& run, const RunOutline& o, const std::vector<VectorPiece>& pieces);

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
