// The colour result and the drawing of pieces, circles and vertex marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/image.h"
#include "render/render.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Pictures in the drawing tests are squares of this side. Expect::mark clips against it and the
// expected main diagonal is built from it, but the coordinates written into the cases do not
// follow it: the vertex at (1, 98) is next to the border only while the side is 100.
constexpr int32_t kSize = 100;

using Pixel = std::pair<int32_t, int32_t>;
using Rgb = std::tuple<int, int, int>;
using Colours = std::map<Pixel, Rgb>;  // every pixel that is not white

const Rgb kGreen{0, 255, 0};
const Rgb kRed{255, 0, 0};
const Rgb kStart{0, 255, 255};  // red 0, green 255, blue kept from white

ImagePtr white_result() {
  ImagePtr skeleton = new_Image(PGM, GRAY_SCALE, 1, kSize, kSize, CVIP_BYTE, REAL);
  std::fill(skeleton->image_ptr[0].data.begin(), skeleton->image_ptr[0].data.end(), uint8_t{255});
  return make_color_result(*skeleton);
}

// Comparing two of these maps catches a missing pixel, a stray one and a wrong colour alike, since
// white pixels are left out on both sides.
Colours non_white(const Image& image) {
  Colours out;
  for (int32_t r = 0; r < image.rows(); ++r)
    for (int32_t c = 0; c < image.cols(); ++c) {
      Rgb rgb{image.image_ptr[0].at(r, c), image.image_ptr[1].at(r, c), image.image_ptr[2].at(r, c)};
      if (rgb != Rgb{255, 255, 255}) out[{r, c}] = rgb;
    }
  return out;
}

SegmentFit straight(int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
  return SegmentFit{r0, c0, r1, c1, 0, 0, 0.0f, 0.0f};
}

// The ends need not lie on the circle. The radius 5 case puts them at (80, 80) and (90, 90) with
// the centre at (50, 50), so start pixel, circle and mark do not overlap and the whole circle is
// expected, not only an arc between the ends.
SegmentFit circle(int32_t r0, int32_t c0, int32_t r1, int32_t c1, int32_t cr, int32_t cc, float radius) {
  return SegmentFit{r0, c0, r1, c1, cr, cc, radius, 0.0f};
}

// Builds the expected picture: paint in drawing order, later over earlier.
struct Expect {
  Colours colours;
  // A later call replaces an earlier colour, so the calls must be chained in painting order. In
  // the two-piece case mark(12, 10) covers rows 10 to 14: the start at (10, 10) ends red, and of
  // the run in rows 11 to 19 only rows 15 to 17 stay green, as mark(20, 10) takes the rest.
  Expect& at(int32_t r, int32_t c, Rgb rgb) {
    colours[{r, c}] = rgb;
    return *this;
  }
  Expect& green(const std::vector<Pixel>& pixels) {
    for (auto [r, c] : pixels) at(r, c, kGreen);
    return *this;
  }
  Expect& mark(int32_t r, int32_t c) {  // the 5 x 5 square, inside only
    for (int32_t dr = -2; dr <= 2; ++dr)
      for (int32_t dc = -2; dc <= 2; ++dc)
        if (r + dr >= 0 && r + dr < kSize && c + dc >= 0 && c + dc < kSize) at(r + dr, c + dc, kRed);
    return *this;
  }
};

// Starts one step past (r0, c0), which keeps the start vertex's own colour. With n = 9 from row 10
// it ends at row 19, one short of an end vertex in row 20.
std::vector<Pixel> run(int32_t r0, int32_t c0, int32_t dr, int32_t dc, int32_t n) {
  std::vector<Pixel> out;
  for (int32_t k = 1; k <= n; ++k) out.emplace_back(r0 + k * dr, c0 + k * dc);
  return out;
}

// The list is not symmetric about (50, 50): row 45 spans columns 47 to 53, row 55 only 49 to 51.
// Mirroring one half would therefore give a wrong expectation.
const std::vector<Pixel> kCircle50 = {
    {45, 47}, {45, 48}, {45, 49}, {45, 50}, {45, 51}, {45, 52}, {45, 53}, {47, 45}, {47, 54}, {48, 45},
    {48, 54}, {49, 45}, {49, 55}, {50, 45}, {50, 55}, {51, 45}, {51, 55}, {52, 45}, {52, 54}, {53, 45},
    {53, 54}, {54, 47}, {54, 48}, {54, 52}, {54, 53}, {55, 49}, {55, 50}, {55, 51},
};

