#include "render/vector_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace polyarc::detail::vector_text {

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", std::abs(v) < 5e-5 ? 0.0 : v);
  return buf;
}

std::string angle_number(double degrees, double r) {
  const int decimals = std::clamp(static_cast<int>(std::ceil(std::log10(std::max(r, 1.0)))) + 3, 4, 15);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, degrees);
  return buf;
}

Placement placement(int rows, const VectorUnits& units) {
  return {units.pixel_edges ? rows : rows - 1, units.mm_per_pixel > 0 ? units.mm_per_pixel : 1.0};
}

std::string short_number(double v) {
  std::string s = number(v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace polyarc::detail::vector_text
