// The stepwise arc search that skips the steps it can show to lower the
// error gives the bits of the walk that evaluates every step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "contour/traced_outline.h"
#include "fit/arc_floor.h"
#include "fit/piece_walk.h"
#include "fit/stepwise_arc.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

long double square_l(long double x) { return x * x; }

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
  c.corner_count = static_cast<uint32_t>(c.points.size());
  c.points.push_back(c.points.front());
  return c;
}

// A shallow arc of radius about 3000 over 200 columns, closed by a straight
// run back: its pieces' best centres lie past the search's 2000 steps.
ContourPoints shallow_arc() {
  ContourPoints c;
  for (int x = 0; x < 200; ++x)
    c.points.push_back({static_cast<int32_t>(std::lround(100 + square_l(x - 100.0L) / 6000)), x});
  for (int x = 199; x >= 0; --x) c.points.push_back({90, x});
  c.corner_count = static_cast<uint32_t>(c.points.size());
  c.points.push_back(c.points.front());
  return c;
}

struct WalkCase {
  std::string name;
  ContourPoints points;
  uint32_t stride;  // first vertices taken every `stride` points
  std::vector<uint32_t> lengths;
};

// A stretch of the search: its first centre, t along the bisector from the
// chord's midpoint, and the float step from there (sign: its direction).
struct StretchStart {
  float row0, col0;
  double DA, DB;
};
StretchStart stretch_start(const Chord& k, double t, double sign) {
  const double nA0 = double(k.b1) - k.b2, nB0 = double(k.a2) - k.a1;
  const double norm = std::sqrt(nA0 * nA0 + nB0 * nB0);
  StretchStart s;
  s.row0 = static_cast<float>((double(k.a1) + k.a2) / 2 + t * nA0 / norm);
  s.col0 = static_cast<float>((double(k.b1) + k.b2) / 2 + t * nB0 / norm);
  s.DA = double(static_cast<float>(s.row0 + sign * nA0 / norm)) - s.row0;
  s.DB = double(static_cast<float>(s.col0 + sign * nB0 / norm)) - s.col0;
  return s;
}

// The exact error sums G(0 .. B) of the stretch's centres, in long double.
std::vector<long double> exact_sums(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k,
                                    const StretchStart& st, int32_t B) {
  std::vector<long double> G;
  for (int32_t s = 0; s <= B; ++s) {
    const long double cr = st.row0 + static_cast<long double>(s) * st.DA;
    const long double cc = st.col0 + static_cast<long double>(s) * st.DB;
    const long double rho = std::sqrt(square_l(cr - k.a2) + square_l(cc - k.b2));
    long double sum = 0;
    walk_piece(points, v1, v2, true, [&](float a, float b) {
      sum += square_l(std::sqrt(square_l(cr - a) + square_l(cc - b)) - rho);
    });
    G.push_back(sum);
  }
  return G;
}

std::vector<WalkCase> cases() {
  std::vector<WalkCase> t;
  // A ring of radius 400 (long walks of a few hundred steps; pieces longer
  // than half of it start where only the slope bounds hold), near the
  // image's edge (coordinates cross powers of two and zero, where the float
  // step changes).
  t.push_back({"ring", traced_curve(410, 405, 400, 400, 0), 97, {3, 9, 30, 80, 150, 260, 400, 1500, 2000, 2600}});
  t.push_back({"ring_at_edge", traced_curve(60, 70, 130, 125, 0), 41, {5, 20, 60, 140}});
  t.push_back({"ellipse", traced_curve(500, 320, 480, 300, 0), 131, {4, 25, 90, 200, 350}});
  t.push_back({"blob", traced_curve(300, 260, 200, 170, 0.2), 53, {6, 40, 120, 260}});
  t.push_back({"small_round", traced_curve(12, 11, 8, 8, 0), 3, {2, 5, 9, 15, 25}});
  t.push_back({"wobbly", traced_curve(20, 20, 10, 12, 0.25), 2, {2, 4, 7, 12, 20, 31}});
  t.push_back({"shallow_arc", shallow_arc(), 23, {40, 90, 160}});
  // Pieces summed over every pixel between their corner points.
  t.push_back({"traced_rounded_rectangle", traced_rounded_rectangle(120, 200, 40), 7, {8, 12, 20, 30, 45}});
  return t;
}

// Calls f(case, v1, v2, chord) for the pieces of every case of at least
// eight points: from every stride-th vertex, each of the case's lengths.
template <class F>
void for_each_long_piece(const F& f) {
  for (const WalkCase& c : cases()) {
    const uint32_t L = c.points.corner_count;
    for (uint32_t v1 = 0; v1 < L; v1 += c.stride) {
      for (uint32_t length : c.lengths) {
        if (length >= L || length < 8) continue;
        const uint32_t v2 = (v1 + length) % L;
        f(c, v1, v2, chord_of(c.points, v1, v2));
      }
    }
  }
}

