// The floor under the stepwise search's arc error: never above the error of
// any centre the search could end at, computed as the search computes it,
// and high enough on a piece that no circle fits to spare the search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ga/arc_floor.h"

namespace {

struct Point {
  int32_t row, col;
};

// The arc error of the centre (row, col) over `pts`, with the radius to the
// last point (the second vertex), rounded as the search rounds it.
float search_error(const std::vector<Point>& pts, float row, float col) {
  const Point& v2 = pts.back();
  const auto sq = [](double x) { return x * x; };
  const float r = static_cast<float>(std::sqrt(sq(double(float(v2.row)) - row) + sq(double(float(v2.col)) - col)));
  float e = 0.0f;
  for (const Point& p : pts)
    e = static_cast<float>(e + sq(std::sqrt(sq(double(row) - float(p.row)) + sq(double(col) - float(p.col))) - r));
  return e;
}

CircleFloorSums sums_of(const std::vector<Point>& pts) {
  CircleFloorSums s;
  if (pts.empty()) return s;
  for (const Point& p : pts) s.add(double(p.row) - pts.back().row, double(p.col) - pts.back().col);
  return s;
}

// Pieces: a zigzag, a wavy arc, a random walk, a bent line, and a wavy arc
// far from the origin (large coordinates).
std::vector<std::vector<Point>> pieces() {
  std::vector<std::vector<Point>> all(5);
  for (int k = 0; k < 60; ++k) all[0].push_back({100 + (k % 10 < 5 ? k % 10 : 10 - k % 10) * 4, 100 + k});
  for (int k = 0; k < 80; ++k) {
    const double t = M_PI * k / 79;
    const double r = 50 + 6 * std::sin(7 * t);
    all[1].push_back({static_cast<int32_t>(std::lround(200 - r * std::cos(t))),
                      static_cast<int32_t>(std::lround(200 + r * std::sin(t)))});
  }
  std::mt19937 draw(11);
  Point p{300, 300};
  for (int k = 0; k < 120; ++k) {
    all[2].push_back(p);
    p.row += static_cast<int32_t>(draw() % 3) - 1;
    p.col += static_cast<int32_t>(draw() % 3);
  }
  for (int k = 0; k < 40; ++k) all[3].push_back({50 + k, 50 + (k < 20 ? k : 40 - k) / 4});
  for (const Point& q : all[1]) all[4].push_back({q.row + 60000, q.col + 45000});
  return all;
}

TEST(ArcFloor, NeverAboveAnyReachableCentre) {
  std::mt19937 draw(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto all = pieces();
  for (size_t i = 0; i < all.size(); ++i) {
    const std::vector<Point>& pts = all[i];
    const double radius = 2100;
    const double floor = arc_error_floor(sums_of(pts), radius);
    const Point& v2 = pts.back();
    // Random centres over the whole disc, denser near the second vertex,
    // then the best centre a fine local search finds.
    float best = INFINITY;
    float row = 0, col = 0;
    for (int n = 0; n < 4000; ++n) {
      const double d = radius * std::pow(unit(draw), 3), a = 2 * M_PI * unit(draw);
      const float r = static_cast<float>(v2.row + d * std::cos(a)), c = static_cast<float>(v2.col + d * std::sin(a));
      const float e = search_error(pts, r, c);
      ASSERT_GE(e, floor) << "piece " << i << " centre " << r << "," << c;
      if (e < best) best = e, row = r, col = c;
    }
    for (float step = 16; step >= 0.0625f; step /= 2) {
      for (bool moved = true; moved;) {
        moved = false;
        for (auto [dr, dc] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const float e = search_error(pts, row + dr * step, col + dc * step);
          ASSERT_GE(e, floor) << "piece " << i;
          if (e < best) best = e, row += dr * step, col += dc * step, moved = true;
        }
      }
    }
    // The floor is worth having where no circle fits.
    if (i == 0 || i == 2) {
      EXPECT_GT(floor, best / 16) << "piece " << i << " best " << best;
    }
  }
}

TEST(ArcFloor, NothingToSayGivesZero) {
  struct Case {
    std::string id;
    std::vector<Point> pts;
  };
  const std::vector<Case> cases = {
      {"no points", {}},
      {"only the second vertex", {{5, 5}}},
      {"a straight run", {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}}},
      {"all on one circle through the vertex", {{0, 10}, {10, 0}, {20, 10}, {10, 20}}},
  };
  for (const Case& c : cases) EXPECT_EQ(arc_error_floor(sums_of(c.pts), 2100), 0.0) << c.id;
}

}  // namespace
