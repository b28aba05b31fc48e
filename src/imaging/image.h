// Making, copying and bounding pictures.
#pragma once

#include <cstdint>
#include <string>

#include "records/image.h"

namespace polyarc::detail {

// Largest picture the program accepts, in pixels (rows x cols). Decoders
// refuse a larger declared size before they allocate anything. The fuzz
// build lowers it so that the fuzzer spends its time on the decoders'
// logic rather than on filling huge pictures.
#ifndef POLYARC_MAX_IMAGE_PIXELS
#define POLYARC_MAX_IMAGE_PIXELS (uint64_t{1} << 28)
#endif
inline constexpr uint64_t kMaxImagePixels = POLYARC_MAX_IMAGE_PIXELS;

// Longest side a picture may have: the most a JPEG file can hold (libjpeg's
// JPEG_MAX_DIMENSION), so that a picture the result could not be written
// for is refused by its decoder right after the header, before any work.
// It also keeps every coordinate exact as a 32-bit float (exact to 2^24).
inline constexpr uint64_t kMaxPictureSide = 65500;

// "" when a declared picture of width x height pixels has no side above
// kMaxPictureSide, else the reason it is refused.
std::string side_refusal(uint64_t width, uint64_t height);

// A new picture of `bands` zero-filled bands. Null when the size is negative,
// above kMaxImagePixels, or the memory cannot be had.
ImagePtr new_Image(ImageFormat format, ColorSpace color_space, int32_t bands,
                   int32_t rows, int32_t cols, CVIP_TYPE data_type, FORMAT data_format);

// A deep copy: same format, colour space, bands, size, type and samples.
// Null when the memory cannot be had.
ImagePtr duplicate_Image(const Image& image);

}  // namespace polyarc::detail
