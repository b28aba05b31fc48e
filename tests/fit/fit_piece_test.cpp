// Fits of single pieces, both arc modes, against hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "contour/traced_outline.h"
#include "fit/arc_floor.h"
#include "fit/piece_fit.h"
#include "fit/piece_memo.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A closed contour of the given points; the list carries one more point past
// the contour (as traced contours do), put far away so that reading it shows.
ContourPoints contour(std::vector<ContourPoint> pts) {
  ContourPoints c;
  c.corner_count = static_cast<uint32_t>(pts.size());
  c.points = std::move(pts);
  c.points.push_back({200, 200});
  return c;
}

// The circle of centre (10, 15) and radius 5 through both vertices, then a
// point that closes the contour.
const ContourPoints kCircle = contour({{10, 10}, {7, 11}, {5, 15}, {7, 19}, {10, 20}, {14, 15}});
// The same circle, stored so that the piece (10,10) -> (10,20) is the closing
// piece and wraps over the end of the list.
const ContourPoints kCircleWrapped = contour({{5, 15}, {7, 19}, {10, 20}, {14, 15}, {10, 10}, {7, 11}});
const ContourPoints kSameCol = contour({{10, 10}, {15, 12}, {20, 10}, {15, 0}});
const ContourPoints kMiddle = contour({{10, 10}, {7, 15}, {10, 20}, {20, 15}});
const ContourPoints kMiddleReversed = contour({{10, 20}, {7, 15}, {10, 10}, {20, 15}});
const ContourPoints kCollinear = contour({{10, 10}, {11, 12}, {12, 14}, {13, 16}, {20, 0}});

struct PieceCase {
  std::string name;
  const ContourPoints* points;
  uint32_t v1, v2;
  FitnessMode mode;
  SegmentFit expected;  // error compared within `tolerance`, every other field exactly
  float tolerance;
};

// A failing case names itself, not a dump of the record's bytes.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

constexpr float kExact = 0.0f;
const float kSqrt34 = static_cast<float>(std::sqrt(34.0));
const float kSqrt50 = static_cast<float>(std::sqrt(50.0));

