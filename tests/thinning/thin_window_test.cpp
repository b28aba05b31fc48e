// The window tests on hand-made windows: the 3 x 3 decisions and the
// general paths of larger windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "thinning/window_tests.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A small band owned by the test, with a state pointing at it.
struct Band {
  std::vector<uint8_t> data;
  ThinningState state;

  Band(int32_t rows, int32_t cols, uint8_t on_threshold)
      : data(static_cast<std::size_t>(rows * cols), OFF) {
    state.pixels = data.data();
    state.rows = rows;
    state.cols = cols;
    state.on_threshold = on_threshold;
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;
  uint8_t& at(int32_t r, int32_t c) { return state.row(r)[c]; }
};

// Ring value for a letter: '.' OFF, 'x' ON, 'k' KEEP, 't' the plain mark of
// this pass (T), 'u' the top-left mark (T + 1), 'e' erased in an earlier
// pass (T - 1).
uint8_t ring_value(char letter, uint8_t t) {
  switch (letter) {
    case 'x': return ON;
    case 'k': return KEEP;
    case 't': return t;
    case 'u': return static_cast<uint8_t>(t + 1);
    case 'e': return static_cast<uint8_t>(t - 1);
    default: return OFF;
  }
}

struct Case3 {
  const char* name;
  uint8_t t;             // on_threshold
  const char* ring;      // neighbours in ring order: TL T TR R BR B BL L
  int inside;            // gather_perimeter
  int perimeter_ok;      // check_perimeter
  bool keep;             // keep flag after check_perimeter
  int sides_ok;          // check_sides, -1 when the decision never gets there
  int top_left;          // top_left_clear, -1 when not reached
};

// Ring positions 0..7 of a 3 x 3 window around (2, 2).
constexpr int kRing3[8][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}};

TEST(ThreeByThreeWindow, DecisionsAtAnOnPixel) {
  const Case3 cases[] = {
      {"isolated pixel", 1, "........", 0, 0, true, -1, -1},
      {"end point", 1, "...x....", 0, 0, true, -1, -1},
      {"inside a horizontal line", 1, "...x...x", 0, 0, true, -1, -1},
      {"inside a diagonal line", 1, "x...x...", 0, 0, true, -1, -1},
      {"cross", 1, ".x.x.x.x", 0, 0, true, -1, -1},
      {"all eight ON", 1, "xxxxxxxx", 1, 0, false, -1, -1},
      {"inner corner of an L", 1, ".x.x....", 0, 1, false, 1, 0},
      {"top-left of a thick figure", 1, "...xxxx.", 0, 1, false, 1, 1},
      {"upper edge of a thick figure", 1, "...xxxxx", 0, 1, false, 1, 0},
      {"left neighbour erased in this pass", 1, ".x...xxt", 0, 1, false, 0, -1},
      {"top neighbour erased in this pass", 1, "xtx....x", 0, 1, false, 0, -1},
      {"every ON neighbour marked in this pass", 1, "ut.....t", 0, 1, false, 0, -1},
      {"top-left mark counts as a left-line end", 3, "u.....xt", 0, 1, false, 0, -1},
      {"plain top-left mark does not", 3, "t.....xt", 0, 1, false, 1, 0},
      {"earlier erasures are OFF", 5, "eeexeeee", 0, 0, true, -1, -1},
  };
  for (const Case3& c : cases) {
    SCOPED_TRACE(c.name);
    Band band(5, 5, c.t);
    band.at(2, 2) = ON;
    for (int i = 0; i < 8; ++i) band.at(kRing3[i][0], kRing3[i][1]) = ring_value(c.ring[i], c.t);
    uint8_t perimeter[8];
    uint8_t side[3];
    EXPECT_EQ(core_has_on(band.state, 2, 2, 3), 1);
    EXPECT_EQ(gather_perimeter(band.state, 2, 2, 3, perimeter), c.inside);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(perimeter[i], band.at(kRing3[i][0], kRing3[i][1])) << i;
    bool keep = false;
    EXPECT_EQ(check_perimeter(band.state, perimeter, 3, keep), c.perimeter_ok);
    EXPECT_EQ(keep, c.keep);
    if (c.sides_ok >= 0) {
      EXPECT_EQ(check_sides(band.state, perimeter, side, 3), c.sides_ok);
    }
    if (c.top_left >= 0) {
      const int top_left = top_left_clear(band.state, perimeter, 3);
      EXPECT_EQ(top_left, c.top_left);
      int32_t erased = 7;
      erase_core(band.state, 2, 2, 3, top_left, erased);
      EXPECT_EQ(erased, 8);
      EXPECT_EQ(band.at(2, 2), top_left ? c.t + 1 : c.t);
    }
  }
}

