// The exact best choice of M vertices: the smallest total error over every
// choice of M vertices among the contour points, with the same piece fits
// and the same float rounding of the running total, in piece order, as the
// genetic search.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "contour/contour_point.h"
#include "ga/piece_fit.h"
#include "ga/segment_fit.h"

struct OptimumResult {
  std::vector<uint32_t> vertices;    // M point indices, ascending
  std::vector<SegmentFit> segments;  // the M pieces, the closing piece last
  float total_error = 0.0f;          // float running sum of the pieces' errors
};

// Finds the optimum for 1 <= M <= points.contour_length in `mode` (0 or 1).
// The piece table is computed on up to `threads` threads (bit-identical to
// one thread); fits already in `memo` are reused, and the chosen pieces are
// added to it. While the search takes more than about a second a progress
// line is printed on `progress` every second. Nothing when the memory for the
// search cannot be had (a message printed on `progress`). Among choices of
// equal total the first found is returned: the starting choice (evenly
// spaced vertices, then improved one vertex at a time) comes first, then
// the search by ascending first vertex.
std::optional<OptimumResult> optimal_polygon(const ContourPoints& points, int32_t M, int32_t mode,
                                             PieceFitMemo& memo, unsigned threads, std::ostream& progress);
