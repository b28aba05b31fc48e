// From the binary picture to its outlines: the skeleton of a stroke, or the
// boundaries of a filled figure, traced and reduced to corner points.
#include "stages/stage_sequence.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "contour/contour.h"
#include "contour/outlines.h"
#include "thinning/kxk_thin.h"

namespace polyarc::detail {

namespace {

// Skeleton pixels (samples of 0) of the traced band.
uint64_t skeleton_pixel_count(const Image& skeleton) {
  uint64_t count = 0;
  for (uint8_t s : skeleton.image_ptr[0].data) count += s == 0;
  return count;
}

StageError no_outline(std::string why) { return StageError{StageFailure::no_outline, std::move(why)}; }

// The line when band 0 holds no figure pixel.
std::optional<StageError> lacks_figure(const Image& binary) {
  const std::vector<uint8_t>& band = binary.image_ptr[0].data;
  if (std::memchr(band.data(), 0, band.size()) != nullptr) return std::nullopt;
  return no_outline("the picture holds no dark figure to trace");
}

// Thins the stroke in place; tells of a figure too thick to thin fully.
std::optional<StageError> thin_stroke(Image& binary, const StageReport& report) {
  const StageResult<ThinningEnd> thinned = kxk_thin(binary, 1, report);
  if (!thinned) return StageError{thinned.failure(), "not enough memory to thin the figure"};
  if (thinned->stopped_at_limit) report.tell(FigureTooThick{});
  return std::nullopt;
}

}  // namespace

StageResult<ContourPoints> skeleton_points(Image& binary, const StageReport& report) {
  if (std::optional<StageError> failed = thin_stroke(binary, report)) return std::move(*failed);
  // The thinning leaves only 0 and 255, so thresholding its result again
  // would change nothing.
  if (std::optional<StageError> empty = lacks_figure(binary)) return std::move(*empty);
  StageResult<ContourPoints> points = chain_to_points(binary, report);
  if (!points) return StageError{points.failure(), "not enough memory to trace the outline"};
  if (points->corner_count == 0) {
    const uint64_t skeleton_pixels = skeleton_pixel_count(binary);
    return no_outline("no closed outline found: the skeleton of " + std::to_string(skeleton_pixels) +
                      (skeleton_pixels == 1 ? " pixel" : " pixels") + " gives no corner point to place a vertex on");
  }
  return points;
}

StageResult<std::vector<ContourPoints>> figure_outlines(Image& binary, const OutlineSearch& search,
                                                        const StageReport& report) {
  std::vector<ContourPoints> outlines;
  const StageResult<size_t> found = figure_outlines(
      binary, search, [&outlines](ContourPoints&& points) { outlines.push_back(std::move(points)); }, report);
  if (!found) return found.error();
  return outlines;
}

StageResult<size_t> figure_outlines(Image& binary, const OutlineSearch& search, const OutlineSink& take,
                                    const StageReport& report) {
  if (search.kind == FigureKind::stroke && !search.all) {
    StageResult<ContourPoints> points = skeleton_points(binary, report);
    if (!points) return points.error();
    if (search.every_corner) *points = with_every_corner(*points);
    take(std::move(*points));
    return size_t{1};
  }
  if (search.kind == FigureKind::stroke)
    if (std::optional<StageError> failed = thin_stroke(binary, report)) return std::move(*failed);
  if (std::optional<StageError> empty = lacks_figure(binary)) return std::move(*empty);
  const uint32_t min_pixels = search.min_pixels.value_or(default_min_pixels(search.kind));
  Matrix& band = binary.image_ptr[0];
  // A filled figure's drawing shows the traced boundaries in black, each at
  // the figure pixels along its edges; the tracing has read the band by the
  // time it hands on the first one.
  bool cleared = false;
  const auto draw = [&](const ContourPoints& outline) {
    if (search.kind != FigureKind::filled) return;
    if (!cleared) std::fill(band.data.begin(), band.data.end(), uint8_t{255});
    cleared = true;
    const uint32_t n = outline_size(outline);
    const ContourPoint* path = outline_pixels(outline);
    for (uint32_t i = 0; i < n; ++i) {
      const ContourPoint p = edge_pixel(path[i], path[(i + 1) % n]);
      band.at(p.row, p.col) = 0;
    }
  };
  // The longest outline only, the first of equal ones, or every outline.
  std::optional<ContourPoints> longest;
  const OutlineSink keep = [&](ContourPoints&& points) {
    if (search.all) {
      draw(points);
      take(std::move(points));
    } else if (!longest || outline_size(points) > outline_size(*longest)) {
      longest = std::move(points);
    }
  };
  StageResult<size_t> found = find_outlines(binary, search.kind, min_pixels, keep, report);
  if (!found) return StageError{found.failure(), "not enough memory to trace the outlines"};
  if (*found == 0) {
    const std::string least = std::to_string(min_pixels) + " pixels or more (--min-pixels)";
    if (search.kind == FigureKind::stroke)
      return no_outline("no closed outline found: the skeleton has no closed outline of " + least);
    return no_outline("no closed outline found: the figure has no boundary round " + least);
  }
  if (search.all) return found;
  draw(*longest);
  take(std::move(*longest));
  return size_t{1};
}

}  // namespace polyarc::detail
