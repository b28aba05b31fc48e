// Every closed outline of a figure, not only the largest: the loops of a
// thinned stroke, or the boundaries of a filled figure and of its holes.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "records/contour_point.h"
#include "records/image.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// What the figure of a band is.
enum class FigureKind {
  stroke,  // a thinned line: its outlines are the loops it closes
  filled,  // a dark region: its outlines are the boundaries between dark and light
};

// The closed outlines of band 0 of `band` (a sample of 0 is figure, any
// other value ground; outside the band is ground), each as the corner points
// and pixels chain_to_points gives a traced skeleton, so that corner points
// and fits work on them unchanged.
//
// Neighbourhoods: the figure is 8-connected and the ground 4-connected, so
// that a ground region and the figure around it never cross diagonally.
//  - stroke: the figure's pixels with fewer than two figure neighbours are
//    first erased until none is left (spurs and open ends). Every bounded
//    ground region (one that does not reach the band's border) gives one
//    loop: the pixels of the figure component around it (the one just above
//    the region's first pixel) that touch the region in the 8-neighbourhood,
//    walked as trace_chain_code walks a skeleton. A ring inside a ring gives
//    two loops; a figure eight gives two.
//  - filled: every pair of a figure component and a ground region that meet
//    gives one boundary: the component's pixels 4-adjacent to the region,
//    followed round with the region on one side (the walk passes a neck of
//    one pixel twice; a spur of one pixel's width, which has no area, is
//    left out). That is the outer boundary of every dark region and the
//    boundary of every hole in it (a plate with two holes gives three).
// Unlike chain_to_points, every corner of an outline can be a vertex: the
// start pixel closes the point list as point contour_length.
// Outlines of fewer than `min_pixels` pixels (outline_size) and outlines
// with no second corner point are dropped. The outlines come in the order
// of their first pixel, row by row. Fails as out_of_memory ("not enough
// memory -- sorry\n" printed on `out`).
StageResult<std::vector<ContourPoints>> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels,
                                                       std::ostream& out);

}  // namespace polyarc::detail