class PieceFitTable : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PieceFitTable, GivesTheWorkedRecord) {
  const PieceCase& t = GetParam();
  const SegmentFit f = fit_piece(*t.points, t.v1, t.v2, t.mode);
  const SegmentFit& e = t.expected;
  EXPECT_EQ(f.start_row, e.start_row);
  EXPECT_EQ(f.start_col, e.start_col);
  EXPECT_EQ(f.end_row, e.end_row);
  EXPECT_EQ(f.end_col, e.end_col);
  EXPECT_EQ(f.radius, e.radius);
  if (e.radius != 0.0f) {  // a straight piece's centre carries nothing
    EXPECT_EQ(f.center_row, e.center_row);
    EXPECT_EQ(f.center_col, e.center_col);
  }
  if (t.tolerance == kExact) {
    EXPECT_EQ(f.error, e.error);
  } else {
    EXPECT_NEAR(f.error, e.error, t.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothModes, PieceFitTable,
    ::testing::Values(
        // All points on one circle: an exact arc in both modes.
        PieceCase{"circle_mode0", &kCircle, 0, 4, kClosedFormArcs, {10, 10, 10, 20, 10, 15, 5.0f, 0.0f}, kExact},
        PieceCase{"circle_mode1", &kCircle, 0, 4, kStepwiseArcs, {10, 10, 10, 20, 10, 15, 5.0f, 0.0f}, kExact},
        PieceCase{"circle_closing_mode0", &kCircleWrapped, 4, 2, kClosedFormArcs,
                  {10, 10, 10, 20, 10, 15, 5.0f, 0.0f}, kExact},
        PieceCase{"circle_closing_mode1", &kCircleWrapped, 4, 2, kStepwiseArcs,
                  {10, 10, 10, 20, 10, 15, 5.0f, 0.0f}, kExact},
        // Vertices in one col: no closed-form arc; the stepwise search finds one.
        PieceCase{"same_col_mode0", &kSameCol, 0, 2, kClosedFormArcs, {10, 10, 20, 10, 0, 0, 0.0f, 4.0f}, kExact},
        PieceCase{"same_col_mode1", &kSameCol, 0, 2, kStepwiseArcs, {10, 10, 20, 10, 15, 5, kSqrt50, 0.00505f}, 5e-5f},
        // Stepwise search backward (4 steps) and, with the vertices swapped,
        // forward (3 steps) to the same centre.
        PieceCase{"middle_backward_mode1", &kMiddle, 0, 2, kStepwiseArcs,
                  {10, 10, 10, 20, 13, 15, kSqrt34, 0.0286f}, 1e-4f},
        PieceCase{"middle_forward_mode1", &kMiddleReversed, 0, 2, kStepwiseArcs,
                  {10, 20, 10, 10, 13, 15, kSqrt34, 0.0286f}, 1e-4f},
        // Points on the chord: straight with error 0 in both modes.
        PieceCase{"collinear_mode0", &kCollinear, 0, 3, kClosedFormArcs, {10, 10, 13, 16, 0, 0, 0.0f, 0.0f}, kExact},
        PieceCase{"collinear_mode1", &kCollinear, 0, 3, kStepwiseArcs, {10, 10, 13, 16, 0, 0, 0.0f, 0.0f}, kExact},
        // Consecutive vertices: only the first vertex is measured.
        PieceCase{"consecutive_mode0", &kMiddle, 1, 2, kClosedFormArcs, {7, 15, 10, 20, 0, 0, 0.0f, 0.0f}, kExact},
        PieceCase{"consecutive_mode1", &kMiddle, 1, 2, kStepwiseArcs, {7, 15, 10, 20, 0, 0, 0.0f, 0.0f}, kExact},
        // Closing piece from the last point to point 0: only point L-1.
        PieceCase{"closing_last_to_first_mode0", &kMiddle, 3, 0, kClosedFormArcs,
                  {20, 15, 10, 10, 0, 0, 0.0f, 0.0f}, kExact},
        PieceCase{"closing_last_to_first_mode1", &kMiddle, 3, 0, kStepwiseArcs,
                  {20, 15, 10, 10, 0, 0, 0.0f, 0.0f}, kExact},
        // A single vertex: the closing piece back to itself covers no point.
        PieceCase{"single_vertex_mode0", &kCircle, 2, 2, kClosedFormArcs, {5, 15, 5, 15, 0, 0, 0.0f, 0.0f}, kExact},
        PieceCase{"single_vertex_mode1", &kCircle, 2, 2, kStepwiseArcs, {5, 15, 5, 15, 0, 0, 0.0f, 0.0f}, kExact}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

TEST(PieceFit, LineErrorsOfTheWorkedPieces) {
  EXPECT_EQ(line_fit_error(kCircle, 0, 4), 43.0f);         // 0 + 9 + 25 + 9, second vertex not counted
  EXPECT_EQ(line_fit_error(kCircleWrapped, 4, 2), 43.0f);  // the same over the wrap
  EXPECT_EQ(line_fit_error(kSameCol, 0, 2), 4.0f);
}

TEST(PieceFit, ClosedFormSumsOfTheCircle) {
  const ArcSums s = closed_form_sums(kCircle, 0, 4);
  EXPECT_EQ(s.m, 0.0f);
  EXPECT_TRUE(std::signbit(s.m));  // -0.0: the chord is horizontal
  EXPECT_EQ(s.c, 15.0f);
  EXPECT_EQ(s.S, -860.0f);
  EXPECT_EQ(s.N, 86.0f);
}

// A piece on which packing two float-rounded values into one vector register
// loses their rounding: the sums must come out exactly as below.
TEST(PieceFit, ClosedFormSumsKeepEveryRounding) {
  const ContourPoints pts = contour({{49, 77}, {53, 77}, {53, 76}, {56, 76}, {56, 75}, {57, 75}, {57, 74}, {58, 74},
                                     {58, 73}, {59, 73}, {59, 72}, {60, 72}, {60, 70}, {61, 70}, {55, 90}});
  const ArcSums s = closed_form_sums(pts, 0, 13);
  EXPECT_EQ(s.S, -12891.7549f);
  EXPECT_EQ(s.N, 258.530579f);
}

// A nearly flat piece 100000 pixels long: its least-squares centre lies
// about 2.5e9 pixels away, in row (first) or in col (second), beyond the
// int32 range. The arc is dropped and the chord decides, as for a failed fit
// (the arc would otherwise win: its error is far below the line's 0.25).
TEST(PieceFit, CentreOutOfIntRangeGivesTheLine) {
  for (const ContourPoints& pts : {contour({{0, 0}, {0, 50000}, {1, 100000}, {-5, 0}}),
                                   contour({{0, 0}, {50000, 0}, {100000, 1}, {0, -5}})}) {
    const SegmentFit f = fit_piece(pts, 0, 2, kClosedFormArcs);
    EXPECT_EQ(f.radius, 0.0f);
    EXPECT_EQ(f.error, 0.25f);
  }
}

// Every piece of a 48-point contour in both modes, fitted, then looked up
// (the memo grows several times on the way): the same bits as fitting.
TEST(PieceFit, MemoGivesTheSameBits) {
  std::vector<ContourPoint> ring;
  for (int k = 0; k < 48; ++k) {
    const double t = 2.0 * M_PI * k / 48;
    ring.push_back({static_cast<int32_t>(std::lround(40 + 25 * std::sin(t))),
                    static_cast<int32_t>(std::lround(40 + 33 * std::cos(t) + 3 * std::sin(3 * t)))});
  }
  const ContourPoints pts = contour(ring);
  PieceFitMemo memo;
  for (int round = 0; round < 2; ++round) {
    for (FitnessMode mode : {kClosedFormArcs, kStepwiseArcs}) {
      for (uint32_t v1 = 0; v1 < pts.corner_count; ++v1) {
        for (uint32_t v2 = 0; v2 < pts.corner_count; ++v2) {
          const SegmentFit plain = fit_piece(pts, v1, v2, mode);
          const SegmentFit kept = memo_fit_piece(memo, pts, v1, v2, mode);
          ASSERT_EQ(0, std::memcmp(&plain, &kept, sizeof plain)) << v1 << "->" << v2 << " mode " << mode;
        }
      }
    }
    EXPECT_EQ(memo_size(memo), 2u * 48 * 48);
  }
}

// The closed-form pieces summed side by side, in batches of every size on
// both sides of the first vertex, with the widest and the plain instructions:
// below the limit the bits of fitting one piece at a time, at or above it at
// least the limit. The contour has an arc (arcs win), straight runs, cols
// shared by the two vertices (no arc) and pixels met twice (no line); with
// the contour's moments, lines that cannot win are skipped.
TEST(PieceFit, SideBySideGivesTheBitsOfOneByOne) {
  std::vector<ContourPoint> pts;
  for (int k = 0; k < 24; ++k)
    pts.push_back({static_cast<int32_t>(std::lround(30 - 18 * std::cos(M_PI * k / 23))),
                   static_cast<int32_t>(std::lround(30 + 18 * std::sin(M_PI * k / 23)))});
  std::mt19937 draw(7);
  for (int k = 0; k < 30; ++k) {
    const ContourPoint last = pts.back();
    pts.push_back(draw() % 5 == 0 ? pts[draw() % pts.size()]
                                  : ContourPoint{last.row + static_cast<int32_t>(draw() % 3) - 1,
                                                 last.col - static_cast<int32_t>(draw() % 2)});
  }
  // The same on a traced outline, where a piece's sums run over every pixel
  // between its corner points and the batch's second vertices lie runs
  // apart.
  for (const ContourPoints& c : {contour(pts), traced_rounded_rectangle(14, 30, 5)}) {
    const uint32_t L = c.corner_count;
    const float inf = std::numeric_limits<float>::infinity();
    const ContourMoments moments = contour_moments(c);
    for (LaneWidth width : {LaneWidth::kBest, LaneWidth::kPlain}) {
      for (float limit : {inf, 40.0f, 2.0f}) {
        for (const ContourMoments* with : {static_cast<const ContourMoments*>(nullptr), &moments}) {
          for (uint32_t v1 = 0; v1 < L; ++v1) {
            for (uint32_t count = 1; count <= kClosedFormBatch; ++count) {
              std::vector<uint32_t> firsts;
              for (uint32_t first = 0; first + count <= v1; ++first) firsts.push_back(first);
              for (uint32_t first = v1 + 1; first + count <= L; ++first) firsts.push_back(first);
              for (uint32_t first : firsts) {
                float errors[kClosedFormBatch];
                closed_form_errors_below(c, v1, first, count, limit, errors, width, with);
                for (uint32_t j = 0; j < count; ++j) {
                  const float alone = fit_piece(c, v1, first + j, kClosedFormArcs).error;
                  const std::string id = std::to_string(v1) + "->" + std::to_string(first + j) + " in a batch of " +
                                         std::to_string(count) + ", limit " + std::to_string(limit) +
                                         (width == LaneWidth::kPlain ? ", plain" : ", best") +
                                         (with != nullptr ? ", line floors" : "");
                  if (alone < limit) {
                    ASSERT_EQ(0, std::memcmp(&alone, &errors[j], sizeof alone))
                        << id << ": " << errors[j] << " vs " << alone;
                  } else {
                    ASSERT_GE(errors[j], limit) << id;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
