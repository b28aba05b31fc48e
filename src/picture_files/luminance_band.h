// The luminance of a picture read from a file, with the lines the program
// prints about it.
#pragma once

#include <ostream>

#include "records/image.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// One-band luminance of a three-band picture: 0.587 G + 0.299 R + 0.114 B,
// truncated (luminance_weights). Prints its progress line on `out`.
// Consumes `image`. Fails (with the message on `err`) as unusable_picture
// when the picture does not have three bands, as out_of_memory when the
// memory cannot be had.
StageResult<ImagePtr> CVIPluminance(ImagePtr image, std::ostream& out, std::ostream& err);

// Prints the luminance's progress line on `out`.
void announce_luminance(std::ostream& out);

}  // namespace polyarc::detail
