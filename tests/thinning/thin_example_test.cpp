// The bundled example pictures, read and binarized as the program does,
// thin to skeletons one pixel wide that still form one closed loop.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "picture_files/binarize_file.h"
#include "driver/transcript.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The eight neighbours in turn around a pixel, starting north.
constexpr int kAroundRow[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int kAroundCol[8] = {0, 1, 1, 1, 0, -1, -1, -1};

bool on_skeleton(const Matrix& band, int32_t r, int32_t c) {
  return r >= 0 && c >= 0 && r < band.rows && c < band.cols && band.at(r, c) == 0;
}

// Where the skeleton (samples of 0) of `band` is not one closed 8-connected
// loop, a description of the first place found; empty when it is. On a loop
// every pixel has two neighbours on it, or three at a corner where the loop
// turns through a 4-neighbour and the diagonal beside it; either way its
// neighbours form two separate runs around it (one run is an open end,
// three are a branch). And the whole skeleton is one piece.
std::string loop_fault(const Matrix& band) {
  int pixels = 0;
  std::pair<int32_t, int32_t> first{-1, -1};
  for (int32_t r = 0; r < band.rows; ++r) {
    for (int32_t c = 0; c < band.cols; ++c) {
      if (!on_skeleton(band, r, c)) continue;
      ++pixels;
      if (first.first < 0) first = {r, c};
      int neighbours = 0;
      int runs = 0;
      for (int k = 0; k < 8; ++k) {
        const bool here = on_skeleton(band, r + kAroundRow[k], c + kAroundCol[k]);
        const bool before = on_skeleton(band, r + kAroundRow[(k + 7) % 8], c + kAroundCol[(k + 7) % 8]);
        neighbours += here;
        runs += here && !before;
      }
      if (runs != 2 || (neighbours != 2 && neighbours != 3))
        return "pixel " + std::to_string(r) + "," + std::to_string(c) + " has " + std::to_string(neighbours) +
               " neighbours in " + std::to_string(runs) + " runs";
    }
  }
  if (pixels == 0) return "no skeleton";
  // Flood the piece holding the first pixel; it must reach every pixel.
  std::vector<bool> seen(band.data.size(), false);
  std::vector<std::pair<int32_t, int32_t>> todo = {first};
  seen[static_cast<size_t>(first.first) * band.cols + first.second] = true;
  int reached = 0;
  while (!todo.empty()) {
    const auto [r, c] = todo.back();
    todo.pop_back();
    ++reached;
    for (int k = 0; k < 8; ++k) {
      const int32_t nr = r + kAroundRow[k], nc = c + kAroundCol[k];
      if (!on_skeleton(band, nr, nc) || seen[static_cast<size_t>(nr) * band.cols + nc]) continue;
      seen[static_cast<size_t>(nr) * band.cols + nc] = true;
      todo.push_back({nr, nc});
    }
  }
  if (reached != pixels)
    return std::to_string(pixels - reached) + " of " + std::to_string(pixels) + " pixels apart from the loop";
  return "";
}

TEST(ThinningExamples, OutlinesThinToOnePixelWideSkeletons) {
  // The star's sharp tips thin to spurs of a pixel or two (the tracer prunes
  // them); every other outline stays a closed loop.
  struct Example {
    const char* name;
    bool loop;
  };
  for (const Example& example : {Example{"shield", true}, {"ring", true}, {"blob", true}, {"star", false}}) {
    const std::string name = example.name;
    SCOPED_TRACE(name);
    std::ostringstream quiet;
    StageResult<ImagePtr> work =
        binarized_picture(std::string(POLYARC_SOURCE_DIR) + "/examples/" + name + ".ppm", 0, quiet, quiet);
    ASSERT_TRUE(work);
    Matrix& band = (*work)->image_ptr[0];

    std::ostringstream out;
    const StageResult<ContourPoints> points = skeleton_points(**work, Transcript(out, quiet));
    ASSERT_TRUE(points.has_value()) << points.error().message;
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
    if (example.loop) {
      EXPECT_EQ(loop_fault(band), "");
    }
    EXPECT_NE(out.str().find(std::to_string(skeleton) + " thinned out of "), std::string::npos);
  }
}

}  // namespace
