// In-memory pictures: the Image and Matrix records and the library codes.
// Plain records only; the functions that make and copy them are in
// imaging/image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace polyarc::detail {

// File format codes.
enum ImageFormat : int32_t {
  PBM = 0, PGM = 1, PPM = 2, EPS = 3, TIF = 4, GIF = 5, RAS = 6, ITX = 7,
  IRIS = 8, CCC = 9, BIN = 10, VIP = 11, GLR = 12, BTC = 13, BRC = 14,
  HUF = 15, ZVL = 16, ARITH = 17, BTC2 = 18, BTC3 = 19, DPC = 20, ZON = 21,
  ZON2 = 22, SAFVR = 23, JPG = 24, WVQ = 25, FRA = 26, VQ = 27,
  // Formats of our own decoders beyond the library's list.
  PNG = 28, WEBP = 29, BMP = 30,
};

// Colour space codes.
enum ColorSpace : int32_t {
  BINARY = 0, GRAY_SCALE = 1, RGB = 2, HSL = 3, HSV = 4, SCT = 5, CCT = 6,
  LUV = 7, LAB = 8, XYZ = 9,
};

// Sample type codes, in increasing order of width.
enum CVIP_TYPE : int32_t {
  CVIP_BYTE = 0, CVIP_SHORT = 1, CVIP_INTEGER = 2, CVIP_FLOAT = 3, CVIP_DOUBLE = 4,
};

// Data format codes.
enum FORMAT : int32_t { REAL = 0, COMPLEX = 1 };

// One band. Every band the program handles holds unsigned bytes: decoders
// scale wider samples to bytes, so `data_type` is CVIP_BYTE in practice.
// Pixel (row, col) is data[row * cols + col]; row 0 is the top row.
struct Matrix {
  CVIP_TYPE data_type = CVIP_BYTE;
  FORMAT data_format = REAL;
  int32_t rows = 0;            // >= 0
  int32_t cols = 0;            // >= 0
  std::vector<uint8_t> data;   // rows * cols samples, zero-filled when made

  uint8_t* row(int32_t r) { return data.data() + static_cast<size_t>(r) * static_cast<size_t>(cols); }
  const uint8_t* row(int32_t r) const { return data.data() + static_cast<size_t>(r) * static_cast<size_t>(cols); }
  uint8_t& at(int32_t r, int32_t c) { return row(r)[c]; }
  uint8_t at(int32_t r, int32_t c) const { return row(r)[c]; }
};

// A picture of one or more bands of equal size. A colour picture holds red,
// green and blue in bands 0, 1 and 2; a gray or binary one has one band.
struct Image {
  ImageFormat image_format = PPM;
  ColorSpace color_space = RGB;
  int32_t bands = 0;              // == image_ptr.size()
  std::vector<Matrix> image_ptr;  // band 0 first

  int32_t rows() const { return image_ptr.empty() ? 0 : image_ptr[0].rows; }
  int32_t cols() const { return image_ptr.empty() ? 0 : image_ptr[0].cols; }
};

using ImagePtr = std::unique_ptr<Image>;

}  // namespace polyarc::detail
