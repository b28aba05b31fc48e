#include "contour/contour.h"

std::optional<ContourPoints> chain_to_points(const Image&, std::ostream&) { return std::nullopt; }  // stub
