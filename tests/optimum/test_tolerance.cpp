// The fewest pieces within a distance both ways: against trying every
// choice of vertices on small outlines, and measured apart from the search's
// own tests of a piece.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "contour/traced_outline.h"
#include "fit/piece_fit.h"
#include "optimum/tolerance.h"
#include "pieces/vector_piece.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The outline points of the piece v1 -> v2, both vertices included.
std::vector<ContourPoint> piece_points(const ContourPoints& c, uint32_t v1, uint32_t v2) {
  const uint32_t n = outline_size(c), first = outline_index(c, v1), second = outline_index(c, v2);
  std::vector<ContourPoint> own;
  for (uint32_t j = first;; j = (j + 1) % n) {
    own.push_back(outline_pixels(c)[j]);
    if (j == second) break;
  }
  return own;
}

double to_segment(double x1, double y1, double x2, double y2, double x, double y) {
  const double dx = x2 - x1, dy = y2 - y1, l2 = dx * dx + dy * dy;
  const double t = l2 == 0 ? 0 : std::clamp(((x - x1) * dx + (y - y1) * dy) / l2, 0.0, 1.0);
  return std::hypot(x - x1 - t * dx, y - y1 - t * dy);
}

// How far the piece as written and its outline lie apart, both ways: every
// outline point from the piece, and points every 0.01 px along the piece
// from the polyline through the outline points.
double measured_apart(const ContourPoints& c, uint32_t v1, uint32_t v2, const SegmentFit& fit) {
  const std::vector<ContourPoint> own = piece_points(c, v1, v2);
  const VectorPiece piece = placed_piece(fit, c, true, outline_index(c, v1), outline_index(c, v2));
  double largest = 0;
  for (const ContourPoint& p : own) largest = std::max(largest, distance_from_piece(piece, p.col, p.row));
  const double length = piece.arc ? piece.r * piece.sweep : std::hypot(piece.x2 - piece.x1, piece.y2 - piece.y1);
  const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.01)));
  for (int i = 0; i <= steps; ++i) {
    double x, y;
    if (piece.arc) {
      const double t = std::atan2(piece.y1 - piece.cy, piece.x1 - piece.cx) +
                       (piece.clockwise ? 1 : -1) * piece.sweep * i / steps;
      x = piece.cx + piece.r * std::cos(t), y = piece.cy + piece.r * std::sin(t);
    } else {
      x = piece.x1 + (piece.x2 - piece.x1) * i / steps, y = piece.y1 + (piece.y2 - piece.y1) * i / steps;
    }
    double nearest = own.size() == 1 ? std::hypot(x - own[0].col, y - own[0].row) : INFINITY;
    for (size_t k = 0; k + 1 < own.size(); ++k)
      nearest = std::min(nearest, to_segment(own[k].col, own[k].row, own[k + 1].col, own[k + 1].row, x, y));
    largest = std::max(largest, nearest);
  }
  return largest;
}

// The fewest pieces within D, then the fewest arcs, then the least error,
// by trying every choice of vertices of every count.
struct Tried {
  size_t count = 0;
  size_t arcs = 0;
  double error = INFINITY;
};

Tried fewest_by_trying(const ContourPoints& points, double D, FitnessMode mode) {
  const uint32_t L = points.corner_count;
  std::vector<char> meets(size_t{L} * L);
  std::vector<SegmentFit> fits(size_t{L} * L);
  for (uint32_t a = 0; a < L; ++a)
    for (uint32_t b = 0; b < L; ++b)
      if (a != b) meets[a * L + b] = piece_within(points, a, b, D, mode, fits[a * L + b]);
  Tried best;
  std::vector<uint32_t> chosen;
  std::function<void(uint32_t, size_t)> choose = [&](uint32_t from, size_t k) {
    if (chosen.size() == k) {
      Tried t{k, 0, 0};
      for (size_t i = 0; i < k; ++i) {
        const uint32_t a = chosen[i], b = chosen[(i + 1) % k];
        if (!meets[a * L + b]) return;
        t.arcs += fits[a * L + b].radius != 0.0f;
        t.error += fits[a * L + b].error;
      }
      if (best.count == 0 || t.arcs < best.arcs || (t.arcs == best.arcs && t.error < best.error)) best = t;
      return;
    }
    for (uint32_t v = from; v < L; ++v) {
      chosen.push_back(v);
      choose(v + 1, k);
      chosen.pop_back();
    }
  };
  for (size_t k = 2; k <= L && best.count == 0; ++k) choose(0, k);
  return best;
}

