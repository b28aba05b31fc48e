// Tracing the skeleton as a closed chain code and reducing it to its corner
// points.
#pragma once

#include <optional>
#include <ostream>

#include "contour/contour_point.h"
#include "imaging/image.h"

// Traces the skeleton (0 on the curve, anything else background, band 0)
// and returns its corner points; nothing when an allocation failed (its
// message printed on `out`). The image is not changed.
std::optional<ContourPoints> chain_to_points(const Image& skeleton, std::ostream& out);
