// The colour result: the skeleton with the approximation drawn over it.
#pragma once

#include <vector>

#include "ga/segment_fit.h"
#include "imaging/image.h"

// A three-band RGB copy of band 0 of the skeleton; null when it cannot be
// allocated.
ImagePtr make_color_result(const Image& skeleton);

// Draws the first `count` pieces (never more than segments.size()): straight
// pieces and whole circles in green, a red 5 x 5 square on every end vertex.
// Nothing is written outside the bands.
void draw_segments(Image& image, const std::vector<SegmentFit>& segments, int count);
