#include "contour/outlines.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "contour/chain_code.h"
#include "contour/contour.h"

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
// start closes the list as point corner_count. The walk may pass a pixel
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
  c.corner_count = static_cast<uint32_t>(c.points.size());
  c.points.push_back(start);
  return c;
}

// Walks the pixel set as trace_chain_code walks a skeleton, on a picture of
// its bounding box only, and gives its corner points in band coordinates.
StageResult<ContourPoints> walk_set(const Cells& g, const PixelSet& set, const StageReport& report) {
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
  StageResult<ChainCode> chain = trace_chain_code(static_cast<const Image&>(box), report);
  if (!chain) return chain.failure();
  std::vector<uint8_t>& codes = chain->codes;
  if (!codes.empty()) codes.pop_back();  // the terminator
  const ContourPoint start{static_cast<int32_t>(chain->start_row) + top, static_cast<int32_t>(chain->start_col) + left};
  return closed_walk_points(start, codes);
}

// The boundaries of a filled figure on the pixel edges.
//
// A boundary is walked with the figure on its right-hand side (y downward:
// an outer boundary turns clockwise on the screen, a hole's boundary
// counter-clockwise), one lattice step along a pixel edge at a time. At
// each lattice point the two pixels ahead decide: the one ahead on the left
// is figure, turn left; else the one ahead on the right is figure, go on;
// else turn right. Where two figure pixels touch only at a corner, the walk
// turns left onto the other one, so the figure is 8-connected and the
// ground 4-connected.

// Directions of a lattice step: 0 up, 1 right, 2 down, 3 left.
constexpr int32_t kEdgeRowStep[4] = {-1, 0, 1, 0};
constexpr int32_t kEdgeColStep[4] = {0, 1, 0, -1};

// The band as bytes with a frame of ground around it: bit 0 is set on
// figure pixels, bit 1 + s once the edge on side s (0 top, 1 right, 2
// bottom, 3 left) of a figure pixel has been walked.
struct EdgeGrid {
  size_t width = 0;  // band cols + 2
  std::vector<uint8_t> cell;

  // Pixel (r, c) of the band, -1 <= r <= rows, -1 <= c <= cols.
  size_t at(int32_t r, int32_t c) const {
    return (static_cast<size_t>(r + 1)) * width + static_cast<size_t>(c + 1);
  }
  bool figure(int32_t r, int32_t c) const { return (cell[at(r, c)] & 1) != 0; }
};

// The figure pixel whose edge the step from lattice point (R, C) in
// direction q runs along, and the side of that pixel.
std::pair<ContourPoint, int> edge_of_step(int32_t R, int32_t C, int q) {
  switch (q) {
    case 1:
      return {{R, C}, 0};  // along the top of (R, C)
    case 2:
      return {{R, C - 1}, 1};  // down the right of (R, C - 1)
    case 3:
      return {{R - 1, C - 1}, 2};  // along the bottom of (R - 1, C - 1)
    default:
      return {{R - 1, C}, 3};  // up the left of (R - 1, C)
  }
}

// The direction the walk takes at lattice point (R, C), arriving in
// direction q.
int next_direction(const EdgeGrid& g, int32_t R, int32_t C, int q) {
  // The pixels ahead on the left and on the right.
  ContourPoint left, right;
  switch (q) {
    case 1:
      left = {R - 1, C}, right = {R, C};
      break;
    case 2:
      left = {R, C}, right = {R, C - 1};
      break;
    case 3:
      left = {R, C - 1}, right = {R - 1, C - 1};
      break;
    default:
      left = {R - 1, C - 1}, right = {R - 1, C};
      break;
  }
  if (g.figure(left.row, left.col)) return (q + 3) % 4;
  if (g.figure(right.row, right.col)) return q;
  return (q + 1) % 4;
}

// Twice the signed area the lattice path encloses (> 0 clockwise on the
// screen).
int64_t twice_signed_area(const std::vector<ContourPoint>& path) {
  int64_t a = 0;
  for (size_t j = 0, n = path.size(); j < n; ++j) {
    const ContourPoint p = path[j], q = path[(j + 1) % n];
    a += int64_t{p.col} * q.row - int64_t{q.col} * p.row;
  }
  return a;
}

// The boundary through the edge on side `side` of figure pixel (r, c),
// walked round once and marked as walked: its lattice points from its
// least one (row by row), which is a corner visited once, every turn a
// corner point.
ContourPoints walk_boundary(EdgeGrid& g, int32_t r, int32_t c, int side) {
  const int32_t start_R[4] = {r, r, r + 1, r + 1}, start_C[4] = {c, c + 1, c + 1, c};
  const int q0 = (side + 1) % 4;
  std::vector<ContourPoint> path;
  std::vector<uint8_t> turns;  // 1 where the walk turns
  int32_t R = start_R[side], C = start_C[side];
  int q = q0;
  do {
    path.push_back({R, C});
    const auto [pixel, s] = edge_of_step(R, C, q);
    g.cell[g.at(pixel.row, pixel.col)] |= static_cast<uint8_t>(2u << s);
    R += kEdgeRowStep[q], C += kEdgeColStep[q];
    const int next = next_direction(g, R, C, q);
    turns.push_back(next != q);
    q = next;
  } while (R != start_R[side] || C != start_C[side] || q != q0);
  // turns[j] tells of the point after path[j]; the least point starts.
  const size_t n = path.size();
  size_t first = 0;
  for (size_t j = 1; j < n; ++j)
    if (path[j].row < path[first].row || (path[j].row == path[first].row && path[j].col < path[first].col)) first = j;
  ContourPoints b;
  b.on_pixel_edges = true;
  // Exactly as many as are kept: a picture of specks holds tens of
  // thousands of these.
  const size_t corners = static_cast<size_t>(std::count(turns.begin(), turns.end(), uint8_t{1}));
  b.pixels.reserve(n);
  b.points.reserve(corners + 1);
  b.pixel_index.reserve(corners);
  for (size_t k = 0; k < n; ++k) {
    const size_t j = (first + k) % n;
    b.pixels.push_back(path[j]);
    if (turns[(j + n - 1) % n]) {
      b.points.push_back(path[j]);
      b.pixel_index.push_back(static_cast<uint32_t>(k));
    }
  }
  b.corner_count = static_cast<uint32_t>(b.points.size());
  b.points.push_back(b.pixels.front());
  return b;
}

