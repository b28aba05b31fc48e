// Small binary bands through the tracing of every outline (the loops of a
// thinned stroke, or the boundaries of a filled figure), the fewest pieces
// within a tolerance, and the three vector writers.
//
// Input: byte 0 rows, byte 1 cols (each taken into 3 .. 34, or 3 .. 18 in
// mode 1, whose stepwise fits cost far more); byte 2 flags: bit 0 a filled
// figure, bit 1 every outline (else the largest), bit 2 mode 1, bit 3
// millimetres, bit 4 the tool raised for one outline; byte 3 the
// tolerance, 0.25 + byte / 64 px; byte 4 the least pixels of an outline
// (0 .. 31); byte 5 the millimetres per pixel, 10^(byte / 32 - 4); then one
// bit per pixel (1 = dark), row by row, missing bits light.
//
// Checks: every outline is a closed walk of neighbouring dark pixels with its
// corner points on it; the pieces found within the tolerance keep every pixel
// within it and chain round the outline; every file is written, and none
// holds a number that is not finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fit/piece_memo.h"
#include "imaging/image.h"
#include "optimum/tolerance.h"
#include "render/vector_output.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "fuzz_outlines: check at line %d failed\n", line);
  __builtin_trap();
}

// Whether `text` holds a number printf writes for inf or nan.
bool holds_non_finite(const std::string& text) {
  for (const char* word : {"inf", "INF", "nan", "NAN"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const FitnessMode mode = static_cast<FitnessMode>(data[2] >> 2 & 1);
  const int32_t sides = mode == 0 ? 32 : 16;
  const int32_t rows = 3 + data[0] % sides, cols = 3 + data[1] % sides;
  const bool filled = data[2] & 1, all = data[2] >> 1 & 1, lift = data[2] >> 4 & 1;
  const double tolerance = 0.25 + data[3] / 64.0;
  const uint32_t min_pixels = data[4] % 32;
  ImagePtr band = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  Matrix& m = band->image_ptr[0];
  for (int32_t i = 0; i < rows * cols; ++i) {
    const size_t byte = 6 + static_cast<size_t>(i) / 8;
    m.data[static_cast<size_t>(i)] = byte < size && (data[byte] >> (i % 8) & 1) ? 0 : 255;
  }
  // The tracing leaves band 0 holding the skeleton or the boundaries; the
  // checks below look at the figure as given.
  const std::vector<uint8_t> figure(m.data.begin(), m.data.end());
  OutlineSearch search;
  search.kind = filled ? FigureKind::filled : FigureKind::stroke;
  search.all = all;
  search.min_pixels = min_pixels;
  StageResult<std::vector<ContourPoints>> found = figure_outlines(*band, search);
  if (!found) return 0;  // no figure, no closed outline, or out of memory
  if (found->empty()) fail(__LINE__);
  const auto dark = [&](const ContourPoint& p) {
    return p.row >= 0 && p.row < rows && p.col >= 0 && p.col < cols &&
           figure[static_cast<size_t>(p.row) * cols + p.col] == 0;
  };

  std::vector<std::vector<VectorPiece>> drawn;
  for (const ContourPoints& points : *found) {
    const std::vector<ContourPoint>& pixels = points.pixels;
    if (points.corner_count == 0 || pixels.empty() || points.pixel_index.size() != points.corner_count ||
        points.pixel_index[0] != 0 || points.points.size() != points.corner_count + 1u)
      fail(__LINE__);
    // A stroke's pixels are skeleton pixels, which lie on the figure, one
    // step of the 8-neighbourhood apart; a boundary's points are pixel
    // corners between figure and ground, one pixel edge apart. Every
    // outline but the largest stroke's walk closes; that one may end where
    // an open stroke ends.
    const bool closes = filled || all;
    if (filled != points.on_pixel_edges) fail(__LINE__);
    for (size_t k = 0; k < pixels.size(); ++k) {
      const ContourPoint& p = pixels[k];
      if (filled) {
        int touching = 0;
        for (const ContourPoint& q : {ContourPoint{p.row - 1, p.col - 1}, ContourPoint{p.row - 1, p.col},
                                      ContourPoint{p.row, p.col - 1}, ContourPoint{p.row, p.col}})
          touching += dark(q);
        if (touching == 0 || touching == 4) fail(__LINE__);
      } else if (!dark(p)) {
        fail(__LINE__);
      }
      if (k + 1 == pixels.size() && !closes) break;
      const ContourPoint& next = pixels[(k + 1) % pixels.size()];
      const int32_t dr = std::abs(p.row - next.row), dc = std::abs(p.col - next.col);
      if (pixels.size() > 1 && (filled ? dr + dc != 1 : std::max(dr, dc) != 1)) fail(__LINE__);
    }
    for (uint32_t i = 0; i < points.corner_count; ++i) {
      const uint32_t at = points.pixel_index[i];
      if (at >= pixels.size() || (i > 0 && at <= points.pixel_index[i - 1]) || pixels[at].row != points.points[i].row ||
        pixels[at].col != points.points[i].col)
        fail(__LINE__);
    }

    std::ostringstream quiet;
    StageResult<OptimumResult> found_within = fewest_within(points, tolerance, mode, {});
    if (!found_within) continue;  // out of memory
    const OptimumResult& within = *found_within;
    if (within.vertices.empty()) continue;  // no choice meets the tolerance
    if (within.segments.size() != within.vertices.size()) fail(__LINE__);
    for (size_t k = 0; k < within.vertices.size(); ++k)
      if (within.vertices[k] >= points.corner_count || (k > 0 && within.vertices[k] <= within.vertices[k - 1]))
        fail(__LINE__);
    for (size_t k = 0; k < within.segments.size(); ++k) {
      const SegmentFit& s = within.segments[k];
      const SegmentFit& next = within.segments[(k + 1) % within.segments.size()];
      if (s.end_row != next.start_row || s.end_col != next.start_col) fail(__LINE__);
    }
    std::vector<VectorPiece> pieces = vector_pieces(within.segments, points, within.vertices);
    const double deviation = max_deviation(pieces, points);
    if (!(deviation <= tolerance * (1 + 1e-9) + 1e-9)) fail(__LINE__);
    drawn.push_back(std::move(pieces));
  }
  if (drawn.empty()) return 0;

  VectorUnits units;
  units.mm_per_pixel = data[2] >> 3 & 1 ? std::pow(10.0, data[5] / 32.0 - 4) : 0;
  units.lift = lift;
  for (const std::string& file :
       {to_svg(drawn, rows, cols, units), to_dxf(drawn, rows, units), to_gcode(drawn, rows, units)})
    if (file.empty() || holds_non_finite(file)) fail(__LINE__);
  return 0;
}
