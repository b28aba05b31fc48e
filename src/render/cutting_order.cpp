#include "render/vector_output.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

namespace polyarc::detail {

namespace {

// The outline as a polygon in picture coordinates, arcs cut into short
// chords.
std::vector<std::pair<double, double>> flattened(const std::vector<VectorPiece>& outline) {
  std::vector<std::pair<double, double>> polygon;
  for (const VectorPiece& p : outline) {
    polygon.push_back({p.x1, p.y1});
    if (!p.arc) continue;
    const int steps = std::clamp(static_cast<int>(std::ceil(p.sweep * std::sqrt(p.r))), 4, 256);
    for (int k = 1; k < steps; ++k) polygon.push_back(arc_point(p, double(k) / steps));
  }
  return polygon;
}

// Twice the signed area: > 0 for a polygon that turns clockwise on the
// screen (y downward).
double twice_area(const std::vector<std::pair<double, double>>& polygon) {
  double a = 0;
  for (size_t i = 0, n = polygon.size(); i < n; ++i) {
    const auto& [x1, y1] = polygon[i];
    const auto& [x2, y2] = polygon[(i + 1) % n];
    a += x1 * y2 - x2 * y1;
  }
  return a;
}

bool strictly_inside(const std::vector<std::pair<double, double>>& polygon, double x, double y) {
  bool inside = false;
  for (size_t i = 0, n = polygon.size(), j = n - 1; i < n; j = i++) {
    const auto& [xi, yi] = polygon[i];
    const auto& [xj, yj] = polygon[j];
    if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) inside = !inside;
  }
  return inside;
}

// Whether `inner` lies inside `outer`, given twice their areas: most of its
// points do (outlines of one skeleton may share a few pixels), and it is the
// smaller.
bool lies_inside(const std::vector<std::pair<double, double>>& inner, double inner_area,
                 const std::vector<std::pair<double, double>>& outer, double outer_area) {
  if (inner.empty() || outer.size() < 3 || std::abs(inner_area) >= std::abs(outer_area)) return false;
  size_t in = 0;
  for (const auto& [x, y] : inner) in += strictly_inside(outer, x, y);
  return 2 * in > inner.size();
}

VectorPiece reversed(VectorPiece p) {
  std::swap(p.x1, p.x2);
  std::swap(p.y1, p.y2);
  std::swap(p.outline_first, p.outline_second);
  p.clockwise = !p.clockwise;
  return p;
}

struct Box {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool finite() const { return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1); }
};

// A uniform grid over a box, of about `items` cells, each cell a list of
// what lies in it.
template <typename T>
struct Grid {
  double x0 = 0, y0 = 0, side = 1;
  int32_t columns = 1, rows = 1;
  std::vector<std::vector<T>> cells;

  Grid(const Box& box, size_t items) {
    const double w = box.x1 - box.x0, h = box.y1 - box.y0, n = static_cast<double>(std::max<size_t>(items, 1));
    side = std::max(std::sqrt(w * h / n), std::max(w, h) / n);
    if (!(side > 0)) side = 1;
    x0 = box.x0, y0 = box.y0;
    columns = static_cast<int32_t>(std::min(w / side, n)) + 1;
    rows = static_cast<int32_t>(std::min(h / side, n)) + 1;
    cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  }
  int32_t column(double x) const { return std::clamp(static_cast<int32_t>(std::floor((x - x0) / side)), 0, columns - 1); }
  int32_t row(double y) const { return std::clamp(static_cast<int32_t>(std::floor((y - y0) / side)), 0, rows - 1); }
  std::vector<T>& at(int32_t c, int32_t r) { return cells[static_cast<size_t>(r) * columns + c]; }
  // Calls f(cell) for each cell that meets the box.
  template <typename F>
  void each_cell(const Box& b, F&& f) {
    for (int32_t r = row(b.y0), r1 = row(b.y1); r <= r1; ++r)
      for (int32_t c = column(b.x0), c1 = column(b.x1); c <= c1; ++c) f(at(c, r));
  }
};

