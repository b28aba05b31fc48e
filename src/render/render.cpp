#include "render/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "imaging/image.h"

namespace polyarc::detail {

namespace {

// A circle whose radius lies above this value would never end its walk: the
// single-precision step counter stops growing at 2^24.
constexpr float kLargestCircleRadius = 16777216.0f;

// The three bands of the colour result, and its size from band 0.
struct RgbCanvas {
  Matrix* red;
  Matrix* green;
  Matrix* blue;
  int64_t rows;  // >= 0
  int64_t cols;  // >= 0

  bool inside(int64_t r, int64_t c) const { return r >= 0 && r < rows && c >= 0 && c < cols; }

  void paint(int64_t r, int64_t c, uint8_t red_value, uint8_t green_value, uint8_t blue_value) {
    if (!inside(r, c)) return;
    const auto rr = static_cast<int32_t>(r);
    const auto cc = static_cast<int32_t>(c);
    red->at(rr, cc) = red_value;
    green->at(rr, cc) = green_value;
    blue->at(rr, cc) = blue_value;
  }
  void paint_green(int64_t r, int64_t c) { paint(r, c, 0, 255, 0); }
  void paint_red(int64_t r, int64_t c) { paint(r, c, 255, 0, 0); }
  // The start of the first piece: red off and green on, blue as it was.
  void paint_start(int64_t r, int64_t c) {
    if (!inside(r, c)) return;
    red->at(static_cast<int32_t>(r), static_cast<int32_t>(c)) = 0;
    green->at(static_cast<int32_t>(r), static_cast<int32_t>(c)) = 255;
  }
};

// The skeleton band itself, painted with the codes of render.h: the same
// pixels in the same order as on an RgbCanvas made of it.
struct PaintedCanvas {
  Matrix* band;
  int64_t rows;  // >= 0
  int64_t cols;  // >= 0

  bool inside(int64_t r, int64_t c) const { return r >= 0 && r < rows && c >= 0 && c < cols; }
  uint8_t& at(int64_t r, int64_t c) { return band->at(static_cast<int32_t>(r), static_cast<int32_t>(c)); }

