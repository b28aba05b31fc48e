// The side-by-side passes built for any processor of the target, and the
// choice between them and the AVX2 build.
#include "fit/lanes.h"
#include "fit/piece_fit.h"

namespace polyarc::detail {

void centre_pass_plain(CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  centre_pass(lanes, p, first, end);
}

void fused_pass_plain(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass(lanes, p, first, end);
}

void arc_pass_plain(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass<false>(lanes, p, first, end);
}

// The side-by-side passes of `width`: with AVX2 where asked for and the
// processor has it.
#if defined(__x86_64__) && defined(POLYARC_AVX2_PASS)
namespace {
bool with_avx2(LaneWidth width) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return width == LaneWidth::kBest && has_avx2;
}
}  // namespace
void fused_pass_of(LaneWidth width, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  (with_avx2(width) ? fused_pass_avx2 : fused_pass_plain)(lanes, p, first, end);
}
void arc_pass_of(LaneWidth width, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  (with_avx2(width) ? arc_pass_avx2 : arc_pass_plain)(lanes, p, first, end);
}
void centre_pass_of(LaneWidth width, CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  (with_avx2(width) ? centre_pass_avx2 : centre_pass_plain)(lanes, p, first, end);
}
#else
void fused_pass_of(LaneWidth, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  fused_pass_plain(lanes, p, first, end);
}
void arc_pass_of(LaneWidth, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  arc_pass_plain(lanes, p, first, end);
}
void centre_pass_of(LaneWidth, CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end) {
  centre_pass_plain(lanes, p, first, end);
}
#endif

}  // namespace polyarc::detail
