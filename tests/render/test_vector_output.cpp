// Vector output: the pieces' files read back by independent readers
// (rsvg-convert, ezdxf, a G-code parser).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "pieces/piece_fixtures.h"
#include "render/vector_output.h"

namespace polyarc::detail {}
using namespace polyarc::detail;
using namespace polyarc::detail::fixtures;

namespace {

namespace fs = std::filesystem;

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

TEST(VectorOutput, EveryFormatReadsBackAsTheFittedPieces) {
  const int rows = 50, cols = 60;
  // The outline's pieces plus a major arc drawn elsewhere.
  std::vector<VectorPiece> pieces = vector_pieces(pieces_of_outline(), outline());
  ContourPoints major;
  major.points = {{10, 50}, {20, 44}, {30, 50}, {20, 55}, {10, 50}};
  major.corner_count = 4;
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
  square.corner_count = 8;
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
