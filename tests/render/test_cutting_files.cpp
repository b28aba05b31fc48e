// Vector files of several outlines, in pixels or millimetres, as a cutting
// machine and a CAD program read them: G-code read back by a controller's
// rules, DXF by ezdxf, SVG rendered by rsvg-convert.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

#include "render/gcode_reader.h"
#include "render/vector_output.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

namespace fs = std::filesystem;
using Outline = std::vector<VectorPiece>;

VectorPiece segment(double x1, double y1, double x2, double y2) {
  VectorPiece p;
  p.x1 = x1, p.y1 = y1, p.x2 = x2, p.y2 = y2;
  return p;
}

// An arc in picture coordinates (y downward) about (cx, cy) from (x1, y1)
// to (x2, y2), both on the circle.
VectorPiece arc_piece(double x1, double y1, double x2, double y2, double cx, double cy, bool clockwise) {
  VectorPiece p = segment(x1, y1, x2, y2);
  p.arc = true;
  p.cx = cx, p.cy = cy;
  p.r = std::hypot(x1 - cx, y1 - cy);
  p.clockwise = clockwise;
  const double turn = std::fmod(std::atan2(y2 - cy, x2 - cx) - std::atan2(y1 - cy, x1 - cx) + 4 * std::numbers::pi,
                                2 * std::numbers::pi);
  p.sweep = clockwise ? turn : 2 * std::numbers::pi - turn;
  return p;
}

// A round hole as two half circles, turning either way on the screen.
Outline circle(double cx, double cy, double r, bool clockwise) {
  return {arc_piece(cx + r, cy, cx - r, cy, cx, cy, clockwise), arc_piece(cx - r, cy, cx + r, cy, cx, cy, clockwise)};
}

// A rectangle from (x0, y0) to (x1, y1), clockwise on the screen or not.
Outline rectangle(double x0, double y0, double x1, double y1, bool clockwise) {
  Outline o = {segment(x0, y0, x1, y0), segment(x1, y0, x1, y1), segment(x1, y1, x0, y1), segment(x0, y1, x0, y0)};
  if (clockwise) return o;
  Outline back;
  for (auto p = o.rbegin(); p != o.rend(); ++p) back.push_back(segment(p->x2, p->y2, p->x1, p->y1));
  return back;
}

constexpr int kRows = 100, kCols = 120;

// A plate with two round holes, the plate listed first and the holes
// turning opposite ways; and two separate figures, the farther from the
// origin (bottom left) listed first.
const std::vector<Outline> kPlate = {rectangle(10, 10, 110, 90, true), circle(85, 50, 12, true),
                                     circle(35, 50, 12, false)};
const std::vector<Outline> kTwoFigures = {rectangle(60, 20, 100, 60, false), circle(20, 70, 10, true)};

std::string run_python(const std::string& script, const std::string& args) {
  const fs::path log = fs::temp_directory_path() / ("polyarc-cutting-" + std::to_string(getpid()) + ".log");
  const std::string command = "/usr/bin/python3 '" + std::string(POLYARC_SOURCE_DIR) + "/tests/render/" + script +
                              "' " + args + " > '" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(log);
  return status == 0 ? "" : text.empty() ? "checker failed" : text;
}

struct TempFile {
  fs::path path;
  TempFile(const std::string& name, const std::string& bytes)
      : path(fs::temp_directory_path() / ("polyarc-" + std::to_string(getpid()) + "-" + name)) {
    std::ofstream(path) << bytes;
  }
  ~TempFile() { fs::remove(path); }
};

