// Time to trace a skeleton and reduce it to its corner points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "contour/contour.h"
#include "imaging/image.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A blank square picture of `size` x `size` (background 255).
ImagePtr blank(int32_t size) {
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, size, size, CVIP_BYTE, REAL);
  std::fill(image->image_ptr[0].data.begin(), image->image_ptr[0].data.end(), uint8_t{255});
  return image;
}

// A one-pixel-wide ring of the given radius (midpoint circle), centred in a
// picture with a margin of 10 pixels.
ImagePtr ring(int32_t radius) {
  const int32_t size = 2 * radius + 21;
  ImagePtr image = blank(size);
  Matrix& band = image->image_ptr[0];
  const int32_t c0 = radius + 10;
  int32_t x = radius;
  int32_t y = 0;
  int32_t err = 1 - radius;
  while (x >= y) {
    const int32_t pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
    for (const auto& p : pts) band.at(c0 + p[0], c0 + p[1]) = 0;
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
  return image;
}

// An open comb: a horizontal spine with a tooth of `tooth` pixels every
// second col. Pruning erases it all, so the walk runs unpruned and steps
// back out of every tooth.
ImagePtr comb(int32_t teeth, int32_t tooth) {
  const int32_t size = std::max(2 * teeth + 4, tooth + 4);
  ImagePtr image = blank(size);
  Matrix& band = image->image_ptr[0];
  for (int32_t c = 1; c <= 2 * teeth; ++c) band.at(1, c) = 0;
  for (int32_t k = 0; k < teeth; ++k)
    for (int32_t r = 2; r < 2 + tooth; ++r) band.at(r, 2 + 2 * k) = 0;
  return image;
}

void BM_TraceRing(benchmark::State& state) {
  ImagePtr image = ring(static_cast<int32_t>(state.range(0)));
  uint32_t length = 0;
  for (auto _ : state) {
    StageResult<ContourPoints> points = chain_to_points(*image, {});
    length = points ? points->corner_count : 0;
    benchmark::DoNotOptimize(length);
  }
  state.counters["corner_count"] = length;
  state.counters["pixels"] = static_cast<double>(image->rows()) * image->cols();
}
BENCHMARK(BM_TraceRing)->Arg(150)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TraceComb(benchmark::State& state) {
  const auto teeth = static_cast<int32_t>(state.range(0));
  ImagePtr image = comb(teeth, teeth);
  for (auto _ : state) {
    StageResult<ContourPoints> points = chain_to_points(*image, {});
    benchmark::DoNotOptimize(points);
  }
  state.counters["pixels"] = static_cast<double>(image->rows()) * image->cols();
}
BENCHMARK(BM_TraceComb)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
