// The trial-centre pass, plain and (where the processor has it) AVX2: every
// lane's arc error has the bits of the same centre summed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fit/lanes.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Fills the lanes with random centres and radii, runs each available pass on its own copy over the
// same stretch of points, then sums every lane again in a scalar loop that serves as the
// reference.
TEST(CentrePass, EveryLaneHasTheBitsOfItsCentreAlone) {
  std::mt19937 draw(9);
  std::uniform_real_distribution<double> spread(-3000.0, 3000.0);
  std::vector<ContourPoint> pts;
  for (int k = 0; k < 300; ++k)
    pts.push_back({static_cast<int32_t>(draw() % 2000), static_cast<int32_t>(draw() % 2000)});
  for (int round = 0; round < 20; ++round) {
    CentreLanes in;
    for (uint32_t i = 0; i < kCentreLanes; ++i) {
      in.row[i] = static_cast<float>(spread(draw));
      in.col[i] = static_cast<float>(spread(draw));
      in.radius[i] = static_cast<float>(std::abs(spread(draw)));
      // A nonzero start from round 1 on shows that a pass adds to the error it is given instead of
      // resetting it.
      in.error[i] = static_cast<float>(round);
    }
    // The end is at most 99 + 199 = 298, inside the 300 points; a second draw of 0 gives an empty
    // range, which must leave the error as it was.
    const uint32_t first = draw() % 100, end = first + draw() % 200;
    std::vector<std::pair<std::string, CentreLanes>> outs = {{"plain", in}};
    centre_pass_plain(outs[0].second, pts.data(), first, end);
#if defined(__x86_64__) && defined(POLYARC_AVX2_PASS)
    if (__builtin_cpu_supports("avx2")) {
      outs.push_back({"avx2", in});
      centre_pass_avx2(outs[1].second, pts.data(), first, end);
    }
#endif
    for (uint32_t i = 0; i < kCentreLanes; ++i) {
      float e = static_cast<float>(in.error[i]);
      for (uint32_t k = first; k < end; ++k) {
        const double a = static_cast<float>(pts[k].row), b = static_cast<float>(pts[k].col);
        const double dr = in.row[i] - a, dc = in.col[i] - b;
        const double d = std::sqrt(dr * dr + dc * dc) - in.radius[i];
        // Rounding to float after every point is part of the expected result; a sum kept in double
        // could end in different bits.
        e = static_cast<float>(e + d * d);
      }
      for (const auto& [name, out] : outs) {
        const float got = static_cast<float>(out.error[i]);
        EXPECT_EQ(0, std::memcmp(&got, &e, sizeof e)) << name << ", round " << round << ", lane " << i;
      }
    }
  }
}

}  // namespace
