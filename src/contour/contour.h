// Tracing the skeleton as a closed chain code and reducing it to its corner
// points.
#pragma once

#include "contour/chain_code.h"
#include "records/contour_point.h"
#include "records/image.h"

namespace polyarc::detail {

// Traces the skeleton (0 on the curve, anything else background, band 0)
// with trace_chain_code and returns its corner points. A band without any
// skeleton pixel gives an empty point list with corner_count 0. Fails as
// out_of_memory when an allocation failed (after telling MemoryShort). The
// image is not changed.
StageResult<ContourPoints> chain_to_points(const Image& skeleton, const StageReport& report = {});

// The same points, traced on the band itself (see trace_chain_code): the
// band is written during the call and as it was afterwards.
StageResult<ContourPoints> chain_to_points(Image& skeleton, const StageReport& report = {});

// The corner points of `chain`: point 0 is the start pixel, then one point at
// the far end of every run of equal codes, except the last run before the
// terminator (the conversion stops at the first code followed by its
// opposite). A chain without codes gives its start pixel alone.
// corner_count is the number of points minus 1. Fails as out_of_memory
// when an allocation failed (after telling MemoryShort).
// Preconditions: codes are 0..7 and the start lies inside a picture (below
// 2^31), as trace_chain_code makes them.
StageResult<ContourPoints> chain_to_points(const ChainCode& chain, const StageReport& report = {});

}  // namespace polyarc::detail
