// The ranges of the parameters a run takes, in one table that the command
// line and the library both check against: what one refuses, so does the
// other.
#pragma once

#include <cstdint>
#include <limits>

namespace polyarc::detail {

// The numbers a parameter takes: from `low` (above it only, when
// `low_open`) to `high`; only whole numbers when `whole`, only even ones
// when `even`.
struct ValueRange {
  double low = 0;
  double high = std::numeric_limits<double>::infinity();
  bool low_open = false;
  bool whole = false;
  bool even = false;

  bool holds(double value) const;
};

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();
inline constexpr double kMostInt32 = std::numeric_limits<int32_t>::max();

// The count of pieces: at least 1, and 2 when every count up to it is
// searched (the fewest pieces for an error, the curve); at most the
// outline's corner points, which only the outline tells.
inline constexpr ValueRange kPiecesRange{1, kMostInt32, false, true};
inline constexpr ValueRange kEveryCountPiecesRange{2, kMostInt32, false, true};
inline constexpr ValueRange kGenerationsRange{0, kMostInt32, false, true};
inline constexpr ValueRange kPopulationRange{2, kMostInt32 - 1, false, true, true};
inline constexpr ValueRange kModeRange{0, 1, false, true};
// The largest total squared error of the fewest pieces.
inline constexpr ValueRange kMaxErrorRange{0, kNoLimit};
// The distance every pixel keeps from its piece, both ways.
inline constexpr ValueRange kToleranceRange{0, kNoLimit, true};
// The longest time a search may be estimated to take, in seconds.
inline constexpr ValueRange kTimeLimitRange{0, kNoLimit, true};
// The binarization level, and the least pixels of a kept outline.
inline constexpr ValueRange kThresholdRange{0, 255, false, true};
inline constexpr ValueRange kMinPixelsRange{0, 4294967295.0, false, true};

// A tolerance in pixels: `tolerance` is in millimetres when a pixel is
// `mm_per_pixel` wide (above 0), as the vector files are; in pixels for 0.
inline double tolerance_in_pixels(double tolerance, double mm_per_pixel) {
  return mm_per_pixel > 0 ? tolerance / mm_per_pixel : tolerance;
}

}  // namespace polyarc::detail
