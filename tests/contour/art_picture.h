// A one-band picture drawn as text, for the tracing tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace polyarc::detail {

// A one-band picture of `rows` x `cols`, ground 255, with `art` ('#'
// figure) placed with its top-left corner at (top, left).
inline Image art_picture_at(int32_t rows, int32_t cols, const std::vector<std::string>& art, int32_t top = 0,
                            int32_t left = 0) {
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  Matrix& band = image->image_ptr[0];
  std::fill(band.data.begin(), band.data.end(), uint8_t{255});
  for (size_t r = 0; r < art.size(); ++r)
    for (size_t c = 0; c < art[r].size(); ++c)
      if (art[r][c] == '#') band.at(top + static_cast<int32_t>(r), left + static_cast<int32_t>(c)) = 0;
  return *image;
}

// `art` on ground 255, one pixel of ground around it when `framed`.
inline Image art_picture(const std::vector<std::string>& art, bool framed = true) {
  const int32_t pad = framed ? 1 : 0;
  return art_picture_at(static_cast<int32_t>(art.size()) + 2 * pad, static_cast<int32_t>(art[0].size()) + 2 * pad,
                        art, pad, pad);
}

}  // namespace polyarc::detail
