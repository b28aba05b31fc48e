// Many outlines held at once in little memory: each outline's walk as one
// byte a step in a shared array, expanded back into its points one outline
// at a time. A picture of tens of thousands of specks is traced into it,
// and each outline is taken out only while it is searched and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/contour_point.h"

namespace polyarc::detail {

struct PackedOutlines {
  // Where one outline lies in `steps` (or in `whole`), and what the run
  // asks of it without expanding it.
  struct Entry {
    ContourPoint start{};      // its first pixel
    uint64_t at = 0;           // its first byte in `steps`, or its place in `whole`
    uint32_t size = 0;         // outline_size of its points
    uint32_t corner_count = 0;
    bool on_pixel_edges = false;
    bool in_whole = false;     // kept as given: its points are not a walk the bytes can hold
  };
  std::vector<Entry> entries;
  // A byte a pixel of the walk: bits 0-2 the step to the next pixel (an
  // 8-neighbour), bit 3 set where the pixel is a corner point.
  std::vector<uint8_t> steps;
  std::vector<ContourPoints> whole;
};

// Adds `points` as the next outline. It is packed when its pixels are a walk
// of 8-neighbours whose corner points are its own pixels, in order, closed
// by its first pixel; anything else is kept whole. Unpacking gives it back
// exactly.
void pack_outline(PackedOutlines& packed, const ContourPoints& points);

// Outline `i` as it was added.
ContourPoints unpack_outline(const PackedOutlines& packed, size_t i);

}  // namespace polyarc::detail
