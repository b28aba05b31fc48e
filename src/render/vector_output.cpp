#include "render/vector_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <utility>

namespace polyarc::detail {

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
  return p;
}

std::vector<VectorPiece> vector_pieces(const std::vector<SegmentFit>& segments, const ContourPoints& points,
                                       const std::vector<uint32_t>& vertices) {
  const uint32_t L = points.contour_length;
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

namespace {

// Where the files put a picture point: in pixels, or in millimetres.
struct Placement {
  int top = 0;       // y of row 0: rows - 1 on pixel centres, rows on pixel corners
  double scale = 1;  // file units a pixel
  double x(double col) const { return col * scale; }
  double y_up(double row) const { return (top - row) * scale; }
};

Placement placement(int rows, const VectorUnits& units) {
  return {units.pixel_edges ? rows : rows - 1, units.mm_per_pixel > 0 ? units.mm_per_pixel : 1.0};
}

// A number without the trailing zeros of its four decimals: "300", "55.88".
std::string short_number(double v) {
  std::string s = number(v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The arc's point a fraction `f` of the way from its first vertex.
std::pair<double, double> arc_point(const VectorPiece& p, double f) {
  const double t = std::atan2(p.y1 - p.cy, p.x1 - p.cx) + (p.clockwise ? 1 : -1) * f * p.sweep;
  return {p.cx + p.r * std::cos(t), p.cy + p.r * std::sin(t)};
}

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

// Whether `inner` lies inside `outer`: most of its points do (outlines of
// one skeleton may share a few pixels), and it is the smaller.
bool lies_inside(const std::vector<std::pair<double, double>>& inner,
                 const std::vector<std::pair<double, double>>& outer) {
  if (inner.empty() || outer.size() < 3 || std::abs(twice_area(inner)) >= std::abs(twice_area(outer))) return false;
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

// The outlines in cutting order, each turning clockwise (as seen, on the
// screen as with y upward) and beginning at its vertex nearest to where the tool is: from the
// origin, every outline after all the outlines inside it, and among those
// that may come next, the nearest.
std::vector<std::vector<VectorPiece>> cutting_order(const std::vector<std::vector<VectorPiece>>& outlines, int rows) {
  const size_t n = outlines.size();
  std::vector<std::vector<std::pair<double, double>>> polygons;
  for (const auto& outline : outlines) polygons.push_back(flattened(outline));
  std::vector<size_t> holes_left(n, 0);
  std::vector<std::vector<size_t>> around(n);  // the outlines each one lies inside
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j && lies_inside(polygons[i], polygons[j])) {
        ++holes_left[j];
        around[i].push_back(j);
      }
  std::vector<std::vector<VectorPiece>> order;
  std::vector<bool> done(n, false);
  double at_x = 0, at_y = rows - 1;  // the origin, in picture coordinates
  for (size_t round = 0; round < n; ++round) {
    // Should the containment ever go round in a circle, nothing would be
    // free; then any outline left may go, so that all are cut.
    bool any_free = false;
    for (size_t i = 0; i < n; ++i) any_free = any_free || (!done[i] && holes_left[i] == 0);
    size_t best = n, best_piece = 0;
    double best_distance = 0;
    for (size_t i = 0; i < n; ++i) {
      if (done[i] || (holes_left[i] > 0 && any_free)) continue;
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
    done[best] = true;
    for (size_t j : around[best]) --holes_left[j];
    std::vector<VectorPiece> outline = outlines[best];
    if (twice_area(polygons[best]) < 0) {
      std::reverse(outline.begin(), outline.end());
      for (VectorPiece& p : outline) p = reversed(p);
      // The vertex found is now the second of its piece, the first of the
      // piece that follows it, which reversing placed before it.
      best_piece = outline.empty() ? 0 : (outline.size() - best_piece) % outline.size();
    }
    const bool closed = !outline.empty() && outline.back().x2 == outline.front().x1 &&
                        outline.back().y2 == outline.front().y1;
    if (closed) std::rotate(outline.begin(), outline.begin() + best_piece, outline.end());
    if (!outline.empty()) {
      at_x = outline.back().x2;
      at_y = outline.back().y2;
    }
    order.push_back(std::move(outline));
  }
  return order;
}

}  // namespace

std::string to_svg(const std::vector<std::vector<VectorPiece>>& outlines, int rows, int cols, const VectorUnits& units) {
  const bool mm = units.mm_per_pixel > 0;
  const std::string width = mm ? short_number(cols * units.mm_per_pixel) + "mm" : std::to_string(cols);
  const std::string height = mm ? short_number(rows * units.mm_per_pixel) + "mm" : std::to_string(rows);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string origin = units.pixel_edges ? "0 0 " : "-0.5 -0.5 ";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"" + origin +
       std::to_string(cols) + " " + std::to_string(rows) + "\">\n";
  const std::string frame = units.pixel_edges ? "pixel corners" : "pixel centres";
  s += mm ? "<!-- polyarc: x = col, y = row (downward), " + frame + " on whole numbers, pixels of " +
                short_number(units.mm_per_pixel) + " mm -->\n"
          : "<!-- polyarc: x = col, y = row (downward), " + frame + " on whole numbers -->\n";
  auto draw = [](const VectorPiece& p) {
    if (p.arc)
      return " A " + number(p.r) + " " + number(p.r) + " 0 " + (p.sweep > std::numbers::pi ? "1" : "0") + " " +
             (p.clockwise ? "1" : "0") + " " + number(p.x2) + " " + number(p.y2);
    return " L " + number(p.x2) + " " + number(p.y2);
  };
  const std::string path = "<path fill=\"none\" stroke=\"#00ff00\" stroke-width=\"1\" d=\"";
  if (units.filled) {
    // One path: each outline a closed subpath, the holes left open.
    std::string d;
    for (const auto& outline : outlines) {
      if (outline.empty()) continue;
      std::string at;
      for (const VectorPiece& p : outline) {
        const std::string start = number(p.x1) + " " + number(p.y1);
        if (start != at) d += (d.empty() ? "M " : " M ") + start;
        d += draw(p);
        at = number(p.x2) + " " + number(p.y2);
      }
      d += " Z";
    }
    s += "<path fill=\"#000000\" fill-rule=\"evenodd\" stroke=\"none\" d=\"" + d + "\"/>\n";
  } else if (outlines.size() == 1) {
    for (const VectorPiece& p : outlines[0]) s += path + "M " + number(p.x1) + " " + number(p.y1) + draw(p) + "\"/>\n";
  } else {
    for (const auto& outline : outlines) {
      if (outline.empty()) continue;
      std::string d, at;
      for (const VectorPiece& p : outline) {
        const std::string start = number(p.x1) + " " + number(p.y1);
        if (start != at) d += (d.empty() ? "M " : " M ") + start;
        d += draw(p);
        at = number(p.x2) + " " + number(p.y2);
      }
      s += path + d + "\"/>\n";
    }
  }
  s += "</svg>\n";
  return s;
}

std::string to_dxf(const std::vector<std::vector<VectorPiece>>& outlines, int rows, const VectorUnits& units) {
  const Placement at = placement(rows, units);
  auto degrees = [](double radians) { return std::fmod(radians * 180 / std::numbers::pi + 720, 360); };
  const bool layers = outlines.size() > 1;
  std::string s;
  // Millimetres are units 4; a drawing in pixels says it has no unit (0),
  // which readers would otherwise take for their own default (often metres).
  if (units.mm_per_pixel > 0)
    s += "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n9\n$MEASUREMENT\n70\n1\n0\nENDSEC\n";
  else
    s += "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n0\n0\nENDSEC\n";
  if (layers) {
    s += "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n70\n1\n0\nLTYPE\n2\nCONTINUOUS\n70\n0\n3\nSolid line\n72\n65\n73\n0\n"
         "40\n0.0\n0\nENDTAB\n0\nTABLE\n2\nLAYER\n70\n" + std::to_string(outlines.size()) + "\n";
    for (size_t k = 1; k <= outlines.size(); ++k)
      s += "0\nLAYER\n2\nOUTLINE" + std::to_string(k) + "\n70\n0\n62\n" + std::to_string(1 + (k - 1) % 7) +
           "\n6\nCONTINUOUS\n";
    s += "0\nENDTAB\n0\nENDSEC\n";
  }
  s += "0\nSECTION\n2\nENTITIES\n";
  for (size_t k = 0; k < outlines.size(); ++k) {
    const std::string layer = layers ? "OUTLINE" + std::to_string(k + 1) : "0";
    for (const VectorPiece& p : outlines[k]) {
      if (!p.arc) {
        s += "0\nLINE\n8\n" + layer + "\n10\n" + number(at.x(p.x1)) + "\n20\n" + number(at.y_up(p.y1)) +
             "\n30\n0.0\n11\n" + number(at.x(p.x2)) + "\n21\n" + number(at.y_up(p.y2)) + "\n31\n0.0\n";
        continue;
      }
      // With y upward, screen clockwise is still clockwise; an ARC runs
      // counter-clockwise from its start angle to its end angle.
      const double a1 = std::atan2(at.y_up(p.y1) - at.y_up(p.cy), at.x(p.x1) - at.x(p.cx));
      const double a2 = std::atan2(at.y_up(p.y2) - at.y_up(p.cy), at.x(p.x2) - at.x(p.cx));
      const double start = p.clockwise ? a2 : a1, end = p.clockwise ? a1 : a2, r = p.r * at.scale;
      s += "0\nARC\n8\n" + layer + "\n10\n" + number(at.x(p.cx)) + "\n20\n" + number(at.y_up(p.cy)) +
           "\n30\n0.0\n40\n" + number(r) + "\n50\n" + angle_number(degrees(start), r) + "\n51\n" +
           angle_number(degrees(end), r) + "\n";
    }
  }
  s += "0\nENDSEC\n0\nEOF\n";
  return s;
}

namespace {

// Whether a controller takes an arc of these written numbers: its start
// and end radius agree well within what controllers check (0.005 mm, or
// 0.1% of the radius), and its ends differ, since an arc that ends where
// it starts is a whole circle to them.
bool arc_accepted(const std::string& x1, const std::string& y1, const std::string& x2, const std::string& y2,
                  const std::string& i, const std::string& j) {
  if (x1 == x2 && y1 == y2) return false;
  const double sx = std::stod(x1), sy = std::stod(y1), ex = std::stod(x2), ey = std::stod(y2);
  const double ci = std::stod(i), cj = std::stod(j);
  const double r_start = std::hypot(ci, cj), r_end = std::hypot(ex - (sx + ci), ey - (sy + cj));
  if (r_start == 0) return false;
  const double d = std::abs(r_end - r_start);
  return d <= 0.001 || d <= 0.0002 * r_start;
}

}  // namespace

std::string to_gcode(const std::vector<std::vector<VectorPiece>>& outlines, int rows, const VectorUnits& units) {
  const Placement at = placement(rows, units);
  const bool mm = units.mm_per_pixel > 0;
  const bool lift = outlines.size() > 1 || mm || units.lift;
  const std::string y = units.pixel_edges ? "y = rows - row, on pixel corners" : "y = rows - 1 - row";
  std::string s = mm ? "(polyarc: units are millimetres, " + short_number(units.mm_per_pixel) +
                           " mm a pixel; x = col, " + y + ")\nG21 G90 G17\n"
                     : "(polyarc: units are pixels; x = col, " + y + ")\nG90 G17\n";
  const std::string safe = "G00 Z" + number(units.safe_z) + "\n";
  std::string feed = " F" + short_number(units.feed);  // until the first cutting move
  auto cut = [&](std::string move) {
    s += move + feed + "\n";
    feed.clear();
  };
  bool down = false;
  std::string at_x, at_y;  // where the tool is, as written; empty before the first move
  const auto order = outlines.size() > 1 ? cutting_order(outlines, rows) : outlines;
  for (const auto& outline : order) {
    bool first = true;  // every outline is a cut of its own
    for (const VectorPiece& p : outline) {
      const std::string x1 = number(at.x(p.x1)), y1 = number(at.y_up(p.y1));
      const bool new_cut = first || x1 != at_x || y1 != at_y;
      first = false;
      if (new_cut) {
        if (lift) s += safe;
        s += "G00 X" + x1 + " Y" + y1 + "\n";
        if (lift) cut("G01 Z" + number(0));
        down = true;
      }
      at_x = number(at.x(p.x2));
      at_y = number(at.y_up(p.y2));
      if (p.arc) {
        std::string i = number(at.x(p.cx) - at.x(p.x1)), j = number(at.y_up(p.cy) - at.y_up(p.y1));
        if (!arc_accepted(x1, y1, at_x, at_y, i, j)) {
          // The centre rounded on its own, then taken from the start as
          // written, keeps the two radii within the rounding of the ends.
          i = number(std::stod(number(at.x(p.cx))) - std::stod(x1));
          j = number(std::stod(number(at.y_up(p.cy))) - std::stod(y1));
        }
        if (arc_accepted(x1, y1, at_x, at_y, i, j)) {
          cut(std::string(p.clockwise ? "G02" : "G03") + " X" + at_x + " Y" + at_y + " I" + i + " J" + j);
          continue;
        }
      }
      cut("G01 X" + at_x + " Y" + at_y);
    }
  }
  if (lift && down) s += safe;
  s += "M02\n";
  return s;
}

}  // namespace polyarc::detail