// Every piece of the table, both directions of the search (the walk goes
// backward where the chord's midpoint is past the best centre), and pieces
// so flat that the search runs into its step limit (the shallow arc).
TEST(StepwiseArc, SkippingWalkGivesTheBitsOfThePlainWalk) {
  int cut = 0;
  const uint64_t sloped_before = stepwise_slope_skipped();
  for (const WalkCase& c : cases()) {
    const uint32_t L = c.points.corner_count;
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
          // Given a target, the search may stop before walking, saying
          // only that its error reaches the target; then it does.
          CircleFloorSums sums;
          walk_piece(c.points, first, second, true,
                     [&](float a, float b) { sums.add(double(a) - k.a2, double(b) - k.b2); });
          for (float target : {plain.error / 8, plain.error / 2, plain.error, plain.error * 1.1f, plain.error * 1.5f}) {
            SegmentFit aimed{};
            const bool has_aimed = stepwise_arc(c.points, first, second, k, aimed, StepwiseWalk::kProven, &sums, target);
            if (has_plain && aimed.error == target && plain.error != target) {
              EXPECT_GE(plain.error, target) << id << " target " << target;
              ++cut;
            } else if (has_plain && has_aimed) {
              EXPECT_EQ(0, std::memcmp(&plain.error, &aimed.error, sizeof(float))) << id << " target " << target;
            }
          }
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, 20) << c.name;
  }
  EXPECT_GT(cut, 50);
  // The ring's long pieces are walked from where only the slope bounds
  // show steps: they do, and the bits stay those of the plain walk.
  EXPECT_GT(stepwise_slope_skipped() - sloped_before, 1000u);
}

// The bounds the skipping rests on enclose the exact error sum G along
// stretches from near the chord's midpoint (where they are weak or not
// taken) out past the best centre, with G summed in long double.
TEST(StepwiseArc, StretchBoundsEncloseTheErrorSum) {
  int checked = 0;
  for_each_long_piece([&](const WalkCase& c, uint32_t v1, uint32_t v2, const Chord& k) {
    for (double t : {0.0, 12.0, 40.0, 120.0, 300.0, 600.0}) {
      for (int32_t B : {8, 64}) {
        const StretchStart st = stretch_start(k, t, 1.0);
        std::vector<double> h;
        double within = 0, fall_within = 0;
        if (!stepwise_stretch_bounds(c.points, v1, v2, st.row0, st.col0, st.DA, st.DB, B, h, within, fall_within))
          continue;
        const std::vector<long double> G = exact_sums(c.points, v1, v2, k, st, B);
        const std::string id = c.name + " " + std::to_string(v1) + "->" + std::to_string(v2) + " t " +
                               std::to_string(t) + " B " + std::to_string(B);
        for (int32_t s = 0; s <= B; ++s) {
          ASSERT_LE(std::fabs(static_cast<double>(G[size_t(s)] - h[size_t(s)])), within) << id << " s " << s;
          if (s < B) {
            ASSERT_GE(static_cast<double>(G[size_t(s)] - G[size_t(s) + 1]),
                      h[size_t(s)] - h[size_t(s) + 1] - fall_within)
                << id << " s " << s;
          }
        }
        ++checked;
      }
    }
  });
  EXPECT_GT(checked, 200);
}

// The slope bounds hold along stretches from the chord's midpoint of long
// pieces (where the series bounds are not taken) out to the least error:
// for each step, the fall of G they claim, -(slope + (i + 1) curvature), is
// at most the exact fall summed in long double.
TEST(StepwiseArc, SlopeBoundsEncloseTheFallOfTheErrorSum) {
  int checked = 0, tight = 0;
  for_each_long_piece([&](const WalkCase& c, uint32_t v1, uint32_t v2, const Chord& k) {
    for (double t : {0.0, 40.0, 150.0, 400.0}) {
      for (int32_t B : {16, 128}) {
        // Both directions along the bisector.
        for (double sign : {1.0, -1.0}) {
          const StretchStart st = stretch_start(k, t, sign);
          double slope = 0, curvature = 0;
          if (!stepwise_slope_bounds(c.points, v1, v2, st.row0, st.col0, st.DA, st.DB, B, slope, curvature))
            continue;
          const std::vector<long double> G = exact_sums(c.points, v1, v2, k, st, B);
          const std::string id = c.name + " " + std::to_string(v1) + "->" + std::to_string(v2) + " t " +
                                 std::to_string(t) + " B " + std::to_string(B);
          for (int32_t s = 0; s < B; ++s) {
            const double exact = static_cast<double>(G[size_t(s)] - G[size_t(s) + 1]);
            const double claimed = -(slope + (s + 1) * curvature);
            ASSERT_LE(claimed, exact) << id << " s " << s;
            if (claimed > 0 && claimed > 0.5 * exact) ++tight;
          }
          ++checked;
        }
      }
    }
  });
  EXPECT_GT(checked, 500);
  EXPECT_GT(tight, 500);
}

}  // namespace
