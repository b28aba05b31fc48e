// Sharing a number of pieces among several outlines: exactly, from each
// outline's least error for every count, or in proportion to their sizes.
#pragma once

#include <cstdint>
#include <vector>

namespace polyarc::detail {

// The least errors of one outline: least[k] is the least error of
// fewest + k pieces.
struct OutlineErrors {
  int32_t fewest = 1;
  std::vector<double> least;
};

// One way of sharing pieces: the count of each outline, and the sum of
// their least errors.
struct OutlineSplit {
  std::vector<int32_t> counts;
  double total = 0;
};

// The least total error of every total count T from the sum of the fewest
// counts up to `most` (entry T minus that sum; fewer entries when the
// outlines cannot take `most`): a dynamic programme over the outlines,
// each taking any of its counts. Among shares of equal total error, the
// one giving the earlier outlines the fewest pieces. Empty for no outlines.
std::vector<OutlineSplit> least_error_splits(const std::vector<OutlineErrors>& outlines, int32_t most);

// M pieces shared in proportion to `sizes` (each outline's pixels), each
// outline from fewest[i] up to most[i]: every outline starts at its fewest,
// then each further piece goes to the outline with the most pixels per
// piece that can still take one (the first on a tie). Preconditions:
// sum of fewest <= M <= sum of most.
std::vector<int32_t> share_by_size(const std::vector<uint32_t>& sizes, const std::vector<int32_t>& fewest,
                                   const std::vector<int32_t>& most, int32_t M);

}  // namespace polyarc::detail
