// The thinning state and the window tests of the k x k thinning.
//
// A window of size n at pixel (r, c) is an n x n square: a core of
// (n - 2) x (n - 2) pixels and the one-pixel ring around it. For odd n it is
// centred on (r, c); for even n the centre lies half a pixel down and right,
// so a 4 x 4 window has the 2 x 2 core whose top-left pixel is (r, c).
//
// Pixel values while the passes run (T = on_threshold):
//   255 ON         figure pixel, not decided yet
//   254 KEEP       stays in the skeleton
//   T + 1          erased in this pass, top-left mark
//   T              erased in this pass, plain mark
//   1 .. T - 1     erased in an earlier pass
//   0 OFF          background
// A value counts as ON when it is at least T; a value of at least 254 is a
// surviving pixel.
//
// The tests are defined here, inline, because the passes call them for every
// figure pixel of every pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace polyarc::detail {

inline constexpr uint8_t ON = 255;
inline constexpr uint8_t OFF = 0;
inline constexpr uint8_t KEEP = ON - 1;

// Largest window size the thinning supports.
inline constexpr int kMaxWindowSize = 20;

// Run lists of the rows, all kept back to back in one arena. The list of a
// row r (1 <= r <= rows - 2) starts at entries[start[r]]:
//   element 0      E, the number of entries that follow (even); negated
//                  while the row is marked idle
//   elements 1, 2  first and last col (both inclusive) of the first stretch
//   ...            further stretches in increasing column order
struct RunLists {
  std::vector<std::size_t> start;  // one per band row; index into `entries`, meaningful for rows 1 .. rows - 2 once built
  std::vector<int32_t> entries;    // every row's list, each exactly E + 1 integers long

  int32_t* row(int32_t r) { return entries.data() + start[static_cast<std::size_t>(r)]; }
  const int32_t* row(int32_t r) const { return entries.data() + start[static_cast<std::size_t>(r)]; }
};

// Everything the passes and the window tests share during one thinning call.
struct ThinningState {
  uint8_t* pixels = nullptr;  // band 0, row-major; row r starts at pixels + r * cols
  int32_t rows = 0;           // rows of band 0 (>= 0)
  int32_t cols = 0;           // cols of band 0 (>= 0)
  uint8_t on_threshold = 1;   // least value counting as ON in the current pass: 1, 3, 5, ... (odd; <= 251 while a pass runs)
  RunLists xRun;              // run lists built by the first pass

  uint8_t* row(int32_t r) const { return pixels + static_cast<std::ptrdiff_t>(r) * cols; }
};

// Rows (and, with the same offsets, cols) a window of size n spans around r:
// r - window_before(n) .. r + window_after(n). The core spans one less on
// each side.
constexpr int window_before(int n) { return (n - 1) / 2; }
constexpr int window_after(int n) { return n / 2; }

// The window size to try first at the ON pixel (r, c): the largest size
// 3 .. k whose core holds no OFF pixel. The frame must be OFF so that the
// growing cores stay inside the band. Requires 3 <= k <= kMaxWindowSize.
inline int window_size_at(const ThinningState& state, int32_t r, int32_t c, int k) {
  const uint8_t t = state.on_threshold;
  for (int i = 4; i <= k; ++i) {
    const int before = window_before(i) - 1;
    const int after = window_after(i) - 1;
    for (int32_t y = r - before; y <= r + after; ++y) {
      const uint8_t* line = state.row(y);
      for (int32_t x = c - before; x <= c + after; ++x) {
        if (line[x] < t) return i - 1;
      }
    }
  }
  return k;
}

// 1 when the core of the size-n window at (r, c) still holds a pixel to
// erase: for n = 3 the pixel itself is exactly ON; for n > 3 some core pixel
// is at least T + 1 (ON, KEEP or the top-left mark of this pass).
inline int core_has_on(const ThinningState& state, int32_t r, int32_t c, int n) {
  if (n == 3) return state.row(r)[c] == ON ? 1 : 0;
  const int before = window_before(n) - 1;
  const int after = window_after(n) - 1;
  const int above = state.on_threshold + 1;
  for (int32_t y = r - before; y <= r + after; ++y) {
    const uint8_t* line = state.row(y);
    for (int32_t x = c - before; x <= c + after; ++x) {
      if (line[x] >= above) return 1;
    }
  }
  return 0;
}