  void paint_green(int64_t r, int64_t c) {
    if (inside(r, c)) at(r, c) = kPaintedGreen;
  }
  void paint_red(int64_t r, int64_t c) {
    if (inside(r, c)) at(r, c) = kPaintedRed;
  }
  // Painted first of all, on a skeleton pixel (0: black, which turns green)
  // or a background one (255: white, which turns cyan).
  void paint_start(int64_t r, int64_t c) {
    if (inside(r, c)) at(r, c) = at(r, c) == 0 ? kPaintedGreen : kPaintedCyan;
  }
};

// Interior pixels of a straight piece: only for a piece that goes down, the
// integer quotient q = dcol / drow (truncated) must lie in -1..1, and row
// start_row + k gets col start_col + k q. Rows outside the picture are
// skipped without walking them, so extreme coordinates cost nothing.
template <class Canvas>
void draw_straight(Canvas& canvas, const SegmentFit& s) {
  if (s.end_row <= s.start_row) return;
  const int64_t drow = static_cast<int64_t>(s.end_row) - s.start_row;
  const int64_t dcol = static_cast<int64_t>(s.end_col) - s.start_col;
  const int64_t q = dcol / drow;
  if (q < -1 || q > 1) return;
  const int64_t first = std::max<int64_t>(static_cast<int64_t>(s.start_row) + 1, 0);
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(s.end_row) - 1, canvas.rows - 1);
  for (int64_t r = first; r <= last; ++r) canvas.paint_green(r, s.start_col + (r - s.start_row) * q);
}

// Paints (row, col), each truncated toward zero, when it falls inside.
template <class Canvas>
void paint_circle_position(Canvas& canvas, double row, double col) {
  row = std::trunc(row);
  col = std::trunc(col);
  if (!(row >= 0.0 && row < static_cast<double>(canvas.rows) && col >= 0.0 &&
        col < static_cast<double>(canvas.cols)))
    return;
  canvas.paint_green(static_cast<int64_t>(row), static_cast<int64_t>(col));
}

// The whole circle around the centre by the eighth-circle walk: rad and t are
// single-precision, every update is computed in double and stored back as a
// float. Requires radius <= kLargestCircleRadius (or not positive), so the
// walk ends.
template <class Canvas>
void draw_circle(Canvas& canvas, const SegmentFit& s) {
  const double cr = s.center_row;
  const double cc = s.center_col;
  float rad = s.radius;
  float t = 0.0f;
  while (t <= rad) {
    const double dt = t;
    const double dr = rad;
    paint_circle_position(canvas, cr + dt, cc + dr);
    paint_circle_position(canvas, cr + dr, cc + dt);
    paint_circle_position(canvas, cr - dt, cc + dr);
    paint_circle_position(canvas, cr + dr, cc - dt);
    paint_circle_position(canvas, cr + dt, cc - dr);
    paint_circle_position(canvas, cr - dr, cc + dt);
    paint_circle_position(canvas, cr - dt, cc - dr);
    paint_circle_position(canvas, cr - dr, cc - dt);
    rad = static_cast<float>(dr - dt / dr);
    t = static_cast<float>(dt + 1.0);
  }
}

// The frame both drawings share: the start pixel of piece 0, each of the
// first `n` pieces drawn by `draw_piece(canvas, i)`, then the red square on
// its end vertex.
template <class Canvas, class DrawPiece>
void draw_with_marks(Canvas& canvas, const std::vector<SegmentFit>& segments, size_t n, DrawPiece draw_piece) {
  n = std::min(n, segments.size());
  for (size_t i = 0; i < n; ++i) {
    const SegmentFit& s = segments[i];
    if (i == 0) canvas.paint_start(s.start_row, s.start_col);
    draw_piece(canvas, i);
    for (int64_t dr = -2; dr <= 2; ++dr)
      for (int64_t dc = -2; dc <= 2; ++dc) canvas.paint_red(static_cast<int64_t>(s.end_row) + dr, s.end_col + dc);
  }
}

size_t piece_count(int count) { return count <= 0 ? 0 : static_cast<size_t>(count); }

// Draws the first `count` pieces as draw_segments describes.
template <class Canvas>
void draw_pieces(Canvas& canvas, const std::vector<SegmentFit>& segments, int count) {
  draw_with_marks(canvas, segments, piece_count(count), [&](Canvas& c, size_t i) {
    const SegmentFit& s = segments[i];
    if (s.radius == 0.0f || s.radius > kLargestCircleRadius)
      draw_straight(c, s);
    else
      draw_circle(c, s);
  });
}

// The pixels between two vertices, end pixels left out: one per step along
// the longer axis, the other coordinate rounded to nearest. Steps outside the
// picture are skipped without walking them.
template <class Canvas>
void draw_line(Canvas& canvas, double r0, double c0, double r1, double c1) {
  const double dr = r1 - r0, dc = c1 - c0;
  const bool by_rows = std::abs(dr) >= std::abs(dc);
  const double steps = std::abs(by_rows ? dr : dc);
  if (steps < 2) return;
  const double start = by_rows ? r0 : c0;
  const double dir = (by_rows ? dr : dc) > 0 ? 1 : -1;
  const double limit = static_cast<double>(by_rows ? canvas.rows : canvas.cols) - 1;
  // Steps k = 1 .. steps - 1 whose major coordinate start + dir k lies in 0 .. limit.
  double first = 1, last = steps - 1;
  if (dir > 0) {
    first = std::max(first, -start);
    last = std::min(last, limit - start);
  } else {
    first = std::max(first, start - limit);
    last = std::min(last, start);
  }
  for (double k = first; k <= last; ++k) {
    const double major = start + dir * k;
    const double minor = std::floor((by_rows ? c0 + dc * k / steps : r0 + dr * k / steps) + 0.5);
    if (by_rows)
      canvas.paint_green(static_cast<int64_t>(major), static_cast<int64_t>(minor));
    else
      canvas.paint_green(static_cast<int64_t>(minor), static_cast<int64_t>(major));
  }
}

// How far (row, col) lies outside a picture of rows x cols, in pixels along
// the farther axis; 0 inside.
double distance_outside(int64_t rows, int64_t cols, double row, double col) {
  const double last_row = static_cast<double>(rows) - 1, last_col = static_cast<double>(cols) - 1;
  return std::max({0.0, -row, row - last_row, -col, col - last_col});
}

// The arc of radius r around (cy, cx) from angle `from` over `sweep`
// radians, clockwise on the screen when `clockwise` (y downward), each point
// rounded to the nearest pixel. Points are at most half a pixel apart; a
// stretch outside the picture is passed over in one step, since the arc
// cannot come back sooner than it is far. Nothing for a radius or angle that
// is not a finite number.
template <class Canvas>
void draw_arc(Canvas& canvas, double cy, double cx, double r, double from, double sweep, bool clockwise) {
  if (!(std::isfinite(r) && r > 0 && std::isfinite(from) && std::isfinite(sweep))) return;
  const double dir = clockwise ? 1 : -1;
  const double fine = std::min(0.1, 0.5 / r);
  for (double s = 0;;) {
    const double t = from + dir * std::min(s, sweep);
    const double row = cy + r * std::sin(t), col = cx + r * std::cos(t);
    const double away = distance_outside(canvas.rows, canvas.cols, row, col);
    if (away == 0)
      canvas.paint_green(static_cast<int64_t>(std::floor(row + 0.5)), static_cast<int64_t>(std::floor(col + 0.5)));
    if (s >= sweep) break;
    s += std::max(fine, (away - 1) / r);
  }
}

// Draws the first `count` pieces as draw_fitted_pieces describes.
template <class Canvas>
void draw_fitted(Canvas& canvas, const std::vector<SegmentFit>& segments, const std::vector<VectorPiece>& pieces,
                 int count) {
  const size_t n = std::min(piece_count(count), pieces.size());
  draw_with_marks(canvas, segments, n, [&](Canvas& c, size_t i) {
    const SegmentFit& s = segments[i];
    const VectorPiece& p = pieces[i];
    const bool whole_circle = s.radius != 0.0f && s.start_row == s.end_row && s.start_col == s.end_col;
    if (whole_circle && s.radius <= kLargestCircleRadius)
      draw_arc(c, s.center_row, s.center_col, s.radius, 0, 2 * std::numbers::pi, true);
    else if (!p.arc || p.r > kLargestCircleRadius)
      draw_line(c, p.y1, p.x1, p.y2, p.x2);
    else
      draw_arc(c, p.cy, p.cx, p.r, std::atan2(p.y1 - p.cy, p.x1 - p.cx), p.sweep, p.clockwise);
  });
}

bool covers_rows_and_cols(const Matrix& band, int64_t rows, int64_t cols) {
  return band.rows == rows && band.cols == cols &&
         band.data.size() == static_cast<size_t>(rows) * static_cast<size_t>(cols);
}

}  // namespace

