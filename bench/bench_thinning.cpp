// Thinning of large outlines against one plain sweep over the same band.
//
// Pictures are made here: dark strokes on a light ground, as the program
// thins them (with inversion). Each thinning run starts from a fresh copy of
// the picture; the copy is not timed. The "passes" counter is the number of
// pass lines the thinning printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "imaging/image.h"
#include "driver/transcript.h"
#include "thinning/kxk_thin.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

enum Picture { kRing1024 = 0, kBlob2048 = 1, kRing4096 = 2 };

// Stroke of `width` pixels along the closed curve rho = radius(theta) around
// the centre of a size x size picture; dark (0) on light (255).
template <typename Radius>
ImagePtr outline(int32_t size, double width, Radius radius) {
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, size, size, CVIP_BYTE, REAL);
  Matrix& band = image->image_ptr[0];
  const double centre = (size - 1) / 2.0;
  for (int32_t r = 0; r < size; ++r) {
    for (int32_t c = 0; c < size; ++c) {
      const double dy = r - centre, dx = c - centre;
      const double distance = std::sqrt(dx * dx + dy * dy) - radius(std::atan2(dy, dx));
      band.at(r, c) = std::fabs(distance) < width / 2 ? 0 : 255;
    }
  }
  return image;
}

const Image& picture(Picture which) {
  static std::map<Picture, ImagePtr> made;
  ImagePtr& image = made[which];
  if (!image) {
    switch (which) {
      case kRing1024:
        image = outline(1024, 25, [](double) { return 417.0; });
        break;
      case kBlob2048:
        image = outline(2048, 32, [](double a) {
          return 700.0 * (1.0 + 0.12 * std::sin(3 * a) + 0.06 * std::cos(5 * a + 1.0));
        });
        break;
      case kRing4096:
        image = outline(4096, 100, [](double) { return 1500.0; });
        break;
    }
  }
  return *image;
}

const char* name(Picture which) {
  switch (which) {
    case kRing1024: return "ring 1024, stroke 25";
    case kBlob2048: return "blob 2048, stroke 32";
    case kRing4096: return "ring 4096, stroke 100";
  }
  return "";
}

// Passes run and dark pixels of the picture, from one thinning outside the
// timing.
void describe(benchmark::State& state, const Image& source) {
  ImagePtr image = duplicate_Image(source);
  std::ostringstream console;
  kxk_thin(*image, 1, Transcript(console));
  const std::string text = console.str();
  int passes = 0;
  std::istringstream lines(console.str());
  for (std::string line; std::getline(lines, line);) passes += line.rfind("iteration ", 0) == 0;
  const bool limit = text.find("Nuts") != std::string::npos;
  int64_t dark = 0;
  for (uint8_t v : source.image_ptr[0].data) dark += v == 0;
  state.counters["passes"] = passes;
  state.counters["hit_limit"] = limit;
  state.counters["dark_px"] = static_cast<double>(dark);
  state.SetLabel(name(static_cast<Picture>(state.range(0))));
}

void BM_Thinning(benchmark::State& state) {
  const Image& source = picture(static_cast<Picture>(state.range(0)));
  describe(state, source);
  ImagePtr image = duplicate_Image(source);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(image->image_ptr[0].data.data(), source.image_ptr[0].data.data(),
                source.image_ptr[0].data.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(kxk_thin(*image, 1, {}));
  }
}

// One plain sweep over the same band: its inversion.
void BM_PlainSweep(benchmark::State& state) {
  const Image& source = picture(static_cast<Picture>(state.range(0)));
  ImagePtr image = duplicate_Image(source);
  state.SetLabel(name(static_cast<Picture>(state.range(0))));
  for (auto _ : state) {
    invert_band(image->image_ptr[0]);
    benchmark::DoNotOptimize(image->image_ptr[0].data.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Thinning)->Arg(kRing1024)->Arg(kBlob2048)->Arg(kRing4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSweep)->Arg(kRing1024)->Arg(kBlob2048)->Arg(kRing4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
