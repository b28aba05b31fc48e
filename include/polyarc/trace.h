// From a picture in memory to its closed outlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "polyarc/params.h"
#include "polyarc/result.h"

namespace polyarc {

// A picture the caller owns: rows x cols pixels of `bands` bytes each (1:
// gray, 3: red, green, blue side by side), row r starting at data + r *
// stride. Row 0 is the top row.
struct BitmapView {
  const uint8_t* data = nullptr;
  int32_t rows = 0;
  int32_t cols = 0;
  std::ptrdiff_t stride = 0;  // bytes from one row to the next, at least cols * bands
  int32_t bands = 1;
};

struct Point {
  int32_t row = 0;  // 0 at the top
  int32_t col = 0;  // 0 at the left
  friend bool operator==(const Point&, const Point&) = default;
};

// A closed outline: every pixel in walking order (each an 8-neighbour of the
// one before it, the last one of the first), and its corner points, the
// ends of its straight runs, where the vertices of an approximation lie.
// fit places vertices on these corners; with none given, it finds them as
// trace finds them in a stroke's skeleton.
struct Outline {
  std::vector<Point> pixels;
  std::vector<uint32_t> corners;  // indices into pixels, ascending from 0
  int32_t rows = 0;               // the picture it lies in
  int32_t cols = 0;
  // Figure::filled: the boundary of a dark region, along the pixel edges.
  // Its points are then pixel corners, not pixels: (row, col) is the
  // top-left corner of pixel (row, col), each a 4-neighbour of the one
  // before it, with the dark region on the right (an outer boundary turns
  // clockwise on the screen, a hole's counter-clockwise); every turn is a
  // corner. The writers place and fill it so.
  Figure figure = Figure::stroke;
};

// Binarizes the picture (three bands through their luminance, 0.299 R +
// 0.587 G + 0.114 B), thins the figure to its skeleton and traces it, or
// (Figure::filled) follows the boundaries of its dark regions along the
// pixel edges: the same outlines the command-line program traces in the
// same picture, the largest or (Outlines::all) every one not smaller than
// min_pixels.
// Fails with invalid_argument for a bad view or threshold, no_outline when
// there is nothing to trace, cancelled when `progress` said so.
Result<std::vector<Outline>> trace(const BitmapView& picture, const TraceParams& params = {},
                                   const Progress& progress = {});

// The level TraceParams::otsu binarizes the picture at: the one that best
// splits its luminance in two (Otsu's method). Fails with invalid_argument
// for a bad view, out_of_memory.
Result<int> otsu_threshold(const BitmapView& picture);

// The outline through the given pixels, in order around it. Consecutive
// pixels (the last and the first too) that are not neighbours are joined
// by the straight run of pixels between them, repeated pixels are dropped,
// and the corner points are found as trace finds them. Fails with
// invalid_argument when fewer than three distinct pixels are left, a pixel
// lies below row or column 0, or the outline turns straight back on itself.
Result<Outline> outline_from_points(const std::vector<Point>& points);

}  // namespace polyarc
