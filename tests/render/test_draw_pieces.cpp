// The pieces drawn as fitted, checked pixel by pixel against the same
// pieces written by hand as SVG and rasterised by rsvg-convert, within one
// pixel: straight pieces in all eight directions, arcs of both sweeps, minor
// and major.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture_files/picture_files.h"
#include "render/render.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

namespace fs = std::filesystem;

constexpr int kPictureRows = 120, kPictureCols = 110;

SegmentFit line_fit(int r1, int c1, int r2, int c2) { return {r1, c1, r2, c2, 0, 0, 0.0f, 1.0f}; }
SegmentFit arc_fit(int r1, int c1, int r2, int c2, int cr, int cc) { return {r1, c1, r2, c2, cr, cc, 13.0f, 1.0f}; }

ContourPoints contour(std::vector<ContourPoint> points) {
  ContourPoints p;
  p.corner_count = static_cast<uint32_t>(points.size());
  points.push_back(points.front());
  p.points = std::move(points);
  return p;
}

// An octagon whose eight sides go right, down-right, down, down-left, left,
// up-left, up and up-right, at slopes the default drawing leaves out.
const std::vector<ContourPoint> kOctagon = {{10, 20}, {10, 40}, {20, 70}, {45, 75},
                                            {60, 60}, {60, 30}, {50, 12}, {30, 10}};

// The octagon as SVG paths, then two circles of radius 13 through (90, c -
// 12) and (90, c + 12), each cut into a minor arc over the top and a major
// arc under the bottom: the first walked clockwise, the second
// counter-clockwise. Pixel (row, col) is the square around (col + 0.5,
// row + 0.5).
std::string reference_svg() {
  std::ostringstream s;
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kPictureCols << "\" height=\"" << kPictureRows
    << "\">\n"
    << "<g transform=\"translate(0.5 0.5)\" fill=\"none\" stroke=\"black\" stroke-width=\"1\">\n";
  for (size_t i = 0; i < kOctagon.size(); ++i) {
    const ContourPoint a = kOctagon[i], b = kOctagon[(i + 1) % kOctagon.size()];
    s << "<path d=\"M " << a.col << " " << a.row << " L " << b.col << " " << b.row << "\"/>\n";
  }
  s << "<path d=\"M 18 90 A 13 13 0 0 1 42 90\"/>\n"   // clockwise, minor
    << "<path d=\"M 42 90 A 13 13 0 1 1 18 90\"/>\n"   // clockwise, major
    << "<path d=\"M 92 90 A 13 13 0 0 0 68 90\"/>\n"   // counter-clockwise, minor
    << "<path d=\"M 68 90 A 13 13 0 1 0 92 90\"/>\n"   // counter-clockwise, major
    << "</g>\n</svg>\n";
  return s.str();
}

TEST(DrawPieces, MatchesTheRasterisedSvgWithinOnePixel) {
  std::vector<SegmentFit> segments;
  std::vector<VectorPiece> pieces;
  auto add = [&](const std::vector<SegmentFit>& figure, const ContourPoints& points) {
    std::vector<VectorPiece> more = vector_pieces(figure, points);
    segments.insert(segments.end(), figure.begin(), figure.end());
    pieces.insert(pieces.end(), more.begin(), more.end());
  };
  std::vector<SegmentFit> sides;
  for (size_t i = 0; i < kOctagon.size(); ++i) {
    const ContourPoint a = kOctagon[i], b = kOctagon[(i + 1) % kOctagon.size()];
    sides.push_back(line_fit(a.row, a.col, b.row, b.col));
  }
  add(sides, contour(kOctagon));
  add({arc_fit(90, 18, 90, 42, 95, 30), arc_fit(90, 42, 90, 18, 95, 30)},
      contour({{90, 18}, {82, 30}, {90, 42}, {108, 30}}));
  add({arc_fit(90, 92, 90, 68, 95, 80), arc_fit(90, 68, 90, 92, 95, 80)},
      contour({{90, 92}, {82, 80}, {90, 68}, {108, 80}}));

  ImagePtr skeleton = new_Image(PGM, GRAY_SCALE, 1, kPictureRows, kPictureCols, CVIP_BYTE, REAL);
  std::fill(skeleton->image_ptr[0].data.begin(), skeleton->image_ptr[0].data.end(), uint8_t{255});
  ImagePtr drawn = make_color_result(*skeleton);
  draw_fitted_pieces(*drawn, segments, pieces, static_cast<int>(segments.size()));

  const fs::path dir = fs::temp_directory_path() / ("polyarc-draw-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "ref.svg") << reference_svg();
  const std::string command = "cd '" + dir.string() + "' && rsvg-convert -b white ref.svg | pngtopnm > ref.ppm";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << " (scripts/install-deps.sh --test installs it)";
  std::ostringstream err;
  ImagePtr reference = read_Image((dir / "ref.ppm").string(), 0, err);
  fs::remove_all(dir);
  ASSERT_TRUE(reference) << err.str();
  ASSERT_EQ(reference->rows(), kPictureRows);
  ASSERT_EQ(reference->cols(), kPictureCols);

  // Ink: at least half covered by the reference's stroke. Ours: green, or
  // red where a vertex mark covers the stroke.
  auto ink = [&](int r, int c) { return reference->image_ptr[0].at(r, c) < 128; };
  auto green = [&](int r, int c) { return drawn->image_ptr[1].at(r, c) == 255 && drawn->image_ptr[0].at(r, c) == 0; };
  auto red = [&](int r, int c) { return drawn->image_ptr[0].at(r, c) == 255 && drawn->image_ptr[1].at(r, c) == 0; };
  auto near = [&](int r, int c, auto test) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc)
        if (r + dr >= 0 && r + dr < kPictureRows && c + dc >= 0 && c + dc < kPictureCols && test(r + dr, c + dc))
          return true;
    return false;
  };
  std::string stray, missing;
  size_t green_pixels = 0;
  for (int r = 0; r < kPictureRows; ++r)
    for (int c = 0; c < kPictureCols; ++c) {
      green_pixels += green(r, c);
      if (green(r, c) && !near(r, c, ink)) stray += " (" + std::to_string(r) + "," + std::to_string(c) + ")";
      if (ink(r, c) && !near(r, c, [&](int rr, int cc) { return green(rr, cc) || red(rr, cc); }))
        missing += " (" + std::to_string(r) + "," + std::to_string(c) + ")";
    }
  EXPECT_EQ(stray, "") << "green pixels with no reference stroke within one pixel";
  EXPECT_EQ(missing, "") << "reference stroke with no drawn pixel within one pixel";
  EXPECT_GT(green_pixels, 300u);
}

}  // namespace
