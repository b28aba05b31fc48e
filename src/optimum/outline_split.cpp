/*
 * Shares pieces among outlines in two independent ways, neither keeping state between calls. The
 * exact way fills a table outline by outline, recording the count each one took, then walks those
 * records backwards to recover the counts for every total. The proportional way is greedy and
 * hands out one piece at a time.
 */
#include "optimum/outline_split.h"

#include <algorithm>
#include <limits>

namespace polyarc::detail {

std::vector<OutlineSplit> least_error_splits(const std::vector<OutlineErrors>& outlines, int32_t most) {
  if (outlines.empty()) return {};
  constexpr double kNone = std::numeric_limits<double>::infinity();
  int64_t low = 0, high = 0;
  for (const OutlineErrors& o : outlines) low += o.fewest, high += o.fewest + static_cast<int64_t>(o.least.size()) - 1;
  if (high > most) high = most;
  if (high < low) return {};
  const size_t width = static_cast<size_t>(high + 1);
  // best[t]: the least error of the outlines so far with t pieces in all;
  // taken[i][t]: the count outline i takes in it.
  std::vector<double> best(width, kNone), next(width);
  std::vector<std::vector<int32_t>> taken(outlines.size(), std::vector<int32_t>(width, 0));
  best[0] = 0;
  for (size_t i = 0; i < outlines.size(); ++i) {
    std::fill(next.begin(), next.end(), kNone);
    const OutlineErrors& o = outlines[i];
    for (size_t t = 0; t < width; ++t) {
      // Totals the outlines so far cannot reach stay infinite and are not extended.
      if (best[t] == kNone) continue;
      for (size_t k = 0; k < o.least.size(); ++k) {
        const size_t to = t + static_cast<size_t>(o.fewest) + k;
        if (to >= width) break;
        const double total = best[t] + o.least[k];
        // Strict, with t ascending: on a tie the smaller total for the earlier outlines stays.
        if (total < next[to]) {
          next[to] = total;
          taken[i][to] = o.fewest + static_cast<int32_t>(k);
        }
      }
    }
    best.swap(next);
  }
  std::vector<OutlineSplit> splits;
  for (int64_t T = low; T <= high; ++T) {
    OutlineSplit split;
    split.total = best[static_cast<size_t>(T)];
    split.counts.resize(outlines.size());
    size_t t = static_cast<size_t>(T);
    // The last outline's record is read first, since it tells what total the earlier ones shared.
    // With fewest 1 and 1 and least {5, 2} and {4, 3}, T = 3 reads 1 for the second, leaving t =
    // 2, where the first took 2: error 6.
    for (size_t i = outlines.size(); i-- > 0;) {
      split.counts[i] = taken[i][t];
      t -= static_cast<size_t>(taken[i][t]);
    }
    splits.push_back(std::move(split));
  }
  return splits;
}

std::vector<int32_t> share_by_size(const std::vector<uint32_t>& sizes, const std::vector<int32_t>& fewest,
                                   const std::vector<int32_t>& most, int32_t M) {
  std::vector<int32_t> counts = fewest;
  int64_t left = M;
  for (int32_t c : counts) left -= c;
  // Sizes 90 and 30 from one piece each with M = 4 end as 3 and 1: 90 beats 30, then 45 beats 30.
  for (; left > 0; --left) {
    size_t pick = counts.size();
    for (size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] >= most[i]) continue;
      // sizes[i] / counts[i] > sizes[pick] / counts[pick], in exact integers.
      if (pick == counts.size() || uint64_t{sizes[i]} * static_cast<uint64_t>(counts[pick]) >
                                       uint64_t{sizes[pick]} * static_cast<uint64_t>(counts[i]))
        pick = i;
    }
    // Every outline is full, so fewer than M pieces are given out.
    if (pick == counts.size()) break;
    ++counts[pick];
  }
  return counts;
}

}  // namespace polyarc::detail
