// Filled figures traced along their pixel edges, end to end: small drawn
// figures followed within the tolerance, the files laid out in the
// picture's own frame, and the filled SVG rendered back over its picture.
// Also a closed stroke followed within the tolerance as the largest outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "run_program.h"
#include "svg_paths.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A plain PBM of `art` ('#' dark) with one light pixel round it.
std::string pbm(const std::vector<std::string>& art) {
  const size_t rows = art.size() + 2, cols = art[0].size() + 2;
  std::string s = "P1\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      const bool dark = r > 0 && c > 0 && r <= art.size() && c <= art[0].size() && art[r - 1][c - 1] == '#';
      s += dark ? "1 " : "0 ";
    }
    s += "\n";
  }
  return s;
}

// The largest "max deviation: D px" a run printed; -1 for none.
double printed_deviation(const std::string& out) {
  double largest = -1;
  for (size_t at = out.find("max deviation: "); at != std::string::npos; at = out.find("max deviation: ", at + 1))
    largest = std::max(largest, std::stod(out.substr(at + 15)));
  return largest;
}

// The lattice points of the edges between dark and light pixels of `art`,
// in the frame of the picture pbm() makes.
std::vector<std::pair<double, double>> edge_points(const std::vector<std::string>& art) {
  auto dark = [&](int r, int c) {
    return r >= 0 && c >= 0 && r < static_cast<int>(art.size()) && c < static_cast<int>(art[0].size()) &&
           art[r][c] == '#';
  };
  std::vector<std::pair<double, double>> points;  // (x, y)
  for (int r = -1; r <= static_cast<int>(art.size()); ++r)
    for (int c = -1; c <= static_cast<int>(art[0].size()); ++c) {
      if (!dark(r, c)) continue;
      const double x = c + 1, y = r + 1;  // the pixel's top-left corner
      for (double t = 0; t <= 1; t += 0.25) {
        if (!dark(r - 1, c)) points.push_back({x + t, y});
        if (!dark(r + 1, c)) points.push_back({x + t, y + 1});
        if (!dark(r, c - 1)) points.push_back({x, y + t});
        if (!dark(r, c + 1)) points.push_back({x + 1, y + t});
      }
    }
  return points;
}

double nearest(const std::vector<std::pair<double, double>>& to, double x, double y) {
  double best = INFINITY;
  for (const auto& [px, py] : to) best = std::min(best, std::hypot(px - x, py - y));
  return best;
}

// Small figures, each followed within 1 px: every point of every edge
// between dark and light lies within 1 px of the pieces the SVG holds, as a
// viewer places them (the SVG's quarter-pixel sampling allowed for).
TEST(FilledFigures, SmallDrawnFiguresAreFollowedWithinOnePixel) {
  struct Case {
    const char* id;
    std::vector<std::string> art;
  };
  const std::vector<Case> cases = {
      // A neck of one pixel that the boundary turns round twice.
      {"a neck of one pixel, 4 x 6", {"##....", ".#....", ".#####", "....##"}},
      {"a line one pixel wide", {"#########"}},
      {"a block with a spur one pixel wide", {"...#...", "...#...", "...#...", "#######", "#######"}},
      {"a dot of 2 x 2", {"##", "##"}},
      {"a ring with a hole", {"######", "#....#", "#....#", "######"}},
      {"a checkerboard corner", {"##..", "##..", "..##", "..##"}},
  };
  Sandbox box;
  for (const Case& c : cases) {
    write_file(box.dir / "figure.pbm", pbm(c.art));
    const RunResult r = box.run({"--no-view", "--gray", "--figure", "filled", "--outlines", "all", "--min-pixels", "1",
                                 "--tolerance", "1", "--svg", "p.svg", "1", "figure.pbm", "1", "2", "0"});
    ASSERT_EQ(r.status, 0) << c.id << "\n" << r.err;
    EXPECT_LE(printed_deviation(r.out), 1.0) << c.id << "\n" << r.out;
    const std::vector<std::pair<double, double>> pieces = svg_points(read_file(box.dir / "p.svg"));
    for (const auto& [x, y] : edge_points(c.art)) EXPECT_LE(nearest(pieces, x, y), 1.15) << c.id << " at " << x << "," << y;
  }
}

