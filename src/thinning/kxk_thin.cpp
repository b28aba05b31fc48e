#include "thinning/kxk_thin.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "thinning/thin_passes.h"

namespace polyarc::detail {

namespace {

// Sets the first and last col of every row, then the first and last row,
// to OFF.
void clear_frame(ThinningState& state) {
  if (state.rows <= 0 || state.cols <= 0) return;
  for (int32_t r = 0; r < state.rows; ++r) {
    uint8_t* line = state.row(r);
    line[state.cols - 1] = OFF;
    line[0] = OFF;
  }
  std::memset(state.row(state.rows - 1), OFF, static_cast<std::size_t>(state.cols));
  std::memset(state.row(0), OFF, static_cast<std::size_t>(state.cols));
}

constexpr uint64_t kEveryByte(uint8_t value) { return 0x0101010101010101ULL * value; }

// Replaces every sample of `band`: eight at a time through `word` (a
// uint64_t of eight samples in, the new eight out), the last few through
// `sample`, which must agree with it.
template <class Word, class Sample>
void map_samples(Matrix& band, Word word, Sample sample) {
  uint8_t* data = band.data.data();
  const std::size_t size = band.data.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, data + i, 8);
    eight = word(eight);
    std::memcpy(data + i, &eight, 8);
  }
  for (; i < size; ++i) data[i] = sample(data[i]);
}

// Survivors (KEEP or ON) become ON, everything else OFF; with `invert` the
// result is inverted as well. The frame is OFF, so it comes out OFF (or 255
// inverted) by the same rule.
void relabel(Matrix& band, int invert) {
  map_samples(
      band,
      [invert](uint64_t eight) {
        // A byte of `lost` is 0 exactly where the sample is 254 or 255.
        const uint64_t lost = ~(eight | kEveryByte(1));
        const uint64_t nonzero = (((lost & kEveryByte(0x7F)) + kEveryByte(0x7F)) | lost) >> 7 & kEveryByte(1);
        const uint64_t dropped = nonzero * 0xFF;  // 0xFF where the sample goes
        return invert ? dropped : ~dropped;
      },
      [invert](uint8_t v) -> uint8_t {
        const bool kept = v >= KEEP;
        return (kept != (invert != 0)) ? ON : OFF;
      });
}

// Tells the pass's window counts and clears them for the next pass.
void tell_pass(const StageReport& report, int pass, int k, WindowCounts& window_counts) {
  report.tell(ThinningPass{pass, k, window_counts.data()});
  for (int n = 3; n <= k; ++n) window_counts[static_cast<std::size_t>(n)] = 0;
}

}  // namespace

void invert_band(Matrix& band) {
  map_samples(
      band, [](uint64_t eight) { return ~eight; },  // 255 - v in every byte
      [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
}

StageResult<ThinningEnd> kxk_thin(Image& image, int invert, const StageReport& report) {
  return kxk_thin_sized(image, invert, 3, 20, report);
}

StageResult<ThinningEnd> kxk_thin_sized(Image& image, int invert, int k, int iteration_limit,
                                        const StageReport& report) {
  if (image.image_ptr.empty() || k < 3 || k > kMaxWindowSize || iteration_limit < 1 ||
      iteration_limit > kMaxIterationLimit) {
    return StageFailure::refused;
  }
  Matrix& band = image.image_ptr[0];
  ThinningState state;
  state.pixels = band.data.data();
  state.rows = band.rows;
  state.cols = band.cols;

  if (invert) invert_band(band);

  try {
    state.xRun.start.assign(static_cast<std::size_t>(state.rows), 0);
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::run_lists});
    return StageFailure::out_of_memory;
  }
  std::vector<uint8_t> perimeter;  // 4k - 4 ring values of the window being tested
  std::vector<uint8_t> side;       // k entries: one side line of the ring
  try {
    perimeter.assign(static_cast<std::size_t>(4 * k - 4), 0);
    side.assign(static_cast<std::size_t>(k), 0);
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::buffers});
    return StageFailure::out_of_memory;
  }

  state.on_threshold = 1;
  clear_frame(state);
  WindowCounts window_counts{};
  int32_t on_count = 0;
  int32_t erased_count = 0;

  try {
    // Whatever it erased, the later passes follow.
    thin_first_pass(state, perimeter.data(), side.data(), k, window_counts, on_count,
                    erased_count);
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::run_lists});
    return StageFailure::out_of_memory;
  }
  tell_pass(report, 1, k, window_counts);
  state.on_threshold += 2;

  int i = 1;
  int last = 1;
  while (last > 0 && i <= iteration_limit) {
    last = thin_next_pass(state, perimeter.data(), side.data(), k, window_counts, erased_count);
    tell_pass(report, i + 1, k, window_counts);
    state.on_threshold += 2;
    ++i;
  }
  report.tell(ThinningSummary{on_count - erased_count, on_count});
  ThinningEnd end;
  if (i >= iteration_limit && last != 0) {
    report.tell(ThinningAtLimit{});
    end.stopped_at_limit = true;
  }

  relabel(band, invert);
  return end;
}

}  // namespace polyarc::detail
