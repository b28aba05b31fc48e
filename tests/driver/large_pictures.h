// Large generated pictures (binary PPM bytes) for the runs at scale.
#pragma once

#include <cmath>
#include <cstring>
#include <string>

namespace polyarc::detail {}
using namespace polyarc::detail;

// A size x size picture of a closed wavy outline drawn with a 3-pixel pen:
// r(t) = 0.42 size + 0.04 size sin(waves t) around the centre. At 4000 x
// 4000 with 160 waves its skeleton has well over 32768 corner points.
inline std::string wavy_outline_ppm(int size, int waves = 160) {
  const std::string head = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
  std::string bytes = head + std::string(size_t(size) * size * 3, '\xf0');
  const double c = size / 2.0, R = 0.42 * size, A = 0.04 * size;
  // Steps of at most a quarter pixel along the curve.
  const long steps = std::lround(8 * M_PI * (R + A) * (1 + A * waves / R));
  for (long s = 0; s < steps; ++s) {
    const double t = 2 * M_PI * s / steps;
    const double r = R + A * std::sin(waves * t);
    const double y = c + r * std::sin(t), x = c + r * std::cos(t);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int row = int(std::floor(y)) + dy, col = int(std::floor(x)) + dx;
        if (std::hypot(row + 0.5 - y, col + 0.5 - x) > 1.5) continue;
        std::memset(&bytes[head.size() + (size_t(row) * size + col) * 3], 0x20, 3);
      }
  }
  return bytes;
}

// A size x size picture of a ring of outer radius 0.45 size drawn with a
// `stroke`-pixel pen.
inline std::string ring_outline_ppm(int size, double stroke) {
  const std::string head = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
  std::string bytes = head;
  bytes.reserve(head.size() + size_t(size) * size * 3);
  const double c = size / 2.0, r = 0.45 * size - stroke / 2;
  for (int row = 0; row < size; ++row)
    for (int col = 0; col < size; ++col) {
      const bool ink = std::abs(std::hypot(row + 0.5 - c, col + 0.5 - c) - r) <= stroke / 2;
      bytes.append(3, ink ? '\x20' : '\xf0');
    }
  return bytes;
}
