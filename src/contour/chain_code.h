// The chain code of the skeleton: its start pixel and one direction code per
// step of the walk around it.
#pragma once

#include <cstdint>
#include <vector>

#include "records/image.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// Direction codes: 0 up, then clockwise on the screen (1 up-right, 2 right,
// 3 down-right, 4 down, 5 down-left, 6 left, 7 up-left). Rows grow downward.
// The opposite of code k is (k + 4) mod 8.
inline constexpr int32_t kChainRowStep[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int32_t kChainColStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The order in which the neighbours of a pixel are tried, whatever the
// direction of the previous step.
inline constexpr uint8_t kChainSearchOrder[8] = {2, 3, 4, 5, 6, 7, 0, 1};

// A walk along the skeleton.
struct ChainCode {
  uint32_t start_row = 0;  // row of the start pixel, inside the picture
  uint32_t start_col = 0;  // col of the start pixel, inside the picture
  // The direction codes (0..7) of the walk in walking order, then the
  // terminator (last code + 4) mod 8. No code before the terminator is
  // followed by its own opposite, so the terminator is the first byte that
  // is the opposite of the byte before it. Empty when the walk took no step
  // (an isolated start pixel): such a chain has neither codes nor terminator.
  std::vector<uint8_t> codes;
};

// Walks the skeleton of band 0 of `skeleton` (a sample of 0 is a skeleton
// pixel, any other value background; whatever lies outside the band counts
// as background) as one closed 8-connected curve. The walk runs on a private
// copy: `skeleton` is never changed.
//
// The copy is first pruned: pixels with fewer than two skeleton neighbours
// are erased until none is left, which removes specks, spurs and open ends
// (when nothing survives, the unpruned copy is walked). The walk starts at
// the first pixel, in row-major order, of the largest 8-connected component
// (on a tie the component met first), tries the neighbours in
// kChainSearchOrder, marks every pixel it leaves as visited and ends on the
// step that enters the start pixel again. A step from the first pixel after
// the start straight back into the start only reverses the path and does not
// end the walk. At a pixel with no unvisited neighbour the walk steps back
// along its path to the nearest pixel that still has one, dropping the codes
// of the dead branch. When no way back to the start exists, the chain is the
// longest path walked. Every pixel is entered at most once.
//
// Fails as no_outline when the band holds no skeleton pixel (nothing
// told), as out_of_memory when memory runs out (after telling
// MemoryShort). `skeleton` is unchanged in every case.
StageResult<ChainCode> trace_chain_code(const Image& skeleton, const StageReport& report = {});

// The same chain, walked on band 0 itself instead of a copy when its border
// rows and cols hold no skeleton pixel (as a thinned band's never do): no
// copy of the picture is made. The band is written while the walk runs and
// has every sample back as it was when the call returns, in every case.
StageResult<ChainCode> trace_chain_code(Image& skeleton, const StageReport& report = {});

}  // namespace polyarc::detail
