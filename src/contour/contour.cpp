#include "contour/contour.h"

#include <new>

namespace polyarc::detail {

namespace {

// Every pixel the chain steps on, one per code before the terminator (the
// last code leads back into the start pixel), and where the corner points
// lie among them: each is the end of its run, so the corners are met in
// order along the walk.
void trace_outline(const ChainCode& chain, ContourPoints& result) {
  const std::vector<uint8_t>& codes = chain.codes;
  const size_t steps = codes.empty() ? 0 : codes.size() - 1;
  if (result.corner_count == 0 || steps == 0) return;
  result.pixels.reserve(steps);
  result.pixel_index.reserve(result.corner_count);
  ContourPoint pixel{static_cast<int32_t>(chain.start_row), static_cast<int32_t>(chain.start_col)};
  uint32_t corner = 0;
  for (size_t j = 0; j < steps; ++j) {
    if (corner < result.corner_count && pixel.row == result.points[corner].row &&
        pixel.col == result.points[corner].col)
      result.pixel_index.push_back(static_cast<uint32_t>(j)), ++corner;
    result.pixels.push_back(pixel);
    pixel = ContourPoint{pixel.row + kChainRowStep[codes[j]], pixel.col + kChainColStep[codes[j]]};
  }
}

}  // namespace

StageResult<ContourPoints> chain_to_points(const ChainCode& chain, const StageReport& report) {
  try {
    ContourPoints result;
    ContourPoint point{static_cast<int32_t>(chain.start_row), static_cast<int32_t>(chain.start_col)};
    result.points.push_back(point);
    const std::vector<uint8_t>& codes = chain.codes;
    int32_t dr = 0;  // offset of the run so far from the last point written
    int32_t dc = 0;
    for (size_t j = 0; j + 1 < codes.size(); ++j) {
      const uint8_t code = codes[j];
      const uint8_t next = codes[j + 1];
      if (next == (code + 4) % 8) break;  // the terminator, or a reversal: the last code is not applied
      dr += kChainRowStep[code];
      dc += kChainColStep[code];
      if (next != code) {  // the run ends here
        point = ContourPoint{point.row + dr, point.col + dc};
        result.points.push_back(point);
        dr = 0;
        dc = 0;
      }
    }
    result.corner_count = static_cast<uint32_t>(result.points.size() - 1);
    trace_outline(chain, result);
    return result;
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::buffers});
    return StageFailure::out_of_memory;
  }
}

namespace {

template <class Skeleton>
StageResult<ContourPoints> points_of(Skeleton& skeleton, const StageReport& report) {
  StageResult<ChainCode> chain = trace_chain_code(skeleton, report);
  if (!chain) {
    if (chain.failure() == StageFailure::no_outline) return ContourPoints{};  // nothing to trace
    return chain.failure();
  }
  return chain_to_points(*chain, report);
}

}  // namespace

StageResult<ContourPoints> chain_to_points(const Image& skeleton, const StageReport& report) {
  return points_of(skeleton, report);
}

StageResult<ContourPoints> chain_to_points(Image& skeleton, const StageReport& report) {
  return points_of(skeleton, report);
}

}  // namespace polyarc::detail