// For each outline, the outlines it lies inside. An outline lies inside
// another only if more than half its points lie strictly inside it, so
// within its box widened by a pixel (beyond the rounding of the crossings);
// the pairs whose boxes meet so are found with a grid, and only they are
// tested point by point.
std::vector<std::vector<size_t>> containing_outlines(const std::vector<std::vector<std::pair<double, double>>>& polygons,
                                                     const std::vector<double>& areas) {
  const size_t n = polygons.size();
  std::vector<std::vector<size_t>> around(n);
  std::vector<Box> boxes(n);
  Box all;
  bool finite = true;
  for (size_t i = 0; i < n; ++i) {
    for (const auto& [x, y] : polygons[i]) boxes[i].add(x, y);
    if (polygons[i].empty()) continue;
    finite = finite && boxes[i].finite();
    all.add(boxes[i].x0, boxes[i].y0);
    all.add(boxes[i].x1, boxes[i].y1);
  }
  if (!finite) {  // no place on a grid: every pair
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j)
        if (i != j && lies_inside(polygons[i], areas[i], polygons[j], areas[j])) around[i].push_back(j);
    return around;
  }
  constexpr double kMargin = 1;
  const auto widened = [&](size_t j) {
    Box b = boxes[j];
    b.x0 -= kMargin, b.y0 -= kMargin, b.x1 += kMargin, b.y1 += kMargin;
    return b;
  };
  Grid<size_t> grid(all, n);
  for (size_t j = 0; j < n; ++j)
    if (polygons[j].size() >= 3) grid.each_cell(widened(j), [&](std::vector<size_t>& cell) { cell.push_back(j); });
  std::vector<size_t> seen(n, n);  // the last outline each was a candidate for
  for (size_t i = 0; i < n; ++i) {
    if (polygons[i].empty()) continue;
    const Box& b = boxes[i];
    grid.each_cell(b, [&](const std::vector<size_t>& cell) {
      for (size_t j : cell) {
        if (j == i || seen[j] == i) continue;
        seen[j] = i;
        const Box w = widened(j);
        if (b.x1 < w.x0 || w.x1 < b.x0 || b.y1 < w.y0 || w.y1 < b.y0) continue;
        if (lies_inside(polygons[i], areas[i], polygons[j], areas[j])) around[i].push_back(j);
      }
    });
  }
  return around;
}

// The vertices (first ends of pieces) of the outlines that may be cut
// next, on a grid, for finding the nearest to the tool.
class FreeVertices {
 public:
  FreeVertices(const std::vector<std::vector<VectorPiece>>& outlines, double origin_x, double origin_y)
      : outlines_(outlines), place_in_free_(outlines.size(), kNone), grid_(bounds(outlines, origin_x, origin_y),
                                                                             vertex_count(outlines)) {}

  void add(size_t i) {
    if (place_in_free_[i] != kNone) return;
    if (outlines_[i].empty()) {
      empty_.insert(i);
      place_in_free_[i] = 0;
      return;
    }
    place_in_free_[i] = free_.size();
    free_.push_back(i);
    for (size_t k = 0; k < outlines_[i].size(); ++k)
      grid_.at(grid_.column(outlines_[i][k].x1), grid_.row(outlines_[i][k].y1)).push_back({i, k});
    vertices_ += outlines_[i].size();
  }

  void remove(size_t i) {
    if (place_in_free_[i] == kNone) return;
    if (outlines_[i].empty()) {
      empty_.erase(i);
      place_in_free_[i] = kNone;
      return;
    }
    const size_t place = place_in_free_[i];
    free_[place] = free_.back();
    place_in_free_[free_[place]] = place;
    free_.pop_back();
    place_in_free_[i] = kNone;
    // Each cell the outline's vertices lie in, once.
    std::vector<size_t> cells;
    cells.reserve(outlines_[i].size());
    for (const VectorPiece& p : outlines_[i])
      cells.push_back(static_cast<size_t>(grid_.row(p.y1)) * grid_.columns + grid_.column(p.x1));
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    for (size_t c : cells) std::erase_if(grid_.cells[c], [i](const Vertex& v) { return v.outline == i; });
    vertices_ -= outlines_[i].size();
  }

  bool empty() const { return free_.empty() && empty_.empty(); }

  // The outline to cut next and its vertex nearest to (x, y): the least
  // distance, then the first outline, then its first such vertex; an empty
  // outline (the first of them) only when no other may be cut.
  std::pair<size_t, size_t> nearest(double x, double y) const {
    if (free_.empty()) return {*empty_.begin(), 0};
    Best best;
    const int32_t qc = grid_.column(x), qr = grid_.row(y);
    size_t visited = 0;
    for (int32_t ring = 0;; ++ring) {
      // Whatever lies beyond the rings seen is at least one cell fewer away.
      if (best.found && best.distance < (ring - 1) * grid_.side * (1 - 1e-9)) break;
      if (qc - ring < 0 && qr - ring < 0 && qc + ring >= grid_.columns && qr + ring >= grid_.rows) break;
      if (visited > 2 * vertices_ + 16) {  // few vertices far apart: all of them
        best = Best{};
        for (size_t i : free_)
          for (size_t k = 0; k < outlines_[i].size(); ++k) consider(best, i, k, x, y);
        break;
      }
      const auto scan = [&](int32_t c, int32_t r) {
        if (c < 0 || r < 0 || c >= grid_.columns || r >= grid_.rows) return;
        ++visited;
        for (const Vertex& v : grid_.cells[static_cast<size_t>(r) * grid_.columns + c])
          consider(best, v.outline, v.piece, x, y);
      };
      if (ring == 0) {
        scan(qc, qr);
        continue;
      }
      for (int32_t c = qc - ring; c <= qc + ring; ++c) scan(c, qr - ring), scan(c, qr + ring);
      for (int32_t r = qr - ring + 1; r < qr + ring; ++r) scan(qc - ring, r), scan(qc + ring, r);
    }
    return {best.outline, best.piece};
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Vertex {
    size_t outline, piece;
  };
  struct Best {
    bool found = false;
    double distance = 0;
    size_t outline = 0, piece = 0;
  };

  void consider(Best& best, size_t i, size_t k, double x, double y) const {
    const double d = std::hypot(outlines_[i][k].x1 - x, outlines_[i][k].y1 - y);
    if (!best.found || d < best.distance || (d == best.distance && std::pair{i, k} < std::pair{best.outline, best.piece}))
      best = {true, d, i, k};
  }

  static Box bounds(const std::vector<std::vector<VectorPiece>>& outlines, double x, double y) {
    Box b;
    b.add(x, y);
    for (const auto& outline : outlines)
      for (const VectorPiece& p : outline) b.add(p.x1, p.y1), b.add(p.x2, p.y2);
    return b;
  }
  static size_t vertex_count(const std::vector<std::vector<VectorPiece>>& outlines) {
    size_t n = 0;
    for (const auto& outline : outlines) n += outline.size();
    return n;
  }

  const std::vector<std::vector<VectorPiece>>& outlines_;
  std::vector<size_t> free_;           // the outlines with vertices that may be cut next
  std::vector<size_t> place_in_free_;  // each outline's place in free_, kNone when not there
  std::set<size_t> empty_;             // the outlines without pieces that may be cut next
  Grid<Vertex> grid_;
  size_t vertices_ = 0;                // of the outlines in free_
};

}  // namespace

