/*
 * Tests a number against a range's bounds, wholeness and evenness.
 */
#include "engine/param_ranges.h"

#include <cmath>

namespace polyarc::detail {

bool ValueRange::holds(double value) const {
  // The negated test also refuses NaN, which fails both comparisons.
  if (!(value >= low && value <= high) || (low_open && value == low)) return false;
  if (whole && std::trunc(value) != value) return false;
  return !even || std::fmod(value, 2.0) == 0;
}

}  // namespace polyarc::detail
