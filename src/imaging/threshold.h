// Binarizing a gray band.
#pragma once

#include "imaging/image.h"

namespace polyarc::detail {

// The level the program binarizes its luminance at, unless told otherwise.
inline constexpr unsigned kThresholdLevel = 128;

// Band 0 becomes 255 where a sample exceeds level mod 256, else 0.
Image& threshold_image(Image& image, unsigned int level);

// The level that best separates the two classes of gray in band 0 (Otsu's
// method): the level t for which the samples up to t and those above it
// have the largest variance between the two classes, the lowest such t on
// a tie. A band of a single gray level has no two classes: kThresholdLevel.
unsigned otsu_level(const Image& image);

// Band 0 becomes 255 - sample: on a binary band, figure and ground trade
// places.
Image& invert_image(Image& image);

// Binarizes a luminance band as a run asks: at `level`, or at otsu_level
// when `otsu`; then, when `invert`, the light part becomes the figure.
// Gives the level it binarized at.
unsigned binarize(Image& luminance, unsigned level, bool otsu, bool invert);

}  // namespace polyarc::detail
