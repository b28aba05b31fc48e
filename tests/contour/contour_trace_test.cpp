// Tracing of small skeletons: chains, corner points, pruning of spurs and
// specks, stepping back from dead ends, and the caller's picture untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "contour/contour.h"
#include "imaging/image.h"
#include "contour/art_picture.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

using Codes = std::vector<uint8_t>;
using Points = std::vector<std::pair<int32_t, int32_t>>;

Points as_pairs(const ContourPoints& cp) {
  Points out;
  for (const ContourPoint& p : cp.points) out.emplace_back(p.row, p.col);
  return out;
}

const std::vector<std::string> kSquare = {
    "......",
    ".####.",
    ".#..#.",
    ".#..#.",
    ".####.",
    "......",
};
const Codes kSquareCodes = {2, 2, 2, 4, 4, 4, 6, 6, 6, 0, 0, 0, 4};

struct TraceCase {
  const char* name;
  Image image;
  uint32_t start_row;
  uint32_t start_col;
  Codes codes;  // with the terminator
  Points points;
};

std::vector<TraceCase> trace_cases() {
  return {
      {"square ring", art_picture_at(6, 6, kSquare), 1, 1, kSquareCodes, {{1, 1}, {1, 4}, {4, 4}, {4, 1}}},
      {"diamond ring",
       art_picture_at(7, 7,
               {
                   ".......",
                   "...#...",
                   "..#.#..",
                   ".#...#.",
                   "..#.#..",
                   "...#...",
                   ".......",
               }),
       1, 3, {3, 3, 5, 5, 7, 7, 1, 1, 5}, {{1, 3}, {3, 5}, {5, 3}, {3, 1}}},
      // The top-left pixel has only a neighbour below and one down-left.
      {"first step down",
       art_picture_at(5, 5,
               {
                   ".....",
                   "..#..",
                   ".##..",
                   ".....",
               }),
       1, 2, {4, 6, 1, 5}, {{1, 2}, {2, 2}, {2, 1}}},
      // (2,1) is next to the start but still goes right first; the last run
      // is the single code 7, so the list ends next to the start.
      {"neighbour of the start goes on",
       art_picture_at(6, 6,
               {
                   "......",
                   ".####.",
                   ".##.#.",
                   ".#..#.",
                   ".####.",
                   "......",
               }),
       1, 1, {2, 2, 2, 4, 4, 4, 6, 6, 6, 0, 0, 2, 7, 3},
       {{1, 1}, {1, 4}, {4, 4}, {4, 1}, {2, 1}, {2, 2}}},
      // Coming up the left side, (3,1) goes right into the chord (right is
      // tried before up whatever the last step was), runs into a dead end at
      // (3,4), steps back to (3,2) and closes through (2,1).
      {"chord: right first, then a step back",
       art_picture_at(7, 7,
               {
                   ".......",
                   ".#####.",
                   ".#...#.",
                   ".#####.",
                   ".#...#.",
                   ".#####.",
                   ".......",
               }),
       1, 1, {2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6, 0, 0, 2, 7, 0, 4},
       {{1, 1}, {1, 5}, {5, 5}, {5, 1}, {3, 1}, {3, 2}, {2, 1}}},
      // The first step leads to (2,3), whose only way on other than straight
      // back into the start is up-right: the notch must not end the walk.
      {"notch below the start",
       art_picture_at(7, 8,
               {
                   "........",
                   "..#.#...",
                   ".#.#.#..",
                   ".#...#..",
                   "..#.#...",
                   "...#....",
                   "........",
               }),
       1, 2, {3, 1, 3, 4, 5, 5, 7, 7, 0, 1, 5},
       {{1, 2}, {2, 3}, {1, 4}, {2, 5}, {3, 5}, {5, 3}, {3, 1}, {2, 1}}},
      {"start row 200", art_picture_at(206, 8, kSquare, 199, 2), 200, 3, kSquareCodes,
       {{200, 3}, {200, 6}, {203, 6}, {203, 3}}},
      {"start beyond row and col 255", art_picture_at(400, 300, kSquare, 299, 269), 300, 270, kSquareCodes,
       {{300, 270}, {300, 273}, {303, 273}, {303, 270}}},
      // The curve lies on the border of the band: nothing outside it is read.
      {"ring on the border",
       art_picture_at(4, 4,
               {
                   "####",
                   "#..#",
                   "#..#",
                   "####",
               }),
       0, 0, kSquareCodes, {{0, 0}, {0, 3}, {3, 3}, {3, 0}}},
      // At (4,4) the spur (down-right) comes before the ring (left).
      {"spur entered first",
       art_picture_at(8, 8,
               {
                   "......",
                   ".####.",
                   ".#..#.",
                   ".#..#.",
                   ".####.",
                   ".....#",
                   "......#",
               }),
       1, 1, kSquareCodes, {{1, 1}, {1, 4}, {4, 4}, {4, 1}}},
      {"spur tip on top",
       art_picture_at(8, 9,
               {
                   "........#",
                   ".......#.",
                   "...####..",
                   "...#..#..",
                   "...#..#..",
                   "...####..",
               }),
       2, 3, kSquareCodes, {{2, 3}, {2, 6}, {5, 6}, {5, 3}}},
      {"dust above the outline",
       art_picture_at(9, 8,
               {
                   "......#.",
                   ".##.....",
                   ".##.....",
                   "........",
                   "..####..",
                   "..#..#..",
                   "..#..#..",
                   "..####..",
               }),
       4, 2, kSquareCodes, {{4, 2}, {4, 5}, {7, 5}, {7, 2}}},
      // Pruning leaves nothing: the whole open curve is walked.
      {"open curve from its end",
       art_picture_at(6, 7,
               {
                   ".......",
                   ".####..",
                   ".....#.",
                   ".....#.",
                   ".....#.",
               }),
       1, 1, {2, 2, 2, 3, 4, 4, 0}, {{1, 1}, {1, 4}, {2, 5}}},
      // Starting inside an open curve, both arms are walked and the longer
      // one (down-left) is kept; going up from (2,1) into the start would
      // only reverse the path.
      {"open curve from inside",
       art_picture_at(8, 7,
               {
                   ".......",
                   "..###..",
                   ".#...#.",
                   ".#...#.",
                   ".#.....",
                   ".#.....",
                   ".#.....",
               }),
       1, 2, {5, 4, 4, 4, 4, 0}, {{1, 2}, {2, 1}}},
      {"two pixels", art_picture_at(3, 4, {"....", ".##."}), 1, 1, {2, 6}, {{1, 1}}},
      {"single pixel", art_picture_at(3, 3, {"...", ".#."}), 1, 1, {}, {{1, 1}}},
  };
}

