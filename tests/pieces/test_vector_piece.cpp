// The pieces' geometry: arcs swept on the side of the outline, and the
// distance of the outline from its pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pieces/piece_fixtures.h"
#include "pieces/vector_piece.h"

using namespace polyarc::detail;
using namespace polyarc::detail::fixtures;

namespace {

TEST(VectorPieces, ArcsFollowTheOutlineInBothDirections) {
  struct Case {
    const char* name;
    std::vector<SegmentFit> segments;
    ContourPoints points;
    std::vector<int> clockwise;  // per piece: 1 cw, 0 ccw, -1 straight
    std::vector<double> sweep;   // per arc piece, radians
  };
  ContourPoints major;  // points left of a chord whose centre lies left too
  major.points = {{10, 30}, {20, 12}, {30, 30}, {20, 35}, {10, 30}};
  major.corner_count = 4;
  const Case cases[] = {
      {"outline", pieces_of_outline(), outline(), {-1, 1, 0, -1}, {std::numbers::pi, 2 * std::atan2(10.0, 15.0)}},
      {"major arc", {arc(10, 30, 30, 30, 20, 25, 11.18034f), line(30, 30, 10, 30)}, major, {0, -1},
       {2 * std::numbers::pi - 2 * std::atan2(10.0, 5.0)}},
  };
  for (const Case& c : cases) {
    std::vector<VectorPiece> v = vector_pieces(c.segments, c.points);
    ASSERT_EQ(v.size(), c.segments.size()) << c.name;
    size_t arc_index = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].arc, c.clockwise[i] >= 0) << c.name << " piece " << i;
      if (!v[i].arc) continue;
      EXPECT_EQ(v[i].clockwise, c.clockwise[i] == 1) << c.name << " piece " << i;
      EXPECT_NEAR(v[i].sweep, c.sweep[arc_index++], 1e-4) << c.name << " piece " << i;
    }
  }
}

// The largest distance of an outline pixel from its own piece, worked by
// hand on a 3 x 5 box (corners (2, 3), (2, 7), (4, 7), (4, 3)) cut into its
// top side and the rest: the rest as a straight piece lies 2 px from the
// bottom side; as a half circle about (2, 5) of radius 2 it misses the two
// bottom corners by 2 sqrt(2) - 2 and everything else by less. Swept on the
// other side of the chord, the bottom would lie far from it.
TEST(MaxDeviation, OfAWorkedBox) {
  ContourPoints box;
  box.points = {{2, 3}, {2, 7}, {4, 7}, {4, 3}};
  box.corner_count = 3;
  box.pixels = {{2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 7}, {4, 7}, {4, 6}, {4, 5}, {4, 4}, {4, 3}, {3, 3}};
  box.pixel_index = {0, 4, 6};
  const SegmentFit top = line(2, 3, 2, 7);
  EXPECT_DOUBLE_EQ(max_deviation(vector_pieces({top, line(2, 7, 2, 3)}, box), box), 2.0);
  const std::vector<VectorPiece> round = vector_pieces({top, arc(2, 7, 2, 3, 2, 5, 2.0f)}, box);
  EXPECT_NEAR(max_deviation(round, box), 2 * std::sqrt(2.0) - 2, 1e-12);
  VectorPiece flipped = round[1];
  flipped.clockwise = !flipped.clockwise;
  EXPECT_NEAR(max_deviation({round[0], flipped}, box), 2 * std::sqrt(2.0), 1e-12);
  // Counted at the corner points alone, the bottom side keeps only its
  // corner (4, 7), still 2 px off the straight piece.
  ContourPoints corners = box;
  count_corners_only(corners);
  EXPECT_NEAR(max_deviation(vector_pieces({top, line(2, 7, 2, 3)}, corners), corners), 2.0, 1e-12);
}

}  // namespace
