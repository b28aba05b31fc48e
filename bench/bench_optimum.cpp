// The exact optimum of the vertex choice on traced blob outlines: about 450
// corner points (the largest example picture) with M = 10, and about 2000
// corner points with M = 30, in both modes. The piece table runs on every
// core; the counters give L and the threads used.
#include <benchmark/benchmark.h>

#include <cmath>
#include <streambuf>
#include <thread>

#include "contour/contour.h"
#include "ga/optimum.h"
#include "imaging/threshold.h"
#include "thinning/kxk_thin.h"

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};
NullBuffer null_buffer;
std::ostream null_stream(&null_buffer);

// The corner points of a wavy blob outline drawn `scale` times the size of
// the example blob, thinned and traced like a picture.
ContourPoints traced_blob(double scale) {
  const int width = static_cast<int>(421 * scale), height = static_cast<int>(381 * scale);
  ImagePtr band = new_Image(PGM, GRAY_SCALE, 1, height, width, CVIP_BYTE, REAL);
  const double cx = width / 2.0, cy = height / 2.0, base = 120 * scale;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double a = std::atan2(y + 0.5 - cy, x + 0.5 - cx);
      const double r = base * (1 + 0.25 * std::sin(3 * a) + 0.12 * std::cos(5 * a + 0.7));
      band->image_ptr[0].at(y, x) = std::abs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r) <= 4 ? 0 : 255;
    }
  kxk_thin(*band, 1, null_stream);
  threshold_image(*band, 128);
  return *chain_to_points(*band, null_stream);
}

void BM_Optimum(benchmark::State& state) {
  static const ContourPoints small = traced_blob(1.0), large = traced_blob(4.4);
  const int32_t mode = static_cast<int32_t>(state.range(0)), M = static_cast<int32_t>(state.range(1));
  const ContourPoints& points = state.range(2) == 0 ? small : large;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  float total = 0;
  for (auto _ : state) {
    PieceFitMemo memo;
    total = optimal_polygon(points, M, mode, memo, threads, null_stream)->total_error;
  }
  state.counters["L"] = points.contour_length;
  state.counters["threads"] = threads;
  state.counters["ISE"] = total;
}

BENCHMARK(BM_Optimum)->Args({0, 10, 0})->Args({1, 10, 0})->Args({0, 30, 1})->Args({1, 30, 1})->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
