#include "contour/contour.h"

#include <new>

StageResult<ContourPoints> chain_to_points(const ChainCode& chain, std::ostream& out) {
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
    result.contour_length = static_cast<uint32_t>(result.points.size() - 1);
    return result;
  } catch (const std::bad_alloc&) {
    out << "not enough memory -- sorry\n";
    return StageFailure::out_of_memory;
  }
}

namespace {

template <class Skeleton>
StageResult<ContourPoints> points_of(Skeleton& skeleton, std::ostream& out) {
  StageResult<ChainCode> chain = trace_chain_code(skeleton, out);
  if (!chain) {
    if (chain.failure() == StageFailure::no_outline) return ContourPoints{};  // nothing to trace
    return chain.failure();
  }
  return chain_to_points(*chain, out);
}

}  // namespace

StageResult<ContourPoints> chain_to_points(const Image& skeleton, std::ostream& out) {
  return points_of(skeleton, out);
}

StageResult<ContourPoints> chain_to_points(Image& skeleton, std::ostream& out) { return points_of(skeleton, out); }