TEST(TraceChainCode, SmallSkeletons) {
  for (const TraceCase& tc : trace_cases()) {
    SCOPED_TRACE(tc.name);
    std::ostringstream out;
    StageResult<ChainCode> chain = trace_chain_code(tc.image, Transcript(out));
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->start_row, tc.start_row);
    EXPECT_EQ(chain->start_col, tc.start_col);
    EXPECT_EQ(chain->codes, tc.codes);

    StageResult<ContourPoints> points = chain_to_points(tc.image, Transcript(out));
    ASSERT_TRUE(points.has_value());
    EXPECT_EQ(as_pairs(*points), tc.points);
    EXPECT_EQ(points->corner_count, tc.points.size() - 1);
    EXPECT_EQ(out.str(), "");

    // Walked on the band itself (when its border is clear), the same chain,
    // and the band as it was.
    Image own = tc.image;
    StageResult<ChainCode> in_place = trace_chain_code(own, Transcript(out));
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ(in_place->start_row, tc.start_row);
    EXPECT_EQ(in_place->start_col, tc.start_col);
    EXPECT_EQ(in_place->codes, tc.codes);
    points = chain_to_points(own, Transcript(out));
    ASSERT_TRUE(points.has_value());
    EXPECT_EQ(as_pairs(*points), tc.points);
    EXPECT_EQ(own.image_ptr[0].data, tc.image.image_ptr[0].data);
  }
}

TEST(TraceChainCode, LeavesThePictureUnchanged) {
  // Spurs, dust and a chord: pruning and the walk both mark the copy.
  const Image image = art_picture_at(12, 12,
                              {
                                  "..........#.",
                                  ".#.......#..",
                                  "...#####.#..",
                                  "...#...###..",
                                  "...#####....",
                                  "...#...#....",
                                  "...#####....",
                                  "........#...",
                                  ".........#..",
                              });
  const Image before = image;
  std::ostringstream out;
  ASSERT_TRUE(trace_chain_code(image, Transcript(out)).has_value());
  ASSERT_TRUE(chain_to_points(image, Transcript(out)).has_value());
  EXPECT_EQ(image.image_ptr[0].data, before.image_ptr[0].data);

  // The same picture inside a clear border is walked on the band itself,
  // which gets every sample back; so does the open curve, walked unpruned.
  const Image framed = art_picture_at(14, 14,
                               {
                                   "..............",
                                   "...........#..",
                                   "..#.......#...",
                                   "....#####.#...",
                                   "....#...###...",
                                   "....#####.....",
                                   "....#...#.....",
                                   "....#####.....",
                                   ".........#....",
                                   "..........#...",
                               });
  const Image open_curve = art_picture_at(6, 8, {"........", ".#......", "..#.....", "...###..", "........"});
  for (const Image* source : {&framed, &open_curve}) {
    Image own = *source;
    const StageResult<ChainCode> expected = trace_chain_code(*source, Transcript(out));
    const StageResult<ChainCode> walked = trace_chain_code(own, Transcript(out));
    ASSERT_TRUE(expected.has_value() && walked.has_value());
    EXPECT_EQ(walked->codes, expected->codes);
    EXPECT_EQ(walked->start_row, expected->start_row);
    EXPECT_EQ(walked->start_col, expected->start_col);
    EXPECT_EQ(own.image_ptr[0].data, source->image_ptr[0].data);
  }
}

