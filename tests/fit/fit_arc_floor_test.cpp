// The floor under the stepwise search's arc error: never above the error of
// any centre the search could end at, computed as the search computes it,
// and high enough on a piece that no circle fits to spare the search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "contour/traced_outline.h"
#include "fit/arc_floor.h"
#include "fit/piece_fit.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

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

// Whole contours for the floors of pieces: a wavy outline, a random walk
// that meets itself (pixels met twice, chords of no length) and one whose
// coordinates are too large for exact sums.
struct Case {
  std::string id;
  std::vector<ContourPoint> pts;
  double shown_at_least;  // share of the pieces shown to reach 400, each mode
};
std::vector<Case> floor_cases() {
  std::vector<Case> cases(3);
  cases[0].id = "wavy outline";
  for (int k = 0; k < 160; ++k) {
    const double t = 2 * M_PI * k / 160, r = 60 * (1 + 0.25 * std::sin(3 * t));
    cases[0].pts.push_back({static_cast<int32_t>(std::lround(100 + r * std::sin(t))),
                            static_cast<int32_t>(std::lround(100 + r * std::cos(t)))});
  }
  cases[0].shown_at_least = 0.4;
  cases[1].id = "random walk meeting itself";
  std::mt19937 draw(5);
  ContourPoint p{40, 40};
  for (int k = 0; k < 90; ++k) {
    cases[1].pts.push_back(draw() % 9 == 0 ? cases[1].pts[draw() % cases[1].pts.size()] : p);
    p.row += static_cast<int32_t>(draw() % 3) - 1;
    p.col += static_cast<int32_t>(draw() % 3) - 1;
  }
  cases[1].shown_at_least = 0;
  cases[2].id = "coordinates too large for exact sums";
  for (const ContourPoint& q : cases[0].pts) cases[2].pts.push_back({q.row + 40000, q.col});
  cases[2].shown_at_least = 0;
  return cases;
}

ContourPoints closed(const std::vector<ContourPoint>& pts) {
  ContourPoints c;
  c.points = pts;
  c.corner_count = static_cast<uint32_t>(pts.size());
  c.points.push_back(pts.front());
  return c;
}

// A whole contour's pieces in both modes: whatever is shown to reach a limit
// does, by the fit itself; and on a wavy outline the long pieces are shown.
TEST(PieceFloor, ShownPiecesReachTheLimit) {
  for (const Case& c : floor_cases()) {
    const ContourPoints pts = closed(c.pts);
    const ContourMoments moments = contour_moments(pts);
    EXPECT_EQ(moments.prefix.empty(), c.id == "coordinates too large for exact sums") << c.id;
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
      std::vector<float> errors;  // by v1 * L + v2
      for (uint32_t v1 = 0; v1 < pts.corner_count; ++v1)
        for (uint32_t v2 = 0; v2 < pts.corner_count; ++v2) errors.push_back(fit_piece(pts, v1, v2, mode).error);
      for (float limit : {0.5f, 20.0f, 400.0f, 5000.0f}) {
        size_t shown = 0;
        for (uint32_t v1 = 0; v1 < pts.corner_count; ++v1) {
          for (uint32_t v2 = 0; v2 < pts.corner_count; ++v2) {
            if (!piece_error_at_least(moments, pts, v1, v2, mode, limit)) continue;
            ++shown;
            ASSERT_GE(errors[v1 * pts.corner_count + v2], limit)
                << c.id << ", mode " << mode << ": " << v1 << "->" << v2;
          }
        }
        if (limit == 400.0f) {
          EXPECT_GE(double(shown) / errors.size(), c.shown_at_least) << c.id << ", mode " << mode;
        }
      }
    }
  }
}

// The floor under a line's error is never above it, and within the float
// rounding of the sum below it wherever the sums are exact.
TEST(PieceFloor, LineFloorIsNeverAboveTheLine) {
  for (const Case& c : floor_cases()) {
    const ContourPoints pts = closed(c.pts);
    const ContourMoments moments = contour_moments(pts);
    const bool exact = !moments.prefix.empty();
    for (uint32_t v1 = 0; v1 < pts.corner_count; ++v1)
      for (uint32_t v2 = 0; v2 < pts.corner_count; ++v2) {
        const double line = line_fit_error(pts, v1, v2);
        const double floor = line_error_floor(moments, pts, v1, v2);
        const std::string id = c.id + ": " + std::to_string(v1) + "->" + std::to_string(v2);
        ASSERT_LE(floor, line) << id;
        ASSERT_GE(floor, 0) << id;
        const bool no_chord = pts.points[v1].row == pts.points[v2].row && pts.points[v1].col == pts.points[v2].col;
        if (!exact) {
          ASSERT_EQ(floor, 0) << id;
        } else if (!no_chord) {
          ASSERT_GE(floor, line * (1 - 1e-4)) << id;
        }
      }
  }
}

}  // namespace

