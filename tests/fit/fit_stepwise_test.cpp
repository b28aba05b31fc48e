// The stepwise arc search that skips the steps it can show to lower the
// error gives the bits of the walk that evaluates every step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fit/piece_walk.h"
#include "fit/stepwise_arc.h"

namespace {

// The 8-connected pixels around the curve (cx + rx cos a + wobble,
// cy + ry sin a), in order, closed.
ContourPoints traced_curve(double cx, double cy, double rx, double ry, double wobble) {
  ContourPoints c;
  const int samples = static_cast<int>(40 * (rx + ry));
  for (int i = 0; i < samples; ++i) {
    const double a = 2 * M_PI * i / samples;
    const double w = 1 + wobble * std::sin(5 * a) + 0.5 * wobble * std::cos(3 * a + 0.4);
    const ContourPoint p{static_cast<int32_t>(std::lround(cy + ry * w * std::sin(a))),
                         static_cast<int32_t>(std::lround(cx + rx * w * std::cos(a)))};
    if (!c.points.empty() && c.points.back().row == p.row && c.points.back().col == p.col) continue;
    c.points.push_back(p);
  }
  while (c.points.size() > 1 && c.points.back().row == c.points.front().row &&
         c.points.back().col == c.points.front().col)
    c.points.pop_back();
  c.contour_length = static_cast<uint32_t>(c.points.size());
  c.points.push_back(c.points.front());
  return c;
}

struct WalkCase {
  std::string name;
  ContourPoints points;
  uint32_t stride;  // first vertices taken every `stride` points
  std::vector<uint32_t> lengths;
};

std::vector<WalkCase> cases() {
  std::vector<WalkCase> t;
  // A ring of radius 400 (long walks of a few hundred steps), near the
  // image's edge (coordinates cross powers of two and zero, where the float
  // step changes).
  t.push_back({"ring", traced_curve(410, 405, 400, 400, 0), 97, {3, 9, 30, 80, 150, 260, 400}});
  t.push_back({"ring_at_edge", traced_curve(60, 70, 130, 125, 0), 41, {5, 20, 60, 140}});
  t.push_back({"ellipse", traced_curve(500, 320, 480, 300, 0), 131, {4, 25, 90, 200, 350}});
  t.push_back({"blob", traced_curve(300, 260, 200, 170, 0.2), 53, {6, 40, 120, 260}});
  t.push_back({"small_round", traced_curve(12, 11, 8, 8, 0), 3, {2, 5, 9, 15, 25}});
  t.push_back({"wobbly", traced_curve(20, 20, 10, 12, 0.25), 2, {2, 4, 7, 12, 20, 31}});
  return t;
}

// Every piece of the table, both directions of the search (the walk goes
// backward where the chord's midpoint is past the best centre), and pieces
// so flat that the search runs into its step limit.
TEST(StepwiseArc, SkippingWalkGivesTheBitsOfThePlainWalk) {
  for (const WalkCase& c : cases()) {
    const uint32_t L = c.points.contour_length;
    int compared = 0;
    for (uint32_t v1 = 0; v1 < L; v1 += c.stride) {
      for (uint32_t length : c.lengths) {
        for (bool reversed : {false, true}) {
          if (length >= L) continue;
          const uint32_t a = v1, b = (v1 + length) % L;
          const uint32_t first = reversed ? b : a, second = reversed ? a : b;
          const Chord k = chord_of(c.points, first, second);
          SegmentFit plain{}, proven{};
          const bool has_plain = stepwise_arc(c.points, first, second, k, plain, StepwiseWalk::kPlain);
          const bool has_proven = stepwise_arc(c.points, first, second, k, proven, StepwiseWalk::kProven);
          const std::string id = c.name + " " + std::to_string(first) + "->" + std::to_string(second);
          ASSERT_EQ(has_plain, has_proven) << id;
          EXPECT_EQ(plain.center_row, proven.center_row) << id;
          EXPECT_EQ(plain.center_col, proven.center_col) << id;
          EXPECT_EQ(0, std::memcmp(&plain.radius, &proven.radius, sizeof(float))) << id;
          EXPECT_EQ(0, std::memcmp(&plain.error, &proven.error, sizeof(float)))
              << id << ": " << plain.error << " vs " << proven.error;
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, 20) << c.name;
  }
}

}  // namespace