TEST(TraceChainCode, NoSkeletonPixel) {
  const Image blank = art_picture_at(5, 5, {});
  const Image no_bands;
  for (const Image* image : {&blank, &no_bands}) {
    std::ostringstream out;
    const StageResult<ChainCode> chain = trace_chain_code(*image, Transcript(out));
    ASSERT_FALSE(chain.has_value());
    EXPECT_EQ(chain.failure(), StageFailure::no_outline);
    StageResult<ContourPoints> points = chain_to_points(*image, Transcript(out));
    ASSERT_TRUE(points.has_value());
    EXPECT_TRUE(points->points.empty());
    EXPECT_EQ(points->corner_count, 0u);
    EXPECT_EQ(out.str(), "");
  }
}

// A tilted square whose sides are staircases of alternating codes: every
// code is a run of its own, so every pixel of the curve is a corner point.
TEST(TraceChainCode, LongCurveWithManyCorners) {
  const int32_t n = 260;  // 8n = 2080 steps and as many points
  Codes expected_codes;
  for (uint8_t side = 0; side < 4; ++side)
    for (int32_t i = 0; i < n; ++i) {
      expected_codes.push_back(static_cast<uint8_t>(2 * side + 2) % 8);
      expected_codes.push_back(static_cast<uint8_t>(2 * side + 3) % 8);
    }
  const int32_t top = 1;
  const int32_t left = n + 1;
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, 3 * n + 3, 3 * n + 3, CVIP_BYTE, REAL);
  Matrix& band = image->image_ptr[0];
  std::fill(band.data.begin(), band.data.end(), uint8_t{255});
  Points expected_points;
  int32_t r = top;
  int32_t c = left;
  for (uint8_t code : expected_codes) {
    band.at(r, c) = 0;
    expected_points.emplace_back(r, c);
    r += kChainRowStep[code];
    c += kChainColStep[code];
  }
  ASSERT_EQ(std::make_pair(r, c), std::make_pair(top, left));
  expected_codes.push_back(static_cast<uint8_t>((expected_codes.back() + 4) % 8));

  std::ostringstream out;
  StageResult<ChainCode> chain = trace_chain_code(*image, Transcript(out));
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(chain->start_row, static_cast<uint32_t>(top));
  EXPECT_EQ(chain->start_col, static_cast<uint32_t>(left));
  EXPECT_EQ(chain->codes, expected_codes);
  StageResult<ContourPoints> points = chain_to_points(*image, Transcript(out));
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(as_pairs(*points), expected_points);
  EXPECT_EQ(points->corner_count, static_cast<uint32_t>(8 * n - 1));
}

// Chains that the tracer does not make itself.
TEST(ChainToPoints, GivenChains) {
  struct Case {
    const char* name;
    ChainCode chain;
    Points points;
  };
  // Built by a function, not as nested braces: GCC 12 at -O3 then warns
  // falsely that a chain's codes may be used uninitialized.
  auto chain = [](uint32_t row, uint32_t col, std::vector<uint8_t> codes) {
    ChainCode c;
    c.start_row = row;
    c.start_col = col;
    c.codes = std::move(codes);
    return c;
  };
  const Case cases[] = {
      {"code then its opposite stops at once", chain(5, 5, {3, 7, 3}), {{5, 5}}},
      {"no codes", chain(7, 9, {}), {{7, 9}}},
      {"diagonal runs", chain(10, 10, {1, 1, 1, 7, 7, 5, 5, 3, 3, 3, 7}), {{10, 10}, {7, 13}, {5, 11}, {7, 9}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::ostringstream out;
    StageResult<ContourPoints> points = chain_to_points(tc.chain, Transcript(out));
    ASSERT_TRUE(points.has_value());
    EXPECT_EQ(as_pairs(*points), tc.points);
    EXPECT_EQ(points->corner_count, tc.points.size() - 1);
  }
}

// The outline is every pixel the chain steps on, in walking order, and the
// corner points sit at ascending places on it; the last code, which leads
// back into the start pixel, adds no pixel.
TEST(ChainToPoints, OutlineHoldsEveryPixelOfTheWalk) {
  ChainCode chain;
  chain.start_row = 2;
  chain.start_col = 3;
  chain.codes = {2, 2, 2, 2, 4, 4, 6, 6, 6, 6, 0, 0, 4};  // a 3 x 5 box, clockwise
  std::ostringstream out;
  StageResult<ContourPoints> points = chain_to_points(chain, Transcript(out));
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(as_pairs(*points), (Points{{2, 3}, {2, 7}, {4, 7}, {4, 3}}));
  Points pixels;
  for (const ContourPoint& p : points->pixels) pixels.emplace_back(p.row, p.col);
  EXPECT_EQ(pixels, (Points{{2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 7}, {4, 7}, {4, 6}, {4, 5}, {4, 4}, {4, 3},
                            {3, 3}}));
  EXPECT_EQ(points->pixel_index, (std::vector<uint32_t>{0, 4, 6}));  // corners 0 .. corner_count - 1
  EXPECT_EQ(outline_size(*points), 12u);
  ContourPoints corners = *points;
  count_corners_only(corners);
  EXPECT_EQ(outline_size(corners), 3u);
  EXPECT_EQ(outline_index(corners, 2), 2u);
}

}  // namespace
