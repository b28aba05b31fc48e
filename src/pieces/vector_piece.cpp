#include "pieces/vector_piece.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace polyarc::detail {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Signed area test: > 0 when (px, py) lies to one side of the line from
// (x1, y1) to (x2, y2), < 0 on the other, 0 on it.
double side_of(double x1, double y1, double x2, double y2, double px, double py) {
  return (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1);
}

// The side of the chord on which the piece's outline points lie, judged by
// the point farthest from the chord; 0 when they lie on it.
double points_side(const VectorPiece& p, const ContourPoints& points) {
  const uint32_t n = outline_size(points);
  const ContourPoint* pts = outline_pixels(points);
  double best = 0, side = 0;
  if (n == 0) return 0;
  for (uint32_t j = (p.outline_first + 1) % n, k = 0; j != p.outline_second && k < n;
       j = j + 1 == n ? 0 : j + 1, ++k) {
    double s = side_of(p.x1, p.y1, p.x2, p.y2, pts[j].col, pts[j].row);
    if (std::abs(s) > best) {
      best = std::abs(s);
      side = s;
    }
  }
  return side;
}

// The angle swept from a to b in the arc's turning direction, in [0, 2 pi).
double turned(const VectorPiece& p, double a, double b) {
  const double d = p.clockwise ? b - a : a - b;
  return std::fmod(d + 2 * kTwoPi, kTwoPi);
}

}  // namespace

PlacedCircle placed_circle(const SegmentFit& s) {
  const double x1 = s.start_col, y1 = s.start_row, x2 = s.end_col, y2 = s.end_row;
  // The fitted centre is a whole pixel, off the chord's perpendicular
  // bisector by up to a pixel; its nearest point on the bisector is
  // equally far from both vertices, so the arc ends on them.
  const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  const double nx = -(y2 - y1), ny = x2 - x1;  // along the bisector
  const double t = ((s.center_col - mx) * nx + (s.center_row - my) * ny) / (nx * nx + ny * ny);
  const double cx = mx + t * nx, cy = my + t * ny;
  return {cx, cy, std::hypot(x1 - cx, y1 - cy)};
}

VectorPiece placed_piece(const SegmentFit& s, const ContourPoints& points, bool on_outline, uint32_t first,
                         uint32_t second) {
  VectorPiece p;
  p.x1 = s.start_col;
  p.y1 = s.start_row;
  p.x2 = s.end_col;
  p.y2 = s.end_row;
  if (on_outline) {
    p.on_outline = true;
    p.outline_first = first;
    p.outline_second = second;
  }
  if (s.radius != 0.0f && !(p.x1 == p.x2 && p.y1 == p.y2)) {
    p.arc = true;
    const PlacedCircle circle = placed_circle(s);
    p.cx = circle.cx;
    p.cy = circle.cy;
    p.r = circle.r;
    const double side = p.on_outline ? points_side(p, points) : 0;
    // Angles grow clockwise on the screen (y downward).
    double t1 = std::atan2(p.y1 - p.cy, p.x1 - p.cx), t2 = std::atan2(p.y2 - p.cy, p.x2 - p.cx);
    double cw = std::fmod(t2 - t1 + 2 * kTwoPi, kTwoPi);
    double mid = t1 + cw / 2;
    double mid_side = side_of(p.x1, p.y1, p.x2, p.y2, p.cx + p.r * std::cos(mid), p.cy + p.r * std::sin(mid));
    bool take_cw = side == 0 ? cw <= std::numbers::pi : (mid_side > 0) == (side > 0);
    p.clockwise = take_cw;
    p.sweep = take_cw ? cw : kTwoPi - cw;
  }
  return p;
}

