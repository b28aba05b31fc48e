// Arbitrary small binary bands through thinning, tracing, a few generations
// of both fitness modes, the exact optimum (contours of up to 120 points)
// and the drawing, both as a colour picture and painted into the skeleton.
//
// Input: byte 0 rows, byte 1 cols (each taken into 3 .. 66), byte 2 M,
// byte 3 generations (0 .. 3), byte 4 population (2 .. 16, even), byte 5
// mode (bit 0) and the optimum's threads (bit 1: one or two), byte 6 the
// seed; then one bit per pixel (1 = dark), row by row, missing bits light.
#include <cstdint>
#include <sstream>
#include <vector>

#include "contour/contour.h"
#include "ga/evolve.h"
#include "ga/optimum.h"
#include "render/render.h"
#include "stages/stage_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const int32_t rows = 3 + data[0] % 64, cols = 3 + data[1] % 64;
  const int32_t generations = data[3] % 4;
  const int32_t population = 2 * (1 + data[4] % 8);
  const int32_t mode = data[5] & 1;
  RandomSource random = seeded_random_source(data[6]);
  ImagePtr band = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  Matrix& m = band->image_ptr[0];
  for (int32_t i = 0; i < rows * cols; ++i) {
    size_t byte = 7 + static_cast<size_t>(i) / 8;
    bool dark = byte < size && (data[byte] >> (i % 8) & 1);
    m.data[static_cast<size_t>(i)] = dark ? 0 : 255;
  }
  std::ostringstream out;
  std::optional<ContourPoints> points = skeleton_points(*band, out, out);
  if (!points) return 0;  // no skeleton pixel left, or out of memory
  // A skeleton gives contour_length + 1 points.
  if (points->points.size() != points->contour_length + 1u) __builtin_trap();
  for (const ContourPoint& p : points->points)
    if (p.row < 0 || p.row >= rows || p.col < 0 || p.col >= cols || m.at(p.row, p.col) != 0) __builtin_trap();
  if (points->contour_length == 0) return 0;
  const int32_t M = 1 + data[2] % static_cast<int32_t>(points->contour_length);
  std::optional<std::vector<SegmentFit>> best = evolve_polygon(*points, M, population, generations, mode, random, out);
  if (!best) return 0;
  if (best->size() != static_cast<size_t>(M)) __builtin_trap();
  if (points->contour_length <= 120) {
    // The optimum: M ascending vertices on the contour, never above the
    // genetic result (summed in its own order, so allow a rounding).
    PieceFitMemo memo;
    std::optional<OptimumResult> optimum = optimal_polygon(*points, M, mode, memo, 1 + (data[5] >> 1 & 1), out);
    if (!optimum || optimum->vertices.size() != static_cast<size_t>(M) || optimum->segments.size() != optimum->vertices.size())
      __builtin_trap();
    for (size_t k = 0; k < optimum->vertices.size(); ++k)
      if (optimum->vertices[k] >= points->contour_length || (k > 0 && optimum->vertices[k] <= optimum->vertices[k - 1]))
        __builtin_trap();
    float genetic = 0.0f;
    for (const SegmentFit& s : *best) genetic = static_cast<float>(double(genetic) + s.error);
    if (!(optimum->total_error <= genetic * (1 + 1e-4) + 1e-6)) __builtin_trap();
  }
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
