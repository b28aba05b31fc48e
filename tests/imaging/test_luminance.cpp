#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "picture_files/file_test_support.h"
#include "picture_files/picture_files.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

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
  StageResult<ImagePtr> gray = CVIPluminance(std::move(image), out, err);
  EXPECT_TRUE(gray);
  return gray ? (*gray)->image_ptr[0].at(0, 0) : 0;
}

// Gray pixels take a shortcut; every one must land where the weighted sum,
// green plus red first, then blue, truncated, puts it.
TEST(Luminance, EveryGrayPixelAsTheWeightedSum) {
  for (int v = 0; v < 256; ++v) {
    double sum = 0.587 * v + 0.299 * v;
    sum = sum + 0.114 * v;
    const auto u = static_cast<uint8_t>(v);
    EXPECT_EQ(luminance_of({u, u, u}), static_cast<uint8_t>(sum)) << v;
  }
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
  StageResult<ImagePtr> result = CVIPluminance(std::move(image), out, err);
  ASSERT_TRUE(result);
  const ImagePtr& gray = *result;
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
    StageResult<ImagePtr> gray = CVIPluminance(new_Image(PGM, GRAY_SCALE, bands, 2, 2, CVIP_BYTE, REAL), out, err);
    ASSERT_FALSE(gray) << bands;
    EXPECT_EQ(gray.failure(), StageFailure::unusable_picture) << bands;
    EXPECT_EQ(err.str(), "Error: Your input image must have three color bands\n") << bands;
    EXPECT_EQ(out.str(), "") << bands;
  }
}

}  // namespace

namespace {

class RawPnm : public TempDirTest {};

// A raw PPM of byte samples is read in blocks past the library, into its
// bands or straight into its luminance; its plain twin goes through the
// library. 150 x 500 pixels of every sample value span several blocks and
// a partial last one; every third pixel is gray.
TEST_F(RawPnm, BlocksAndLuminanceMatchThePlainTwin) {
  const int32_t rows = 150, cols = 500;
  std::string raw = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
  std::string plain = "P3\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
  uint32_t state = 12345;
  for (int32_t p = 0; p < rows * cols; ++p) {
    unsigned rgb[3];
    for (unsigned& v : rgb) {
      state = state * 1103515245u + 12345u;
      v = state >> 24;
    }
    if (p % 3 == 0) rgb[1] = rgb[2] = rgb[0];
    for (int b = 0; b < 3; ++b) {
      raw += static_cast<char>(rgb[b]);
      plain += std::to_string(rgb[b]) + ((p * 3 + b) % 12 == 11 ? "\n" : " ");
    }
  }
  std::ostringstream err;
  ImagePtr through_library = read_Image(write("plain.ppm", plain), 0, err);
  ImagePtr in_blocks = read_Image(write("raw.ppm", raw), 0, err);
  ASSERT_TRUE(through_library && in_blocks) << err.str();
  ASSERT_EQ(in_blocks->bands, 3);
  EXPECT_EQ(in_blocks->image_format, PPM);
  EXPECT_EQ(in_blocks->color_space, RGB);
  for (size_t b = 0; b < 3; ++b) EXPECT_EQ(in_blocks->image_ptr[b].data, through_library->image_ptr[b].data) << b;

  bool luminance = false;
  ImagePtr direct = read_Image_luminance(path("raw.ppm"), 0, err, luminance);
  ASSERT_TRUE(direct) << err.str();
  EXPECT_TRUE(luminance);
  std::ostringstream out;
  StageResult<ImagePtr> result = CVIPluminance(std::move(through_library), out, err);
  ASSERT_TRUE(result);
  const ImagePtr& computed = *result;
  EXPECT_EQ(direct->bands, 1);
  EXPECT_EQ(direct->image_format, computed->image_format);
  EXPECT_EQ(direct->color_space, computed->color_space);
  EXPECT_EQ(direct->image_ptr[0].data, computed->image_ptr[0].data);
  EXPECT_EQ(err.str(), "");
}

// Pictures whose decoder does not form the luminance come back whole.
TEST_F(RawPnm, OtherPicturesComeBackWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t bands;
  };
  const Case cases[] = {
      {"plain.ppm", "P3\n2 1\n255\n1 2 3 4 5 6\n", 3},
      {"maxval.ppm", "P6\n2 1\n100\n" "\x01\x02\x03\x04\x05\x06", 3},
      {"gray.pgm", "P5\n2 1\n255\n" "\x07\x08", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err;
    bool luminance = true;
    ImagePtr image = read_Image_luminance(write(c.name, c.bytes), 0, err, luminance);
    ASSERT_TRUE(image) << err.str();
    EXPECT_FALSE(luminance);
    EXPECT_EQ(image->bands, c.bands);
  }
}

}  // namespace
