// Vector output: arcs swept on the side of the outline, read back by
// independent readers (rsvg-convert, ezdxf, a G-code parser).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "render/vector_output.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

namespace fs = std::filesystem;

SegmentFit line(int r1, int c1, int r2, int c2) { return {r1, c1, r2, c2, 0, 0, 0.0f, 1.0f}; }
SegmentFit arc(int r1, int c1, int r2, int c2, int cr, int cc, float radius) {
  return {r1, c1, r2, c2, cr, cc, radius, 0.5f};
}

// A closed outline (row, col): a straight top side, a half-circle bulge to
// the right, a shallow dent upward along the bottom and a straight left side.
ContourPoints outline() {
  ContourPoints p;
  p.points = {{10, 10}, {10, 20}, {10, 30}, {20, 40}, {30, 30}, {27, 20}, {30, 10}, {20, 10}, {10, 10}};
  p.contour_length = 8;
  return p;
}

std::vector<SegmentFit> pieces_of_outline() {
  return {line(10, 10, 10, 30), arc(10, 30, 30, 30, 20, 30, 10.0f), arc(30, 30, 30, 10, 45, 20, 18.027756f),
          line(30, 10, 10, 10)};
}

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
  major.contour_length = 4;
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

// Writes the three files of `pieces` and has check_vectors.py read them
// back against the pieces. "" when they match, else the checker's report.
std::string check_with_readers(const std::vector<VectorPiece>& pieces, int rows, int cols) {
  fs::path dir = fs::temp_directory_path() / ("polyarc-vectors-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "pieces.svg") << to_svg({pieces}, rows, cols);
  std::ofstream(dir / "pieces.dxf") << to_dxf({pieces}, rows);
  std::ofstream(dir / "pieces.gcode") << to_gcode({pieces}, rows);
  std::ofstream expected(dir / "expected.txt");
  expected.precision(17);
  expected << rows << " " << cols << "\n";
  for (const VectorPiece& p : pieces) {
    if (p.arc)
      expected << "arc " << p.x1 << " " << p.y1 << " " << p.x2 << " " << p.y2 << " " << p.cx << " " << p.cy << " "
               << p.r << " " << (p.clockwise ? 1 : 0) << "\n";
    else
      expected << "line " << p.x1 << " " << p.y1 << " " << p.x2 << " " << p.y2 << "\n";
  }
  expected.close();
  std::string checker = std::string(POLYARC_SOURCE_DIR) + "/tests/render/check_vectors.py";
  std::string command = "/usr/bin/python3 '" + checker + "' '" + (dir / "expected.txt").string() + "' '" +
                        (dir / "pieces.svg").string() + "' '" + (dir / "pieces.dxf").string() + "' '" +
                        (dir / "pieces.gcode").string() + "' > '" + (dir / "log.txt").string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream log(dir / "log.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  return status == 0 ? "" : text.empty() ? "checker failed" : text;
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
  box.contour_length = 3;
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

TEST(VectorOutput, EveryFormatReadsBackAsTheFittedPieces) {
  const int rows = 50, cols = 60;
  // The outline's pieces plus a major arc drawn elsewhere.
  std::vector<VectorPiece> pieces = vector_pieces(pieces_of_outline(), outline());
  ContourPoints major;
  major.points = {{10, 50}, {20, 44}, {30, 50}, {20, 55}, {10, 50}};
  major.contour_length = 4;
  std::vector<VectorPiece> more = vector_pieces({arc(10, 50, 30, 50, 20, 48, 10.198f)}, major);
  pieces.insert(pieces.end(), more.begin(), more.end());
  EXPECT_EQ(check_with_readers(pieces, rows, cols), "");
}

// Fitted centres are whole pixels, off the chord's perpendicular bisector.
// The files must still draw arcs that end on both vertices: clockwise and
// counter-clockwise, a major arc, and radii of 5000 and 100000 pixels.
TEST(VectorOutput, ArcsEndOnBothVerticesThoughTheFittedCentreIsOffTheBisector) {
  // A square outline (row, col) walked clockwise on the screen; each side's
  // middle point tells on which side its arc bulges.
  ContourPoints square;
  square.points = {{20, 20}, {19, 100}, {20, 180}, {100, 181}, {180, 180}, {295, 100}, {180, 20}, {100, 40}, {20, 20}};
  square.contour_length = 8;
  struct Piece {
    SegmentFit fit;
    bool clockwise;
    bool major;
  };
  const Piece table[] = {
      {arc(20, 20, 20, 180, 5019, 101, 5000.0f), true, false},        // bulges up, large radius
      {arc(20, 180, 180, 180, 101, -99820, 100000.0f), true, false},  // bulges right, larger still
      {arc(180, 180, 180, 20, 210, 101, 85.44f), true, true},         // bulges down, more than half a circle
      {arc(180, 20, 20, 20, 99, -130, 170.0f), false, false},         // dents inward
  };
  std::vector<SegmentFit> fits;
  for (const Piece& p : table) fits.push_back(p.fit);
  const std::vector<VectorPiece> pieces = vector_pieces(fits, square);
  ASSERT_EQ(pieces.size(), std::size(table));
  for (size_t i = 0; i < pieces.size(); ++i) {
    const VectorPiece& p = pieces[i];
    const SegmentFit& f = table[i].fit;
    ASSERT_TRUE(p.arc) << i;
    EXPECT_EQ(p.clockwise, table[i].clockwise) << i;
    EXPECT_EQ(p.sweep > std::numbers::pi, table[i].major) << i;
    // Both vertices on the circle, whose centre is the fitted one moved
    // along the chord (onto the bisector) by less than a pixel.
    EXPECT_NEAR(std::hypot(p.x1 - p.cx, p.y1 - p.cy), p.r, 1e-9 * p.r) << i;
    EXPECT_NEAR(std::hypot(p.x2 - p.cx, p.y2 - p.cy), p.r, 1e-9 * p.r) << i;
    const double along = (p.cx - f.center_col) * (p.x2 - p.x1) + (p.cy - f.center_row) * (p.y2 - p.y1);
    const double moved = std::hypot(p.cx - f.center_col, p.cy - f.center_row);
    EXPECT_NEAR(std::abs(along), moved * std::hypot(p.x2 - p.x1, p.y2 - p.y1), 1e-6 * p.r) << i;
    EXPECT_LE(moved, 1.0 + 1e-9) << i;
  }
  EXPECT_EQ(check_with_readers(pieces, 320, 220), "");
}

}  // namespace
