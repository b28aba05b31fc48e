// Sample arithmetic shared by the decoders of formats with wide samples or
// an alpha channel.
#pragma once

#include <cstdint>

namespace polyarc::detail {

// Sample `v` of a picture whose samples reach `maxval` (at least 1), scaled
// to a byte and rounded to nearest, as the PNM decoder scales.
inline uint8_t scale_to_byte(uint32_t v, uint32_t maxval) {
  return static_cast<uint8_t>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

// Sample `v` with opacity `alpha` (both reaching `maxval`) laid over white
// paper, rounded to nearest, then scaled to a byte: a transparent pixel is
// white, an opaque one keeps its colour.
inline uint8_t over_white(uint32_t v, uint32_t alpha, uint32_t maxval) {
  const uint64_t m = maxval;
  const uint64_t laid = (uint64_t{v} * alpha + m * (m - alpha) + m / 2) / m;
  return scale_to_byte(static_cast<uint32_t>(laid), maxval);
}

}  // namespace polyarc::detail