OptimumResult search(const ContourPoints& points, double D, FitnessMode mode) {
  StageResult<OptimumResult> found = fewest_within(points, D, mode);
  EXPECT_TRUE(found);
  return found ? *found : OptimumResult{};
}

// Sixteen points on a circle of radius 55 and nothing between them: an arc
// through them bulges about a pixel off the straight runs that join them.
ContourPoints sparse_polygon() {
  ContourPoints c;
  for (int k = 0; k < 16; ++k) {
    const double a = k * 3.14159265358979323846 / 8;
    c.points.push_back({static_cast<int32_t>(std::lround(60 + 55 * std::sin(a))),
                        static_cast<int32_t>(std::lround(60 + 55 * std::cos(a)))});
  }
  c.points.push_back(c.points[0]);
  c.corner_count = 16;
  return c;
}

// Small outlines of few corner points, so that every choice of vertices can
// be tried: an ellipse, a rounded rectangle, a wobbly curve (traced), and the
// sparse polygon, whose windows (every corner on one circle) promise far
// fewer pieces than any choice within D gives, so that the search goes
// through several counts.
ContourPoints small_outline(int which) {
  if (which == 3) return sparse_polygon();
  if (which == 0)
    return traced_contour([](double a) { return std::pair{8 + 5 * std::sin(a), 10 + 8 * std::cos(a)}; }, 60);
  if (which == 1) return traced_rounded_rectangle(9, 14, 3);
  return traced_contour(
      [](double a) {
        const double r = 5 + 1.2 * std::sin(3 * a);
        return std::pair{10 + r * std::sin(a), 10 + r * std::cos(a)};
      },
      80);
}

TEST(Tolerance, FewestPiecesThenFewestArcsAsEveryChoiceFindsThem) {
  for (int which : {0, 1, 2, 3})
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
      for (double D : {0.0, 0.5, 1.0, 3.0, 10.0, 1e300}) {
        const ContourPoints points = small_outline(which);
        const std::string id = "outline " + std::to_string(which) + ", mode " + std::to_string(mode) + ", D " +
                               std::to_string(D) + ", " + std::to_string(points.corner_count) + " corners";
        ASSERT_LE(points.corner_count, 24u) << id;
        const Tried tried = fewest_by_trying(points, D, mode);
        const OptimumResult found = search(points, D, mode);
        ASSERT_EQ(found.segments.size(), tried.count) << id;
        size_t arcs = 0;
        double total = 0;
        for (const SegmentFit& s : found.segments) arcs += s.radius != 0.0f, total += s.error;
        EXPECT_EQ(arcs, tried.arcs) << id;
        EXPECT_NEAR(total, tried.error, 1e-6 * std::max(1.0, tried.error)) << id;
        EXPECT_TRUE(std::is_sorted(found.vertices.begin(), found.vertices.end())) << id;
        for (size_t i = 0; i < found.vertices.size(); ++i) {
          const uint32_t v1 = found.vertices[i], v2 = found.vertices[(i + 1) % found.vertices.size()];
          const SegmentFit& s = found.segments[i];
          EXPECT_EQ(s.start_row, points.points[v1].row) << id;
          EXPECT_EQ(s.end_col, points.points[v2].col) << id;
          // Within D both ways as written, and an arc only where its line is not.
          EXPECT_LE(measured_apart(points, v1, v2, s), D + 0.05) << id << ", piece " << i;
          if (s.radius != 0.0f) {
            SegmentFit line = s;
            line.radius = 0.0f;
            EXPECT_GT(measured_apart(points, v1, v2, line), D) << id << ", piece " << i;
          }
        }
      }
}