TEST(ThreeByThreeWindow, OnlyAnExactlyOnPixelHasACoreToErase) {
  Band band(3, 3, 3);
  int32_t erased = 0;
  for (uint8_t value : {KEEP, uint8_t{3}, uint8_t{4}, uint8_t{2}}) {
    band.at(1, 1) = value;
    EXPECT_EQ(core_has_on(band.state, 1, 1, 3), 0) << int{value};
    erase_core(band.state, 1, 1, 3, 1, erased);
    EXPECT_EQ(band.at(1, 1), value);
  }
  EXPECT_EQ(erased, 0);
}

TEST(LargerWindows, FirstSizeIsTheLargestCoreFreeOfOff) {
  // A 10 x 10 band whose interior (rows and cols 1..8) is all figure.
  Band band(10, 10, 1);
  for (int32_t r = 1; r <= 8; ++r) {
    for (int32_t c = 1; c <= 8; ++c) band.at(r, c) = ON;
  }
  EXPECT_EQ(window_size_at(band.state, 4, 4, 20), 10);  // core rows 1..8: the whole figure
  EXPECT_EQ(window_size_at(band.state, 4, 4, 6), 6);    // capped by k
  EXPECT_EQ(window_size_at(band.state, 1, 1, 20), 4);   // size 5 reaches the frame
  EXPECT_EQ(window_size_at(band.state, 4, 4, 3), 3);
  band.at(5, 5) = 1;  // an earlier erasure below T = 3 is OFF
  band.state.on_threshold = 3;
  EXPECT_EQ(window_size_at(band.state, 4, 4, 20), 3);   // the 2 x 2 core holds (5, 5)
  EXPECT_EQ(window_size_at(band.state, 6, 6, 20), 4);   // the 3 x 3 core around (6, 6) holds it
}

TEST(LargerWindows, GatherWalksTheRingClockwiseFromTopLeft) {
  Band band(6, 6, 1);
  for (int32_t r = 0; r < 6; ++r) {
    for (int32_t c = 0; c < 6; ++c) band.at(r, c) = static_cast<uint8_t>(10 * r + c + 1);
  }
  // 4 x 4 window at (2, 2): rows and cols 1..4.
  uint8_t perimeter[12];
  EXPECT_EQ(gather_perimeter(band.state, 2, 2, 4, perimeter), 1);
  const uint8_t expected4[12] = {12, 13, 14, 15, 25, 35, 45, 44, 43, 42, 32, 22};
  EXPECT_EQ(std::vector<uint8_t>(perimeter, perimeter + 12),
            std::vector<uint8_t>(expected4, expected4 + 12));
  // 5 x 5 window at (2, 2): rows and cols 0..4, touching the frame.
  uint8_t perimeter5[16];
  EXPECT_EQ(gather_perimeter(band.state, 2, 2, 5, perimeter5), 0);
  const uint8_t expected5[16] = {1, 2, 3, 4, 5, 15, 25, 35, 45, 44, 43, 42, 41, 31, 21, 11};
  EXPECT_EQ(std::vector<uint8_t>(perimeter5, perimeter5 + 16),
            std::vector<uint8_t>(expected5, expected5 + 16));
}

