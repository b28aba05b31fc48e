// Outlines packed a byte a step come back exactly as traced, and the traced
// outlines of both kinds of figure do pack (a run of many specks holds them
// so, not as points).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "contour/outlines.h"
#include "contour/packed_outlines.h"
#include "imaging/image.h"
#include "contour/art_picture.h"

using namespace polyarc::detail;

namespace {

void expect_same(const ContourPoints& a, const ContourPoints& b, const std::string& id) {
  EXPECT_EQ(a.corner_count, b.corner_count) << id;
  EXPECT_EQ(a.on_pixel_edges, b.on_pixel_edges) << id;
  EXPECT_EQ(a.pixel_index, b.pixel_index) << id;
  ASSERT_EQ(a.points.size(), b.points.size()) << id;
  ASSERT_EQ(a.pixels.size(), b.pixels.size()) << id;
  for (size_t i = 0; i < a.points.size(); ++i)
    EXPECT_TRUE(a.points[i].row == b.points[i].row && a.points[i].col == b.points[i].col) << id << " point " << i;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    EXPECT_TRUE(a.pixels[i].row == b.pixels[i].row && a.pixels[i].col == b.pixels[i].col) << id << " pixel " << i;
}

TEST(PackedOutlines, TracedOutlinesPackAndComeBackExactly) {
  struct Case {
    const char* id;
    FigureKind kind;
    std::vector<std::string> art;
  };
  // Necks and corners touching diagonally pass a point twice; a ring has a
  // hole; a one-pixel line and a speck have the shortest walks.
  const std::vector<Case> cases = {
      {"specks, a line and a ring, filled", FigureKind::filled,
       {"#.#....####", ".....#.#..#", "#####..####", "..........#"}},
      {"a checkerboard corner and a neck, filled", FigureKind::filled,
       {"##..##", "##..##", "..##..", "..##..", "##..##"}},
      {"rings side by side and a ring in a ring, stroke", FigureKind::stroke,
       {"#########..#####", "#.......#..#...#", "#.#####.#..#...#", "#.#...#.#..#####", "#.#####.#........",
        "#.......#........", "#########........"}},
      {"a figure eight, stroke", FigureKind::stroke, {".###.###.", "#...#...#", "#...#...#", ".###.###."}},
  };
  for (const Case& c : cases) {
    const StageResult<std::vector<ContourPoints>> found = find_outlines(art_picture(c.art), c.kind, 1);
    ASSERT_TRUE(found.has_value()) << c.id;
    ASSERT_FALSE(found->empty()) << c.id;
    PackedOutlines packed;
    for (const ContourPoints& o : *found) pack_outline(packed, o);
    ASSERT_EQ(packed.entries.size(), found->size()) << c.id;
    for (size_t i = 0; i < found->size(); ++i) {
      const std::string id = std::string(c.id) + ", outline " + std::to_string(i + 1);
      EXPECT_FALSE(packed.entries[i].in_whole) << id << " was not packed";
      EXPECT_EQ(packed.entries[i].corner_count, (*found)[i].corner_count) << id;
      EXPECT_EQ(packed.entries[i].size, outline_size((*found)[i])) << id;
      expect_same(unpack_outline(packed, i), (*found)[i], id);
    }
  }
}

// Noise gives thousands of boundaries of every shape; each comes back.
TEST(PackedOutlines, NoiseComesBackExactly) {
  std::mt19937 random(7);
  std::vector<std::string> art(40, std::string(50, '.'));
  for (std::string& row : art)
    for (char& c : row) c = random() % 2 ? '#' : '.';
  const StageResult<std::vector<ContourPoints>> found = find_outlines(art_picture(art), FigureKind::filled, 1);
  ASSERT_TRUE(found.has_value());
  PackedOutlines packed;
  for (const ContourPoints& o : *found) pack_outline(packed, o);
  for (size_t i = 0; i < found->size(); ++i) {
    EXPECT_FALSE(packed.entries[i].in_whole) << "outline " << i + 1;
    expect_same(unpack_outline(packed, i), (*found)[i], "outline " + std::to_string(i + 1));
  }
}

// What is no walk of neighbours is kept whole, between packed ones: the
// corner points alone, a walk with a jump, an empty outline.
TEST(PackedOutlines, WhatIsNoWalkIsKeptWhole) {
  const StageResult<std::vector<ContourPoints>> found =
      find_outlines(art_picture({"####", "#..#", "####"}), FigureKind::filled, 1);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);
  ContourPoints corners_only = (*found)[0];
  count_corners_only(corners_only);
  ContourPoints jump = (*found)[1];
  jump.pixels[1].col += 2;
  const std::vector<ContourPoints> outlines = {(*found)[0], corners_only, jump, ContourPoints{}, (*found)[1]};
  PackedOutlines packed;
  for (const ContourPoints& o : outlines) pack_outline(packed, o);
  const std::vector<bool> whole = {false, true, true, true, false};
  for (size_t i = 0; i < outlines.size(); ++i) {
    EXPECT_EQ(packed.entries[i].in_whole, whole[i]) << "outline " << i + 1;
    expect_same(unpack_outline(packed, i), outlines[i], "outline " + std::to_string(i + 1));
  }
}

}  // namespace
