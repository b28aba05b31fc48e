// One fitted piece of the approximation.
#pragma once

#include <cstdint>

struct SegmentFit {
  int32_t start_row;   // first vertex
  int32_t start_col;
  int32_t end_row;     // second vertex
  int32_t end_col;
  int32_t center_row;  // arc centre, truncated toward zero; unused when radius == 0
  int32_t center_col;
  float radius;        // 0.0 marks a straight piece
  float error;         // squared distances, pixels^2
};
