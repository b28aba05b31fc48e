#include "contour/chain_code.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace polyarc::detail {

namespace {

constexpr uint8_t kSkeleton = 0;
constexpr uint8_t kBackground = 255;
constexpr uint8_t kLabelled = 1;  // skeleton pixel already counted in a component

// The cells the walk runs on: either a private copy of band 0 with a
// one-pixel frame of background around it, or band 0 itself when its own
// frame holds no skeleton pixel. Either way every neighbour of a skeleton
// cell is a cell.
struct Grid {
  std::vector<uint8_t> copy;     // the private copy's cells, empty when walking on the band
  uint8_t* cells = nullptr;      // height * width; kSkeleton or anything else (kLabelled while labelling)
  size_t width = 0;              // band cols (+ 2 for a copy)
  size_t origin = 0;             // cell of band pixel (0, 0)
  ptrdiff_t offset[8] = {};      // cell index step of each direction code
  std::vector<size_t> skeleton;  // the skeleton cells in row-major order

  bool is_copy() const { return !copy.empty(); }
  void set_offsets() {
    for (int d = 0; d < 8; ++d)
      offset[d] = static_cast<ptrdiff_t>(kChainRowStep[d]) * static_cast<ptrdiff_t>(width) + kChainColStep[d];
  }
};

// Appends the cols of `row` (of `cols` samples) that hold 0 to `found`, as
// cells first_cell + col. Eight samples at a time where none is 0.
void collect_zeros(const uint8_t* row, int32_t cols, size_t first_cell, std::vector<size_t>& found) {
  int32_t c = 0;
  for (uint64_t word; c + 8 <= cols; c += 8) {
    std::memcpy(&word, row + c, 8);
    // Nonzero exactly when some byte of `word` is 0.
    if (((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) == 0) continue;
    for (int32_t k = c; k < c + 8; ++k)
      if (row[k] == 0) found.push_back(first_cell + static_cast<size_t>(k));
  }
  for (; c < cols; ++c)
    if (row[c] == 0) found.push_back(first_cell + static_cast<size_t>(c));
}

bool frame_is_background(const Matrix& band) {
  if (band.rows < 3 || band.cols < 3) return false;
  const size_t cols = static_cast<size_t>(band.cols);
  if (std::memchr(band.row(0), 0, cols) || std::memchr(band.row(band.rows - 1), 0, cols)) return false;
  for (int32_t r = 1; r + 1 < band.rows; ++r)
    if (band.at(r, 0) == 0 || band.at(r, band.cols - 1) == 0) return false;
  return true;
}

// Sets up `grid` on `band`: on its samples, `own_cells` (null or the band's
// data, to be written), when given and the frame allows it, else on a
// private copy (0 stays skeleton, any other value becomes background).
// Lists the skeleton cells. Throws std::bad_alloc; `grid` is then unusable.
void fill_grid(const Matrix& band, uint8_t* own_cells, Grid& grid) {
  if (own_cells && frame_is_background(band)) {
    grid.width = static_cast<size_t>(band.cols);
    grid.cells = own_cells;
    grid.origin = 0;
  } else {
    grid.width = static_cast<size_t>(band.cols) + 2;
    grid.copy.assign(grid.width * (static_cast<size_t>(band.rows) + 2), kBackground);
    grid.cells = grid.copy.data();
    grid.origin = grid.width + 1;
  }
  grid.set_offsets();
  grid.skeleton.clear();
  for (int32_t r = 0; r < band.rows; ++r)
    collect_zeros(band.row(r), band.cols, grid.origin + static_cast<size_t>(r) * grid.width, grid.skeleton);
  if (grid.is_copy())
    for (size_t cell : grid.skeleton) grid.cells[cell] = kSkeleton;
}

// Every skeleton cell back to kSkeleton: the walk only ever writes those.
void restore_skeleton(Grid& grid) {
  for (size_t cell : grid.skeleton) grid.cells[cell] = kSkeleton;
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
  for (size_t cell : grid.skeleton)
    if (skeleton_neighbours(grid, cell) < 2) queue.push_back(cell);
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
  for (size_t seed : grid.skeleton) {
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
  for (size_t cell : grid.skeleton)
    if (grid.cells[cell] == kLabelled) grid.cells[cell] = kSkeleton;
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

// trace_chain_code on a copy, or on the band's samples when `own_cells`
// (null or band.data.data()) is given; they are restored before it returns.
StageResult<ChainCode> trace(const Matrix& band, uint8_t* own_cells, const StageReport& report) {
  Grid grid;
  try {
    fill_grid(band, own_cells, grid);
    const size_t pixels = grid.skeleton.size();
    if (pixels == 0) return StageFailure::no_outline;
    if (prune(grid) == pixels) restore_skeleton(grid);  // an open curve: walk it unpruned
    const size_t start = largest_component_start(grid);
    ChainCode chain;
    chain.start_row = static_cast<uint32_t>((start - grid.origin) / grid.width);
    chain.start_col = static_cast<uint32_t>((start - grid.origin) % grid.width);
    chain.codes = walk(grid, start);
    if (!grid.is_copy()) restore_skeleton(grid);
    return chain;
  } catch (const std::bad_alloc&) {
    if (grid.cells && !grid.is_copy()) restore_skeleton(grid);
    report.tell(MemoryShort{ShortOf::buffers});
    return StageFailure::out_of_memory;
  }
}

}  // namespace

StageResult<ChainCode> trace_chain_code(const Image& skeleton, const StageReport& report) {
  if (skeleton.image_ptr.empty()) return StageFailure::no_outline;
  return trace(skeleton.image_ptr[0], nullptr, report);
}

StageResult<ChainCode> trace_chain_code(Image& skeleton, const StageReport& report) {
  if (skeleton.image_ptr.empty()) return StageFailure::no_outline;
  return trace(skeleton.image_ptr[0], skeleton.image_ptr[0].data.data(), report);
}

}  // namespace polyarc::detail
