#include "polyarc/writers.h"

#include <new>

#include "api/pending_features.h"
#include "render/vector_output.h"

namespace polyarc {

namespace {

// The pieces as the vector writers take them.
std::vector<VectorPiece> drawn_pieces(const Approximation& approximation) {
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

Result<std::string> write(detail::VectorFormat format, const std::vector<Approximation>& outlines,
                          const OutputUnits& units) {
  if (outlines.size() != 1 || units.mm_per_pixel != 0) return detail::write_vectors(format, outlines, units);
  const Approximation& a = outlines[0];
  try {
    const std::vector<VectorPiece> drawn = drawn_pieces(a);
    switch (format) {
      case detail::VectorFormat::svg:
        return to_svg(drawn, a.rows, a.cols);
      case detail::VectorFormat::dxf:
        return to_dxf(drawn, a.rows);
      case detail::VectorFormat::gcode:
        return to_gcode(drawn, a.rows);
    }
    return Error{ErrorCode::invalid_argument, "unknown vector format"};
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the vector file"};
  }
}

}  // namespace

Result<std::string> to_svg(const Approximation& approximation, const OutputUnits& units) {
  return write(detail::VectorFormat::svg, {approximation}, units);
}
Result<std::string> to_dxf(const Approximation& approximation, const OutputUnits& units) {
  return write(detail::VectorFormat::dxf, {approximation}, units);
}
Result<std::string> to_gcode(const Approximation& approximation, const OutputUnits& units) {
  return write(detail::VectorFormat::gcode, {approximation}, units);
}
Result<std::string> to_svg(const std::vector<Approximation>& outlines, const OutputUnits& units) {
  return write(detail::VectorFormat::svg, outlines, units);
}
Result<std::string> to_dxf(const std::vector<Approximation>& outlines, const OutputUnits& units) {
  return write(detail::VectorFormat::dxf, outlines, units);
}
Result<std::string> to_gcode(const std::vector<Approximation>& outlines, const OutputUnits& units) {
  return write(detail::VectorFormat::gcode, outlines, units);
}

}  // namespace polyarc
