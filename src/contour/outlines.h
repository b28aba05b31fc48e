// Every closed outline of a figure, not only the largest: the loops of a
// thinned stroke, or the boundaries of a filled figure and of its holes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "records/contour_point.h"
#include "records/image.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// What the figure of a band is.
enum class FigureKind {
  stroke,  // a thinned line: its outlines are the loops it closes
  filled,  // a dark region: its outlines are the boundaries between dark and light
};

// The closed outlines of band 0 of `band` (a sample of 0 is figure, any
// other value ground; outside the band is ground). The figure is
// 8-connected and the ground 4-connected, so that a ground region and the
// figure around it never cross diagonally.
//  - stroke: each outline is the corner points and pixels chain_to_points
//    gives a traced skeleton, so that corner points and fits work on them
//    unchanged. The figure's pixels with fewer than two figure neighbours
//    are first erased until none is left (spurs and open ends). Every
//    bounded ground region (one that does not reach the band's border)
//    gives one loop: the pixels of the figure component around it (the one
//    just above the region's first pixel) that touch the region in the
//    8-neighbourhood, walked as trace_chain_code walks a skeleton. A ring
//    inside a ring gives two loops; a figure eight gives two. Unlike
//    chain_to_points, every corner of a loop can be a vertex: the start
//    pixel closes the point list as point corner_count.
//  - filled: every pair of a figure component and a ground region that meet
//    gives one boundary, the crack between them: a closed path along the
//    pixel edges through pixel corners (on_pixel_edges: point (R, C) is the
//    top-left corner of pixel (R, C)), one point per unit step, with the
//    figure on its right (an outer boundary turns clockwise on the screen,
//    a hole's counter-clockwise). It starts at its least corner, row by row,
//    and every point where it turns is a corner point; where two figure
//    pixels touch only at a corner the path passes that point twice, and
//    both passes are corner points. A spur or line one pixel wide is gone
//    round like any other part of the figure. That is the outer boundary of
//    every dark region and the boundary of every hole in it (a plate with
//    two holes gives three).
// Dropped: a stroke's loops of fewer than `min_pixels` pixels (outline_size)
// and with no second corner point; a filled figure's boundaries that enclose
// fewer than `min_pixels` pixels (a hole's boundary: the hole's own). The
// outlines come in the order of their first pixel, row by row. Fails as
// out_of_memory (after telling MemoryShort).
StageResult<std::vector<ContourPoints>> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels,
                                                       const StageReport& report = {});

// Takes the outlines one at a time, as they are found.
using OutlineSink = std::function<void(ContourPoints&&)>;

// The same outlines, in the same order, each handed to `take` as soon as it
// is found instead of all kept: a picture of many specks never holds more
// than one outline's points here. The band is read before the first outline
// is handed on, and not after. The count handed on; out_of_memory as
// find_outlines fails, also when `take` runs out of memory.
StageResult<size_t> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels, const OutlineSink& take,
                                  const StageReport& report = {});

// The figure pixel along whose edge a boundary on the pixel edges steps from
// point a to point b (one lattice step apart): the pixel on the step's
// right.
ContourPoint edge_pixel(ContourPoint a, ContourPoint b);

// A closed walk of pixels (each an 8-neighbour of the one before it, the
// last one of the first, never straight back) with every corner of the walk
// a corner point, its last one too: the start closes the point list as point
// corner_count. Anything else is given back unchanged.
ContourPoints with_every_corner(const ContourPoints& walk);

}  // namespace polyarc::detail