std::vector<VectorPiece> vector_pieces(const std::vector<SegmentFit>& segments, const ContourPoints& points,
                                       const std::vector<uint32_t>& vertices) {
  const uint32_t L = points.corner_count;
  if (!vertices.empty() && vertices.size() == segments.size()) {
    std::vector<VectorPiece> pieces;
    pieces.reserve(segments.size());
    for (size_t k = 0; k < segments.size(); ++k) {
      const uint32_t from = vertices[k], to = vertices[(k + 1) % vertices.size()];
      const bool on_outline = from < L && to < L;
      pieces.push_back(placed_piece(segments[k], points, on_outline, on_outline ? outline_index(points, from) : 0,
                                    on_outline ? outline_index(points, to) : 0));
    }
    return pieces;
  }
  // The corner points at each place; a boundary on the pixel edges passes
  // some places twice.
  std::map<std::pair<int32_t, int32_t>, std::vector<uint32_t>> index;
  for (uint32_t i = 0; i < L && i < points.points.size(); ++i)
    index[std::pair{points.points[i].row, points.points[i].col}].push_back(i);
  // The pieces follow one another round the outline: each vertex is the
  // corner at its place next after the one before.
  bool placed = false;
  uint32_t at = 0, first = 0;
  const auto next_corner = [&](const std::vector<uint32_t>& corners) {
    if (!placed) return corners.front();
    for (uint32_t c : corners)
      if (c > at) return c;
    return corners.front();
  };

  std::vector<VectorPiece> pieces;
  pieces.reserve(segments.size());
  for (size_t k = 0; k < segments.size(); ++k) {
    const SegmentFit& s = segments[k];
    const auto a = index.find({s.start_row, s.start_col}), b = index.find({s.end_row, s.end_col});
    const bool on_outline = a != index.end() && b != index.end();
    uint32_t from = 0, to = 0;
    if (on_outline) {
      from = a->second.front();
      if (placed && std::find(a->second.begin(), a->second.end(), at) != a->second.end()) from = at;
      if (!placed) first = from;
      at = from;
      placed = true;
      to = next_corner(b->second);
      const bool last = k + 1 == segments.size();
      if ((last || segments.size() == 1) && std::find(b->second.begin(), b->second.end(), first) != b->second.end())
        to = first;
      at = to;
    }
    pieces.push_back(placed_piece(s, points, on_outline, on_outline ? outline_index(points, from) : 0,
                                  on_outline ? outline_index(points, to) : 0));
  }
  return pieces;
}

double arc_start_angle(const VectorPiece& p) { return std::atan2(p.y1 - p.cy, p.x1 - p.cx); }

double distance_from_arc(const VectorPiece& p, double start_angle, double x, double y) {
  const double at = std::atan2(y - p.cy, x - p.cx);
  if (turned(p, start_angle, at) <= p.sweep) return std::abs(std::hypot(x - p.cx, y - p.cy) - p.r);
  return std::min(std::hypot(x - p.x1, y - p.y1), std::hypot(x - p.x2, y - p.y2));
}

double distance_from_piece(const VectorPiece& p, double x, double y) {
  if (p.arc) return distance_from_arc(p, arc_start_angle(p), x, y);
  const double to_first = std::hypot(x - p.x1, y - p.y1), to_second = std::hypot(x - p.x2, y - p.y2);
  const double dx = p.x2 - p.x1, dy = p.y2 - p.y1, length2 = dx * dx + dy * dy;
  if (length2 == 0) return to_first;
  const double t = ((x - p.x1) * dx + (y - p.y1) * dy) / length2;
  if (t <= 0) return to_first;
  if (t >= 1) return to_second;
  return std::abs(side_of(p.x1, p.y1, p.x2, p.y2, x, y)) / std::sqrt(length2);
}

double max_deviation(const std::vector<VectorPiece>& pieces, const ContourPoints& points) {
  const uint32_t n = outline_size(points);
  const ContourPoint* pts = outline_pixels(points);
  double largest = 0;
  for (const VectorPiece& p : pieces) {
    if (!p.on_outline || n == 0) continue;
    // From the first vertex round to the second, both included; a piece
    // whose two vertices are one (a single piece) goes all the way round.
    const uint32_t first = p.outline_first % n, count =
        p.outline_first == p.outline_second ? n : (p.outline_second + n - first) % n + 1;
    for (uint32_t k = 0, j = first; k < count; ++k, j = j + 1 == n ? 0 : j + 1)
      largest = std::max(largest, distance_from_piece(p, pts[j].col, pts[j].row));
  }
  return largest;
}

std::pair<double, double> arc_point(const VectorPiece& p, double f) {
  const double t = std::atan2(p.y1 - p.cy, p.x1 - p.cx) + (p.clockwise ? 1 : -1) * f * p.sweep;
  return {p.cx + p.r * std::cos(t), p.cy + p.r * std::sin(t)};
}

}  // namespace polyarc::detail
