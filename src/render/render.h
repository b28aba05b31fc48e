// The colour result: the skeleton with the approximation drawn over it.
#pragma once

#include <vector>

#include "ga/segment_fit.h"
#include "imaging/image.h"
#include "render/vector_output.h"

// A three-band RGB copy of band 0 of the skeleton; null when it cannot be
// allocated.
ImagePtr make_color_result(const Image& skeleton);

// Draws the first `count` pieces (never more than segments.size()): straight
// pieces and whole circles in green, a red 5 x 5 square on every end vertex.
// Nothing is written outside the bands.
void draw_segments(Image& image, const std::vector<SegmentFit>& segments, int count);

// Draws the first `count` pieces as they were fitted, in the colours and with
// the marks of draw_segments: a straight piece from vertex to vertex in any
// direction, an arc piece on its circle only between its two vertices, on
// the side of the chord where the outline lies. `pieces` are the
// vector_pieces of `segments`. An arc piece that starts and ends at the same
// vertex (the whole outline) is drawn as its whole circle. Nothing is written
// outside the bands.
void draw_fitted_pieces(Image& image, const std::vector<SegmentFit>& segments, const std::vector<VectorPiece>& pieces,
                        int count);
