#include "contour/outlines.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <new>

#include "contour/chain_code.h"
#include "contour/contour.h"
#include "imaging/image.h"

namespace {

// The band with a one-pixel frame of ground around it, so that every
// neighbour of a band pixel is a cell and the ground outside the band is one
// region with the frame.
struct Cells {
  size_t width = 0, height = 0;
  std::vector<uint8_t> figure;  // 1 on the figure
  ptrdiff_t step8[8] = {};      // cell steps of the direction codes
  ptrdiff_t step4[4] = {};      // up, right, down, left

  size_t cell(int32_t r, int32_t c) const {
    return (static_cast<size_t>(r) + 1) * width + static_cast<size_t>(c) + 1;
  }
  int32_t row(size_t cell) const { return static_cast<int32_t>(cell / width) - 1; }
  int32_t col(size_t cell) const { return static_cast<int32_t>(cell % width) - 1; }
  bool on_frame(size_t cell) const {
    const size_t r = cell / width, c = cell % width;
    return r == 0 || c == 0 || r + 1 == height || c + 1 == width;
  }
};

Cells make_cells(const Matrix& band) {
  Cells g;
  g.width = static_cast<size_t>(band.cols) + 2;
  g.height = static_cast<size_t>(band.rows) + 2;
  g.figure.assign(g.width * g.height, 0);
  for (int32_t r = 0; r < band.rows; ++r)
    for (int32_t c = 0; c < band.cols; ++c) g.figure[g.cell(r, c)] = band.at(r, c) == 0;
  for (int d = 0; d < 8; ++d)
    g.step8[d] = static_cast<ptrdiff_t>(kChainRowStep[d]) * static_cast<ptrdiff_t>(g.width) + kChainColStep[d];
  const ptrdiff_t w = static_cast<ptrdiff_t>(g.width);
  g.step4[0] = -w, g.step4[1] = 1, g.step4[2] = w, g.step4[3] = -1;
  return g;
}

// Erases, until none is left, every figure pixel with fewer than two figure
// neighbours (8-neighbourhood).
void prune_open_ends(Cells& g) {
  auto neighbours = [&g](size_t cell) {
    int n = 0;
    for (ptrdiff_t s : g.step8) n += g.figure[cell + s];
    return n;
  };
  std::vector<size_t> queue;
  for (size_t cell = 0; cell < g.figure.size(); ++cell)
    if (g.figure[cell] && !g.on_frame(cell) && neighbours(cell) < 2) queue.push_back(cell);
  while (!queue.empty()) {
    const size_t cell = queue.back();
    queue.pop_back();
    if (!g.figure[cell] || neighbours(cell) >= 2) continue;
    g.figure[cell] = 0;
    for (ptrdiff_t s : g.step8)
      if (g.figure[cell + s]) queue.push_back(cell + s);
  }
}

// Labels the connected parts of the cells whose figure flag is `of_figure`
// (8-connected for the figure, 4-connected for the ground) as 0, 1, ... in
// the order of their first cell; the other cells get -1. Ground label 0 is
// the region of the frame.
std::vector<int32_t> label_parts(const Cells& g, bool of_figure) {
  std::vector<int32_t> label(g.figure.size(), -1);
  std::vector<size_t> stack;
  int32_t next = 0;
  const ptrdiff_t* steps = of_figure ? g.step8 : g.step4;
  const int count = of_figure ? 8 : 4;
  for (size_t seed = 0; seed < g.figure.size(); ++seed) {
    if ((g.figure[seed] != 0) != of_figure || label[seed] >= 0) continue;
    label[seed] = next;
    stack.push_back(seed);
    while (!stack.empty()) {
      const size_t cell = stack.back();
      stack.pop_back();
      const size_t r = cell / g.width, c = cell % g.width;
      for (int k = 0; k < count; ++k) {
        // The frame's own neighbours beyond the grid do not exist.
        const ptrdiff_t dr = steps[k] < -1 ? -1 : steps[k] > 1 ? 1 : 0;
        const ptrdiff_t dc = steps[k] - dr * static_cast<ptrdiff_t>(g.width);
        if ((dr < 0 && r == 0) || (dr > 0 && r + 1 == g.height) || (dc < 0 && c == 0) ||
            (dc > 0 && c + 1 == g.width))
          continue;
        const size_t n = cell + steps[k];
        if ((g.figure[n] != 0) == of_figure && label[n] < 0) {
          label[n] = next;
          stack.push_back(n);
        }
      }
    }
    ++next;
  }
  return label;
}

// The pixels of one outline before its walk, in row-major order.
struct PixelSet {
  std::vector<size_t> cells;
};

// chain_to_points keeps the last corner of the walk (where its last run but
// one ends) out of the vertices: point contour_length is not one. Here the
// start pixel closes the list instead, so that every corner of a closed
// outline (all four of a rectangle's) can be a vertex.
void close_corners(ContourPoints& c) {
  const uint32_t L = c.contour_length;
  if (L == 0 || c.pixels.empty()) return;
  const ContourPoint last = c.points[L];
  for (size_t j = c.pixel_index.back() + 1; j < c.pixels.size(); ++j) {
    if (c.pixels[j].row != last.row || c.pixels[j].col != last.col) continue;
    if (last.row == c.points[0].row && last.col == c.points[0].col) return;  // it is the start already
    c.points.push_back(c.points[0]);
    c.pixel_index.push_back(static_cast<uint32_t>(j));
    c.contour_length = L + 1;
    return;
  }
}

// Walks the pixel set as trace_chain_code walks a skeleton, on a picture of
// its bounding box only, and gives its corner points in band coordinates.
StageResult<ContourPoints> walk_set(const Cells& g, const PixelSet& set, std::ostream& out) {
  int32_t top = g.row(set.cells.front()), bottom = g.row(set.cells.back());
  int32_t left = g.col(set.cells.front()), right = left;
  for (size_t cell : set.cells) left = std::min(left, g.col(cell)), right = std::max(right, g.col(cell));
  Image box;
  box.image_format = PGM;
  box.color_space = GRAY_SCALE;
  box.bands = 1;
  box.image_ptr.resize(1);
  Matrix& m = box.image_ptr[0];
  m.rows = bottom - top + 1;
  m.cols = right - left + 1;
  m.data.assign(static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols), 255);
  for (size_t cell : set.cells) m.at(g.row(cell) - top, g.col(cell) - left) = 0;
  const StageResult<ChainCode> chain = trace_chain_code(static_cast<const Image&>(box), out);
  if (!chain) return chain.failure();
  StageResult<ContourPoints> points = chain_to_points(*chain, out);
  if (!points) return points;
  close_corners(*points);
  for (ContourPoint& p : points->points) p.row += top, p.col += left;
  for (ContourPoint& p : points->pixels) p.row += top, p.col += left;
  return points;
}

}  // namespace

