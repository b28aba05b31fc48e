#include "render/vector_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <utility>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Signed area test: > 0 when (px, py) lies to one side of the line from
// (x1, y1) to (x2, y2), < 0 on the other, 0 on it.
double side_of(double x1, double y1, double x2, double y2, double px, double py) {
  return (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1);
}

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", std::abs(v) < 5e-5 ? 0.0 : v);
  return buf;
}

// An angle in degrees with enough decimals that the point it gives on a
// circle of radius r moves by less than the 0.00005 of the coordinates.
std::string angle_number(double degrees, double r) {
  const int decimals = std::clamp(static_cast<int>(std::ceil(std::log10(std::max(r, 1.0)))) + 3, 4, 15);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, degrees);
  return buf;
}

// The side of the chord on which the piece's outline points lie, judged by
// the point farthest from the chord; 0 when they lie on it.
double points_side(const VectorPiece& p, const ContourPoints& points) {
  const uint32_t n = outline_size(points);
  const ContourPoint* pts = outline_pixels(points);
  double best = 0, side = 0;
  if (n == 0) return 0;
  for (uint32_t j = (p.outline_first + 1) % n, k = 0; j != p.outline_second && k < n; j = (j + 1) % n, ++k) {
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

std::vector<VectorPiece> vector_pieces(const std::vector<SegmentFit>& segments, const ContourPoints& points) {
  const uint32_t L = points.contour_length;
  std::map<std::pair<int32_t, int32_t>, uint32_t> index;
  for (uint32_t i = 0; i < L && i < points.points.size(); ++i) index.emplace(std::pair{points.points[i].row, points.points[i].col}, i);

  std::vector<VectorPiece> pieces;
  pieces.reserve(segments.size());
  for (const SegmentFit& s : segments) {
    VectorPiece p;
    p.x1 = s.start_col;
    p.y1 = s.start_row;
    p.x2 = s.end_col;
    p.y2 = s.end_row;
    const auto a = index.find({s.start_row, s.start_col}), b = index.find({s.end_row, s.end_col});
    if (a != index.end() && b != index.end()) {
      p.on_outline = true;
      p.outline_first = outline_index(points, a->second);
      p.outline_second = outline_index(points, b->second);
    }
    if (s.radius != 0.0f && !(p.x1 == p.x2 && p.y1 == p.y2)) {
      p.arc = true;
      // The fitted centre is a whole pixel, off the chord's perpendicular
      // bisector by up to a pixel; its nearest point on the bisector is
      // equally far from both vertices, so the arc ends on them.
      const double mx = (p.x1 + p.x2) / 2, my = (p.y1 + p.y2) / 2;
      const double nx = -(p.y2 - p.y1), ny = p.x2 - p.x1;  // along the bisector
      const double t = ((s.center_col - mx) * nx + (s.center_row - my) * ny) / (nx * nx + ny * ny);
      p.cx = mx + t * nx;
      p.cy = my + t * ny;
      p.r = std::hypot(p.x1 - p.cx, p.y1 - p.cy);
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
    pieces.push_back(p);
  }
  return pieces;
}

double distance_from_piece(const VectorPiece& p, double x, double y) {
  const double to_first = std::hypot(x - p.x1, y - p.y1), to_second = std::hypot(x - p.x2, y - p.y2);
  if (p.arc) {
    const double start = std::atan2(p.y1 - p.cy, p.x1 - p.cx), at = std::atan2(y - p.cy, x - p.cx);
    if (turned(p, start, at) <= p.sweep) return std::abs(std::hypot(x - p.cx, y - p.cy) - p.r);
    return std::min(to_first, to_second);
  }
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

std::string to_svg(const std::vector<VectorPiece>& pieces, int rows, int cols) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(cols) + "\" height=\"" +
       std::to_string(rows) + "\" viewBox=\"0 0 " + std::to_string(cols) + " " + std::to_string(rows) + "\">\n";
  s += "<!-- polyarc: x = col, y = row (downward), pixels -->\n";
  for (const VectorPiece& p : pieces) {
    s += "<path fill=\"none\" stroke=\"#00ff00\" stroke-width=\"1\" d=\"M " + number(p.x1) + " " + number(p.y1);
    if (p.arc)
      s += " A " + number(p.r) + " " + number(p.r) + " 0 " + (p.sweep > std::numbers::pi ? "1" : "0") + " " +
           (p.clockwise ? "1" : "0") + " " + number(p.x2) + " " + number(p.y2);
    else
      s += " L " + number(p.x2) + " " + number(p.y2);
    s += "\"/>\n";
  }
  s += "</svg>\n";
  return s;
}

std::string to_dxf(const std::vector<VectorPiece>& pieces, int rows) {
  auto y = [rows](double row) { return rows - 1 - row; };
  auto degrees = [](double radians) {
    double d = std::fmod(radians * 180 / std::numbers::pi + 720, 360);
    return d;
  };
  std::string s = "0\nSECTION\n2\nENTITIES\n";
  for (const VectorPiece& p : pieces) {
    if (!p.arc) {
      s += "0\nLINE\n8\n0\n10\n" + number(p.x1) + "\n20\n" + number(y(p.y1)) + "\n30\n0.0\n11\n" + number(p.x2) +
           "\n21\n" + number(y(p.y2)) + "\n31\n0.0\n";
      continue;
    }
    // With y upward, screen clockwise is still clockwise; an ARC runs
    // counter-clockwise from its start angle to its end angle.
    double a1 = std::atan2(y(p.y1) - y(p.cy), p.x1 - p.cx), a2 = std::atan2(y(p.y2) - y(p.cy), p.x2 - p.cx);
    double start = p.clockwise ? a2 : a1, end = p.clockwise ? a1 : a2;
    s += "0\nARC\n8\n0\n10\n" + number(p.cx) + "\n20\n" + number(y(p.cy)) + "\n30\n0.0\n40\n" + number(p.r) +
         "\n50\n" + angle_number(degrees(start), p.r) + "\n51\n" + angle_number(degrees(end), p.r) + "\n";
  }
  s += "0\nENDSEC\n0\nEOF\n";
  return s;
}

std::string to_gcode(const std::vector<VectorPiece>& pieces, int rows) {
  auto y = [rows](double row) { return rows - 1 - row; };
  std::string s = "(polyarc: units are pixels; x = col, y = rows - 1 - row)\nG90 G17\n";
  bool first = true;
  double at_x = 0, at_y = 0;
  for (const VectorPiece& p : pieces) {
    if (first || p.x1 != at_x || p.y1 != at_y) s += "G00 X" + number(p.x1) + " Y" + number(y(p.y1)) + "\n";
    first = false;
    if (p.arc)
      s += std::string(p.clockwise ? "G02" : "G03") + " X" + number(p.x2) + " Y" + number(y(p.y2)) + " I" +
           number(p.cx - p.x1) + " J" + number(y(p.cy) - y(p.y1)) + "\n";
    else
      s += "G01 X" + number(p.x2) + " Y" + number(y(p.y2)) + "\n";
    at_x = p.x2;
    at_y = p.y2;
  }
  s += "M02\n";
  return s;
}