size_t edge_boundaries(const Matrix& band, uint32_t min_area, const OutlineSink& take) {
  EdgeGrid g;
  g.width = static_cast<size_t>(band.cols) + 2;
  g.cell.assign(g.width * (static_cast<size_t>(band.rows) + 2), 0);
  for (int32_t r = 0; r < band.rows; ++r)
    for (int32_t c = 0; c < band.cols; ++c) g.cell[g.at(r, c)] = band.at(r, c) == 0;
  size_t count = 0;
  for (int32_t r = 0; r < band.rows; ++r)
    for (int32_t c = 0; c < band.cols; ++c) {
      if (!g.figure(r, c)) continue;
      for (int side = 0; side < 4; ++side) {
        if (g.figure(r + kEdgeRowStep[side], c + kEdgeColStep[side]) || (g.cell[g.at(r, c)] & (2u << side)) != 0)
          continue;
        ContourPoints b = walk_boundary(g, r, c, side);
        const uint64_t area = static_cast<uint64_t>(std::llabs(twice_signed_area(b.pixels)) / 2);
        if (area < min_area) continue;
        take(std::move(b));
        ++count;
      }
    }
  return count;
}

}  // namespace

ContourPoint edge_pixel(ContourPoint a, ContourPoint b) {
  for (int q = 0; q < 4; ++q)
    if (b.row - a.row == kEdgeRowStep[q] && b.col - a.col == kEdgeColStep[q]) return edge_of_step(a.row, a.col, q).first;
  return a;
}

StageResult<std::vector<ContourPoints>> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels,
                                                       const StageReport& report) {
  std::vector<ContourPoints> outlines;
  const StageResult<size_t> found = find_outlines(
      band, kind, min_pixels, [&outlines](ContourPoints&& points) { outlines.push_back(std::move(points)); }, report);
  if (!found) return found.failure();
  return outlines;
}

StageResult<size_t> find_outlines(const Image& band, FigureKind kind, uint32_t min_pixels, const OutlineSink& take,
                                  const StageReport& report) {
  if (band.image_ptr.empty()) return size_t{0};
  try {
    if (kind == FigureKind::filled) return edge_boundaries(band.image_ptr[0], min_pixels, take);
    Cells g = make_cells(band.image_ptr[0]);
    prune_open_ends(g);
    const std::vector<int32_t> figure_component = label_components(g, true);
    const std::vector<int32_t> ground_component = label_components(g, false);

    // The figure component around each bounded ground region: the one just
    // above the region's first cell.
    std::vector<int32_t> around;
    for (size_t cell = 0; cell < g.figure.size(); ++cell) {
      const int32_t region = ground_component[cell];
      if (region < 0 || static_cast<size_t>(region) < around.size()) continue;
      around.resize(static_cast<size_t>(region) + 1, -1);
      if (region > 0) around[static_cast<size_t>(region)] = figure_component[cell - g.width];
    }

    // One pixel set per (figure component, ground region) that gives a
    // loop, in the order of the first pixel met.
    std::map<std::pair<int32_t, int32_t>, size_t> slot;
    std::vector<PixelSet> sets;
    for (size_t cell = 0; cell < g.figure.size(); ++cell) {
      if (!g.figure[cell]) continue;
      const int32_t component = figure_component[cell];
      for (int k = 0; k < 8; ++k) {
        const int32_t region = ground_component[cell + g.step8[k]];
        if (region <= 0 || around[static_cast<size_t>(region)] != component) continue;
        const auto [it, added] = slot.try_emplace({component, region}, sets.size());
        if (added) sets.emplace_back();
        std::vector<size_t>& cells = sets[it->second].cells;
        if (cells.empty() || cells.back() != cell) cells.push_back(cell);
      }
    }

    size_t count = 0;
    for (const PixelSet& set : sets) {
      StageResult<ContourPoints> points = walk_set(g, set, report);
      if (!points) return points.failure();
      if (points->corner_count == 0 || outline_size(*points) < min_pixels) continue;
      take(std::move(*points));
      ++count;
    }
    return count;
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::buffers});
    return StageFailure::out_of_memory;
  }
}

ContourPoints with_every_corner(const ContourPoints& walk) {
  const size_t n = walk.pixels.size();
  if (n < 2 || walk.on_pixel_edges) return walk;
  std::vector<uint8_t> codes;
  codes.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    const ContourPoint a = walk.pixels[j], b = walk.pixels[(j + 1) % n];
    int code = -1;
    for (int d = 0; d < 8; ++d)
      if (b.row - a.row == kChainRowStep[d] && b.col - a.col == kChainColStep[d]) code = d;
    if (code < 0 || (!codes.empty() && code == (codes.back() + 4) % 8)) return walk;  // not a closed walk
    codes.push_back(static_cast<uint8_t>(code));
  }
  if (codes.front() == (codes.back() + 4) % 8) return walk;
  ContourPoints every = closed_walk_points(walk.pixels.front(), codes);
  return every.corner_count >= walk.corner_count ? every : walk;
}

}  // namespace polyarc::detail
