#include "ga/evolve.h"

std::optional<std::vector<SegmentFit>> evolve_polygon(const ContourPoints&, int32_t, int32_t, int32_t,
                                                      int32_t, RandomSource&, std::ostream&) {
  return std::nullopt;  // stub
}