struct DrawCase {
  const char* name;
  std::vector<SegmentFit> segments;
  // Passed on separately from the list, so it may disagree with the list's size: 0 or less expects
  // an untouched picture, and 5 with one segment expects the same picture as 1.
  int count;
  Colours expected;
};

// The straight cases turn on columns moved divided by rows moved, cut toward zero: 4 / 10 gives 0
// and a vertical run, 15 / 10 gives 1 and a diagonal, -15 / 10 gives -1. A quotient of 2, an
// upward piece or a horizontal one gets no green run, just its start and mark.
std::vector<DrawCase> draw_cases() {
  // From kMin to kMax is 2^32 - 1 rows, more than an int32_t holds, so the difference needs a
  // wider type. The quotient is still 1, and the piece crosses the whole picture along its main
  // diagonal with both vertices outside.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Pixel> main_diagonal;
  for (int32_t k = 0; k < kSize; ++k) main_diagonal.emplace_back(k, k);
  return {
      {"vertical run", {straight(10, 10, 20, 14)}, 1,
       Expect{}.at(10, 10, kStart).green(run(10, 10, 1, 0, 9)).mark(20, 14).colours},
      {"diagonal right", {straight(10, 10, 20, 25)}, 1,
       Expect{}.at(10, 10, kStart).green(run(10, 10, 1, 1, 9)).mark(20, 25).colours},
      {"quotient -0.8 truncates to 0", {straight(10, 20, 20, 12)}, 1,
       Expect{}.at(10, 20, kStart).green(run(10, 20, 1, 0, 9)).mark(20, 12).colours},
      {"diagonal left", {straight(10, 20, 20, 5)}, 1,
       Expect{}.at(10, 20, kStart).green(run(10, 20, 1, -1, 9)).mark(20, 5).colours},
      {"too steep a quotient", {straight(10, 10, 20, 30)}, 1, Expect{}.at(10, 10, kStart).mark(20, 30).colours},
      {"upward piece", {straight(20, 14, 10, 10)}, 1, Expect{}.at(20, 14, kStart).mark(10, 10).colours},
      {"horizontal piece", {straight(10, 10, 10, 20)}, 1, Expect{}.at(10, 10, kStart).mark(10, 20).colours},
      {"circle radius 5", {circle(80, 80, 90, 90, 50, 50, 5.0f)}, 1,
       Expect{}.at(80, 80, kStart).green(kCircle50).mark(90, 90).colours},
      // Positions above or left of the picture are skipped; -0.38 becomes col 0.
      {"circle over the border", {circle(80, 80, 90, 90, 3, 4, 5.0f)}, 1,
       Expect{}
           .at(80, 80, kStart)
           .green({{0, 0}, {0, 8}, {1, 0}, {1, 8}, {2, 9}, {3, 9}, {4, 9}, {5, 0}, {5, 8}, {6, 0}, {6, 8}, {7, 1},
                   {7, 2}, {7, 6}, {7, 7}, {8, 3}, {8, 4}, {8, 5}})
           .mark(90, 90)
           .colours},
      {"vertex next to the border", {straight(1, 90, 1, 98)}, 1, Expect{}.at(1, 90, kStart).mark(1, 98).colours},
      {"count 0", {straight(10, 10, 20, 14)}, 0, {}},
      {"count below 0", {straight(10, 10, 20, 14)}, -3, {}},
      {"count beyond the list", {straight(10, 10, 20, 14)}, 5,
       Expect{}.at(10, 10, kStart).green(run(10, 10, 1, 0, 9)).mark(20, 14).colours},
      {"radius above 2^24 drawn straight", {circle(10, 10, 20, 14, 50, 50, 3.0e7f)}, 1,
       Expect{}.at(10, 10, kStart).green(run(10, 10, 1, 0, 9)).mark(20, 14).colours},
      {"infinite radius drawn straight", {circle(10, 10, 20, 14, 50, 50, inf)}, 1,
       Expect{}.at(10, 10, kStart).green(run(10, 10, 1, 0, 9)).mark(20, 14).colours},
      // Only the start of piece 0 is coloured; the mark of piece 1 covers
      // it and part of the run of piece 0.
      {"later pieces paint over earlier ones", {straight(10, 10, 20, 10), straight(30, 40, 12, 10)}, 2,
       Expect{}.at(10, 10, kStart).green(run(10, 10, 1, 0, 9)).mark(20, 10).mark(12, 10).colours},
      {"extreme coordinates",
       {straight(kMin, kMin, kMax, kMax), circle(kMin, kMax, kMax, kMin, kMax, kMax, 5.0f),
        circle(kMax, kMax, kMin, kMin, kMin, kMin, 1.0e6f)},
       3, Expect{}.green(main_diagonal).colours},
  };
}