TEST(CuttingFiles, GcodeCutsHolesFirstThenTheNearestAllOneWay) {
  struct Case {
    const char* id;
    const std::vector<Outline>& outlines;
    VectorUnits units;
    std::vector<std::pair<double, double>> centres;  // of the outlines in cutting order, picture coordinates
  };
  const Case cases[] = {
      {"plate, pixels", kPlate, {}, {{35, 50}, {85, 50}, {60, 50}}},
      {"plate, 0.1 mm", kPlate, {0.1, 1200, 2}, {{35, 50}, {85, 50}, {60, 50}}},
      {"two figures, 0.5 mm", kTwoFigures, {0.5, 300, 5}, {{20, 70}, {80, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string text = to_gcode(c.outlines, kRows, c.units);
    const GcodeReading g = read_gcode(text, true);
    ASSERT_EQ(g.error, "") << text;
    const bool mm = c.units.mm_per_pixel > 0;
    const double scale = mm ? c.units.mm_per_pixel : 1;
    EXPECT_EQ(g.metric, mm);
    EXPECT_TRUE(g.absolute && g.xy_plane);
    EXPECT_EQ(g.feed, c.units.feed);
    EXPECT_EQ(text.find(" F"), text.find("\nG01 Z0.0000 F") + 12) << "the feed is set on the first plunge";
    for (double z : g.raised_to) EXPECT_EQ(z, c.units.safe_z);
    ASSERT_EQ(g.paths.size(), c.centres.size()) << text;
    for (size_t k = 0; k < g.paths.size(); ++k) {
      const auto& points = g.paths[k].points;
      ASSERT_GE(points.size(), 3u);
      EXPECT_NEAR(points.front().first, points.back().first, 1e-4) << "path " << k << " closes";
      EXPECT_NEAR(points.front().second, points.back().second, 1e-4) << "path " << k << " closes";
      EXPECT_LT(twice_signed_area(points), 0) << "path " << k << " runs clockwise";
      double sx = 0, sy = 0;  // the last point is the first again
      for (size_t i = 0; i + 1 < points.size(); ++i) sx += points[i].first, sy += points[i].second;
      const double n = points.size() - 1;
      EXPECT_NEAR(sx / n, c.centres[k].first * scale, 1e-3) << "path " << k;
      EXPECT_NEAR(sy / n, (kRows - 1 - c.centres[k].second) * scale, 1e-3) << "path " << k;
      // A hole comes before the outline around it.
      for (size_t later = k + 1; later < g.paths.size(); ++later)
        EXPECT_FALSE(point_inside(points, g.paths[later].points[0].first, g.paths[later].points[0].second))
            << "path " << later << " lies inside path " << k << ", cut before it";
    }
  }
}

// Every outline is a cut of its own: the tool rises between two outlines
// even where the second starts where the first one ended (two squares that
// share a corner, both at the origin, where the cutting begins).
TEST(CuttingFiles, GcodeLiftsBetweenOutlinesThatTouch) {
  const std::vector<Outline> touching = {rectangle(-40, 59, 0, 99, true), rectangle(0, 59, 40, 99, true)};
  const std::string text = to_gcode(touching, kRows);
  size_t plunges = 0, rises = 0;
  for (size_t at = text.find("G01 Z0.0000"); at != std::string::npos; at = text.find("G01 Z0.0000", at + 1)) ++plunges;
  for (size_t at = text.find("G00 Z5.0000"); at != std::string::npos; at = text.find("G00 Z5.0000", at + 1)) ++rises;
  EXPECT_EQ(plunges, 2u) << text;
  EXPECT_EQ(rises, 3u) << text;
}

// Arcs of every size, at scales from far below a pixel a hundredth of a
// millimetre to several mm a pixel: each passes the radius check as
// written, and none ends where it starts.
TEST(CuttingFiles, EveryArcPassesTheControllersRadiusCheck) {
  std::mt19937 random(28);
  std::uniform_int_distribution<int> coordinate(0, 400);
  std::uniform_real_distribution<double> unit(-1, 1);
  Outline arcs;
  while (arcs.size() < 2000) {
    const double x1 = coordinate(random), y1 = coordinate(random);
    // Some ends one pixel apart, the others anywhere.
    const bool near = arcs.size() % 4 == 0;
    const double x2 = near ? x1 + 1 : coordinate(random), y2 = near ? y1 : coordinate(random);
    if (x1 == x2 && y1 == y2) continue;
    // The centre on the chord's bisector, at distances up to 10^5 chords.
    const double t = unit(random) * std::pow(10.0, 5 * std::abs(unit(random)));
    const double cx = (x1 + x2) / 2 - t * (y2 - y1), cy = (y1 + y2) / 2 + t * (x2 - x1);
    arcs.push_back(arc_piece(x1, y1, x2, y2, cx, cy, unit(random) > 0));
  }
  for (double scale : {0.0, 25.4 / 96, 0.01, 0.0001, 0.00002, 7.5}) {
    SCOPED_TRACE("mm per pixel " + std::to_string(scale));
    const GcodeReading g = read_gcode(to_gcode({arcs}, 500, {scale, 300, 5}), scale > 0);
    EXPECT_EQ(g.error, "");
    EXPECT_EQ(g.arcs + g.lines, static_cast<int>(arcs.size()));
    // Lines stand in for arcs only where the ends meet as written.
    if (scale == 0 || scale >= 0.01) {
      EXPECT_EQ(g.lines, 0);
    }
  }
}

// The cutting order as its rule says, every pair of outlines and every
// vertex looked at, for outlines of straight pieces, whose polygons are
// their first vertices (an open outline closed straight back): each outline
// after those inside it (smaller, with more than half its vertices strictly
// inside), otherwise the nearest vertex, the first outline and vertex of
// those as near; turned clockwise on the screen and begun at that vertex.
std::vector<Outline> order_by_the_rule(const std::vector<Outline>& outlines, int rows) {
  const size_t n = outlines.size();
  const auto corner = [&](size_t i, size_t k) { return outlines[i][k % outlines[i].size()]; };
  std::vector<double> area(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < outlines[i].size(); ++k)
      area[i] += corner(i, k).x1 * corner(i, k + 1).y1 - corner(i, k + 1).x1 * corner(i, k).y1;
  const auto strictly_inside = [&](size_t j, double x, double y) {
    bool inside = false;
    for (size_t k = 0; k < outlines[j].size(); ++k) {
      const VectorPiece &a = corner(j, k), &b = corner(j, k + 1);
      if ((b.y1 > y) != (a.y1 > y) && x < a.x1 + (y - a.y1) * (b.x1 - a.x1) / (b.y1 - a.y1)) inside = !inside;
    }
    return inside;
  };
  std::vector<size_t> holes(n, 0);
  std::vector<std::vector<size_t>> around(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      if (i == j || outlines[i].empty() || outlines[j].size() < 3 || std::abs(area[i]) >= std::abs(area[j])) continue;
      size_t in = 0;
      for (const VectorPiece& p : outlines[i]) in += strictly_inside(j, p.x1, p.y1);
      if (2 * in > outlines[i].size()) ++holes[j], around[i].push_back(j);
    }
  std::vector<Outline> order;
  std::vector<bool> done(n, false);
  double x = 0, y = rows - 1;
  for (size_t round = 0; round < n; ++round) {
    size_t best = n, vertex = 0;
    double distance = INFINITY;
    for (size_t i = 0; i < n; ++i) {
      if (done[i] || holes[i] > 0) continue;
      if (outlines[i].empty() && best == n) best = i;
      for (size_t k = 0; k < outlines[i].size(); ++k)
        if (const double d = std::hypot(outlines[i][k].x1 - x, outlines[i][k].y1 - y); d < distance)
          best = i, vertex = k, distance = d;
    }
    done[best] = true;
    for (size_t j : around[best]) --holes[j];
    Outline o = outlines[best];
    if (area[best] < 0) {
      Outline back;
      for (auto p = o.rbegin(); p != o.rend(); ++p) back.push_back(segment(p->x2, p->y2, p->x1, p->y1));
      o = back;
      vertex = o.empty() ? 0 : (o.size() - vertex) % o.size();
    }
    if (!o.empty() && o.back().x2 == o.front().x1 && o.back().y2 == o.front().y1)
      std::rotate(o.begin(), o.begin() + vertex, o.end());
    if (!o.empty()) x = o.back().x2, y = o.back().y2;
    order.push_back(o);
  }
  return order;
}

// Hundreds of outlines on whole pixels, so that many vertices are as near
// as each other: rectangles and diamonds of every size, either way round,
// begun anywhere, nested and overlapping, some alike, some open, some
// empty; packed close, and spread thin far from the origin. The order is
// the rule's, vertex for vertex.
TEST(CuttingFiles, TheOrderIsTheRulesOnManyOutlines) {
  struct Case {
    unsigned seed;
    int count, extent, largest;
  };
  for (const Case c : {Case{1, 400, 300, 60}, Case{2, 300, 120, 100}, Case{3, 200, 5000, 30}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 random(c.seed);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Outline> outlines;
    while (static_cast<int>(outlines.size()) < c.count) {
      const int kind = uniform(0, 19), x = uniform(0, c.extent), y = uniform(0, c.extent);
      const int w = uniform(1, kind < 2 ? 3 * c.largest : c.largest), h = uniform(1, c.largest);
      Outline o;
      if (kind == 0 && !outlines.empty()) {
        o = outlines[uniform(0, static_cast<int>(outlines.size()) - 1)];
      } else if (kind < 12) {
        o = rectangle(x, y, x + w, y + h, kind % 2 == 0);
      } else if (kind < 18) {
        o = {segment(x, y, x + w, y + h), segment(x + w, y + h, x, y + 2 * h), segment(x, y + 2 * h, x - w, y + h),
             segment(x - w, y + h, x, y)};
      } else if (kind == 18) {
        o = {segment(x, y, x + w, y), segment(x + w, y, x + w, y + h)};  // open
      }
      if (o.size() > 1) std::rotate(o.begin(), o.begin() + uniform(0, static_cast<int>(o.size()) - 1), o.end());
      outlines.push_back(o);
    }
    const std::vector<Outline> cut = cutting_order(outlines, c.extent), expected = order_by_the_rule(outlines, c.extent);
    ASSERT_EQ(cut.size(), expected.size());
    for (size_t k = 0; k < cut.size(); ++k) {
      ASSERT_EQ(cut[k].size(), expected[k].size()) << "outline " << k << " of the order";
      for (size_t p = 0; p < cut[k].size(); ++p) {
        const VectorPiece &a = cut[k][p], &b = expected[k][p];
        ASSERT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2)
            << "outline " << k << " of the order, piece " << p << ": (" << a.x1 << ", " << a.y1 << ") to (" << a.x2
            << ", " << a.y2 << "), expected (" << b.x1 << ", " << b.y1 << ") to (" << b.x2 << ", " << b.y2 << ")";
      }
    }
  }
}

TEST(CuttingFiles, DxfHasALayerPerOutlineReadByEzdxf) {
  struct Case {
    const char* id;
    const std::vector<Outline>& outlines;
    double mm_per_pixel;
    double box[4];  // x min, y min, x max, y max, y upward, in file units
  };
  const Case cases[] = {
      {"plate, pixels", kPlate, 0, {10, 9, 110, 89}},
      {"plate, 0.1 mm", kPlate, 0.1, {1, 0.9, 11, 8.9}},
      {"two figures, 0.25 mm", kTwoFigures, 0.25, {2.5, 4.75, 25, 19.75}},
  };
  // One reader run for all the files: ezdxf takes a while to load.
  std::vector<std::unique_ptr<TempFile>> files;
  std::ostringstream args;
  for (const Case& c : cases) {
    VectorUnits units;
    units.mm_per_pixel = c.mm_per_pixel;
    files.push_back(std::make_unique<TempFile>(std::string(c.id) + ".dxf", to_dxf(c.outlines, kRows, units)));
    args << " '" << files.back()->path.string() << "' " << (c.mm_per_pixel > 0 ? 4 : 0);
    for (double v : c.box) args << " " << v;
    args << " " << c.outlines.size();
    for (const Outline& o : c.outlines) args << " " << o.size();
  }
  EXPECT_EQ(run_python("check_dxf_outlines.py", args.str()), "");
}

// Rendered at the 96 dots an inch of rsvg-convert, a file of 25.4/96 mm a
// pixel is as many dots as the picture has pixels; each outline is one path.
TEST(CuttingFiles, SvgHasAPathPerOutlineAtItsSizeInMillimetres) {
  VectorUnits units;
  units.mm_per_pixel = 25.4 / 96;
  const std::string svg = to_svg(kPlate, kRows, kCols, units);
  size_t paths = 0;
  for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
  EXPECT_EQ(paths, kPlate.size()) << svg;
  EXPECT_NE(svg.find("width=\"31.75mm\" height=\"26.4583mm\" viewBox=\"-0.5 -0.5 120 100\""), std::string::npos) << svg;
  const TempFile file("outlines.svg", svg);
  const fs::path png = file.path.string() + ".png";
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png.string() + "' '" + file.path.string() + "'").c_str()), 0);
  std::ifstream in(png, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  fs::remove(png);
  auto big_endian = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
  EXPECT_EQ(big_endian(16), kCols);
  EXPECT_EQ(big_endian(20), kRows);
}

}  // namespace
