// Binarizing a gray band.
#pragma once

#include "imaging/image.h"

// The level the program binarizes its luminance at.
inline constexpr unsigned kThresholdLevel = 128;

// Band 0 becomes 255 where a sample exceeds level mod 256, else 0.
Image& threshold_image(Image& image, unsigned int level);