StageResult<std::vector<ContourPoints>> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels,
                                                       std::ostream& out) {
  if (band.image_ptr.empty()) return std::vector<ContourPoints>{};
  try {
    Cells g = make_cells(band.image_ptr[0]);
    if (kind == FigureKind::stroke) prune_open_ends(g);
    const std::vector<int32_t> figure_part = label_parts(g, true);
    const std::vector<int32_t> ground_part = label_parts(g, false);

    // For a stroke, the figure component around each bounded ground region:
    // the one just above the region's first cell.
    std::vector<int32_t> around;
    if (kind == FigureKind::stroke) {
      for (size_t cell = 0; cell < g.figure.size(); ++cell) {
        const int32_t region = ground_part[cell];
        if (region < 0 || static_cast<size_t>(region) < around.size()) continue;
        around.resize(static_cast<size_t>(region) + 1, -1);
        if (region > 0) around[static_cast<size_t>(region)] = figure_part[cell - g.width];
      }
    }

    // One pixel set per (figure component, ground region) that gives an
    // outline, in the order of the first pixel met.
    std::map<std::pair<int32_t, int32_t>, size_t> slot;
    std::vector<PixelSet> sets;
    const bool filled = kind == FigureKind::filled;
    const ptrdiff_t* steps = filled ? g.step4 : g.step8;
    const int count = filled ? 4 : 8;
    for (size_t cell = 0; cell < g.figure.size(); ++cell) {
      if (!g.figure[cell]) continue;
      const int32_t part = figure_part[cell];
      for (int k = 0; k < count; ++k) {
        const int32_t region = ground_part[cell + steps[k]];
        if (region < 0) continue;
        if (!filled && (region == 0 || around[static_cast<size_t>(region)] != part)) continue;
        const auto [it, added] = slot.try_emplace({part, region}, sets.size());
        if (added) sets.emplace_back();
        std::vector<size_t>& cells = sets[it->second].cells;
        if (cells.empty() || cells.back() != cell) cells.push_back(cell);
      }
    }

    std::vector<ContourPoints> outlines;
    for (const PixelSet& set : sets) {
      StageResult<ContourPoints> points = walk_set(g, set, out);
      if (!points) return points.failure();
      if (points->contour_length == 0 || outline_size(*points) < min_pixels) continue;
      outlines.push_back(std::move(*points));
    }
    return outlines;
  } catch (const std::bad_alloc&) {
    out << "not enough memory -- sorry\n";
    return StageFailure::out_of_memory;
  }
}
