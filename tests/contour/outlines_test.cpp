// Every outline of a small figure: the loops of a stroke, the boundaries of
// a filled figure and its holes, and what each outline gives the fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "contour/outlines.h"
#include "imaging/image.h"
#include "contour/art_picture.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

struct Case {
  const char* id;
  FigureKind kind;
  std::vector<std::string> art;
  uint32_t min_pixels;
  std::vector<uint32_t> sizes;  // pixels of each outline, in order
};

// Every loop of a stroke is a closed walk of 8-connected steps that never
// steps straight back, and its corner points lie on it in order.
void expect_closed_walk(const ContourPoints& c, const std::string& id) {
  const std::vector<ContourPoint>& px = c.pixels;
  ASSERT_GE(px.size(), 4u) << id;
  for (size_t j = 0; j < px.size(); ++j) {
    const ContourPoint a = px[j], b = px[(j + 1) % px.size()], n = px[(j + 2) % px.size()];
    EXPECT_LE(std::max(std::abs(a.row - b.row), std::abs(a.col - b.col)), 1) << id << " step " << j;
    EXPECT_FALSE(a.row == n.row && a.col == n.col) << id << " steps back at " << j;
  }
  ASSERT_EQ(c.pixel_index.size(), c.corner_count) << id;
  // A vertex names its corner by the pixel, so no two corners share one.
  std::vector<std::pair<int32_t, int32_t>> corners;
  for (uint32_t i = 0; i < c.corner_count; ++i) {
    EXPECT_EQ(px[c.pixel_index[i]].row, c.points[i].row) << id << " corner " << i;
    EXPECT_EQ(px[c.pixel_index[i]].col, c.points[i].col) << id << " corner " << i;
    corners.emplace_back(c.points[i].row, c.points[i].col);
  }
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(std::adjacent_find(corners.begin(), corners.end()), corners.end()) << id << ": two corners on one pixel";
}

