// The exact optimum of the vertex choice on traced outlines: a wavy blob
// (about 450 corner points with M = 10, about 2000 with M = 30) and round
// shapes (a ring, a rounded rectangle and an ellipse, each at about 1000 and
// 2000 corner points, M = 30), in both modes. For M = 30 the counter `ratio`
// is the optimum's time over that of a genetic run of population 100 for 500
// generations on the same contour, timed in the same process. The piece
// table and the search run on every core; the counters give L and the
// threads used, `estimate` the time estimated before the run over its time,
// `estimate_cpu` the same over its processor time shared among the threads.
// BM_ToleranceOverD times the fewest pieces within D on the two rings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "contour/contour.h"
#include "ga/evolve.h"
#include "imaging/image.h"
#include "imaging/threshold.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "optimum/tolerance.h"
#include "thinning/kxk_thin.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The corner points of the band where `inside(x, y)` holds (pixel centres),
// thinned and traced like a picture.
ContourPoints traced(int width, int height, const std::function<bool(double, double)>& inside) {
  ImagePtr band = new_Image(PGM, GRAY_SCALE, 1, height, width, CVIP_BYTE, REAL);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) band->image_ptr[0].at(y, x) = inside(x + 0.5, y + 0.5) ? 0 : 255;
  kxk_thin(*band, 1, {});
  threshold_image(*band, 128);
  return *chain_to_points(*band, {});
}

// A wavy blob outline `scale` times the size of the example blob.
ContourPoints traced_blob(double scale) {
  const int width = static_cast<int>(421 * scale), height = static_cast<int>(381 * scale);
  const double cx = width / 2.0, cy = height / 2.0, base = 120 * scale;
  return traced(width, height, [=](double x, double y) {
    const double a = std::atan2(y - cy, x - cx);
    const double r = base * (1 + 0.25 * std::sin(3 * a) + 0.12 * std::cos(5 * a + 0.7));
    return std::abs(std::hypot(x - cx, y - cy) - r) <= 4;
  });
}

// A ring of radius 400 px times `scale`, drawn with a 7 px stroke.
ContourPoints traced_ring(double scale) {
  const double radius = 400 * scale;
  const int width = static_cast<int>(2 * radius + 100), height = static_cast<int>(2 * radius + 350);
  const double cx = width / 2.0, cy = height / 2.0;
  return traced(width, height,
                [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) <= 3.5; });
}

// A rectangle of 700 x 450 px times `scale` with corners of radius 120 px
// times `scale`, 7 px stroke.
ContourPoints traced_rounded_rectangle(double scale) {
  const double hw = 350 * scale, hh = 225 * scale, corner = 120 * scale;
  const int width = static_cast<int>(2 * hw + 100), height = static_cast<int>(2 * hh + 100);
  const double cx = width / 2.0, cy = height / 2.0;
  return traced(width, height, [=](double x, double y) {
    // Distance to the outline: of the point from the inner rectangle,
    // less the corner radius.
    const double qx = std::abs(x - cx) - (hw - corner), qy = std::abs(y - cy) - (hh - corner);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
    return std::abs(outside - corner) <= 3.5;
  });
}

// An ellipse of half axes 480 x 300 px times `scale`, 7 px stroke.
ContourPoints traced_ellipse(double scale) {
  const double ax = 480 * scale, ay = 300 * scale;
  const int width = static_cast<int>(2 * ax + 100), height = static_cast<int>(2 * ay + 100);
  const double cx = width / 2.0, cy = height / 2.0;
  return traced(width, height, [=](double x, double y) {
    // The distance to the ellipse, to first order.
    const double u = (x - cx) / ax, v = (y - cy) / ay;
    const double f = u * u + v * v - 1;
    const double gradient = 2 * std::hypot(u / ax, v / ay);
    return std::abs(f / gradient) <= 3.5;
  });
}

enum Shape { kSmallBlob, kBlob, kRing, kRing2, kRounded, kRounded2, kEllipse, kEllipse2, kShapes };
const char* const kShapeNames[kShapes] = {"blob450", "blob", "ring", "ring2", "rounded", "rounded2", "ellipse", "ellipse2"};

