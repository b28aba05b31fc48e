/*
 * Turns finished approximations into the text of an SVG, DXF or G-code file. The six public
 * functions differ only in format and in taking one outline or several; all of them end in one
 * shared routine. That routine checks the outlines and units first, then flattens the pieces of
 * each outline into plain drawing records, and passes these with the picture size and units to the
 * matching format writer. Bad input and memory running out inside it come back as an Error value.
 */
#include "polyarc/writers.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "render/vector_output.h"

namespace polyarc {

using namespace detail;

namespace {

// The pieces as the vector writers take them.
std::vector<VectorPiece> drawn_pieces(const Approximation& approximation) {
  // Columns become x and rows become y without a flip, so y still grows downward here; order and
  // count of the pieces are kept.
  std::vector<VectorPiece> drawn;
  drawn.reserve(approximation.pieces.size());
  for (const Piece& piece : approximation.pieces) {
    VectorPiece v;
    v.arc = piece.kind == PieceKind::arc;
    v.x1 = piece.start.col;
    v.y1 = piece.start.row;
    v.x2 = piece.end.col;
    v.y2 = piece.end.row;
    v.cx = piece.center_col;
    v.cy = piece.center_row;
    v.r = piece.radius;
    v.clockwise = piece.clockwise;
    v.sweep = piece.sweep;
    v.on_outline = true;
    v.outline_first = piece.start_index;
    v.outline_second = piece.end_index;
    drawn.push_back(v);
  }
  return drawn;
}

Result<std::string> write(VectorFormat format, const std::vector<Approximation>& outlines,
                          const OutputUnits& units) {
  if (outlines.empty()) return Error{ErrorCode::invalid_argument, "no outline to write"};
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  // Exactly 0 skips the range.
  if (units.mm_per_pixel != 0 && !(units.mm_per_pixel >= kLeastMmPerPixel && units.mm_per_pixel <= kMostMmPerPixel))
  {
    char line[128];
    std::snprintf(line, sizeof line, "millimetres per pixel must be 0 (pixels) or from 0.0001 to 1000000, got %g",
                  units.mm_per_pixel);
    return Error{ErrorCode::invalid_argument, line};
  }
  // Checked for every format; 0 has no special meaning here, and NaN is refused as above.
  if (!(units.feed >= kLeastMachineNumber && units.feed <= kMostMachineNumber)) {
    char line[128];
    std::snprintf(line, sizeof line, "the feed must be from 0.0001 to 1000000, got %g", units.feed);
    return Error{ErrorCode::invalid_argument, line};
  }
  try {
    std::vector<std::vector<VectorPiece>> drawn;
    int rows = 0, cols = 0;
    const Figure figure = outlines.front().figure;
    for (const Approximation& a : outlines) {
      if (a.figure != figure)
        return Error{ErrorCode::invalid_argument, "the outlines of one file must all be of one figure"};
      drawn.push_back(drawn_pieces(a));
      // Rows and columns are maximised separately: pictures of 100 x 50 and 80 x 120 give 100 rows
      // and 120 columns.
      rows = std::max(rows, a.rows);
      cols = std::max(cols, a.cols);
    }
    VectorUnits file_units;
    file_units.feed = units.feed;
    file_units.mm_per_pixel = units.mm_per_pixel;
    // One flag pair serves the whole file, which is why mixed figures were refused above.
    file_units.pixel_edges = file_units.filled = figure == Figure::filled;
    switch (format) {
      case VectorFormat::svg:
        return to_svg(drawn, rows, cols, file_units);
      case VectorFormat::dxf:
        return to_dxf(drawn, rows, file_units);
      case VectorFormat::gcode:
        return to_gcode(drawn, rows, file_units);
    }
    // Reached only by a format value outside the three cases.
    return Error{ErrorCode::invalid_argument, "unknown vector format"};
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the vector file"};
  }
}

}  // namespace

Result<std::string> to_svg(const Approximation& approximation, const OutputUnits& units) {
  // The braces copy the approximation into a temporary list of one, which lives until the call
  // returns.
  return write(VectorFormat::svg, {approximation}, units);
}
Result<std::string> to_dxf(const Approximation& approximation, const OutputUnits& units) {
  return write(VectorFormat::dxf, {approximation}, units);
}
Result<std::string> to_gcode(const Approximation& approximation, const OutputUnits& units) {
  return write(VectorFormat::gcode, {approximation}, units);
}
Result<std::string> to_svg(const std::vector<Approximation>& outlines, const OutputUnits& units) {
  return write(VectorFormat::svg, outlines, units);
}
Result<std::string> to_dxf(const std::vector<Approximation>& outlines, const OutputUnits& units) {
  return write(VectorFormat::dxf, outlines, units);
}
Result<std::string> to_gcode(const std::vector<Approximation>& outlines, const OutputUnits& units) {
  return write(VectorFormat::gcode, outlines, units);
}

}  // namespace polyarc
