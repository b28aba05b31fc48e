/*
 * Makes outlines, either by tracing a picture or by joining given points, and finds a picture's
 * Otsu threshold. Picture calls first pass view_refused, which the unchecked reads in
 * luminance_band rely on; trace then binarizes the luminance and copies each contour found into an
 * Outline. outline_from_points instead draws straight runs between the points and lets contour_of
 * judge the result. Both ways record the corners, so that a later fit can recognise them.
 */
#include "polyarc/trace.h"

#include <cstdlib>
#include <new>
#include <optional>

#include "api/outline_chain.h"
#include "engine/param_ranges.h"
#include "imaging/image.h"
#include "imaging/luminance.h"
#include "imaging/threshold.h"
#include "records/image.h"
#include "records/progress_hook.h"
#include "stages/stage_sequence.h"

namespace polyarc {

using namespace detail;

namespace {

Error refusal(const std::string& message) { return Error{ErrorCode::invalid_argument, message}; }

// The picture's luminance as one band, the way the program reads a picture;
// null when the memory cannot be had.
ImagePtr luminance_band(const BitmapView& view) {
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, view.rows, view.cols, CVIP_BYTE, REAL);
  if (!image) return image;
  Matrix& band = image->image_ptr[0];
  const LuminanceWeights& weights = luminance_weights();
  for (int32_t r = 0; r < view.rows; ++r) {
    // Rows are found by the stride, so padding after the last pixel of a row is skipped.
    const uint8_t* in = view.data + r * view.stride;
    uint8_t* out = band.row(r);
    if (view.bands == 1) {
      std::copy(in, in + view.cols, out);
    } else {
      // Three bands lie interleaved: column 2 reads bytes 6, 7 and 8 of the row. Any band count
      // other than 1 would be read this way, so the view must have been checked.
      for (int32_t c = 0; c < view.cols; ++c) out[c] = weights.of(in[3 * c], in[3 * c + 1], in[3 * c + 2]);
    }
  }
  return image;
}

// Appends the straight run of pixels from p to q: each pixel the nearest to
// the line, halves rounded away from p; q itself when `with_end`.
void append_run(std::vector<Point>& pixels, Point p, Point q, bool with_end) {
  // Widened before subtracting, so that far-apart coordinates cannot overflow. The longer axis
  // sets the number of steps and moves one pixel a step, which makes consecutive pixels
  // neighbours.
  const int64_t dr = int64_t{q.row} - p.row, dc = int64_t{q.col} - p.col;
  const int64_t steps = std::max(std::llabs(dr), std::llabs(dc));
  // Rounds d * k / steps in whole numbers by adding half a step with the sign of d, as the
  // division cuts towards zero. With 2 steps and k of 1, d of 1 gives 4 / 4 = 1 and d of -1 gives
  // -4 / 4 = -1.
  const auto along = [&](int64_t d, int64_t k) { return (2 * d * k + (d < 0 ? -steps : steps)) / (2 * steps); };
  // Starts at 1 because p is already in the list. For 3 steps this adds 3 pixels with the end and
  // 2 without. When p equals q there are no steps, so nothing is added and the division by zero
  // steps is not reached.
  for (int64_t k = 1; k < steps + (with_end ? 1 : 0); ++k)
    pixels.push_back(Point{static_cast<int32_t>(p.row + along(dr, k)), static_cast<int32_t>(p.col + along(dc, k))});
}

// The refusal of a view the library cannot read, or nothing.
std::optional<Error> view_refused(const BitmapView& view) {
  if (view.data == nullptr) return refusal("the picture has no data");
  if (view.rows < 1 || view.cols < 1)
    return refusal("the picture must have at least one row and column, got " + std::to_string(view.rows) + " x " +
               std::to_string(view.cols));
  // The product is taken in 64 bits, since two sides that each fit in 32 bits can have a product
  // that does not.
  if (view.rows > static_cast<int64_t>(kMaxPictureSide) || view.cols > static_cast<int64_t>(kMaxPictureSide) ||
      static_cast<uint64_t>(int64_t{view.rows} * view.cols) > kMaxImagePixels)
    return refusal("the picture of " + std::to_string(view.rows) + " x " + std::to_string(view.cols) +
               " pixels is over the limit of " + std::to_string(kMaxPictureSide) + " a side and " +
               std::to_string(kMaxImagePixels) + " in all");
  if (view.bands != 1 && view.bands != 3)
    return refusal("the picture must have 1 or 3 bands, got " + std::to_string(view.bands));
  // The stride counts bytes: 10 columns of 3 bands need at least 30. A negative stride is refused
  // as well, because the row length is positive by now.
  if (view.stride < static_cast<std::ptrdiff_t>(view.cols) * view.bands)
    return refusal("the row stride " + std::to_string(view.stride) + " is shorter than a row");
  return std::nullopt;
}

}  // namespace

Result<int> otsu_threshold(const BitmapView& view) {
  if (std::optional<Error> refused = view_refused(view)) return *refused;
  try {
    ImagePtr picture = luminance_band(view);
    if (!picture) return Error{ErrorCode::out_of_memory, "not enough memory for the picture"};
    return static_cast<int>(otsu_level(*picture));
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the picture"};
  }
}