const ContourPoints& contour(int shape) {
  static std::map<int, ContourPoints> made;
  if (auto it = made.find(shape); it != made.end()) return it->second;
  ContourPoints c;
  switch (shape) {
    case kSmallBlob: c = traced_blob(1.0); break;
    case kBlob: c = traced_blob(4.4); break;
    case kRing: c = traced_ring(1.0); break;
    case kRing2: c = traced_ring(1.9); break;
    case kRounded: c = traced_rounded_rectangle(3.0); break;
    case kRounded2: c = traced_rounded_rectangle(6.0); break;
    case kEllipse: c = traced_ellipse(0.95); break;
    default: c = traced_ellipse(1.9); break;
  }
  return made.emplace(shape, std::move(c)).first->second;
}

// Seconds of one genetic run of population 100 for 500 generations.
double genetic_seconds(int shape, int32_t M, FitnessMode mode) {
  static std::map<std::tuple<int, int32_t, int32_t>, double> timed;
  const auto key = std::make_tuple(shape, M, mode);
  if (auto it = timed.find(key); it != timed.end()) return it->second;
  RandomSource random = seeded_random_source(1);
  PieceFitMemo memo;
  const auto start = std::chrono::steady_clock::now();
  evolve_polygon(contour(shape), M, 100, 500, mode, random, {}, &memo);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed.emplace(key, seconds).first->second;
}

void BM_Optimum(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const FitnessMode mode = static_cast<FitnessMode>(state.range(1));
  const int32_t M = static_cast<int32_t>(state.range(2));
  const ContourPoints& points = contour(shape);
  state.SetLabel(kShapeNames[shape]);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  float total = 0;
  double seconds = 0, check = 0;
  const double estimate = optimum_seconds(points, M, mode, threads);
  double cpu = 0;
  for (auto _ : state) {
    PieceFitMemo memo;
    const std::clock_t cpu_start = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const StageResult<OptimumResult> best = optimal_polygon(points, M, mode, memo, threads, {});
    total = best->total_error;
    check = 0;  // a check sum of the vertices, to compare runs
    for (size_t k = 0; k < best->vertices.size(); ++k) check = std::fmod(check * 31 + best->vertices[k], 1e9);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  }
  state.counters["L"] = points.corner_count;
  state.counters["threads"] = threads;
  state.counters["ISE"] = total;
  state.counters["vertices"] = check;
  state.counters["estimate"] = estimate / (seconds / state.iterations());  // the estimate over the time taken
  // The same over the processor time of every thread shared among them:
  // the time on a machine with nothing else to do.
  state.counters["estimate_cpu"] = estimate / (cpu / threads / state.iterations());
  if (M == 30) state.counters["ratio"] = seconds / state.iterations() / genetic_seconds(shape, M, mode);
}

void shapes(benchmark::internal::Benchmark* b) {
  b->Args({kSmallBlob, 0, 10})->Args({kSmallBlob, 1, 10});
  for (int shape = kBlob; shape < kShapes; ++shape)
    for (int mode : {0, 1}) b->Args({shape, mode, 30});
}

// A genetic run of population 100 for 500 generations, M = 30, with every
// outline pixel counted against the same run counted at the corner points
// only, timed alternately: `ratio` is the first's time over the second's.
void BM_GeneticPixelsOverCorners(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const FitnessMode mode = static_cast<FitnessMode>(state.range(1));
  const ContourPoints& pixels = contour(shape);
  ContourPoints corners = pixels;
  count_corners_only(corners);
  state.SetLabel(kShapeNames[shape]);
  double seconds[2] = {0, 0};
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round)
      for (int k = 0; k < 2; ++k) {
        RandomSource random = seeded_random_source(1);
        PieceFitMemo memo;
        const auto start = std::chrono::steady_clock::now();
        evolve_polygon(k == 0 ? pixels : corners, 30, 100, 500, mode, random, {}, &memo);
        seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
  }
  state.counters["L"] = pixels.corner_count;
  state.counters["pixels"] = pixels.pixels.size();
  state.counters["pixels_s"] = seconds[0] / 2 / state.iterations();
  state.counters["corners_s"] = seconds[1] / 2 / state.iterations();
  state.counters["ratio"] = seconds[0] / seconds[1];
}

