// Complete runs, stage by stage, on two pictures: the largest example
// picture (421 x 381; 200 generations of a population of 100 in each
// fitness mode) and a 2048 x 2048 blob outline with a 32 px stroke (the
// run `1 PICTURE 0 2 0`, where reading, thinning, tracing and writing are
// the whole cost). Each stage is a benchmark of its own, so the share of
// each is read off one report: read (decode into the luminance), binarize
// (read, luminance and threshold), thin, trace, evolve, draw and write, and
// the whole run in one warm process. Whole processes against another tracer
// are measured by bench/vs_potrace.sh.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <streambuf>
#include <string>

#include "contour/contour.h"
#include "driver/jpeg_file.h"
#include "driver/pipeline.h"
#include "ga/evolve.h"
#include "picture_files/picture_files.h"
#include "render/render.h"
#include "picture_files/binarize_file.h"
#include "stages/stage_sequence.h"
#include "thinning/kxk_thin.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};
NullBuffer null_buffer;
std::ostream null_stream(&null_buffer);

const std::string kExample = std::string(POLYARC_SOURCE_DIR) + "/examples/blob.ppm";
constexpr int32_t kVertices = 12, kGenerations = 200, kPopulation = 100;

// A 2048 x 2048 raw PPM of a dark blob outline, 32 px wide, on white;
// written once into /tmp and removed at exit.
struct LargePicture {
  std::string path = "/tmp/polyarc-bench-blob-" + std::to_string(getpid()) + ".ppm";
  LargePicture() {
    constexpr int kSize = 2048;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kSize, kSize);
    std::string row(kSize * 3, '\0');
    const double centre = kSize / 2.0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const double a = std::atan2(y + 0.5 - centre, x + 0.5 - centre);
        const double r = 700 * (1 + 0.18 * std::sin(3 * a) + 0.08 * std::cos(5 * a + 1));
        const bool dark = std::abs(std::hypot(x + 0.5 - centre, y + 0.5 - centre) - r) <= 16;
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = static_cast<char>(dark ? 0 : 255);
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }
  ~LargePicture() { std::remove(path.c_str()); }
};

// Argument 0: the example picture; 1: the 2048 x 2048 one.
const std::string& picture(int64_t which) {
  static const LargePicture large;
  return which == 0 ? kExample : large.path;
}

ImagePtr skeleton(const std::string& path) {
  ImagePtr work = *binarized_picture(path, 0, null_stream, null_stream);
  skeleton_points(*work);
  return work;
}

void BM_Read(benchmark::State& state) {
  const std::string& path = picture(state.range(0));
  bool luminance = false;
  for (auto _ : state) benchmark::DoNotOptimize(read_Image_luminance(path, 1, null_stream, luminance));
}

void BM_Binarize(benchmark::State& state) {
  const std::string& path = picture(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(binarized_picture(path, 0, null_stream, null_stream));
}

void BM_Thin(benchmark::State& state) {
  ImagePtr work = *binarized_picture(picture(state.range(0)), 0, null_stream, null_stream);
  for (auto _ : state) {
    state.PauseTiming();
    ImagePtr copy = duplicate_Image(*work);
    state.ResumeTiming();
    kxk_thin(*copy, 1, {});
  }
}

void BM_Trace(benchmark::State& state) {
  ImagePtr work = skeleton(picture(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chain_to_points(*work, {}));
  state.counters["corner_count"] = chain_to_points(*work, {})->corner_count;
}

void BM_Evolve(benchmark::State& state) {
  ContourPoints points = *chain_to_points(*skeleton(kExample), {});
  const FitnessMode mode = static_cast<FitnessMode>(state.range(0));
  for (auto _ : state) {
    RandomSource random = seeded_random_source(1);
    benchmark::DoNotOptimize(evolve_polygon(points, kVertices, kPopulation, kGenerations, mode, random, {}));
  }
}

// The drawing painted into the skeleton and written row by row, as the
// program does it.
void BM_DrawAndWrite(benchmark::State& state) {
  ImagePtr work = skeleton(picture(state.range(0)));
  ContourPoints points = *chain_to_points(*work, {});
  RandomSource random = seeded_random_source(1);
  std::vector<SegmentFit> best = *evolve_polygon(points, kVertices, kPopulation, 5, kClosedFormArcs, random, {});
  const std::string out = "/tmp/polyarc-bench-" + std::to_string(getpid()) + ".jpg";
  for (auto _ : state) {
    state.PauseTiming();
    ImagePtr copy = duplicate_Image(*work);
    state.ResumeTiming();
    draw_segments_in_place(*copy, best, kVertices);
    const Matrix& painted = copy->image_ptr[0];
    write_jpeg_rows(
        painted.rows, painted.cols, 3, [&painted](int32_t r, uint8_t* rgb) { painted_row_to_rgb(painted, r, rgb); },
        out, null_stream, null_stream);
  }
  std::remove(out.c_str());
}

// Argument 0: the example picture in fitness mode 0 and 1; 2: the large
// picture with one vertex, no generation and a population of 2.
void BM_WholeRun(benchmark::State& state) {
  const bool large = state.range(0) == 2;
  const std::string mode = large ? "0" : std::to_string(state.range(0));
  const std::string out = "/tmp/polyarc-bench-run-" + std::to_string(getpid()) + ".jpg";
  const std::string m = large ? "1" : std::to_string(kVertices);
  const std::string g = large ? "0" : std::to_string(kGenerations);
  const std::string p = large ? "2" : std::to_string(kPopulation);
  const std::string& path = picture(large ? 1 : 0);
  const char* argv[] = {"polyarc", "--no-view", "--seed", "1", "--output", out.c_str(), m.c_str(), path.c_str(),
                        g.c_str(), p.c_str(), mode.c_str()};
  for (auto _ : state) polyarc_main(11, argv, null_stream, null_stream);
  std::remove(out.c_str());
}

BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binarize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thin)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evolve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRun)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
