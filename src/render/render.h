// The colour result: the skeleton with the approximation drawn over it.
#pragma once

#include <vector>

#include "pieces/vector_piece.h"
#include "records/image.h"
#include "records/segment_fit.h"

namespace polyarc::detail {

// A three-band RGB copy of band 0 of the skeleton; null when it cannot be
// allocated.
ImagePtr make_color_result(const Image& skeleton);

// Draws the first `count` pieces (never more than segments.size()) in green:
// an arc piece as its whole circle; of a straight piece only its inner
// pixels, and only when it runs downward with a truncated quotient
// q = dcol / drow of -1, 0 or 1 (row start_row + k gets col start_col + k q);
// every other straight piece is not drawn. A red 5 x 5 square marks every
// end vertex. Nothing is written outside the bands.
void draw_segments(Image& image, const std::vector<SegmentFit>& segments, int count);

// The colours draw_segments_in_place paints, as codes in the skeleton band
// beside its own 0 (black) and 255 (white).
inline constexpr uint8_t kPaintedGreen = 1;  // 0, 255, 0
inline constexpr uint8_t kPaintedRed = 2;    // 255, 0, 0
inline constexpr uint8_t kPaintedCyan = 3;   // 0, 255, 255: the first start vertex on background

// draw_segments on the colour result of `skeleton` (band 0 of 0 and 255
// only), without making it: the pixels are painted into band 0 itself, as
// the codes above. painted_row_to_rgb gives back the colour result's rows.
void draw_segments_in_place(Image& skeleton, const std::vector<SegmentFit>& segments, int count);

// Row `r` of a band painted by draw_segments_in_place, as the red, green and
// blue samples (band.cols x 3 bytes into `rgb`) that make_color_result and
// draw_segments give that row.
void painted_row_to_rgb(const Matrix& band, int32_t r, uint8_t* rgb);

// Draws the first `count` pieces as they were fitted, in the colours and with
// the marks of draw_segments: a straight piece from vertex to vertex in any
// direction, an arc piece on its circle only between its two vertices, on
// the side of the chord where the outline lies. `pieces` are the
// vector_pieces of `segments`. An arc piece that starts and ends at the same
// vertex (the whole outline) is drawn as its whole circle. Nothing is written
// outside the bands.
void draw_fitted_pieces(Image& image, const std::vector<SegmentFit>& segments, const std::vector<VectorPiece>& pieces,
                        int count);

// draw_fitted_pieces painted into the skeleton band as draw_segments_in_place
// paints, for painted_row_to_rgb.
void draw_fitted_pieces_in_place(Image& skeleton, const std::vector<SegmentFit>& segments,
                                 const std::vector<VectorPiece>& pieces, int count);

}  // namespace polyarc::detail
