// From the binary picture to its outlines: the skeleton of a stroke, or the
// boundaries of a filled figure, traced and reduced to corner points.
#include "stages/stage_sequence.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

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

void warn_too_thick(std::ostream& out, std::ostream& err) {
  out.flush();
  err << "polyarc: the figure is too thick to thin fully, so the outline follows a band of it; "
         "a thinner stroke or a smaller scale gives a clean outline, and --figure filled traces the "
         "boundaries of a filled figure instead\n";
}

// False, after the line that says so, when band 0 holds no figure pixel.
bool holds_figure(const Image& binary, std::ostream& out, std::ostream& err) {
  const std::vector<uint8_t>& band = binary.image_ptr[0].data;
  if (std::memchr(band.data(), 0, band.size()) != nullptr) return true;
  out.flush();
  err << "polyarc: the picture holds no dark figure to trace\n";
  return false;
}

// Thins the stroke in place; tells of a figure too thick to thin fully.
std::optional<StageFailure> thin_stroke(Image& binary, std::ostream& out, std::ostream& err) {
  const StageResult<ThinningEnd> thinned = kxk_thin(binary, 1, out);
  if (!thinned) {
    out.flush();
    err << "polyarc: not enough memory to thin the figure\n";
    return thinned.failure();
  }
  if (thinned->stopped_at_limit) warn_too_thick(out, err);
  return std::nullopt;
}

}  // namespace

StageResult<ContourPoints> skeleton_points(Image& binary, std::ostream& out, std::ostream& err) {
  if (const std::optional<StageFailure> failed = thin_stroke(binary, out, err)) return *failed;
  // The thinning leaves only 0 and 255, so thresholding its result again
  // would change nothing.
  if (!holds_figure(binary, out, err)) return StageFailure::no_outline;
  StageResult<ContourPoints> points = chain_to_points(binary, out);
  if (!points) {
    out.flush();
    err << "polyarc: not enough memory to trace the outline\n";
    return points;
  }
  if (points->contour_length == 0) {
    const uint64_t skeleton_pixels = skeleton_pixel_count(binary);
    out.flush();
    err << "polyarc: no closed outline found: the skeleton of " << skeleton_pixels
        << (skeleton_pixels == 1 ? " pixel" : " pixels") << " gives no corner point to place a vertex on\n";
    return StageFailure::no_outline;
  }
  return points;
}

StageResult<std::vector<ContourPoints>> figure_outlines(Image& binary, const OutlineSearch& search, std::ostream& out,
                                                        std::ostream& err) {
  if (search.kind == FigureKind::stroke && !search.all) {
    StageResult<ContourPoints> points = skeleton_points(binary, out, err);
    if (!points) return points.failure();
    if (search.every_corner) *points = with_every_corner(*points);
    return std::vector<ContourPoints>{std::move(*points)};
  }
  if (search.kind == FigureKind::stroke)
    if (const std::optional<StageFailure> failed = thin_stroke(binary, out, err)) return *failed;
  if (!holds_figure(binary, out, err)) return StageFailure::no_outline;
  const uint32_t min_pixels = search.min_pixels.value_or(default_min_pixels(search.kind));
  StageResult<std::vector<ContourPoints>> outlines = find_outlines(binary, search.kind, min_pixels, out);
  if (!outlines) {
    out.flush();
    err << "polyarc: not enough memory to trace the outlines\n";
    return outlines;
  }
  if (outlines->empty()) {
    out.flush();
    if (search.kind == FigureKind::stroke)
      err << "polyarc: no closed outline found: the skeleton has no closed outline of " << min_pixels
          << " pixels or more (--min-pixels)\n";
    else
      err << "polyarc: no closed outline found: the figure has no boundary round " << min_pixels
          << " pixels or more (--min-pixels)\n";
    return StageFailure::no_outline;
  }
  if (!search.all) {  // the longest outline, the first of equal ones
    size_t longest = 0;
    for (size_t i = 1; i < outlines->size(); ++i)
      if (outline_size((*outlines)[i]) > outline_size((*outlines)[longest])) longest = i;
    ContourPoints kept = std::move((*outlines)[longest]);
    outlines->clear();
    outlines->push_back(std::move(kept));
  }
  if (search.kind == FigureKind::filled) {
    // The drawing shows the traced boundaries in black, each at the figure
    // pixels along its edges.
    Matrix& band = binary.image_ptr[0];
    std::fill(band.data.begin(), band.data.end(), uint8_t{255});
    for (const ContourPoints& outline : *outlines) {
      const uint32_t n = outline_size(outline);
      const ContourPoint* path = outline_pixels(outline);
      for (uint32_t i = 0; i < n; ++i) {
        const ContourPoint p = edge_pixel(path[i], path[(i + 1) % n]);
        band.at(p.row, p.col) = 0;
      }
    }
  }
  return outlines;
}

}  // namespace polyarc::detail
