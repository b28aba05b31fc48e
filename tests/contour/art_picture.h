// A one-band picture drawn as text, for the tracing tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace polyarc::detail {

// `art` ('#' figure) on ground 255, one pixel of ground around it when
// `framed`.
inline Image art_picture(const std::vector<std::string>& art, bool framed = true) {
  const int32_t pad = framed ? 1 : 0;
  const int32_t rows = static_cast<int32_t>(art.size()) + 2 * pad, cols = static_cast<int32_t>(art[0].size()) + 2 * pad;
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  Matrix& band = image->image_ptr[0];
  std::fill(band.data.begin(), band.data.end(), uint8_t{255});
  for (size_t r = 0; r < art.size(); ++r)
    for (size_t c = 0; c < art[r].size(); ++c)
      if (art[r][c] == '#') band.at(pad + static_cast<int32_t>(r), pad + static_cast<int32_t>(c)) = 0;
  return *image;
}

}  // namespace polyarc::detail