Result<std::vector<Outline>> trace(const BitmapView& view, const TraceParams& params, const Progress& progress) {
  if (std::optional<Error> refused = view_refused(view)) return *refused;
  if (params.min_pixels && !kMinPixelsRange.holds(*params.min_pixels))
    return refusal("min_pixels must be 0 or more, got " + std::to_string(*params.min_pixels));
  // Tested even when `otsu` is set, so the field must hold a valid level in that case too.
  if (!kThresholdRange.holds(params.threshold))
    return refusal("the threshold must be between 0 and 255, got " + std::to_string(params.threshold));

  const ProgressHook hook{progress.callback, progress.user};
  if (!hook.report(0.0)) return Error{ErrorCode::cancelled, "cancelled by the progress callback"};
  try {
    ImagePtr picture = luminance_band(view);
    if (!picture) return Error{ErrorCode::out_of_memory, "not enough memory for the picture"};
    // Another name for the same image, not a copy: binarize works on the luminance picture itself.
    Image& binary = *picture;
    binarize(binary, static_cast<unsigned>(params.threshold), params.otsu, params.invert);
    OutlineSearch search;
    search.kind = params.figure == Figure::filled ? FigureKind::filled : FigureKind::stroke;
    search.all = params.outlines == Outlines::all;
    // When no minimum is given, the value OutlineSearch starts with stays in force, which differs
    // from passing 0.
    if (params.min_pixels) search.min_pixels = static_cast<uint32_t>(*params.min_pixels);
    StageResult<std::vector<ContourPoints>> found = figure_outlines(binary, search, detail::events_of(progress));
    if (!found) return detail::stage_error(found.error(), "the picture gives no outline");
    std::vector<Outline> outlines;
    for (const ContourPoints& points : *found) {
      Outline outline;
      outline.rows = view.rows;
      outline.cols = view.cols;
      outline.pixels.reserve(points.pixels.size());
      for (const ContourPoint& p : points.pixels) outline.pixels.push_back(Point{p.row, p.col});
      // Kept so that contour_of can tell the walk's own corners from others and rebuild the
      // contour from the outline.
      outline.corners = points.pixel_index;
      outline.figure = points.on_pixel_edges ? Figure::filled : Figure::stroke;
      outlines.push_back(std::move(outline));
    }
    // The last chance to cancel: a refusal here discards the outlines already found.
    if (!hook.report(1.0)) return Error{ErrorCode::cancelled, "cancelled by the progress callback"};
    return outlines;
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the picture"};
  }
}

Result<Outline> outline_from_points(const std::vector<Point>& points) {
  Outline outline;
  // The picture the points lie in, and the length of the walk through them,
  // before any pixel is joined: both within what a traced picture can hold.
  int64_t rows = 0, cols = 0, steps = 0;
  // Measures before anything is drawn, so a few points far apart cannot ask for a huge list of
  // pixels.
  for (size_t j = 0; j < points.size(); ++j) {
    const Point& q = points[j];
    if (q.row < 0 || q.col < 0)
      return refusal("point (" + std::to_string(q.row) + ", " + std::to_string(q.col) + ") lies outside the picture");
    rows = std::max<int64_t>(rows, int64_t{q.row} + 1);
    cols = std::max<int64_t>(cols, int64_t{q.col} + 1);
    // The first point is measured from the last, which counts the closing run. Points (0,0), (0,3)
    // and (3,3) give 3 + 3 + 3 = 9 steps, the number of pixels in the finished outline.
    const Point& p = points[j == 0 ? points.size() - 1 : j - 1];
    steps += std::max(std::llabs(int64_t{q.row} - p.row), std::llabs(int64_t{q.col} - p.col));
  }
  if (rows > int64_t{kMaxPictureSide} || cols > int64_t{kMaxPictureSide} ||
      static_cast<uint64_t>(rows * cols) > kMaxImagePixels)
    return refusal("the points span a picture of " + std::to_string(rows) + " x " + std::to_string(cols) +
               " pixels, over the limit of " + std::to_string(kMaxPictureSide) + " a side and " +
               std::to_string(kMaxImagePixels) + " in all");
  if (static_cast<uint64_t>(steps) > kMaxImagePixels)
    return refusal("the outline through the points would be " + std::to_string(steps) +
                   " pixels long, over the limit of " + std::to_string(kMaxImagePixels));
  try {
    for (const Point& q : points) {
      outline.rows = std::max(outline.rows, q.row + 1);
      outline.cols = std::max(outline.cols, q.col + 1);
      if (outline.pixels.empty()) {
        outline.pixels.push_back(q);
        continue;
      }
      // The last pixel is passed by value, so it stays valid while the list grows. A point equal
      // to the one before it adds nothing.
      append_run(outline.pixels, outline.pixels.back(), q, true);
    }
    // Back to the first pixel, which is not repeated.
    while (outline.pixels.size() > 1 && outline.pixels.back() == outline.pixels.front()) outline.pixels.pop_back();
    if (outline.pixels.size() >= 2) append_run(outline.pixels, outline.pixels.back(), outline.pixels.front(), false);
    // The corners are still empty, so contour_of works out the walk's own. It also refuses what
    // joining cannot mend: fewer than 3 pixels, an empty list of points included, or a walk that
    // turns straight back.
    Result<ContourPoints> contour = detail::contour_of(outline);
    if (!contour) return contour.error();
    outline.corners = contour->pixel_index;
    return outline;
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the outline"};
  }
}

}  // namespace polyarc
