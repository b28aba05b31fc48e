// Writing the run's files: the drawing, the vector files and the curve.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/curve_output.h"
#include "driver/output_plan.h"
#include "driver/run_steps.h"
#include "picture_files/picture_files.h"
#include "driver/jpeg_file.h"
#include "driver/replacing_file.h"
#include "render/render.h"
#include "render/vector_output.h"

namespace polyarc::detail {

namespace {

// Hands what a vector file has gathered to its temporary file `staged`; the
// first failure is kept in `unwritable` and stops the writing.
void drain(std::string& text, ReplacingFile& staged, std::string& unwritable) {
  if (unwritable.empty() && !text.empty() && std::fwrite(text.data(), 1, text.size(), staged.file) != text.size())
    unwritable = staged.target + ": " + std::strerror(errno);
  text.clear();
}

}  // namespace

void begin_vector_files(Run& run) {
  const CommandLine& cl = run.cl;
  VectorUnits units;
  units.mm_per_pixel = cl.mm_per_pixel;
  units.feed = cl.feed;
  units.safe_z = cl.safe_z.value_or(5);
  units.lift = cl.safe_z.has_value();
  // A filled figure's boundaries lie on the pixel edges and are filled.
  units.pixel_edges = units.filled = cl.filled;
  const Matrix& band = run.picture->image_ptr[0];
  // Each file is made only when it is asked for: the G-code's cutting order
  // is the largest part of the writing on a picture of many outlines.
  const std::pair<const std::string*, VectorFormat> asked[] = {
      {&cl.svg, VectorFormat::svg}, {&cl.dxf, VectorFormat::dxf}, {&cl.gcode, VectorFormat::gcode}};
  for (const auto& [path, format] : asked) {
    if (path->empty()) continue;
    ReplacingFile& staged = add_staged(run.staged);
    if (const int error = begin_replace(staged, *path); error != 0) {
      run.unwritable = *path + ": " + std::strerror(error);
      return;
    }
    std::string& unwritable = run.unwritable;
    run.vector_files.push_back({begin_vector_file(format, outline_count(run), band.rows, band.cols, units,
                                                  [&staged, &unwritable](std::string& text) {
                                                    drain(text, staged, unwritable);
                                                  }),
                                &staged});
  }
}

void add_to_outputs(Run& run, const RunOutline& o, const std::vector<VectorPiece>& pieces) {
  // The drawing goes into the skeleton band, which nothing reads again, and
  // reaches the file row by row in colour.
  Image& band = *run.picture;
  if (run.cl.draw_pieces)
    draw_fitted_pieces_in_place(band, o.best, pieces, o.count);
  else
    draw_segments_in_place(band, o.best, o.count);
  if (!run.unwritable.empty()) return;
  for (VectorOutput& v : run.vector_files) add_outline(v.file, pieces);
}

StepEnd write_outputs(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  Image& band = *run.picture;
  StagedOutputs& staged = run.staged;
  for (VectorOutput& v : run.vector_files) {
    if (!run.unwritable.empty()) break;
    finish_vector_file(v.file);
    long size = 0;
    if (run.unwritable.empty())
      if (const int error = complete_replace(*v.staged, size); error != 0)
        run.unwritable = v.staged->target + ": " + std::strerror(error);
  }
  run.vector_files.clear();
  if (!run.unwritable.empty()) {
    err << "polyarc: cannot write " << run.unwritable << "; no file was written\n";
    return StageFailure::unwritable_output;
  }
  const Matrix& painted = band.image_ptr[0];

  const RunOutline* first = run.outlines.size() == 1 ? &run.outlines[0] : nullptr;
  if (first && first->curve && !cl.curve.empty()) {
    CurveMarks marks;
    marks.chosen = first->count;
    if (!wants_optimal(cl)) marks.genetic = sum_piece_errors(first->best);
    marks.max_error = cl.max_error;
    marks.mode = cl.mode;
    const std::string bytes =
        curve_file_kind(cl.curve) == 1 ? curve_csv(*first->curve, first->points) : curve_svg(*first->curve, marks);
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

}  // namespace polyarc::detail
