#include <gtest/gtest.h>

#include <sstream>

#include "imaging/imaging.h"

namespace {

ImagePtr rgb_image(int32_t rows, int32_t cols) { return new_Image(PPM, RGB, 3, rows, cols, CVIP_BYTE, REAL); }

struct Rgb {
  uint8_t r, g, b;
};

uint8_t luminance_of(Rgb px) {
  ImagePtr image = rgb_image(1, 1);
  image->image_ptr[0].at(0, 0) = px.r;
  image->image_ptr[1].at(0, 0) = px.g;
  image->image_ptr[2].at(0, 0) = px.b;
  std::ostringstream out, err;
  ImagePtr gray = CVIPluminance(std::move(image), out, err);
  EXPECT_TRUE(gray);
  return gray ? gray->image_ptr[0].at(0, 0) : 0;
}

TEST(Luminance, WeightsOrderAndTruncation) {
  struct Case {
    Rgb px;
    int expected;
  };
  const Case cases[] = {
      {{128, 128, 128}, 127},  // 127.999... truncates
      {{129, 129, 129}, 129},
      {{0, 0, 0}, 0},
      {{255, 255, 255}, 255},
      {{255, 0, 0}, 76},   // 76.245
      {{0, 255, 0}, 149},  // 149.685
      {{0, 0, 255}, 29},   // 29.07
      // Grays whose sum lands just below the level only when green and red
      // are added first and blue last.
      {{1, 1, 1}, 0},
      {{2, 2, 2}, 1},
      {{2, 36, 55}, 27},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(luminance_of(c.px), c.expected) << int(c.px.r) << "," << int(c.px.g) << "," << int(c.px.b);
  }
}

TEST(Luminance, KeepsLayoutAndPrintsItsLine) {
  ImagePtr image = rgb_image(2, 3);
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < 3; ++c) {
      const auto v = static_cast<uint8_t>(129 + 40 * r + 10 * c);
      for (int b = 0; b < 3; ++b) image->image_ptr[b].at(r, c) = v;
    }
  }
  std::ostringstream out, err;
  ImagePtr gray = CVIPluminance(std::move(image), out, err);
  ASSERT_TRUE(gray);
  EXPECT_EQ(out.str(), "CVIPluminance: performing RGB -> luminance transform.\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(gray->bands, 1);
  EXPECT_EQ(gray->color_space, GRAY_SCALE);
  EXPECT_EQ(gray->image_format, PGM);
  EXPECT_EQ(gray->rows(), 2);
  EXPECT_EQ(gray->cols(), 3);
  // Grays 149 and 169 are among those that come out one lower.
  EXPECT_EQ(gray->image_ptr[0].data, (std::vector<uint8_t>{129, 139, 148, 168, 179, 189}));
}

TEST(Luminance, RefusesAnythingButThreeBands) {
  for (int32_t bands : {1, 2, 4}) {
    std::ostringstream out, err;
    ImagePtr gray = CVIPluminance(new_Image(PGM, GRAY_SCALE, bands, 2, 2, CVIP_BYTE, REAL), out, err);
    EXPECT_FALSE(gray) << bands;
    EXPECT_EQ(err.str(), "Error: Your input image must have three color bands\n") << bands;
    EXPECT_EQ(out.str(), "") << bands;
  }
}

}  // namespace
