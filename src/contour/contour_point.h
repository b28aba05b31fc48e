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
  std::vector<ContourPoint> points;  // contour_length + 1 points
  uint32_t contour_length = 0;       // points written - 1; vertex genes per chromosome
};
