#include "contour/outlines.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "contour/chain_code.h"
#include "contour/contour.h"
#include "imaging/image.h"

namespace polyarc::detail {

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
std::vector<int32_t> label_components(const Cells& g, bool of_figure) {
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

// The corner points of a closed walk of `codes` from `start` (its last step
// leads back into the start; an open walk is closed by its last piece): the
// start, then the far end of every run of equal codes but the one that ends
// on the start, with every pixel of the walk as the outline. Unlike
// chain_to_points, which keeps the last corner of the walk out of the
// vertices, every corner can be a vertex (all four of a rectangle's): the
// start closes the list as point contour_length. The walk may pass a pixel
// twice, round a figure's neck of one pixel; such a pixel is one corner.
// Empty for a walk of no step.
ContourPoints closed_walk_points(ContourPoint start, const std::vector<uint8_t>& codes) {
  ContourPoints c;
  if (codes.empty()) return c;
  // A pixel the walk passes twice is a corner once only, where it is met
  // first: a vertex names its corner by the pixel.
  std::set<std::pair<int32_t, int32_t>> corners;
  const auto add_corner = [&](ContourPoint p, size_t j) {
    if (!corners.insert({p.row, p.col}).second) return;
    c.points.push_back(p);
    c.pixel_index.push_back(static_cast<uint32_t>(j));
  };
  add_corner(start, 0);
  ContourPoint at = start;
  for (size_t j = 0; j < codes.size(); ++j) {
    c.pixels.push_back(at);
    at = ContourPoint{at.row + kChainRowStep[codes[j]], at.col + kChainColStep[codes[j]]};
    const bool run_ends = j + 1 == codes.size() || codes[j + 1] != codes[j];
    if (run_ends && j + 1 < codes.size()) {
      add_corner(at, j + 1);
    } else if (run_ends && (at.row != start.row || at.col != start.col)) {  // an open walk's far end
      c.pixels.push_back(at);
      add_corner(at, j + 1);
    }
  }
  c.contour_length = static_cast<uint32_t>(c.points.size());
  c.points.push_back(start);
  return c;
}

// Steps that go straight back cancel: a spur of one pixel's width has no
// area, so the boundary round it is left out. Cyclic: a start on such a
// spur's tip moves back to its root.
void cancel_reversals(ContourPoint& start, std::vector<uint8_t>& codes) {
  std::vector<uint8_t> kept;
  for (uint8_t code : codes) {
    if (!kept.empty() && kept.back() == (code + 4) % 8)
      kept.pop_back();
    else
      kept.push_back(code);
  }
  size_t first = 0, end = kept.size();
  while (end - first >= 2 && kept[first] == (kept[end - 1] + 4) % 8) {
    start = ContourPoint{start.row + kChainRowStep[kept[first]], start.col + kChainColStep[kept[first]]};
    ++first, --end;
  }
  codes.assign(kept.begin() + static_cast<ptrdiff_t>(first), kept.begin() + static_cast<ptrdiff_t>(end));
}

// The direction code of a step of one row and one col at most; -1 for none.
int code_of(int dr, int dc) {
  for (int d = 0; d < 8; ++d)
    if (kChainRowStep[d] == dr && kChainColStep[d] == dc) return d;
  return -1;
}

// The boundary of a filled figure's component that faces one ground
// region, followed round from `start` (a figure cell 4-adjacent to the
// region) with `ground` (the code of such a neighbour) behind it: at each
// pixel the neighbours are tried clockwise from the ground pixel behind,
// and the first figure pixel is the next one. The pixels tried before it
// are 4-connected to the one behind, so the walk keeps the same region on
// its side throughout. It ends when it leaves the start for the second
// pixel again. Gives the codes of the closed walk.
std::vector<uint8_t> follow_boundary(const Cells& g, size_t start, int ground) {
  std::vector<uint8_t> codes;
  size_t at = start;
  int behind = ground;
  int first_step = -1;
  for (;;) {
    int next = -1;
    for (int k = 1; k <= 8; ++k) {
      const int d = (behind + k) % 8;
      if (g.figure[at + g.step8[d]]) {
        next = d;
        break;
      }
    }
    if (next < 0) return codes;  // a single pixel
    if (at == start && next == first_step) return codes;
    if (first_step < 0) first_step = next;
    codes.push_back(static_cast<uint8_t>(next));
    const int before = (next + 7) % 8;  // the ground pixel tried last
    behind = code_of(kChainRowStep[before] - kChainRowStep[next], kChainColStep[before] - kChainColStep[next]);
    at += g.step8[next];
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
  StageResult<ChainCode> chain = trace_chain_code(static_cast<const Image&>(box), out);
  if (!chain) return chain.failure();
  std::vector<uint8_t>& codes = chain->codes;
  if (!codes.empty()) codes.pop_back();  // the terminator
  const ContourPoint start{static_cast<int32_t>(chain->start_row) + top, static_cast<int32_t>(chain->start_col) + left};
  return closed_walk_points(start, codes);
}

// The boundary of the filled figure's component round the pixel set's first
// cell that faces `region`.
ContourPoints boundary_points(const Cells& g, const PixelSet& set, const std::vector<int32_t>& ground_component,
                              int32_t region) {
  const size_t start = set.cells.front();
  int ground = -1;
  for (int d : {0, 6, 4, 2})  // up, left, down, right
    if (ground_component[start + g.step8[d]] == region) {
      ground = d;
      break;
    }
  std::vector<uint8_t> codes = follow_boundary(g, start, ground);
  ContourPoint first{g.row(start), g.col(start)};
  cancel_reversals(first, codes);
  return closed_walk_points(first, codes);
}

}  // namespace

StageResult<std::vector<ContourPoints>> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels,
                                                       std::ostream& out) {
  if (band.image_ptr.empty()) return std::vector<ContourPoints>{};
  try {
    Cells g = make_cells(band.image_ptr[0]);
    if (kind == FigureKind::stroke) prune_open_ends(g);
    const std::vector<int32_t> figure_component = label_components(g, true);
    const std::vector<int32_t> ground_component = label_components(g, false);

    // For a stroke, the figure component around each bounded ground region:
    // the one just above the region's first cell.
    std::vector<int32_t> around;
    if (kind == FigureKind::stroke) {
      for (size_t cell = 0; cell < g.figure.size(); ++cell) {
        const int32_t region = ground_component[cell];
        if (region < 0 || static_cast<size_t>(region) < around.size()) continue;
        around.resize(static_cast<size_t>(region) + 1, -1);
        if (region > 0) around[static_cast<size_t>(region)] = figure_component[cell - g.width];
      }
    }

    // One pixel set per (figure component, ground region) that gives an
    // outline, in the order of the first pixel met.
    std::map<std::pair<int32_t, int32_t>, size_t> slot;
    std::vector<PixelSet> sets;
    std::vector<int32_t> set_region;
    const bool filled = kind == FigureKind::filled;
    const ptrdiff_t* steps = filled ? g.step4 : g.step8;
    const int count = filled ? 4 : 8;
    for (size_t cell = 0; cell < g.figure.size(); ++cell) {
      if (!g.figure[cell]) continue;
      const int32_t component = figure_component[cell];
      for (int k = 0; k < count; ++k) {
        const int32_t region = ground_component[cell + steps[k]];
        if (region < 0) continue;
        if (!filled && (region == 0 || around[static_cast<size_t>(region)] != component)) continue;
        const auto [it, added] = slot.try_emplace({component, region}, sets.size());
        if (added) sets.emplace_back(), set_region.push_back(region);
        std::vector<size_t>& cells = sets[it->second].cells;
        if (cells.empty() || cells.back() != cell) cells.push_back(cell);
      }
    }

    std::vector<ContourPoints> outlines;
    for (size_t i = 0; i < sets.size(); ++i) {
      StageResult<ContourPoints> points = filled ? boundary_points(g, sets[i], ground_component, set_region[i])
                                                 : walk_set(g, sets[i], out);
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

}  // namespace polyarc::detail
