// The passes of the k x k thinning over the band held in a ThinningState.
#pragma once

#include <array>
#include <cstdint>

#include "thinning/window_tests.h"

namespace polyarc::detail {

// Erasures per window size in the current pass, indexed by size (3 .. k used).
using WindowCounts = std::array<int32_t, kMaxWindowSize + 1>;

// The first pass: tests every interior pixel in raster order and builds the
// run list of every interior row into state.xRun (whose `start` must already
// hold one entry per row; `entries` is replaced). Sets on_count (interior
// pixels ON when visited) and erased_count to 0 before it starts and adds
// this pass's erasures to window_counts. `perimeter` holds 4k - 4 bytes,
// `side` k bytes; 3 <= k <= kMaxWindowSize and the frame must be OFF.
// Returns the number of erasures.
// Throws std::bad_alloc when a run list cannot grow; the band is then partly
// thinned and xRun holds the lists of the rows finished so far.
int thin_first_pass(ThinningState& state, uint8_t* perimeter, uint8_t* side, int k,
                    WindowCounts& window_counts, int32_t& on_count, int32_t& erased_count);

// One later pass: visits only the stretches of the run lists, skips rows
// marked idle and flips the idle mark of every row in which no pixel had a
// core to erase. Adds to erased_count and window_counts. Same buffers and k
// as the first pass, which must have run. Returns the number of erasures.
int thin_next_pass(ThinningState& state, uint8_t* perimeter, uint8_t* side, int k,
                   WindowCounts& window_counts, int32_t& erased_count);

}  // namespace polyarc::detail
