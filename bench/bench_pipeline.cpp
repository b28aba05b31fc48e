// One complete run on the largest example picture, stage by stage, in each
// fitness mode: read, luminance and binarization, thinning, tracing, 200
// generations of a population of 100, drawing and writing. Each stage is a
// benchmark of its own, so the share of each is read off one report.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <streambuf>
#include <string>

#include "contour/contour.h"
#include "driver/pipeline.h"
#include "ga/evolve.h"
#include "imaging/imaging.h"
#include "render/render.h"
#include "thinning/kxk_thin.h"

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};
NullBuffer null_buffer;
std::ostream null_stream(&null_buffer);

const std::string kPicture = std::string(POLYARC_SOURCE_DIR) + "/examples/blob.ppm";
constexpr int32_t kVertices = 12, kGenerations = 200, kPopulation = 100;

ImagePtr read_input() { return read_Image(kPicture, 1, null_stream); }

ImagePtr binarized() {
  ImagePtr work = CVIPluminance(duplicate_Image(*read_input()), null_stream, null_stream);
  threshold_image(*work, 128);
  return work;
}

ImagePtr skeleton() {
  ImagePtr work = binarized();
  kxk_thin(*work, 1, null_stream);
  threshold_image(*work, 128);
  return work;
}

void BM_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_input());
}

void BM_LuminanceAndThreshold(benchmark::State& state) {
  ImagePtr input = read_input();
  for (auto _ : state) {
    ImagePtr work = CVIPluminance(duplicate_Image(*input), null_stream, null_stream);
    threshold_image(*work, 128);
    benchmark::DoNotOptimize(work);
  }
}

void BM_Thin(benchmark::State& state) {
  ImagePtr work = binarized();
  for (auto _ : state) {
    state.PauseTiming();
    ImagePtr copy = duplicate_Image(*work);
    state.ResumeTiming();
    kxk_thin(*copy, 1, null_stream);
  }
}

void BM_Trace(benchmark::State& state) {
  ImagePtr work = skeleton();
  for (auto _ : state) benchmark::DoNotOptimize(chain_to_points(*work, null_stream));
  state.counters["contour_length"] = chain_to_points(*work, null_stream)->contour_length;
}

void BM_Evolve(benchmark::State& state) {
  ContourPoints points = *chain_to_points(*skeleton(), null_stream);
  const int32_t mode = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    RandomSource random = seeded_random_source(1);
    benchmark::DoNotOptimize(evolve_polygon(points, kVertices, kPopulation, kGenerations, mode, random, null_stream));
  }
}

void BM_DrawAndWrite(benchmark::State& state) {
  ImagePtr work = skeleton();
  ContourPoints points = *chain_to_points(*work, null_stream);
  RandomSource random = seeded_random_source(1);
  std::vector<SegmentFit> best = *evolve_polygon(points, kVertices, kPopulation, 5, 0, random, null_stream);
  const std::string out = "/tmp/polyarc-bench-" + std::to_string(getpid()) + ".jpg";
  for (auto _ : state) {
    ImagePtr color = make_color_result(*work);
    draw_segments(*color, best, kVertices);
    write_Image(std::move(color), out, 0, 0, JPG, 0, null_stream, null_stream);
  }
  std::remove(out.c_str());
}

void BM_WholeRun(benchmark::State& state) {
  const std::string mode = std::to_string(state.range(0));
  const std::string out = "/tmp/polyarc-bench-run-" + std::to_string(getpid()) + ".jpg";
  const std::string m = std::to_string(kVertices), g = std::to_string(kGenerations), p = std::to_string(kPopulation);
  const char* argv[] = {"polyarc", "--no-view", "--seed", "1", "--output", out.c_str(), m.c_str(), kPicture.c_str(),
                        g.c_str(), p.c_str(), mode.c_str()};
  for (auto _ : state) polyarc_main(11, argv, null_stream, null_stream);
  std::remove(out.c_str());
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuminanceAndThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
