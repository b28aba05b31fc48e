// The bundled example pictures, read, binarized and thinned as the program
// does, thin to skeletons one pixel wide.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "stages/stage_sequence.h"

namespace {

TEST(ThinningExamples, OutlinesThinToOnePixelWideSkeletons) {
  for (const char* name : {"shield", "ring", "blob", "star"}) {
    SCOPED_TRACE(name);
    std::ostringstream quiet;
    ImagePtr work =
        binarized_picture(std::string(POLYARC_SOURCE_DIR) + "/examples/" + name + ".ppm", 0, quiet, quiet);
    ASSERT_TRUE(work);
    Matrix& band = work->image_ptr[0];

    std::ostringstream out;
    ASSERT_TRUE(skeleton_points(*work, out, quiet).has_value()) << quiet.str();
    EXPECT_EQ(out.str().find("Nuts"), std::string::npos) << out.str();

    int skeleton = 0;
    for (int32_t r = 0; r < band.rows; ++r) {
      for (int32_t c = 0; c < band.cols; ++c) {
        const uint8_t v = band.at(r, c);
        ASSERT_TRUE(v == 0 || v == 255);
        if (r == 0 || c == 0 || r == band.rows - 1 || c == band.cols - 1) {
          ASSERT_EQ(v, 255);
        }
        skeleton += v == 0;
        if (r + 1 < band.rows && c + 1 < band.cols) {
          const bool square = v == 0 && band.at(r + 1, c) == 0 && band.at(r, c + 1) == 0 &&
                              band.at(r + 1, c + 1) == 0;
          ASSERT_FALSE(square) << "2 x 2 skeleton block at " << r << "," << c;
        }
      }
    }
    EXPECT_GT(skeleton, 100);
    EXPECT_NE(out.str().find(std::to_string(skeleton) + " thinned out of "), std::string::npos);
  }
}

}  // namespace