TEST(Outlines, EveryLoopOfAStrokeIsOneClosedWalk) {
  const std::vector<Case> cases = {
      {"two rings side by side, stroke", FigureKind::stroke,
       {"#####..#####", "#...#..#...#", "#...#..#...#", "#####..#####"}, 0, {14, 14}},
      {"a ring in a ring, stroke", FigureKind::stroke,
       {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#####.#", "#.......#", "#########"}, 0, {28, 12}},
      // Two loops sharing a side: each side of it belongs to one of them.
      {"two loops sharing a side, stroke", FigureKind::stroke,
       {"#########", "#...#...#", "#...#...#", "#########"}, 0, {14, 14}},
      // A spur into the hole and an open end outside are no loops.
      {"a ring with a spur inside and a tail outside, stroke", FigureKind::stroke,
       {"#######....", "#.....#....", "#.##..#####", "#.....#....", "#######...."}, 0, {20}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    const StageResult<std::vector<ContourPoints>> found = find_outlines(art_picture(c.art), c.kind, c.min_pixels,
                                                                        Transcript(out));
    ASSERT_TRUE(found) << c.id;
    std::vector<uint32_t> sizes;
    for (const ContourPoints& o : *found) {
      sizes.push_back(outline_size(o));
      expect_closed_walk(o, c.id);
    }
    EXPECT_EQ(sizes, c.sizes) << c.id;
  }
}

// A filled figure's boundaries run along the pixel edges: closed paths of
// unit steps through pixel corners, the figure on their right (outer
// boundaries clockwise on the screen, holes counter-clockwise), starting at
// their least corner, with a corner point wherever they turn and nowhere
// else.
struct Boundary {
  uint32_t steps;    // unit steps round it
  int64_t area;      // pixels inside, < 0 for a hole's boundary
  uint32_t corners;  // corner points
};

struct FilledCase {
  const char* id;
  std::vector<std::string> art;
  uint32_t min_pixels;
  std::vector<Boundary> boundaries;  // in order
};

void expect_edge_path(const ContourPoints& c, const std::string& id) {
  const std::vector<ContourPoint>& px = c.pixels;
  const size_t n = px.size();
  ASSERT_GE(n, 4u) << id;
  EXPECT_TRUE(c.on_pixel_edges) << id;
  std::vector<uint32_t> turns;
  for (size_t j = 0; j < n; ++j) {
    const ContourPoint a = px[(j + n - 1) % n], b = px[j], d = px[(j + 1) % n];
    EXPECT_EQ(std::abs(d.row - b.row) + std::abs(d.col - b.col), 1) << id << " step " << j;
    if (b.row - a.row != d.row - b.row || b.col - a.col != d.col - b.col) turns.push_back(static_cast<uint32_t>(j));
    EXPECT_TRUE(px[0].row < b.row || (px[0].row == b.row && px[0].col <= b.col)) << id << ": starts past " << j;
  }
  EXPECT_EQ(c.pixel_index, turns) << id;
  ASSERT_EQ(c.points.size(), c.corner_count + 1u) << id;
  for (uint32_t i = 0; i < c.corner_count; ++i) {
    EXPECT_EQ(c.points[i].row, px[c.pixel_index[i]].row) << id;
    EXPECT_EQ(c.points[i].col, px[c.pixel_index[i]].col) << id;
  }
  EXPECT_EQ(c.points.back().row, px[0].row) << id;
  EXPECT_EQ(c.points.back().col, px[0].col) << id;
}

int64_t signed_area(const std::vector<ContourPoint>& path) {
  int64_t twice = 0;
  for (size_t j = 0; j < path.size(); ++j) {
    const ContourPoint p = path[j], q = path[(j + 1) % path.size()];
    twice += int64_t{p.col} * q.row - int64_t{q.col} * p.row;
  }
  return twice / 2;
}

TEST(Outlines, FilledBoundariesRunAlongThePixelEdges) {
  const std::vector<FilledCase> cases = {
      // A line or spur one pixel wide has area: the boundary goes round it.
      {"a line one pixel wide", {"#####"}, 0, {{12, 5, 4}}},
      {"a block with a spur one pixel wide", {"..#...", "..#...", "######", "######", "######"}, 0, {{22, 20, 8}}},
      {"a dot of 2 x 2", {"##", "##"}, 0, {{8, 4, 4}}},
      {"a ring round a hole", {"#####", "#...#", "#####"}, 0, {{16, 15, 4}, {8, -3, 4}}},
      // Figure pixels touching at a corner are one figure: its boundary
      // passes that corner twice, turning both times.
      {"two pixels touching at a corner", {"#.", ".#"}, 0, {{8, 2, 8}}},
      // Light pixels touching at a corner are not one region: the light
      // pixel in a diamond of figure pixels is a hole of its own.
      {"a diamond round one light pixel", {".#.", "#.#", ".#."}, 0, {{12, 5, 12}, {4, -1, 4}}},
      {"the diamond's hole of one pixel dropped", {".#.", "#.#", ".#."}, 3, {{12, 5, 12}}},
      {"specks of one and two pixels dropped, three kept", {"#.##.###"}, 3, {{8, 3, 4}}},
      {"two blocks joined by a neck of one pixel", {"###.....###", "###########", "###.....###"}, 0,
       {{32, 23, 12}}},
  };
  for (const FilledCase& c : cases) {
    std::ostringstream out;
    const StageResult<std::vector<ContourPoints>> found =
        find_outlines(art_picture(c.art), FigureKind::filled, c.min_pixels, Transcript(out));
    ASSERT_TRUE(found) << c.id;
    ASSERT_EQ(found->size(), c.boundaries.size()) << c.id;
    for (size_t i = 0; i < found->size(); ++i) {
      const ContourPoints& o = (*found)[i];
      expect_edge_path(o, c.id);
      EXPECT_EQ(outline_size(o), c.boundaries[i].steps) << c.id << " boundary " << i;
      EXPECT_EQ(signed_area(o.pixels), c.boundaries[i].area) << c.id << " boundary " << i;
      EXPECT_EQ(o.corner_count, c.boundaries[i].corners) << c.id << " boundary " << i;
    }
  }
}

// Random figures of every density: each boundary is such a path, and the
// areas they enclose, holes taken away, add up to the figure's pixels, so
// that no boundary is missed, doubled or cut short.
TEST(Outlines, FilledBoundariesEncloseExactlyTheFigure) {
  std::mt19937 random(33);
  for (int trial = 0; trial < 60; ++trial) {
    const int density = 10 + trial % 9 * 10;  // percent of figure pixels
    std::vector<std::string> art(18, std::string(23, '.'));
    int64_t figure = 0;
    for (std::string& row : art)
      for (char& p : row)
        if (static_cast<int>(random() % 100) < density) p = '#', ++figure;
    std::ostringstream out;
    const auto found = find_outlines(art_picture(art, trial % 2 == 0), FigureKind::filled, 0, Transcript(out));
    ASSERT_TRUE(found);
    int64_t area = 0;
    for (const ContourPoints& o : *found) {
      expect_edge_path(o, "trial " + std::to_string(trial));
      area += signed_area(o.pixels);
    }
    EXPECT_EQ(area, figure) << "trial " << trial;
  }
}

// A figure that reaches the border is bounded by the border's edge, and a
// rectangle's four corners are its corner points.
TEST(Outlines, FilledFigureOnTheBorderEndsAtTheBorder) {
  std::ostringstream out;
  const auto found = find_outlines(art_picture({"####", "####", "####"}, false), FigureKind::filled, 0, Transcript(out));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const ContourPoints& c = (*found)[0];
  ASSERT_EQ(c.corner_count, 4u);
  std::vector<std::pair<int32_t, int32_t>> corners;
  for (uint32_t i = 0; i < 4; ++i) corners.emplace_back(c.points[i].row, c.points[i].col);
  EXPECT_EQ(corners, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 4}, {3, 4}, {3, 0}}));
}

}  // namespace
