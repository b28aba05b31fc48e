// Pictures drawn in memory, and the example pictures read as the library's
// users would hand them over.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "polyarc/polyarc.h"

// A gray picture (255 ground) with a dark ring of the given radii.
struct Drawing {
  int32_t rows = 0, cols = 0;
  std::vector<uint8_t> gray;
  polyarc::BitmapView view() const { return {gray.data(), rows, cols, cols, 1}; }
};

inline Drawing ring_drawing(int32_t size, double inner, double outer) {
  Drawing d;
  d.rows = d.cols = size;
  d.gray.assign(size_t(size) * size, 255);
  const double c = (size - 1) / 2.0;
  for (int32_t r = 0; r < size; ++r)
    for (int32_t k = 0; k < size; ++k) {
      const double dist = std::hypot(r - c, k - c);
      if (dist >= inner && dist <= outer) d.gray[size_t(r) * size + k] = 0;
    }
  return d;
}

// A binary PPM (P6, maxval 255) as rows x cols x 3 bytes.
struct Rgb {
  int32_t rows = 0, cols = 0;
  std::vector<uint8_t> bytes;
  polyarc::BitmapView view() const { return {bytes.data(), rows, cols, 3 * cols, 3}; }
};

inline Rgb read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Rgb rgb;
  in >> magic >> rgb.cols >> rgb.rows >> maxval;
  in.get();
  rgb.bytes.resize(size_t(rgb.rows) * rgb.cols * 3);
  in.read(reinterpret_cast<char*>(rgb.bytes.data()), static_cast<std::streamsize>(rgb.bytes.size()));
  return rgb;
}
