// Where a colour decoder puts its pixels as they arrive: three bands R, G
// and B, or, when the caller asked for the luminance, that one band alone
// (a third of the memory; the very samples the luminance stage would make
// of the three bands).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/image.h"
#include "imaging/luminance.h"

namespace polyarc::detail {

struct PictureRows {
  ImagePtr image;          // null until made
  bool luminance = false;  // one luminance band instead of three

  void put(int32_t r, int32_t c, uint8_t red, uint8_t green, uint8_t blue) {
    if (luminance) {
      image->image_ptr[0].row(r)[c] = weights->of(red, green, blue);
    } else {
      image->image_ptr[0].row(r)[c] = red;
      image->image_ptr[1].row(r)[c] = green;
      image->image_ptr[2].row(r)[c] = blue;
    }
  }
  // Every pixel white, as a picture starts where a stream may skip pixels.
  void fill_white();

  const LuminanceWeights* weights = nullptr;
};

// Makes the picture of `format`, rows x cols, as three bands or as its
// luminance. False when the memory cannot be had.
bool make_picture_rows(PictureRows& picture, ImageFormat format, int32_t rows, int32_t cols, bool luminance);

// "" when decoding a picture that needs `bytes` of memory fits the memory
// budget, else the reason it is refused (naming both, in MiB).
std::string decode_budget_refusal(uint64_t width, uint64_t height, uint64_t bytes);

}  // namespace polyarc::detail
