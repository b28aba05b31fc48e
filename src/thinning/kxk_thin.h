// Iterative k x k thinning of a binary band to a one-pixel-wide skeleton.
#pragma once

#include "records/image.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// How a thinning that ran to its end ended.
struct ThinningEnd {
  // The passes stopped at their limit with pixels still being erased, so
  // that the skeleton may still be a band (ThinningAtLimit).
  bool stopped_at_limit = false;
};

// Thins band 0 of `image` (samples 0 and 255) in place, with k = 3 and at
// most 21 passes; with `invert` nonzero a dark figure on a light ground is
// thinned and returned dark on light. Tells `report` each pass
// (ThinningPass), the summary (ThinningSummary) and a stop at the pass limit
// (ThinningAtLimit). Fails as out_of_memory when an allocation failed, after
// telling MemoryShort.
StageResult<ThinningEnd> kxk_thin(Image& image, int invert, const StageReport& report = {});

// Most later passes the thinning can run: the marks of the last pass must
// stay below KEEP.
inline constexpr int kMaxIterationLimit = 125;

// kxk_thin with the window size limit k (3 .. 20) and the number of later
// passes (1 .. kMaxIterationLimit) given; kxk_thin is (k = 3, limit = 20).
// Fails as refused without touching the image or telling anything when
// `image` has no band or k or the limit is out of range. Fails as
// out_of_memory after telling MemoryShort of ShortOf::run_lists (run lists)
// or ShortOf::buffers (window buffers) when an allocation fails; the band is then inverted when `invert` is set
// and, when the failure came while the first pass built the run lists, partly
// thinned.
StageResult<ThinningEnd> kxk_thin_sized(Image& image, int invert, int k, int iteration_limit,
                                        const StageReport& report = {});

// Replaces every sample v of the band by 255 - v.
void invert_band(Matrix& band);

}  // namespace polyarc::detail
