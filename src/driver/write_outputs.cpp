// Writing the run's files: the drawing, the vector files and the curve.
#include <string>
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

// Writes the vector files the command line asks for into `staged`. False
// after a message on `err` when one of them could not be written.
bool stage_vector_files(const CommandLine& cl, const std::vector<std::vector<VectorPiece>>& outlines, int rows,
                        int cols, StagedOutputs& staged, std::ostream& err) {
  if (cl.svg.empty() && cl.dxf.empty() && cl.gcode.empty()) return true;
  auto stage = [&](const std::string& path, const std::string& bytes) {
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
  // A filled figure's boundaries lie on the pixel edges and are filled.
  units.pixel_edges = units.filled = cl.filled;
  // Each file is made only when it is asked for: the G-code's cutting order
  // is the largest part of the writing on a picture of many outlines.
  return (cl.svg.empty() || stage(cl.svg, to_svg(outlines, rows, cols, units))) &&
         (cl.dxf.empty() || stage(cl.dxf, to_dxf(outlines, rows, units))) &&
         (cl.gcode.empty() || stage(cl.gcode, to_gcode(outlines, rows, units)));
}

}  // namespace

StepEnd write_outputs(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  Image& band = *run.picture;
  // The drawing goes into the skeleton band, which nothing reads again, and
  // reaches the file row by row in colour.
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    const RunOutline& o = run.outlines[i];
    if (cl.draw_pieces)
      draw_fitted_pieces_in_place(band, o.best, run.pieces[i], o.count);
    else
      draw_segments_in_place(band, o.best, o.count);
  }
  const Matrix& painted = band.image_ptr[0];

  StagedOutputs staged;
  if (!stage_vector_files(cl, run.pieces, band.rows(), band.cols(), staged, err))
    return StageFailure::unwritable_output;
  const RunOutline& first = run.outlines[0];
  if (run.outlines.size() == 1 && first.curve && !cl.curve.empty()) {
    CurveMarks marks;
    marks.chosen = first.count;
    if (!wants_optimal(cl)) marks.genetic = sum_piece_errors(first.best);
    marks.max_error = cl.max_error;
    marks.mode = cl.mode;
    const std::string bytes =
        curve_file_kind(cl.curve) == 1 ? curve_csv(*first.curve, first.points) : curve_svg(*first.curve, marks);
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