// A piece is within D exactly when its line, or else its fitted arc,
// measured at every outline point and every 0.1 px along it, is: the
// search's own test takes shortcuts (no angles, arcs not walked where their
// points already show them within, straying arcs rejected by a sparse pass)
// that must not change its answer. Small outlines pair by pair, and a
// larger ellipse from every seventh corner, arcs of every sweep among them.
TEST(Tolerance, APieceIsWithinExactlyWhenItsMeasureSaysSo) {
  struct Case {
    const char* id;
    ContourPoints points;
    uint32_t stride;
  };
  const Case cases[] = {
      {"ellipse", small_outline(0), 1},
      {"rounded rectangle", small_outline(1), 1},
      {"wobbly curve", small_outline(2), 1},
      {"sparse polygon", sparse_polygon(), 1},
      {"ellipse of 40 px",
       traced_contour([](double a) { return std::pair{25 + 14 * std::sin(a), 30 + 20 * std::cos(a)}; }, 600), 5},
  };
  for (const Case& c : cases) {
    const uint32_t L = c.points.corner_count;
    size_t within = 0, arcs = 0, tested = 0;
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
      for (double D : {0.5, 1.0, 3.0})
        for (uint32_t a = 0; a < L; a += c.stride)
          for (uint32_t b = 0; b < L; ++b) {
            if (a == b) continue;
            const ContourPoint &p = c.points.points[a], &q = c.points.points[b];
            const SegmentFit line{p.row, p.col, q.row, q.col, 0, 0, 0.0f, 0.0f};
            SegmentFit arc;
            const bool line_within = two_way_deviation(c.points, a, b, line) <= D + 1e-9;
            const bool expected = line_within || (fit_arc_candidate(c.points, a, b, mode, arc) &&
                                                  two_way_deviation(c.points, a, b, arc) <= D + 1e-9);
            SegmentFit fit;
            ASSERT_EQ(piece_within(c.points, a, b, D, mode, fit), expected)
                << c.id << ", mode " << mode << ", D " << D << ", piece " << a << " -> " << b;
            within += expected;
            arcs += expected && !line_within;
            ++tested;
          }
    // The table reaches arcs that are within, and pieces that are not.
    EXPECT_GT(arcs, 0u) << c.id;
    EXPECT_LT(within, tested) << c.id;
  }
}

// An arc fitted to a digitized straight edge has a lower error than its
// line; the edges of a square hole still come out straight.
TEST(Tolerance, ASquareHoleIsFourLines) {
  ContourPoints square;
  for (int32_t k = 0; k < 40; ++k) square.pixels.push_back({10, 10 + k});
  for (int32_t k = 0; k < 40; ++k) square.pixels.push_back({10 + k, 50});
  for (int32_t k = 0; k < 40; ++k) square.pixels.push_back({50, 50 - k});
  for (int32_t k = 0; k < 40; ++k) square.pixels.push_back({50 - k, 10});
  square.pixel_index = {0, 40, 80, 120};
  for (uint32_t i : square.pixel_index) square.points.push_back(square.pixels[i]);
  square.points.push_back(square.points[0]);
  square.corner_count = 4;
  for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs})
    for (double D : {0.5, 1.0, 3.0}) {
      const OptimumResult found = search(square, D, mode);
      ASSERT_EQ(found.segments.size(), 4u) << "mode " << mode << ", D " << D;
      for (const SegmentFit& s : found.segments) EXPECT_EQ(s.radius, 0.0f) << "mode " << mode << ", D " << D;
    }
}

