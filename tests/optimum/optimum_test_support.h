// Contours shared by the optimum's tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "contour/traced_outline.h"
#include "records/contour_point.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

// L distinct pixels around a wobbly closed curve.
inline ContourPoints wobbly_contour(uint32_t L, double phase) {
  ContourPoints c;
  for (uint32_t i = 0; i < L; ++i) {
    double a = 2 * M_PI * i / L;
    double r = 9 + 2.5 * std::sin(3 * a + phase) + 1.5 * std::cos(5 * a);
    c.points.push_back({static_cast<int32_t>(std::lround(20 + r * std::sin(a))),
                        static_cast<int32_t>(std::lround(20 + r * std::cos(a) * 1.3))});
  }
  c.points.push_back(c.points.front());
  c.corner_count = L;
  return c;
}

// A circle of L distinct pixels (radius about L / 5).
inline ContourPoints round_contour(uint32_t L) {
  ContourPoints c;
  const double r = L / 5.0;
  for (uint32_t i = 0; i < L; ++i) {
    const double a = 2 * M_PI * i / L;
    c.points.push_back({static_cast<int32_t>(std::lround(r + 5 + r * std::sin(a))),
                        static_cast<int32_t>(std::lround(r + 5 + r * std::cos(a)))});
  }
  c.points.push_back(c.points.front());
  c.corner_count = L;
  return c;
}
