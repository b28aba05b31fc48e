// Every outline of a small figure: the loops of a stroke, the boundaries of
// a filled figure and its holes, and what each outline gives the fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "contour/outlines.h"
#include "imaging/image.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A one-band picture of `art` ('#' figure) on ground 255, one pixel of
// ground around it when `framed`.
Image picture(const std::vector<std::string>& art, bool framed = true) {
  const int32_t pad = framed ? 1 : 0;
  const int32_t rows = static_cast<int32_t>(art.size()) + 2 * pad, cols = static_cast<int32_t>(art[0].size()) + 2 * pad;
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  Matrix& band = image->image_ptr[0];
  std::fill(band.data.begin(), band.data.end(), uint8_t{255});
  for (size_t r = 0; r < art.size(); ++r)
    for (size_t c = 0; c < art[r].size(); ++c)
      if (art[r][c] == '#') band.at(pad + static_cast<int32_t>(r), pad + static_cast<int32_t>(c)) = 0;
  return *image;
}

struct Case {
  const char* id;
  FigureKind kind;
  std::vector<std::string> art;
  uint32_t min_pixels;
  std::vector<uint32_t> sizes;  // pixels of each outline, in order
};

// Every outline is a closed walk of 8-connected steps that never steps
// straight back, and its corner points lie on it in order.
void expect_closed_walk(const ContourPoints& c, const std::string& id) {
  const std::vector<ContourPoint>& px = c.pixels;
  ASSERT_GE(px.size(), 4u) << id;
  for (size_t j = 0; j < px.size(); ++j) {
    const ContourPoint a = px[j], b = px[(j + 1) % px.size()], n = px[(j + 2) % px.size()];
    EXPECT_LE(std::max(std::abs(a.row - b.row), std::abs(a.col - b.col)), 1) << id << " step " << j;
    EXPECT_FALSE(a.row == n.row && a.col == n.col) << id << " steps back at " << j;
  }
  ASSERT_EQ(c.pixel_index.size(), c.contour_length) << id;
  // A vertex names its corner by the pixel, so no two corners share one.
  std::vector<std::pair<int32_t, int32_t>> corners;
  for (uint32_t i = 0; i < c.contour_length; ++i) {
    EXPECT_EQ(px[c.pixel_index[i]].row, c.points[i].row) << id << " corner " << i;
    EXPECT_EQ(px[c.pixel_index[i]].col, c.points[i].col) << id << " corner " << i;
    corners.emplace_back(c.points[i].row, c.points[i].col);
  }
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(std::adjacent_find(corners.begin(), corners.end()), corners.end()) << id << ": two corners on one pixel";
}

TEST(Outlines, EveryLoopOrBoundaryIsOneClosedWalk) {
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
      {"a plate with two holes, filled", FigureKind::filled,
       {"############", "#..###..####", "#..###..####", "############"}, 0, {28, 8, 8}},
      // An island in a hole: the plate's boundary, the hole's, the island's.
      {"an island in a hole, filled", FigureKind::filled,
       {"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "#######"}, 0, {24, 20, 8}},
      // The boundary passes the neck twice and goes round both blocks.
      {"two blocks joined by a neck of one pixel, filled", FigureKind::filled,
       {"###.....###", "###########", "###.....###"}, 0, {24}},
      {"two blocks joined diagonally, filled", FigureKind::filled, {"###...", "###...", "###...", "...###", "...###",
       "...###"}, 0, {18}},
      // A spur of one pixel's width has no area: the boundary leaves it out.
      {"a block with a thin spur, filled", FigureKind::filled,
       {"..#...", "..#...", "######", "######", "######"}, 0, {14}},
      {"a speck below the least size is dropped, filled", FigureKind::filled,
       {"######....", "######.##.", "######.##.", "######...."}, 5, {16}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    const StageResult<std::vector<ContourPoints>> found = find_outlines(picture(c.art), c.kind, c.min_pixels, out);
    ASSERT_TRUE(found) << c.id;
    std::vector<uint32_t> sizes;
    for (const ContourPoints& o : *found) {
      sizes.push_back(outline_size(o));
      expect_closed_walk(o, c.id);
    }
    EXPECT_EQ(sizes, c.sizes) << c.id;
  }
}

// A figure that reaches the border is bounded by it as by ground.
TEST(Outlines, FigureOnTheBorderIsClosedByIt) {
  std::ostringstream out;
  const auto found = find_outlines(picture({"####", "####", "####"}, false), FigureKind::filled, 0, out);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(outline_size((*found)[0]), 10u);
}

// Every corner of a filled rectangle can be a vertex: four corner points,
// each a corner of the rectangle, so four straight pieces fit it exactly.
TEST(Outlines, EveryCornerOfARectangleIsAVertex) {
  std::ostringstream out;
  const auto found = find_outlines(picture({"######", "######", "######"}), FigureKind::filled, 0, out);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const ContourPoints& c = (*found)[0];
  ASSERT_EQ(c.contour_length, 4u);
  std::vector<std::pair<int32_t, int32_t>> corners;
  for (uint32_t i = 0; i < 4; ++i) corners.emplace_back(c.points[i].row, c.points[i].col);
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 6}, {3, 1}, {3, 6}}));
}

}  // namespace