// Copies the ring of the size-n window at (r, c) into `perimeter` (4n - 4
// bytes), clockwise from the top-left corner: top row left to right, right
// col downwards, bottom row right to left, left col upwards. Returns 1 when
// every ring value is ON and the window lies inside the frame, else 0; the
// buffer is filled either way. The window must lie within the band.
inline int gather_perimeter(const ThinningState& state, int32_t r, int32_t c, int n,
                            uint8_t* perimeter) {
  const uint8_t t = state.on_threshold;
  const int32_t r0 = r - window_before(n), r1 = r + window_after(n);
  const int32_t c0 = c - window_before(n), c1 = c + window_after(n);
  // The smallest value copied tells whether all of them are ON.
  uint8_t least = ON;
  auto copy = [&](int position, uint8_t value) {
    perimeter[position] = value;
    least = value < least ? value : least;
  };
  if (n == 3) {
    const uint8_t* above = state.row(r0);
    const uint8_t* middle = state.row(r);
    const uint8_t* below = state.row(r1);
    copy(0, above[c0]);
    copy(1, above[c]);
    copy(2, above[c1]);
    copy(3, middle[c1]);
    copy(4, below[c1]);
    copy(5, below[c]);
    copy(6, below[c0]);
    copy(7, middle[c0]);
  } else {
    int p = 0;
    const uint8_t* top = state.row(r0);
    for (int32_t x = c0; x <= c1; ++x) copy(p++, top[x]);
    for (int32_t y = r0 + 1; y <= r1; ++y) copy(p++, state.row(y)[c1]);
    const uint8_t* bottom = state.row(r1);
    for (int32_t x = c1 - 1; x >= c0; --x) copy(p++, bottom[x]);
    for (int32_t y = r1 - 1; y > r0; --y) copy(p++, state.row(y)[c0]);
  }
  const bool inside = r0 > 0 && c0 > 0 && c1 < state.cols - 1 && r1 < state.rows - 1;
  return least >= t && inside ? 1 : 0;
}

namespace thinning_detail {

// The ring test of check_perimeter on a ring of size n whose position i is
// ON exactly when is_on(i).
template <typename IsOn>
constexpr int ring_allows_erasure(int n, IsOn is_on, bool& keep) {
  const int size = 4 * n - 4;
  const int m = n - 1;
  int on = 0;
  int gap = 0;
  int run = 0;
  int leading = -1;  // length of the OFF run that starts at position 0
  for (int i = 0; i < size; ++i) {
    if (is_on(i)) {
      ++on;
      if (leading < 0) leading = run;
      run = 0;
    } else {
      ++run;
      if (run > gap) gap = run;
    }
  }
  if (leading < 0) {
    gap = size;  // every position OFF
  } else if (run + leading > gap) {
    gap = run + leading;  // the run reaching the end goes on at position 0
  }

  // OFF-to-ON steps along the non-corner positions, corners stepped over,
  // plus every ON corner standing alone between two OFF neighbours.
  int groups = 0;
  bool previous = is_on(size - 1);
  for (int i = 1; i < size; ++i) {
    if (i % m == 0) continue;
    const bool current = is_on(i);
    if (current && !previous) ++groups;
    previous = current;
  }
  for (int corner = 0; corner < size; corner += m) {
    const int before = corner == 0 ? size - 1 : corner - 1;
    if (is_on(corner) && !is_on(before) && !is_on(corner + 1)) ++groups;
  }

  if (groups == 1 && gap > n - 2 && on > n - 2) return 1;
  if (n == 3 && (groups > 1 || on <= 1 || (groups == 0 && on == 4))) keep = true;
  return 0;
}

// The 3 x 3 ring test for every ON pattern of the eight neighbours (bit i
// set when position i is ON): bit 0 the result, bit 1 the keep flag.
constexpr std::array<uint8_t, 256> make_ring3_decisions() {
  std::array<uint8_t, 256> decisions{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    bool keep = false;
    const int allowed =
        ring_allows_erasure(3, [pattern](int i) { return ((pattern >> i) & 1) != 0; }, keep);
    decisions[static_cast<std::size_t>(pattern)] = static_cast<uint8_t>(allowed | (keep ? 2 : 0));
  }
  return decisions;
}

inline constexpr std::array<uint8_t, 256> kRing3Decisions = make_ring3_decisions();

}  // namespace thinning_detail

// Whether the ring allows the core to go: exactly one 8-connected group of
// ON ring pixels, a run of more than n - 2 OFF positions around the ring and
// more than n - 2 ON positions. When it gives 0 for n = 3 it sets `keep` for
// a pixel that must stay: one joining separate groups, an end point or
// isolated pixel, or the centre of a cross. `keep` is never cleared.
inline int check_perimeter(const ThinningState& state, const uint8_t* perimeter, int n, bool& keep) {
  const uint8_t t = state.on_threshold;
  if (n == 3) {
    unsigned pattern = 0;
    for (int i = 0; i < 8; ++i) pattern |= (perimeter[i] >= t ? 1u : 0u) << i;
    const uint8_t decision = thinning_detail::kRing3Decisions[pattern];
    if (decision & 2) keep = true;
    return decision & 1;
  }
  return thinning_detail::ring_allows_erasure(
      n, [perimeter, t](int i) { return perimeter[i] >= t; }, keep);
}