// The windows the estimate found, handed to the search, leave it as it was:
// on small outlines, a few of whose corners the estimate samples, and on a
// large ring, whose windows pass the search's budget part way round.
TEST(Tolerance, TheEstimatesWindowsLeaveTheSearchAsItWas) {
  struct Case {
    const char* id;
    ContourPoints points;
    double D;
  };
  const Case cases[] = {
      {"ellipse", small_outline(0), 0.5},
      {"rounded rectangle", small_outline(1), 1},
      {"wobbly curve", small_outline(2), 3},
      {"ellipse of 200 px",
       traced_contour([](double a) { return std::pair{130 + 120 * std::sin(a), 110 + 70 * std::cos(a)}; }, 4000), 1},
      {"ring of 6,000 points",
       traced_contour([](double a) { return std::pair{960 + 955 * std::sin(a), 960 + 955 * std::cos(a)}; }, 20000), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SampledWindows sampled;
    tolerance_seconds(c.points, c.D, kClosedFormArcs, &sampled);
    EXPECT_FALSE(sampled.empty());
    const StageResult<OptimumResult> with = fewest_within(c.points, c.D, kClosedFormArcs, {}, nullptr, &sampled);
    const StageResult<OptimumResult> without = fewest_within(c.points, c.D, kClosedFormArcs);
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->vertices, without->vertices);
    ASSERT_EQ(with->segments.size(), without->segments.size());
    for (size_t i = 0; i < with->segments.size(); ++i) {
      const SegmentFit &a = with->segments[i], &b = without->segments[i];
      EXPECT_TRUE(a.end_row == b.end_row && a.end_col == b.end_col && a.center_row == b.center_row &&
                  a.center_col == b.center_col && a.radius == b.radius && a.error == b.error)
          << "piece " << i;
    }
  }
}

// A round outline of 6,000 points within 1 px ends (the benchmark times it),
// every piece within 1 px both ways.
TEST(Tolerance, ALargeRoundOutlineEnds) {
  const ContourPoints ring =
      traced_contour([](double a) { return std::pair{960 + 955 * std::sin(a), 960 + 955 * std::cos(a)}; }, 20000);
  ASSERT_GE(outline_size(ring), 6000u);
  const OptimumResult found = search(ring, 1.0, kClosedFormArcs);
  ASSERT_GE(found.segments.size(), 2u);
  for (size_t i = 0; i < found.vertices.size(); ++i)
    EXPECT_LE(two_way_deviation(ring, found.vertices[i], found.vertices[(i + 1) % found.vertices.size()],
                                found.segments[i]),
              1.0 + 1e-9);
}

// On long round outlines, where a few pieces hold everything, two pieces
// are found without the reach of every corner: still two, each the piece
// within D both ways that its vertices give, and lines where every line is
// within. (At D = 1.1 the first such cycle starts from a corner past
// corner 0.)
TEST(Tolerance, TwoPiecesRoundALongOutline) {
  const ContourPoints ring =
      traced_contour([](double a) { return std::pair{960 + 955 * std::sin(a), 960 + 955 * std::cos(a)}; }, 20000);
  const ContourPoints ellipse =
      traced_contour([](double a) { return std::pair{330 + 320 * std::sin(a), 210 + 100 * std::cos(a)}; }, 8000);
  struct Case {
    const char* id;
    const ContourPoints& points;
    double D;
  };
  const Case cases[] = {{"ring", ring, 1.1}, {"ring", ring, 3}, {"ring", ring, 10}, {"ring", ring, 1e300},
                        {"ellipse", ellipse, 1e300}};
  for (const Case& c : cases)
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
      SCOPED_TRACE(std::string(c.id) + ", D " + std::to_string(c.D) + ", mode " + std::to_string(mode));
      const OptimumResult found = search(c.points, c.D, mode);
      ASSERT_EQ(found.segments.size(), 2u);
      ASSERT_EQ(found.vertices.size(), 2u);
      EXPECT_LT(found.vertices[0], found.vertices[1]);
      for (size_t i = 0; i < 2; ++i) {
        const uint32_t v1 = found.vertices[i], v2 = found.vertices[1 - i];
        const SegmentFit& s = found.segments[i];
        EXPECT_TRUE(s.start_row == c.points.points[v1].row && s.start_col == c.points.points[v1].col &&
                    s.end_row == c.points.points[v2].row && s.end_col == c.points.points[v2].col)
            << "piece " << i;
        // Measuring an arc round most of the ring at every 0.1 px takes
        // seconds; it is the piece within D, as tested alone, that came back.
        SegmentFit alone;
        EXPECT_TRUE(piece_within(c.points, v1, v2, c.D, mode, alone)) << "piece " << i;
        EXPECT_TRUE(alone.radius == s.radius && alone.error == s.error) << "piece " << i;
        if (c.D == 1e300) {
          EXPECT_EQ(s.radius, 0.0f) << "piece " << i;
          EXPECT_LE(two_way_deviation(c.points, v1, v2, s), c.D) << "piece " << i;
        }
      }
    }
}

}  // namespace
