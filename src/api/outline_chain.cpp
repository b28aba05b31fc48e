#include "api/outline_chain.h"

#include <new>

#include "contour/chain_code.h"
#include "contour/contour.h"
#include "contour/outlines.h"

namespace polyarc::detail {

namespace {

// The code of the step from a to its 8-neighbour b, or -1.
int step_code(const Point& a, const Point& b) {
  for (int k = 0; k < 8; ++k)
    if (a.row + kChainRowStep[k] == b.row && a.col + kChainColStep[k] == b.col) return k;
  return -1;
}

}  // namespace

Result<ContourPoints> contour_of(const Outline& outline, bool every_corner) {
  const std::vector<Point>& pixels = outline.pixels;
  const size_t n = pixels.size();
  if (n < 3) return Error{ErrorCode::invalid_argument, "an outline needs at least 3 pixels, got " + std::to_string(n)};
  for (size_t j = 0; j < n; ++j)
    if (pixels[j].row < 0 || pixels[j].col < 0)
      return Error{ErrorCode::invalid_argument, "outline pixel " + std::to_string(j) + " lies outside the picture"};
  try {
    ChainCode chain;
    chain.start_row = static_cast<uint32_t>(pixels[0].row);
    chain.start_col = static_cast<uint32_t>(pixels[0].col);
    chain.codes.reserve(n + 1);
    for (size_t j = 0; j < n; ++j) {
      const int code = step_code(pixels[j], pixels[(j + 1) % n]);
      if (code < 0)
        return Error{ErrorCode::invalid_argument, "outline pixels " + std::to_string(j) + " and " +
                                                      std::to_string((j + 1) % n) + " are not neighbours"};
      if (j > 0 && code == (chain.codes.back() + 4) % 8)
        return Error{ErrorCode::invalid_argument,
                     "the outline turns straight back on itself at pixel " + std::to_string(j)};
      chain.codes.push_back(static_cast<uint8_t>(code));
    }
    chain.codes.push_back(static_cast<uint8_t>((chain.codes.back() + 4) % 8));  // the terminator
    StageResult<ContourPoints> points = chain_to_points(chain);
    if (!points) return Error{ErrorCode::out_of_memory, "not enough memory for the outline"};
    if (points->contour_length == 0)
      return Error{ErrorCode::no_outline, "the outline has no corner point to place a vertex on"};
    // Corners other than the walk's own: those of a boundary or loop traced
    // among several outlines, where every corner (the walk's last too) can
    // be a vertex, and the start closes the list of points.
    const std::vector<uint32_t>& corners = outline.corners;
    points->on_pixel_edges = outline.figure == Figure::filled;
    if (corners.empty() || corners == points->pixel_index)
      return every_corner ? with_every_corner(*points) : std::move(*points);
    for (size_t i = 0; i < corners.size(); ++i)
      if (corners[i] >= n || (i == 0 ? corners[i] != 0 : corners[i] <= corners[i - 1]))
        return Error{ErrorCode::invalid_argument, "outline corners must ascend from 0 below the pixel count"};
    ContourPoints given;
    given.on_pixel_edges = points->on_pixel_edges;
    given.pixels = std::move(points->pixels);
    given.pixel_index = corners;
    for (uint32_t c : corners) given.points.push_back(given.pixels[c]);
    given.contour_length = static_cast<uint32_t>(corners.size());
    given.points.push_back(given.pixels[0]);
    return given;
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the outline"};
  }
}

Error stage_error(const StageError& failure, const std::string& otherwise) {
  ErrorCode code = ErrorCode::invalid_argument;
  switch (failure.failure) {
    case StageFailure::no_outline:
      code = ErrorCode::no_outline;
      break;
    case StageFailure::out_of_memory:
      code = ErrorCode::out_of_memory;
      break;
    case StageFailure::cancelled:
      return Error{ErrorCode::cancelled, "cancelled by the progress callback"};
    case StageFailure::unusable_picture:
    case StageFailure::unwritable_output:
    case StageFailure::refused:
      break;
  }
  return Error{code, failure.message.empty() ? otherwise : failure.message};
}

}  // namespace polyarc::detail