ImagePtr make_color_result(const Image& skeleton) {
  const int32_t rows = skeleton.rows();
  const int32_t cols = skeleton.cols();
  ImagePtr color = new_Image(JPG, RGB, 3, rows, cols, CVIP_BYTE, REAL);
  if (!color) return nullptr;
  if (rows > 0 && cols > 0) {
    const std::vector<uint8_t>& samples = skeleton.image_ptr[0].data;
    const size_t n = std::min(samples.size(), static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (Matrix& band : color->image_ptr)
      std::copy(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(n), band.data.begin());
  }
  return color;
}

namespace {

// Runs `draw` on the colour result's three bands, when every band is as
// large as band 0 (otherwise nothing is painted).
template <class Draw>
void on_rgb_canvas(Image& image, Draw draw) {
  if (image.image_ptr.size() < 3) return;
  RgbCanvas canvas{&image.image_ptr[0], &image.image_ptr[1], &image.image_ptr[2], image.rows(), image.cols()};
  for (const Matrix& band : image.image_ptr)
    if (!covers_rows_and_cols(band, canvas.rows, canvas.cols)) return;
  draw(canvas);
}

// Runs `draw` on the skeleton band itself, when it is whole.
template <class Draw>
void on_painted_canvas(Image& skeleton, Draw draw) {
  if (skeleton.image_ptr.empty()) return;
  PaintedCanvas canvas{&skeleton.image_ptr[0], skeleton.rows(), skeleton.cols()};
  if (!covers_rows_and_cols(*canvas.band, canvas.rows, canvas.cols)) return;
  draw(canvas);
}

}  // namespace

void draw_segments(Image& image, const std::vector<SegmentFit>& segments, int count) {
  on_rgb_canvas(image, [&](auto& canvas) { draw_pieces(canvas, segments, count); });
}

void draw_segments_in_place(Image& skeleton, const std::vector<SegmentFit>& segments, int count) {
  on_painted_canvas(skeleton, [&](auto& canvas) { draw_pieces(canvas, segments, count); });
}

void draw_fitted_pieces(Image& image, const std::vector<SegmentFit>& segments, const std::vector<VectorPiece>& pieces,
                        int count) {
  on_rgb_canvas(image, [&](auto& canvas) { draw_fitted(canvas, segments, pieces, count); });
}

void draw_fitted_pieces_in_place(Image& skeleton, const std::vector<SegmentFit>& segments,
                                 const std::vector<VectorPiece>& pieces, int count) {
  on_painted_canvas(skeleton, [&](auto& canvas) { draw_fitted(canvas, segments, pieces, count); });
}

void painted_row_to_rgb(const Matrix& band, int32_t r, uint8_t* rgb) {
  // The colour of every sample value: gray for the skeleton's own values,
  // the painted colours for their codes.
  static const auto colours = [] {
    std::array<std::array<uint8_t, 3>, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)].fill(static_cast<uint8_t>(v));
    table[kPaintedGreen] = {0, 255, 0};
    table[kPaintedRed] = {255, 0, 0};
    table[kPaintedCyan] = {0, 255, 255};
    return table;
  }();
  const uint8_t* in = band.row(r);
  for (int32_t c = 0; c < band.cols; ++c, rgb += 3) {
    const std::array<uint8_t, 3>& colour = colours[in[c]];
    rgb[0] = colour[0];
    rgb[1] = colour[1];
    rgb[2] = colour[2];
  }
}

}  // namespace polyarc::detail
