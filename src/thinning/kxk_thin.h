// Iterative k x k thinning of a binary band to a one-pixel-wide skeleton.
#pragma once

#include <ostream>

#include "imaging/image.h"

// Thins band 0 of `image` (samples 0 and 255) in place, with k = 3 and at
// most 21 passes; with `invert` nonzero a dark figure on a light ground is
// thinned and returned dark on light. Prints the pass lines and the summary
// on `out`. Returns &image, or null when an allocation failed (its message
// printed on `out`).
Image* kxk_thin(Image& image, int invert, std::ostream& out);
