// The corner points of the traced skeleton, and the outline the pieces'
// errors are summed over.
#pragma once

#include <cstdint>
#include <vector>

namespace polyarc::detail {

// One skeleton pixel.
struct ContourPoint {
  int32_t row;  // 0 at the top
  int32_t col;  // 0 at the left
};

// The ordered corner points of the closed curve, clockwise on the screen.
struct ContourPoints {
  // corner_count + 1 points, point 0 the start pixel of the walk; empty
  // (with corner_count 0) only when the picture holds no skeleton pixel.
  std::vector<ContourPoint> points;
  uint32_t corner_count = 0;  // points written - 1: the corners of the closed curve

  // The outline: every pixel of the walk in walking order, pixel 0 the start
  // pixel, one per step of the chain. Corner point i (i < corner_count) is
  // pixel pixel_index[i]; the indices ascend from 0. Vertices are always
  // corner points, but a piece's fit sums over every outline pixel between
  // its vertices. Both empty: the outline is the corner points 0 ..
  // corner_count - 1 themselves, and a piece's error counts only them.
  std::vector<ContourPoint> pixels;
  std::vector<uint32_t> pixel_index;

  // The points are pixel corners, not pixels: point (R, C) is the top-left
  // corner of pixel (R, C), and the outline runs along the pixel edges (the
  // boundary of a filled figure). Fits and errors are the same in either
  // lattice; only drawings and files place the two differently.
  bool on_pixel_edges = false;
};

// The number of points on the outline the errors are summed over.
inline uint32_t outline_size(const ContourPoints& c) {
  return c.pixels.empty() ? c.corner_count : static_cast<uint32_t>(c.pixels.size());
}
// Those points, in walking order.
inline const ContourPoint* outline_pixels(const ContourPoints& c) {
  return c.pixels.empty() ? c.points.data() : c.pixels.data();
}
// The outline index of corner point v.
inline uint32_t outline_index(const ContourPoints& c, uint32_t v) {
  return c.pixel_index.empty() ? v : c.pixel_index[v];
}
// The same points with the outline dropped: errors are counted at the
// corner points only.
inline void count_corners_only(ContourPoints& c) {
  c.pixels = {};
  c.pixel_index = {};
}

}  // namespace polyarc::detail
