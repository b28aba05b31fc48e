#include "contour/chain_code.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

constexpr uint8_t kSkeleton = 0;
constexpr uint8_t kBackground = 255;
constexpr uint8_t kLabelled = 1;  // skeleton pixel already counted in a component

// The private copy the walk runs on: band 0 with a one-pixel frame of
// background around it, so that every neighbour of a band pixel is a cell.
struct Grid {
  size_t width = 0;              // band cols + 2
  size_t height = 0;             // band rows + 2
  std::vector<uint8_t> cells;    // height * width; kSkeleton or kBackground (kLabelled while labelling)
  ptrdiff_t offset[8] = {};      // cell index step of each direction code
};

// Fills `grid` from band 0 (0 stays skeleton, any other value becomes
// background) and returns the number of skeleton pixels. Throws
// std::bad_alloc; `grid` is then unusable.
size_t fill_grid(const Matrix& band, Grid& grid) {
  grid.width = static_cast<size_t>(band.cols) + 2;
  grid.height = static_cast<size_t>(band.rows) + 2;
  grid.cells.assign(grid.width * grid.height, kBackground);
  for (int d = 0; d < 8; ++d)
    grid.offset[d] = static_cast<ptrdiff_t>(kChainRowStep[d]) * static_cast<ptrdiff_t>(grid.width) + kChainColStep[d];
  size_t count = 0;
  for (int32_t r = 0; r < band.rows; ++r) {
    const uint8_t* src = band.row(r);
    uint8_t* dst = grid.cells.data() + (static_cast<size_t>(r) + 1) * grid.width + 1;
    for (int32_t c = 0; c < band.cols; ++c) {
      if (src[c] == 0) {
        dst[c] = kSkeleton;
        ++count;
      }
    }
  }
  return count;
}

int skeleton_neighbours(const Grid& grid, size_t cell) {
  int n = 0;
  for (ptrdiff_t off : grid.offset) n += grid.cells[cell + off] == kSkeleton;
  return n;
}

// Erases, until none is left, every skeleton pixel with fewer than two
// skeleton neighbours. Returns the number of pixels erased. Linear: a pixel
// is queued once at the start and once per erased neighbour. Throws
// std::bad_alloc.
size_t prune(Grid& grid) {
  std::vector<size_t> queue;
  for (size_t cell = 0; cell < grid.cells.size(); ++cell)
    if (grid.cells[cell] == kSkeleton && skeleton_neighbours(grid, cell) < 2) queue.push_back(cell);
  size_t erased = 0;
  while (!queue.empty()) {
    const size_t cell = queue.back();
    queue.pop_back();
    if (grid.cells[cell] != kSkeleton || skeleton_neighbours(grid, cell) >= 2) continue;
    grid.cells[cell] = kBackground;
    ++erased;
    for (ptrdiff_t off : grid.offset)
      if (grid.cells[cell + off] == kSkeleton) queue.push_back(cell + off);
  }
  return erased;
}

// The first cell, in row-major order, of the largest 8-connected component
// of skeleton pixels (on a tie the component met first). Requires at least
// one skeleton pixel. Throws std::bad_alloc.
size_t largest_component_start(Grid& grid) {
  std::vector<size_t> stack;
  size_t best_size = 0;
  size_t best_start = 0;
  for (size_t seed = 0; seed < grid.cells.size(); ++seed) {
    if (grid.cells[seed] != kSkeleton) continue;
    size_t size = 0;
    grid.cells[seed] = kLabelled;
    stack.push_back(seed);
    while (!stack.empty()) {
      const size_t cell = stack.back();
      stack.pop_back();
      ++size;
      for (ptrdiff_t off : grid.offset) {
        if (grid.cells[cell + off] == kSkeleton) {
          grid.cells[cell + off] = kLabelled;
          stack.push_back(cell + off);
        }
      }
    }
    if (size > best_size) {
      best_size = size;
      best_start = seed;
    }
  }
  for (uint8_t& v : grid.cells)
    if (v == kLabelled) v = kSkeleton;
  return best_start;
}

// The walk from `start`. Returns the codes of the closed path followed by
// the terminator, or, when no way back to the start exists, those of the
// longest path walked; empty when the start has no skeleton neighbour.
// Throws std::bad_alloc.
std::vector<uint8_t> walk(Grid& grid, size_t start) {
  std::vector<uint8_t> path;     // codes from the start to `cur`
  std::vector<uint8_t> longest;  // codes of the longest path that ended in a dead end
  size_t shared = 0;             // path and longest agree on their first `shared` codes
  size_t cur = start;
  for (;;) {
    int next = -1;
    for (uint8_t d : kChainSearchOrder) {
      const size_t n = cur + grid.offset[d];
      if (grid.cells[n] != kSkeleton) continue;
      // Straight back from the first pixel into the start is no closed curve.
      if (n == start && path.size() == 1) continue;
      next = d;
      break;
    }
    if (next >= 0) {
      path.push_back(static_cast<uint8_t>(next));
      if (cur != start) grid.cells[cur] = kBackground;  // the start stays open for the return
      cur += grid.offset[next];
      if (cur == start) {
        path.push_back(static_cast<uint8_t>((next + 4) % 8));
        return path;
      }
      continue;
    }
    // Dead end: remember the path if it is the longest so far, then step
    // back. Only the codes beyond the shared prefix are copied, so every code
    // is copied at most once.
    if (path.size() > longest.size()) {
      longest.resize(path.size());
      std::copy(path.begin() + static_cast<ptrdiff_t>(shared), path.end(),
                longest.begin() + static_cast<ptrdiff_t>(shared));
      shared = path.size();
    }
    if (path.empty()) break;  // back at the start with no way left
    grid.cells[cur] = kBackground;
    cur -= grid.offset[path.back()];
    path.pop_back();
    shared = std::min(shared, path.size());
  }
  if (!longest.empty()) longest.push_back(static_cast<uint8_t>((longest.back() + 4) % 8));
  return longest;
}

}  // namespace

std::optional<ChainCode> trace_chain_code(const Image& skeleton, std::ostream& out, bool& out_of_memory) {
  out_of_memory = false;
  if (skeleton.image_ptr.empty()) return std::nullopt;
  const Matrix& band = skeleton.image_ptr[0];
  try {
    Grid grid;
    const size_t pixels = fill_grid(band, grid);
    if (pixels == 0) return std::nullopt;
    if (prune(grid) == pixels) fill_grid(band, grid);  // an open curve: walk it unpruned
    const size_t start = largest_component_start(grid);
    ChainCode chain;
    chain.start_row = static_cast<uint32_t>(start / grid.width - 1);
    chain.start_col = static_cast<uint32_t>(start % grid.width - 1);
    chain.codes = walk(grid, start);
    return chain;
  } catch (const std::bad_alloc&) {
    out << "not enough memory -- sorry\n";
    out_of_memory = true;
    return std::nullopt;
  }
}