namespace thinning_detail {

// Scans one side line: fails (0) when a surviving entry, then entries erased
// in this pass, then another surviving entry follow with no OFF between.
inline int scan_side(const uint8_t* line, int n, uint8_t t) {
  bool seen_surviving = false;
  bool seen_erased = false;
  for (int i = 0; i < n; ++i) {
    const uint8_t v = line[i];
    if (v >= KEEP) {
      if (seen_erased) return 0;
      seen_surviving = true;
    } else if (v < t) {
      seen_surviving = false;
      seen_erased = false;
    } else if ((v == t || v == t + 1) && seen_surviving) {
      seen_erased = true;
    }
  }
  return 1;
}

}  // namespace thinning_detail

// Whether any side of the ring forbids the erasure in this pass. Gives 0 when
// no ring value is surviving, or when the left, top or right line (built in
// `side`, n bytes) reads surviving, erased in this pass, surviving.
inline int check_sides(const ThinningState& state, const uint8_t* perimeter, uint8_t* side, int n) {
  const int t = state.on_threshold;
  const int size = 4 * n - 4;
  const int m = n - 1;
  const uint8_t* p = perimeter;
  bool surviving = false;
  for (int i = 0; i < size; ++i) surviving |= p[i] >= KEEP;
  if (!surviving) return 0;

  const bool top_left = p[0] >= t + 1;

  // left column, bottom to top
  side[0] = (p[3 * m] >= KEEP || p[3 * m - 1] >= t) ? ON : OFF;
  for (int i = 1; i < m; ++i) side[i] = p[3 * m + i];
  side[m] = (top_left || p[1] >= t) ? ON : OFF;
  if (!thinning_detail::scan_side(side, n, static_cast<uint8_t>(t))) return 0;

  // top row, right to left
  side[0] = (p[m] >= KEEP || p[m + 1] >= t) ? ON : OFF;
  for (int i = 1; i < m; ++i) side[i] = p[m - i];
  side[m] = (top_left || p[size - 1] >= t) ? ON : OFF;
  if (!thinning_detail::scan_side(side, n, static_cast<uint8_t>(t))) return 0;

  // right column, top to bottom
  side[0] = (p[m] >= KEEP || p[m - 1] >= t) ? ON : OFF;
  for (int i = 1; i < m; ++i) side[i] = p[m + i];
  side[m] = (p[2 * m] >= KEEP || p[2 * m + 1] >= t) ? ON : OFF;
  if (!thinning_detail::scan_side(side, n, static_cast<uint8_t>(t))) return 0;
  return 1;
}

// 1 when the whole top row of the ring (both top corners included) and the
// left column between its corners are OFF; the bottom-left corner is not
// looked at. Selects the top-left mark in erase_core.
inline int top_left_clear(const ThinningState& state, const uint8_t* perimeter, int n) {
  const uint8_t t = state.on_threshold;
  const int size = 4 * n - 4;
  const int m = n - 1;
  for (int i = 0; i <= m; ++i) {
    if (perimeter[i] >= t) return 0;
  }
  for (int i = 3 * m + 1; i < size; ++i) {
    if (perimeter[i] >= t) return 0;
  }
  return 1;
}

// Erases the core of the size-n window at (r, c) with the mark T + 1 when
// `top_left` is 1, else T. For n = 3 only an ON pixel changes; for n > 3
// every core pixel of at least T + 1 does. `erased_count` grows by the
// number of surviving pixels erased.
inline void erase_core(ThinningState& state, int32_t r, int32_t c, int n, int top_left,
                       int32_t& erased_count) {
  const int t = state.on_threshold;
  const uint8_t mark = static_cast<uint8_t>(top_left == 1 ? t + 1 : t);
  if (n == 3) {
    uint8_t& pixel = state.row(r)[c];
    if (pixel == ON) {
      ++erased_count;
      pixel = mark;
    }
    return;
  }
  const int before = window_before(n) - 1;
  const int after = window_after(n) - 1;
  for (int32_t y = r - before; y <= r + after; ++y) {
    uint8_t* line = state.row(y);
    for (int32_t x = c - before; x <= c + after; ++x) {
      if (line[x] >= t + 1) {
        if (line[x] >= KEEP) ++erased_count;
        line[x] = mark;
      }
    }
  }
}

}  // namespace polyarc::detail
