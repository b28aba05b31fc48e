// Binarizing: the strict test at the level, Otsu's choice of the level and
// the inversion of figure and ground.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/image.h"
#include "imaging/threshold.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

ImagePtr band_of(const std::vector<uint8_t>& samples) {
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, 1, static_cast<int32_t>(samples.size()), CVIP_BYTE, REAL);
  image->image_ptr[0].data = samples;
  return image;
}

TEST(Threshold, AboveTheLevelIsGroundAndInvertSwapsThem) {
  ImagePtr image = band_of({0, 127, 128, 129, 255});
  threshold_image(*image, 128);
  EXPECT_EQ(image->image_ptr[0].data, (std::vector<uint8_t>{0, 0, 0, 255, 255}));
  invert_image(*image);
  EXPECT_EQ(image->image_ptr[0].data, (std::vector<uint8_t>{255, 255, 255, 0, 0}));
}

TEST(Threshold, OtsuSeparatesTheTwoClassesOfGray) {
  struct Case {
    const char* name;
    std::vector<uint8_t> samples;
    unsigned level;
  };
  std::vector<uint8_t> scan;  // a thin stroke of 140..150 on paper of 220..240
  for (int i = 0; i < 400; ++i) scan.push_back(static_cast<uint8_t>(i % 10 == 0 ? 140 + i % 11 : 220 + i % 21));
  const Case cases[] = {
      // Two levels: every level from the lower up to below the upper one
      // separates them alike; the lowest is taken.
      {"two levels", {10, 10, 200, 200, 200}, 10},
      {"a thin stroke on paper", scan, 150},
      // Three equal heaps: the middle one goes with the nearer side.
      {"three heaps, the middle nearer the dark", {0, 0, 60, 60, 255, 255}, 60},
      {"three heaps, the middle nearer the light", {0, 0, 200, 200, 255, 255}, 0},
      {"one level: no two classes", {77, 77, 77}, kThresholdLevel},
  };
  for (const Case& c : cases) EXPECT_EQ(otsu_level(*band_of(c.samples)), c.level) << c.name;
}

}  // namespace
