// The luminance of a picture: the stage, and the table the decoders share.
#pragma once

#include <cstdint>
#include <ostream>

#include "records/image.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// 0.587 G + 0.299 R + 0.114 B, green plus red first, then blue, in double;
// truncated, not rounded. The products are looked up: each entry is the
// very double the product gives, so the sums are the same to the last bit.
struct LuminanceWeights {
  double red[256];
  double green[256];
  double blue[256];
  uint8_t gray[256];  // of(v, v, v), for the gray pixels most drawings hold

  uint8_t of(uint8_t r, uint8_t g, uint8_t b) const {
    if (r == g && g == b) return gray[r];
    double sum = green[g] + red[r];
    sum = sum + blue[b];
    return static_cast<uint8_t>(sum);
  }
};

// The one table, filled on first use.
const LuminanceWeights& luminance_weights();

// One-band luminance of a three-band picture: 0.587 G + 0.299 R + 0.114 B,
// truncated. Prints its progress line on `out`. Consumes `image`. Fails
// (with the message on `err`) as unusable_picture when the picture does not
// have three bands, as out_of_memory when the memory cannot be had.
StageResult<ImagePtr> CVIPluminance(ImagePtr image, std::ostream& out, std::ostream& err);

// Prints the luminance's progress line on `out`.
void announce_luminance(std::ostream& out);

}  // namespace polyarc::detail
