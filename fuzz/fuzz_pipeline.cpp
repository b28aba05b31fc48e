// Arbitrary small binary bands through thinning, tracing (the corner points
// and every pixel of the outline), a few generations
// of both fitness modes, the exact optimum (contours of up to 120 points)
// and the drawing, both as a colour picture and painted into the skeleton.
//
// Input: byte 0 rows, byte 1 cols (each taken into 3 .. 66), byte 2 M,
// byte 3 generations (0 .. 3), byte 4 population (2 .. 16, even), byte 5
// mode (bit 0) and the optimum's threads (bit 1: one or two), byte 6 the
// seed; then one bit per pixel (1 = dark), row by row, missing bits light.
//
// Inputs of 1 to 6 bytes run the genetic stage alone on a synthetic contour
// at the sizes where single 15-bit draws stop reaching every index: byte 0
// bit 0 clear gives a long contour (L = 32769 + 256 x byte 1 points on a
// circle, M = 1 + byte 2 x 131 mod L, population 2 or 4 by bit 1), bit 0 set
// a large population (65538 + 2 x byte 1 on a circle of 3 + byte 1 mod 8
// points, M = 1 + byte 2 mod L); byte 0 bit 2 adds a generation, byte 3 is
// the seed. Mode 0 only, to keep them cheap.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <vector>

#include "contour/contour.h"
#include "ga/evolve.h"
#include "imaging/image.h"
#include "optimum/optimum.h"
#include "pieces/vector_piece.h"
#include "render/render.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

int synthetic_contour(const uint8_t* data, size_t size) {
  const auto byte = [&](size_t i) -> uint32_t { return i < size ? data[i] : 0; };
  const bool long_contour = (byte(0) & 1) == 0;
  const uint32_t L = long_contour ? 32769 + 256 * byte(1) : 3 + byte(1) % 8;
  const int32_t population = long_contour ? 2 + 2 * int32_t(byte(0) >> 1 & 1) : 65538 + 2 * int32_t(byte(1));
  const int32_t M = int32_t(1 + (long_contour ? byte(2) * 131 : byte(2)) % L);
  ContourPoints points;
  const double radius = long_contour ? L / 3.0 : 10.0;  // about two pixels apart on the long one
  for (uint32_t k = 0; k <= L; ++k) {
    const double t = 2 * M_PI * (k % L) / L;
    points.points.push_back({static_cast<int32_t>(std::lround(radius * (1.1 + std::sin(t)))),
                             static_cast<int32_t>(std::lround(radius * (1.1 + std::cos(t))))});
  }
  points.corner_count = L;
  RandomSource random = seeded_random_source(byte(3));
  StageResult<std::vector<SegmentFit>> best =
      evolve_polygon(points, M, population, int32_t(byte(0) >> 2 & 1), kClosedFormArcs, random, {});
  if (!best || best->size() != static_cast<size_t>(M)) __builtin_trap();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (size < 7) return synthetic_contour(data, size);
  const int32_t rows = 3 + data[0] % 64, cols = 3 + data[1] % 64;
  const int32_t generations = data[3] % 4;
  const int32_t population = 2 * (1 + data[4] % 8);
  const FitnessMode mode = static_cast<FitnessMode>(data[5] & 1);
  RandomSource random = seeded_random_source(data[6]);
  ImagePtr band = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  Matrix& m = band->image_ptr[0];
  for (int32_t i = 0; i < rows * cols; ++i) {
    size_t byte = 7 + static_cast<size_t>(i) / 8;
    bool dark = byte < size && (data[byte] >> (i % 8) & 1);
    m.data[static_cast<size_t>(i)] = dark ? 0 : 255;
  }
  StageResult<ContourPoints> points = skeleton_points(*band);
  if (!points) return 0;  // no skeleton pixel left, no corner point, or out of memory
  // A traced outline has at least one piece, and corner_count + 1 points.
  if (points->corner_count == 0 || points->points.size() != points->corner_count + 1u) __builtin_trap();
  for (const ContourPoint& p : points->points)
    if (p.row < 0 || p.row >= rows || p.col < 0 || p.col >= cols || m.at(p.row, p.col) != 0) __builtin_trap();
  // The outline the errors are summed over: skeleton pixels one step apart,
  // each corner point on it at an ascending place, the first at the start.
  const std::vector<ContourPoint>& pixels = points->pixels;
  if (pixels.empty() || points->pixel_index.size() != points->corner_count || points->pixel_index[0] != 0)
    __builtin_trap();
  for (size_t k = 0; k < pixels.size(); ++k) {
    const ContourPoint& p = pixels[k];
    if (p.row < 0 || p.row >= rows || p.col < 0 || p.col >= cols || m.at(p.row, p.col) != 0) __builtin_trap();
    if (k > 0 && std::max(std::abs(p.row - pixels[k - 1].row), std::abs(p.col - pixels[k - 1].col)) != 1)
      __builtin_trap();
  }
  for (uint32_t i = 0; i < points->corner_count; ++i) {
    const uint32_t at = points->pixel_index[i];
    if (at >= pixels.size() || (i > 0 && at <= points->pixel_index[i - 1]) || pixels[at].row != points->points[i].row ||
        pixels[at].col != points->points[i].col)
      __builtin_trap();
  }
  const int32_t M = 1 + data[2] % static_cast<int32_t>(points->corner_count);
  StageResult<std::vector<SegmentFit>> best = evolve_polygon(*points, M, population, generations, mode, random, {});
  if (!best) return 0;
  if (best->size() != static_cast<size_t>(M)) __builtin_trap();
  if (points->corner_count <= 120) {
    // The optimum: M ascending vertices on the contour, never above the
    // genetic result (summed in its own order, so allow a rounding).
    PieceFitMemo memo;
    StageResult<OptimumResult> optimum = optimal_polygon(*points, M, mode, memo, 1 + (data[5] >> 1 & 1), {});
    if (!optimum || optimum->vertices.size() != static_cast<size_t>(M) || optimum->segments.size() != optimum->vertices.size())
      __builtin_trap();
    for (size_t k = 0; k < optimum->vertices.size(); ++k)
      if (optimum->vertices[k] >= points->corner_count || (k > 0 && optimum->vertices[k] <= optimum->vertices[k - 1]))
        __builtin_trap();
    float genetic = 0.0f;
    for (const SegmentFit& s : *best) genetic = static_cast<float>(double(genetic) + s.error);
    if (!(optimum->total_error <= genetic * (1 + 1e-4) + 1e-6)) __builtin_trap();
  }
  // Every outline pixel lies within the picture's diagonal of its piece.
  const double deviation = max_deviation(vector_pieces(*best, *points), *points);
  if (!(deviation >= 0 && deviation <= std::hypot(rows, cols))) __builtin_trap();
  ImagePtr color = make_color_result(*band);
  if (!color) return 0;
  draw_segments(*color, *best, M);
  // The drawing painted into the skeleton gives the same colours row by row.
  draw_segments_in_place(*band, *best, M);
  std::vector<uint8_t> rgb(static_cast<size_t>(cols) * 3);
  for (int32_t r = 0; r < rows; ++r) {
    painted_row_to_rgb(m, r, rgb.data());
    for (int32_t c = 0; c < cols; ++c)
      for (int b = 0; b < 3; ++b)
        if (rgb[static_cast<size_t>(c) * 3 + b] != color->image_ptr[b].at(r, c)) __builtin_trap();
  }
  return 0;
}
