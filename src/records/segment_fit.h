// One fitted piece of the approximation: a fit, as the fit stage gives it.
// The searches, their memo and their totals work on fits alone, and the
// float bits of a fit decide which pieces win. The writers read the piece
// as placed in the picture (VectorPiece, pieces/vector_piece.h), which
// vector_pieces makes from the fits.
#pragma once

#include <cstdint>
#include <vector>

namespace polyarc::detail {

struct SegmentFit {
  int32_t start_row;   // first vertex
  int32_t start_col;
  int32_t end_row;     // second vertex
  int32_t end_col;
  int32_t center_row;  // arc centre, truncated toward zero; unused when radius == 0
  int32_t center_col;
  float radius;        // 0.0 marks a straight piece
  float error;         // squared distances, pixels^2
};

// Adds a piece's error to a running total of pieces taken in piece order:
// the sum is formed in double and stored as float, so the order of the
// pieces decides the bits of the total.
inline float add_piece_error(float total, float error) { return static_cast<float>(double(total) + double(error)); }

// The total error of `pieces`, summed in piece order.
inline float sum_piece_errors(const std::vector<SegmentFit>& pieces) {
  float total = 0.0f;
  for (const SegmentFit& piece : pieces) total = add_piece_error(total, piece.error);
  return total;
}

}  // namespace polyarc::detail