// The files of a filled figure place its pixel edges where they are: a
// square of 100 pixels at 0.1 mm a pixel is 10.0 mm wide in the DXF and the
// G-code, and the SVG's viewBox starts at the picture's corner. A stroke's
// SVG starts half a pixel before its first pixel centre.
TEST(FilledFigures, FilesPlaceTheBoundaryOnThePixelEdges) {
  Sandbox box;
  ASSERT_EQ(box.run_script("convert -size 120x120 xc:white -fill black -draw 'rectangle 10,10 109,109' sq.png").status,
            0);
  const RunResult r = box.run({"--no-view", "--gray", "--figure", "filled", "--scale", "0.1", "--tolerance", "0.01",
                               "--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode", "1", "sq.png", "1", "2", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Every coordinate written is an edge of the square: 1.0 or 11.0 mm.
  const std::string dxf = read_file(box.dir / "p.dxf");
  std::istringstream lines(dxf);
  int coordinates = 0;
  for (std::string code, value; std::getline(lines, code) && std::getline(lines, value);)
    if (code == "10" || code == "20" || code == "11" || code == "21") {
      ++coordinates;
      EXPECT_TRUE(value == "1.0000" || value == "11.0000") << "DXF group " << code << ": " << value;
    }
  EXPECT_EQ(coordinates, 16) << dxf;
  const std::string gcode = read_file(box.dir / "p.gcode");
  for (size_t at = gcode.find_first_of("XY"); at != std::string::npos; at = gcode.find_first_of("XY", at + 1)) {
    const std::string value = gcode.substr(at + 1, gcode.find_first_of(" \n", at) - at - 1);
    EXPECT_TRUE(value == "1.0000" || value == "11.0000") << "G-code " << gcode[at] << value;
  }
  const std::string svg = read_file(box.dir / "p.svg");
  EXPECT_NE(svg.find("width=\"12mm\" height=\"12mm\" viewBox=\"0 0 120 120\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<path fill=\"#000000\" fill-rule=\"evenodd\" stroke=\"none\" d=\"M 10.0000 10.0000 L 110.0000 "
                     "10.0000 L 110.0000 110.0000 L 10.0000 110.0000 L 10.0000 10.0000 Z\"/>"),
            std::string::npos)
      << svg;

  const RunResult stroke = box.run({"--no-view", "--seed", "1", "--svg", "s.svg", "5", example("ring.ppm"), "2", "4", "0"});
  ASSERT_EQ(stroke.status, 0) << stroke.err;
  EXPECT_NE(read_file(box.dir / "s.svg").find("viewBox=\"-0.5 -0.5 "), std::string::npos);
}

// The samples of a gray PGM (P2 or P5) that ImageMagick wrote.
std::vector<int> pgm_samples(const std::string& bytes, int& rows, int& cols) {
  std::istringstream in(bytes);
  std::string magic;
  int top = 0;
  in >> magic >> cols >> rows >> top;
  in.get();
  std::vector<int> samples(static_cast<size_t>(rows) * cols);
  for (int& s : samples) {
    if (magic == "P5")
      s = static_cast<unsigned char>(in.get());
    else
      in >> s;
  }
  return samples;
}

// The filled SVG, rendered by rsvg-convert at the picture's size on white,
// is the picture again but for a few pixels along the edges, where an arc
// or a line cuts across a pixel's centre: glyphs of 48 and of 400 pixels.
TEST(FilledFigures, TheRenderedSvgIsThePicture) {
  struct Case {
    const char* id;
    const char* draw;
    double share;  // the most pixels rendered wrong, as a share of the figure's
  };
  const Case cases[] = {
      {"text of 48 px", "convert -size 190x70 xc:white -font DejaVu-Sans -pointsize 48 -annotate +8+52 'Raij.'", 0.10},
      {"a glyph of 400 px", "convert -size 380x440 xc:white -font DejaVu-Sans -pointsize 400 -annotate +20+360 '&'",
       0.015},
  };
  Sandbox box;
  for (const Case& c : cases) {
    ASSERT_EQ(box.run_script(std::string(c.draw) + " -depth 8 figure.pgm").status, 0) << c.id;
    const RunResult r = box.run({"--no-view", "--gray", "--figure", "filled", "--outlines", "all", "--tolerance", "1",
                                 "--svg", "p.svg", "1", "figure.pgm", "1", "2", "0"});
    ASSERT_EQ(r.status, 0) << c.id << "\n" << r.err;
    int rows = 0, cols = 0, rendered_rows = 0, rendered_cols = 0;
    const std::vector<int> picture = pgm_samples(read_file(box.dir / "figure.pgm"), rows, cols);
    ASSERT_EQ(box.run_script("rsvg-convert -b white -w " + std::to_string(cols) + " -h " + std::to_string(rows) +
                             " p.svg -o r.png && convert r.png -colorspace gray -depth 8 r.pgm")
                  .status,
              0)
        << c.id;
    const std::vector<int> rendered = pgm_samples(read_file(box.dir / "r.pgm"), rendered_rows, rendered_cols);
    ASSERT_EQ(rendered_rows, rows);
    ASSERT_EQ(rendered_cols, cols);
    size_t figure = 0, wrong = 0;
    for (size_t k = 0; k < picture.size(); ++k) {
      figure += picture[k] <= 128;
      wrong += (picture[k] <= 128) != (rendered[k] <= 128);
    }
    ASSERT_GT(figure, 0u);
    EXPECT_LE(static_cast<double>(wrong) / static_cast<double>(figure), c.share)
        << c.id << ": " << wrong << " of " << figure << " figure pixels";
  }
}

// A plate drawn as one closed stroke, its largest outline followed within
// 1 px without --outlines all: every corner of the walk can be a vertex,
// its last one too.
TEST(FilledFigures, AClosedStrokeIsFollowedWithinTheTolerance) {
  Sandbox box;
  ASSERT_EQ(box.run_script("convert -size 200x150 xc:white -fill none -stroke black -strokewidth 2 -draw "
                           "\"path 'M 20,20 L 140,20 A 30,30 0 0 1 170,50 L 170,125 L 20,125 Z'\" plate.ppm")
                .status,
            0);
  for (const char* d : {"0.5", "1"}) {
    const RunResult r = box.run({"--no-view", "--tolerance", d, "--svg", "s.svg", "40", "plate.ppm", "2", "2", "0"});
    ASSERT_EQ(r.status, 0) << "D = " << d << "\n" << r.err;
    EXPECT_LE(printed_deviation(r.out), std::stod(d)) << r.out;
  }
}

}  // namespace