std::vector<OutlineCut> cutting_plan(const std::vector<std::vector<VectorPiece>>& outlines, int rows) {
  const size_t n = outlines.size();
  std::vector<double> areas(n);
  std::vector<std::vector<size_t>> around;  // the outlines each one lies inside
  {
    std::vector<std::vector<std::pair<double, double>>> polygons;
    polygons.reserve(n);
    for (const auto& outline : outlines) polygons.push_back(flattened(outline));
    for (size_t i = 0; i < n; ++i) areas[i] = twice_area(polygons[i]);
    around = containing_outlines(polygons, areas);
  }
  std::vector<size_t> holes_left(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j : around[i]) ++holes_left[j];
  double at_x = 0, at_y = rows - 1;  // the origin, in picture coordinates
  FreeVertices free(outlines, at_x, at_y);
  for (size_t i = 0; i < n; ++i)
    if (holes_left[i] == 0) free.add(i);
  std::vector<OutlineCut> order;
  order.reserve(n);
  std::vector<bool> done(n, false);
  for (size_t round = 0; round < n; ++round) {
    size_t best = n, best_piece = 0;
    if (!free.empty()) {
      std::tie(best, best_piece) = free.nearest(at_x, at_y);
    } else {
      // Should the containment ever go round in a circle, nothing would be
      // free; then any outline left may go, so that all are cut.
      double best_distance = 0;
      for (size_t i = 0; i < n; ++i) {
        if (done[i]) continue;
        if (outlines[i].empty() && best == n) best = i;
        for (size_t k = 0; k < outlines[i].size(); ++k) {
          const double d = std::hypot(outlines[i][k].x1 - at_x, outlines[i][k].y1 - at_y);
          if (best == n || outlines[best].empty() || d < best_distance) {
            best = i;
            best_piece = k;
            best_distance = d;
          }
        }
      }
    }
    done[best] = true;
    free.remove(best);
    for (size_t j : around[best])
      if (--holes_left[j] == 0 && !done[j]) free.add(j);
    const OutlineCut cut{best, areas[best] < 0, best_piece};
    const std::vector<VectorPiece>& outline = outlines[best];
    if (!outline.empty()) {  // where the cut ends: at the start of the piece it starts at, or where it ends
      const VectorPiece last = cut_piece(outline, cut, outline.size() - 1);
      at_x = last.x2;
      at_y = last.y2;
    }
    order.push_back(cut);
  }
  return order;
}

VectorPiece cut_piece(const std::vector<VectorPiece>& outline, const OutlineCut& cut, size_t k) {
  const size_t n = outline.size();
  // Reversed, the vertex found is the second of its piece, the first of
  // the piece that follows it, which reversing places before it.
  const size_t first = cut.reversed ? (n - cut.nearest) % n : cut.nearest;
  const auto piece = [&](size_t j) { return cut.reversed ? reversed(outline[n - 1 - j]) : outline[j]; };
  const bool closed = piece(n - 1).x2 == piece(0).x1 && piece(n - 1).y2 == piece(0).y1;
  return piece(closed ? (first + k) % n : k);
}

std::vector<std::vector<VectorPiece>> cutting_order(const std::vector<std::vector<VectorPiece>>& outlines, int rows) {
  std::vector<std::vector<VectorPiece>> order;
  for (const OutlineCut& cut : cutting_plan(outlines, rows)) {
    const std::vector<VectorPiece>& outline = outlines[cut.outline];
    order.emplace_back();
    for (size_t k = 0; k < outline.size(); ++k) order.back().push_back(cut_piece(outline, cut, k));
  }
  return order;
}
}  // namespace polyarc::detail
