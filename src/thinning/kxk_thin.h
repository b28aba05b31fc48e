// Iterative k x k thinning of a binary band to a one-pixel-wide skeleton.
#pragma once

#include <ostream>

#include "records/image.h"

// Thins band 0 of `image` (samples 0 and 255) in place, with k = 3 and at
// most 21 passes; with `invert` nonzero a dark figure on a light ground is
// thinned and returned dark on light. Prints the pass lines and the summary
// on `out`. Returns &image, or null when an allocation failed (its message
// printed on `out`). `stopped_at_limit`, when given, tells whether the
// passes stopped at their limit with pixels still being erased, so that the
// skeleton may still be a band ("Nuts -- maximum iterations reached").
Image* kxk_thin(Image& image, int invert, std::ostream& out, bool* stopped_at_limit = nullptr);

// Most later passes the thinning can run: the marks of the last pass must
// stay below KEEP.
inline constexpr int kMaxIterationLimit = 125;

// kxk_thin with the window size limit k (3 .. 20) and the number of later
// passes (1 .. kMaxIterationLimit) given; kxk_thin is (k = 3, limit = 20).
// Returns &image on success. Returns null without touching the image or
// printing anything when `image` has no band or k or the limit is out of
// range. Returns null after printing "CALLOC: xRun -- not enough memory --
// sorry\n" (run lists) or "not enough memory -- sorry\n" (window buffers)
// when an allocation fails; the band is then inverted when `invert` is set
// and, when the failure came while the first pass built the run lists, partly
// thinned.
Image* kxk_thin_sized(Image& image, int invert, int k, int iteration_limit, std::ostream& out,
                      bool* stopped_at_limit = nullptr);

// Replaces every sample v of the band by 255 - v.
void invert_band(Matrix& band);
