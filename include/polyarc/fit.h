// The approximation of one outline by straight pieces and circular arcs.
#pragma once

#include <cstdint>
#include <vector>

#include "polyarc/params.h"
#include "polyarc/result.h"
#include "polyarc/trace.h"

namespace polyarc {

enum class PieceKind { line, arc };

// One piece, from one vertex to the next one around the outline.
struct Piece {
  PieceKind kind = PieceKind::line;
  Point start;                 // first vertex
  Point end;                   // second vertex
  uint32_t start_index = 0;    // the vertices' indices among the outline's pixels
  uint32_t end_index = 0;
  // An arc's centre and radius as drawn: the point of the chord's
  // perpendicular bisector nearest to the fitted centre, at equal distance
  // from both vertices. (x = col, y = row.)
  double center_row = 0;
  double center_col = 0;
  double radius = 0;           // 0 for a line
  bool clockwise = false;      // an arc turns clockwise on the screen
  double sweep = 0;            // an arc's swept angle, radians
  double error = 0;            // sum of the squared distances of its outline pixels
};

struct Approximation {
  std::vector<Piece> pieces;
  std::vector<Point> vertices;  // the first vertex of each piece
  double ise = 0;               // total of the pieces' errors
  double max_deviation = 0;     // largest distance of an outline pixel from its own piece, px
  // With max_error or tolerance: whether a count up to FitParams::pieces
  // met it (when none did, the approximation has that many pieces).
  bool target_met = true;
  int32_t rows = 0;  // the picture, for the writers
  int32_t cols = 0;
  // The outline's figure: the points of a filled figure's boundary are
  // pixel corners, and its vector files are filled (Outline::figure).
  Figure figure = Figure::stroke;
};

// Approximates `outline` as `params` asks: FitParams::pieces pieces by the
// genetic search or the optimum, or the fewest pieces for max_error or
// tolerance. Fails with invalid_argument when a parameter is out of range
// (the message names it and the range), out_of_memory, cancelled.
Result<Approximation> fit(const Outline& outline, const FitParams& params = {}, const Progress& progress = {});

// Approximates the outlines of one picture together, as the program does:
// with tolerance, each outline by fit(); otherwise FitParams::pieces are
// shared among the outlines, each taking at least two (one when it has a
// single corner point): by the optimum, the share of least total error
// (with max_error, the fewest pieces in all whose share's least total error
// is at most it, as the program's --max-error; target_met says whether one
// was); by the genetic search, shares in proportion to the outlines'
// pixels, the outlines searched one after another on one random sequence
// from the seed. One outline gives fit()'s answer. Fails as fit() does, and with
// invalid_argument for no outline or pieces out of the outlines' range.
Result<std::vector<Approximation>> fit_outlines(const std::vector<Outline>& outlines, const FitParams& params = {},
                                                const Progress& progress = {});

// One point of the error curve: the optimum of `pieces` pieces.
struct CurvePoint {
  int32_t pieces = 0;
  double ise = 0;
  std::vector<uint32_t> vertices;  // indices into the outline's pixels
};

// The optimum's total error for every count 2 .. params.pieces, in one
// search.
Result<std::vector<CurvePoint>> error_curve(const Outline& outline, const FitParams& params = {},
                                            const Progress& progress = {});

}  // namespace polyarc
