#include "thinning/thin_passes.h"

#include <cstring>

namespace polyarc::detail {

namespace {

// The decision at one pixel that counts as ON, starting with window size n.
// At most the sizes n and n - 1 are tried, never one below 3. In later
// passes a pixel whose core still holds something to erase clears `idle`,
// and a pixel whose whole ring is ON is left alone at once. Returns the
// number of erasures made (0 or 1). `kFixedK` is 3 when the window size limit
// is known to be 3 (every window 3 x 3), else 0.
template <int kFixedK, bool kFirstPass>
inline int decide_pixel(ThinningState& state, int32_t r, int32_t c, int n, uint8_t* perimeter,
                        uint8_t* side, WindowCounts& window_counts, int32_t& erased_count,
                        bool& idle) {
  if constexpr (kFixedK == 3) n = 3;
  bool keep = false;
  int erasures = 0;
  const int low = n > 3 ? n - 1 : 3;
  while (n >= low && core_has_on(state, r, c, n) == 1) {
    if constexpr (!kFirstPass) idle = false;
    const int inside = gather_perimeter(state, r, c, n, perimeter);
    if constexpr (!kFirstPass) {
      if (inside == 1) break;
    } else {
      (void)inside;
    }
    if (check_perimeter(state, perimeter, n, keep) == 1 &&
        check_sides(state, perimeter, side, n) == 1) {
      ++erasures;
      ++window_counts[static_cast<std::size_t>(n)];
      const int top_left = top_left_clear(state, perimeter, n);
      erase_core(state, r, c, n, top_left, erased_count);
      break;
    }
    --n;
  }
  if (keep) state.row(r)[c] = KEEP;
  return erasures;
}

// The first col from `c` on (up to last_col + 1) whose value is at least t.
inline int32_t skip_off(const uint8_t* line, int32_t c, int32_t last_col, uint8_t t) {
  if (t == 1) {
    // Below 1 means 0: eight samples at a time.
    for (uint64_t word; c + 7 <= last_col; c += 8) {
      std::memcpy(&word, line + c, 8);
      if (word != 0) break;
    }
  }
  while (c <= last_col && line[c] < t) ++c;
  return c;
}

template <int kFixedK>
int first_pass(ThinningState& state, uint8_t* perimeter, uint8_t* side, int k,
               WindowCounts& window_counts, int32_t& on_count, int32_t& erased_count) {
  on_count = 0;
  erased_count = 0;
  int erasures = 0;
  bool unused_idle = true;
  std::vector<int32_t>& entries = state.xRun.entries;
  entries.clear();
  const int32_t last_col = state.cols - 2;
  for (int32_t r = 1; r <= state.rows - 2; ++r) {
    const std::size_t start = entries.size();
    state.xRun.start[static_cast<std::size_t>(r)] = start;
    // The -5 makes the first ON pixel of the row always open a stretch.
    entries.push_back(-5);
    bool in_run = false;
    const uint8_t* line = state.row(r);
    for (int32_t c = 1; c <= last_col; ++c) {
      if (line[c] < state.on_threshold) {
        if (in_run) {
          in_run = false;
          entries.push_back(c - 1);
        }
        // Nothing happens at OFF pixels: go on at the next ON one.
        c = skip_off(line, c + 1, last_col, state.on_threshold) - 1;
        continue;
      }
      if (!in_run) {
        in_run = true;
        // A gap of 4 or more OFF pixels starts a new stretch; a shorter one
        // is bridged by dropping the previous stretch's end.
        if (c - entries.back() >= 5) {
          entries.push_back(c);
        } else {
          entries.pop_back();
        }
      }
      ++on_count;
      const int n = kFixedK == 3 ? 3 : window_size_at(state, r, c, k);
      erasures += decide_pixel<kFixedK, true>(state, r, c, n, perimeter, side, window_counts,
                                              erased_count, unused_idle);
    }
    std::size_t written = entries.size() - start - 1;
    if (written % 2 == 1) {
      // A stretch still open at the last interior col ends on the frame col.
      entries.push_back(state.cols - 1);
      ++written;
    }
    entries[start] = static_cast<int32_t>(written);
  }
  return erasures;
}

template <int kFixedK>
int next_pass(ThinningState& state, uint8_t* perimeter, uint8_t* side, int k,
              WindowCounts& window_counts, int32_t& erased_count) {
  int erasures = 0;
  for (int32_t r = 1; r <= state.rows - 2; ++r) {
    int32_t* list = state.xRun.row(r);
    const int32_t count = list[0];  // negative while the row is idle: nothing visited
    bool idle = true;
    const uint8_t* line = state.row(r);
    for (int32_t e = 1; e <= count; e += 2) {
      const int32_t last = list[e + 1];
      for (int32_t c = list[e]; c <= last; ++c) {
        const uint8_t value = line[c];
        if (value < state.on_threshold) continue;
        // With 3 x 3 windows only an exactly ON pixel has a core to erase.
        if (kFixedK == 3 && value != ON) continue;
        const int n = kFixedK == 3 ? 3 : window_size_at(state, r, c, k);
        erasures += decide_pixel<kFixedK, false>(state, r, c, n, perimeter, side, window_counts,
                                                 erased_count, idle);
      }
    }
    // An idle row is skipped by the next pass, which flips the sign back.
    if (idle) list[0] = -count;
  }
  return erasures;
}

}  // namespace

int thin_first_pass(ThinningState& state, uint8_t* perimeter, uint8_t* side, int k,
                    WindowCounts& window_counts, int32_t& on_count, int32_t& erased_count) {
  if (k == 3) return first_pass<3>(state, perimeter, side, k, window_counts, on_count, erased_count);
  return first_pass<0>(state, perimeter, side, k, window_counts, on_count, erased_count);
}

int thin_next_pass(ThinningState& state, uint8_t* perimeter, uint8_t* side, int k,
                   WindowCounts& window_counts, int32_t& erased_count) {
  if (k == 3) return next_pass<3>(state, perimeter, side, k, window_counts, erased_count);
  return next_pass<0>(state, perimeter, side, k, window_counts, erased_count);
}

}  // namespace polyarc::detail