// Builds a 16-position ring (n = 5) from letters, T = 1.
std::vector<uint8_t> ring5(const std::string& letters) {
  std::vector<uint8_t> ring;
  for (char letter : letters) ring.push_back(ring_value(letter, 1));
  return ring;
}

TEST(LargerWindows, PerimeterCountsGroupsGapsAndOnesOnTheRing) {
  // Ring of a 5 x 5 window: corners at positions 0, 4, 8 and 12.
  struct Case {
    const char* name;
    const char* ring;
    int expected;
  } cases[] = {
      {"one group on the lower right", ".....xxxxxxx....", 1},
      {"two groups", ".xx......xx.....", 0},
      {"a lone ON corner is a group of its own", ".xxx....x.......", 0},
      {"only n - 2 ON", ".....xxx........", 0},
      {"longest OFF run only n - 2", "xxxxxxxxxxxxx...", 0},
      {"OFF run of n - 1 over the wrap", "..xxxxxxxxxxxx..", 1},
      {"all ON", "xxxxxxxxxxxxxxxx", 0},
  };
  Band band(5, 5, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> ring = ring5(c.ring);
    bool keep = false;
    EXPECT_EQ(check_perimeter(band.state, ring.data(), 5, keep), c.expected);
    EXPECT_FALSE(keep);  // only 3 x 3 windows mark pixels to keep
  }
}

TEST(LargerWindows, SidesAndTopLeftReadWholeRingSides) {
  Band band(5, 5, 1);
  uint8_t side[5];
  // Left line: the bottom-left corner, the left column (positions 13..15,
  // bottom to top: surviving, two marks of this pass), then ON through the
  // top row's first pixel.
  std::vector<uint8_t> ring = ring5(".xx.........xxtt");
  ring[15] = 2;  // top-left mark
  EXPECT_EQ(check_sides(band.state, ring.data(), side, 5), 0);
  ring[13] = OFF;  // an OFF entry breaks the sequence
  EXPECT_EQ(check_sides(band.state, ring.data(), side, 5), 1);

  EXPECT_EQ(top_left_clear(band.state, ring5("....xxxx....x...").data(), 5), 0);
  EXPECT_EQ(top_left_clear(band.state, ring5(".....xxxxxxxx...").data(), 5), 1);  // bottom-left corner ignored
  EXPECT_EQ(top_left_clear(band.state, ring5(".....xxxxxxx...t").data(), 5), 0);
}

TEST(LargerWindows, CoreErasureCountsOnlySurvivors) {
  Band band(6, 6, 3);
  // 4 x 4 window at (2, 2): its core is rows and cols 2..3.
  band.at(2, 2) = ON;
  band.at(2, 3) = KEEP;
  band.at(3, 2) = 4;  // top-left mark of this pass
  band.at(3, 3) = 3;  // plain mark of this pass
  band.at(1, 1) = ON;  // ring, untouched
  EXPECT_EQ(core_has_on(band.state, 2, 2, 4), 1);
  int32_t erased = 0;
  erase_core(band.state, 2, 2, 4, 0, erased);
  EXPECT_EQ(erased, 2);
  EXPECT_EQ(band.at(2, 2), 3);
  EXPECT_EQ(band.at(2, 3), 3);
  EXPECT_EQ(band.at(3, 2), 3);
  EXPECT_EQ(band.at(3, 3), 3);
  EXPECT_EQ(band.at(1, 1), ON);
  // Only marks of the plain kind are left: nothing more to erase.
  EXPECT_EQ(core_has_on(band.state, 2, 2, 4), 0);
  // A 5 x 5 window at (3, 3) has the 3 x 3 core rows and cols 2..4.
  band.at(4, 4) = ON;
  EXPECT_EQ(core_has_on(band.state, 3, 3, 5), 1);
  erase_core(band.state, 3, 3, 5, 1, erased);
  EXPECT_EQ(erased, 3);
  EXPECT_EQ(band.at(4, 4), 4);
  EXPECT_EQ(band.at(2, 2), 3);  // below T + 1: left as it was
}

}  // namespace
