// The side-by-side passes built for AVX2: this file alone is compiled with
// AVX2 enabled, and the passes are called only on processors that have it.
#include "fit/lanes.h"

namespace polyarc::detail {

#ifdef __AVX2__
void fused_pass_avx2(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass(lanes, p, first, end);
}

void arc_pass_avx2(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass<false>(lanes, p, first, end);
}

void centre_pass_avx2(CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  centre_pass(lanes, p, first, end);
}
#endif

}  // namespace polyarc::detail