BENCHMARK(BM_GeneticPixelsOverCorners)
    ->Args({kBlob, 0})
    ->Args({kBlob, 1})
    ->Args({kRounded, 0})
    ->Args({kRounded, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_Optimum)->Apply(shapes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The curve of every count 2 .. M against one optimum at M on the same
// contour, timed alternately in this process: `ratio` is the curve's time
// over the optimum's, `cpu_ratio` the same in processor time of this
// process (less moved by other work on the machine).
void BM_OptimumCurve(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const FitnessMode mode = static_cast<FitnessMode>(state.range(1));
  const int32_t M = static_cast<int32_t>(state.range(2));
  const ContourPoints& points = contour(shape);
  state.SetLabel(kShapeNames[shape]);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  double curve_seconds = 0, optimum_seconds = 0, curve_cpu = 0, optimum_cpu = 0;
  const double estimate = optimum_curve_seconds(points, M, mode, threads);
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      PieceFitMemo one_memo, curve_memo;
      auto start = std::chrono::steady_clock::now();
      std::clock_t cpu = std::clock();
      optimal_polygon(points, M, mode, one_memo, threads, {});
      optimum_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      optimum_cpu += double(std::clock() - cpu) / CLOCKS_PER_SEC;
      start = std::chrono::steady_clock::now();
      cpu = std::clock();
      optimum_curve(points, M, mode, curve_memo, threads, {});
      curve_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      curve_cpu += double(std::clock() - cpu) / CLOCKS_PER_SEC;
    }
  }
  state.counters["L"] = points.corner_count;
  state.counters["optimum_s"] = optimum_seconds / 2 / state.iterations();
  state.counters["curve_s"] = curve_seconds / 2 / state.iterations();
  state.counters["ratio"] = curve_seconds / optimum_seconds;
  state.counters["cpu_ratio"] = curve_cpu / optimum_cpu;
  state.counters["estimate"] = estimate / (curve_seconds / 2 / state.iterations());  // the estimate over the time taken
  state.counters["estimate_cpu"] = estimate / (curve_cpu / threads / 2 / state.iterations());
}

void curve_shapes(benchmark::internal::Benchmark* b) {
  for (int mode : {0, 1}) b->Args({kSmallBlob, mode, 10});
  for (int shape : {kBlob, kRing, kRounded, kEllipse})
    for (int mode : {0, 1}) b->Args({shape, mode, 30});
}

BENCHMARK(BM_OptimumCurve)->Apply(curve_shapes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The fewest pieces within D on a ring, D from 0.5 px to 1e300 px: `ratio`
// is the least processor time of three searches at D over that at D = 1 on
// the same ring, both timed in this process; a larger D should not take
// longer once the count stops falling.
double least_tolerance_cpu(int shape, double D, size_t& pieces) {
  double least = 1e300;
  for (int round = 0; round < 3; ++round) {
    const std::clock_t cpu = std::clock();
    const StageResult<OptimumResult> found = fewest_within(contour(shape), D, kClosedFormArcs);
    least = std::min(least, double(std::clock() - cpu) / CLOCKS_PER_SEC);
    pieces = found ? found->segments.size() : 0;
  }
  return least;
}

void BM_ToleranceOverD(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const double D = state.range(1) < 0 ? 1e300 : state.range(1) / 10.0;
  state.SetLabel(kShapeNames[shape]);
  static std::map<int, double> at_one;
  size_t pieces = 0, pieces_at_one = 0;
  if (!at_one.count(shape)) at_one[shape] = least_tolerance_cpu(shape, 1.0, pieces_at_one);
  double cpu = 0;
  for (auto _ : state) cpu = least_tolerance_cpu(shape, D, pieces);
  state.counters["L"] = contour(shape).corner_count;
  state.counters["D"] = D;
  state.counters["pieces"] = static_cast<double>(pieces);
  state.counters["cpu_s"] = cpu;
  state.counters["ratio"] = cpu / std::max(1e-6, at_one[shape]);
}

void tolerance_cases(benchmark::internal::Benchmark* b) {
  for (int shape : {kRing, kRing2})
    for (int tenths : {10, 12, 15, 17, 20, 30, 100, -1}) b->Args({shape, tenths});  // -1: D = 1e300
}

BENCHMARK(BM_ToleranceOverD)->Apply(tolerance_cases)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
