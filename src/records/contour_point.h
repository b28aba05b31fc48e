// The corner points of the traced skeleton.
#pragma once

#include <cstdint>
#include <vector>

// One skeleton pixel.
struct ContourPoint {
  int32_t row;  // 0 at the top
  int32_t col;  // 0 at the left
};

// The ordered corner points of the closed curve, clockwise on the screen.
struct ContourPoints {
  // contour_length + 1 points, point 0 the start pixel of the walk; empty
  // (with contour_length 0) only when the picture holds no skeleton pixel.
  std::vector<ContourPoint> points;
  uint32_t contour_length = 0;  // points written - 1
};