TEST(DrawSegments, Cases) {
  for (const DrawCase& tc : draw_cases()) {
    SCOPED_TRACE(tc.name);
    ImagePtr image = white_result();
    draw_segments(*image, tc.segments, tc.count);
    EXPECT_EQ(non_white(*image), tc.expected);
  }
}

TEST(DrawSegments, LargestWalkedRadiusEnds) {
  ImagePtr image = white_result();
  // 16777216 is 2^24, where a float stops telling whole numbers apart: adding 1.0f gives 16777216
  // again. The limit itself still counts as a circle, hence no green run here, whereas 3.0e7 in
  // the cases above is drawn as a straight piece.
  draw_segments(*image, {circle(10, 10, 20, 14, 50, 50, 16777216.0f)}, 1);
  // The circle lies far outside; only the start pixel and the mark show.
  EXPECT_EQ(non_white(*image), Expect{}.at(10, 10, kStart).mark(20, 14).colours);
}

TEST(MakeColorResult, CopiesTheSkeletonIntoThreeBands) {
  ImagePtr skeleton = new_Image(PGM, GRAY_SCALE, 1, 3, 4, CVIP_BYTE, REAL);
  // Twelve samples for 3 rows of 4; the unequal sides would show rows and columns being swapped.
  skeleton->image_ptr[0].data = {255, 0, 255, 255, 255, 255, 0, 255, 0, 0, 0, 255};
  // Copied before the call, so that it can show both that the bands match and that the skeleton is
  // left unchanged.
  const std::vector<uint8_t> before = skeleton->image_ptr[0].data;
  ImagePtr color = make_color_result(*skeleton);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->image_format, JPG);
  EXPECT_EQ(color->color_space, RGB);
  ASSERT_EQ(color->bands, 3);
  ASSERT_EQ(color->image_ptr.size(), 3u);
  for (const Matrix& band : color->image_ptr) {
    EXPECT_EQ(band.data_type, CVIP_BYTE);
    EXPECT_EQ(band.data_format, REAL);
    EXPECT_EQ(band.rows, 3);
    EXPECT_EQ(band.cols, 4);
    EXPECT_EQ(band.data, before);
  }
  EXPECT_EQ(skeleton->image_ptr[0].data, before);
}

}  // namespace

namespace {

// The drawing painted into the skeleton and expanded row by row gives the
// colour result's every sample, on a white skeleton and on one with black
// pixels under the pieces (the first start vertex then turns green, not
// cyan).
TEST(DrawSegmentsInPlace, RowsMatchTheColourResult) {
  for (bool patterned : {false, true}) {
    for (const DrawCase& tc : draw_cases()) {
      SCOPED_TRACE(std::string(tc.name) + (patterned ? ", patterned skeleton" : ", white skeleton"));
      ImagePtr skeleton = new_Image(PGM, GRAY_SCALE, 1, kSize, kSize, CVIP_BYTE, REAL);
      Matrix& band = skeleton->image_ptr[0];
      // The condition as a whole picks 0 or 255, so an unpatterned skeleton is all white.
      // Patterned, a pixel is white where (r + c) % 3 is 2: a start at (10, 10) has sum 20 and
      // stays on white, one at (10, 20) has sum 30 and falls on black, so both start colours
      // occur.
      for (int32_t r = 0; r < kSize; ++r)
        for (int32_t c = 0; c < kSize; ++c) band.at(r, c) = patterned && (r + c) % 3 != 2 ? 0 : 255;
      // Must come before the in-place drawing, which paints into the skeleton itself; a colour
      // result made afterwards would start from the painted samples.
      ImagePtr color = make_color_result(*skeleton);
      draw_segments(*color, tc.segments, tc.count);
      draw_segments_in_place(*skeleton, tc.segments, tc.count);
      // One row, three samples a pixel side by side: green of column 2 is at index 2 * 3 + 1 = 7.
      // The buffer is reused, so each call has to write the full row.
      std::vector<uint8_t> rgb(kSize * 3);
      for (int32_t r = 0; r < kSize; ++r) {
        painted_row_to_rgb(band, r, rgb.data());
        // The first differing sample ends the whole test, remaining cases included, instead of
        // reporting up to 30000 samples a picture.
        for (int32_t c = 0; c < kSize; ++c)
          for (int b = 0; b < 3; ++b)
            ASSERT_EQ(rgb[static_cast<size_t>(c * 3 + b)], color->image_ptr[static_cast<size_t>(b)].at(r, c))
                << "row " << r << " col " << c << " band " << b;
      }
    }
  }
}

}  // namespace