// Closed digital outlines for the stepwise floor: a circle near the origin,
// the same circle where coordinates are large (each step of the search is
// rounded coarsely there), a thin ellipse and a wavy outline.
std::vector<std::pair<std::string, ContourPoints>> round_outlines() {
  std::vector<std::pair<std::string, ContourPoints>> all;
  const auto outline = [&](const std::string& id, int count, double row, double col, double rows, double cols,
                           double wave) {
    std::vector<ContourPoint> pts;
    for (int k = 0; k < count; ++k) {
      const double t = 2 * M_PI * k / count, r = 1 + wave * std::sin(5 * t);
      const ContourPoint q{static_cast<int32_t>(std::lround(row + rows * r * std::sin(t))),
                           static_cast<int32_t>(std::lround(col + cols * r * std::cos(t)))};
      if (pts.empty() || q.row != pts.back().row || q.col != pts.back().col) pts.push_back(q);
    }
    all.emplace_back(id, closed(pts));
  };
  outline("circle", 150, 60, 70, 45, 45, 0);
  outline("circle at large coordinates", 150, 32000, 31000, 45, 45, 0);
  outline("thin ellipse", 140, 50, 90, 12, 80, 0);
  outline("wavy outline", 140, 70, 70, 50, 50, 0.15);
  // Traced, where a piece's sums run over every pixel between its corner
  // points.
  all.emplace_back("traced rounded rectangle", traced_rounded_rectangle(50, 90, 15));
  all.emplace_back("traced wavy outline", traced_contour(
                                              [](double t) {
                                                const double r = 40 * (1 + 0.2 * std::sin(3 * t));
                                                return std::pair{50 + r * std::sin(t), 50 + r * std::cos(t)};
                                              },
                                              300));
  return all;
}

// The floors of each mode's fit (the closed form's also with its centre
// settled by a pass of the fit's sums where the exact sums leave it in
// doubt).
struct ModeFloor {
  FitnessMode mode;
  double (*floor)(const ContourMoments&, const ContourPoints&, uint32_t, uint32_t, double);
};
double closed_form_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                         double cap) {
  return closed_form_piece_floor(moments, points, v1, v2, cap);
}
double settled_closed_form_floor(const ContourMoments& moments, const ContourPoints& points, uint32_t v1, uint32_t v2,
                                 double cap) {
  return closed_form_piece_floor(moments, points, v1, v2, cap, true);
}
const ModeFloor kModeFloors[] = {{kClosedFormArcs, closed_form_floor},
                                 {kClosedFormArcs, settled_closed_form_floor},
                                 {kStepwiseArcs, stepwise_piece_floor}};

// The floor of every piece in each mode, under several caps: never above
// the cap nor the piece's error; and on a circle, where arcs fit, it shows
// nearly every piece of an error well above a cap to reach the cap.
TEST(PieceFloor, FloorIsNeverAboveTheFit) {
  for (const auto& [id, pts] : round_outlines()) {
    const ContourMoments moments = contour_moments(pts);
    ASSERT_FALSE(moments.prefix.empty()) << id;
    const uint32_t L = pts.corner_count;
    for (const ModeFloor& f : kModeFloors) {
      size_t far_above = 0, shown = 0;  // pieces of an error of at least twice 3, and those shown to reach 3
      for (uint32_t v1 = 0; v1 < L; ++v1)
        for (uint32_t v2 = 0; v2 < L; ++v2) {
          const float error = fit_piece(pts, v1, v2, f.mode).error;
          for (double cap : {0.5, 3.0, 30.0, 1e30}) {
            const double floor = f.floor(moments, pts, v1, v2, cap);
            const std::string where = id + ", mode " + std::to_string(f.mode) + ": " + std::to_string(v1) + "->" +
                                      std::to_string(v2) + ", cap " + std::to_string(cap);
            ASSERT_GE(floor, 0) << where;
            ASSERT_LE(floor, cap) << where;
            ASSERT_LE(floor, error) << where;
            if (cap == 3.0 && error >= 6) ++far_above, shown += floor >= cap;
          }
        }
      std::printf("%s mode %d: %zu of %zu\n", id.c_str(), f.mode, shown, far_above);
      if (id == "circle") {
        EXPECT_GE(double(shown) / far_above, 0.9) << id << ", mode " << f.mode;
      }
    }
  }
}

// Pieces of about half a large circle, where the error rises steeply on
// either side of the best centre, so that which whole steps of the search
// lie near it decides the stepwise floor: never above the cap nor the error.
TEST(PieceFloor, FloorOnHalfCircles) {
  std::vector<ContourPoint> ring;
  for (int k = 0; k < 2400; ++k) {
    const double t = 2 * M_PI * k / 2400;
    const ContourPoint q{static_cast<int32_t>(std::lround(420 + 300 * std::sin(t))),
                         static_cast<int32_t>(std::lround(380 + 300 * std::cos(t)))};
    if (ring.empty() || q.row != ring.back().row || q.col != ring.back().col) ring.push_back(q);
  }
  const ContourPoints pts = closed(ring);
  const ContourMoments moments = contour_moments(pts);
  const uint32_t L = pts.corner_count;
  for (const ModeFloor& f : kModeFloors)
    for (uint32_t v1 : {0u, 131u, 402u, 977u})
      for (uint32_t k = L / 2 - 30; k <= L / 2 + 30; k += 3) {
        const uint32_t v2 = (v1 + k) % L;
        const float error = fit_piece(pts, v1, v2, f.mode).error;
        for (double cap : {30.0, 100.0, 300.0, 1e30}) {
          const double floor = f.floor(moments, pts, v1, v2, cap);
          ASSERT_LE(floor, std::min(cap, double(error)))
              << "mode " << f.mode << ": " << v1 << "->" << v2 << ", cap " << cap;
        }
      }
}
