// The pass over a closed-form piece's points that sums the arc's S and N and
// the line's squared distances, for one piece or for several side by side.
//
// Used by the piece fitting only. Everything here except the two pass entries
// has internal linkage and is always inlined: the same code is compiled once
// for plain x86-64 and once for AVX2, and no copy built for one may be picked
// up by the other.
#pragma once

#include <cstdint>

#include "contour/contour_point.h"

#ifdef __AVX__
#include <immintrin.h>
#endif

// The constants and the running sums of kFusedLanes pieces that share their
// first vertex, lane by lane.
inline constexpr uint32_t kFusedLanes = 8;
struct FusedLanes {
  // The closed-form arc: the bisector col = m * row + c, and the parts of
  // P, Q and R that do not depend on the point.
  double m[kFusedLanes], c[kFusedLanes], p0[kFusedLanes], q0[kFusedLanes], two_m[kFusedLanes], r0[kFusedLanes];
  // The line through the vertices: rows and cols from the first vertex to
  // the second, and the chord's length (not 0).
  double alpha[kFusedLanes], beta[kFusedLanes], length[kFusedLanes];
  double a1, b1;  // the first vertex, shared by every lane
  // The running sums, each holding a float value.
  double S[kFusedLanes], N[kFusedLanes], line[kFusedLanes];
};

// Adds the points first .. end - 1 of `p` to every lane's sums: plain
// x86-64 (or whatever the target is), and AVX2, which gives the same bits.
void fused_pass_plain(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);
void fused_pass_avx2(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);

namespace {

// Four doubles side by side: one AVX register, or two SSE2 ones. Every
// operation is the IEEE operation of each lane.
typedef double Lanes __attribute__((vector_size(32)));
typedef float LaneFloats __attribute__((vector_size(16)));
typedef int64_t LaneBits __attribute__((vector_size(32)));
constexpr uint32_t kLanes = 4;
constexpr uint32_t kGroups = kFusedLanes / kLanes;

// Rounds to float as a value is stored, keeping it in double.
[[gnu::always_inline]] inline double rounded(double x) { return static_cast<float>(x); }
[[gnu::always_inline]] inline double magnitude(double x) { return __builtin_fabs(x); }
[[gnu::always_inline]] inline double square(double x) { return x * x; }

[[gnu::always_inline]] inline Lanes rounded(Lanes x) {
#ifdef __AVX__
  return reinterpret_cast<Lanes>(_mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(x))));
#else
  return __builtin_convertvector(__builtin_convertvector(x, LaneFloats), Lanes);
#endif
}
[[gnu::always_inline]] inline Lanes magnitude(Lanes x) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(x) & INT64_MAX);
}
[[gnu::always_inline]] inline Lanes square(Lanes x) { return x * x; }

// The sums of one piece (V = double) or of kLanes pieces (V = Lanes). Every
// lane takes exactly the steps of the single piece: IEEE double operations,
// each stored value rounded to float, so a lane gives the bits of its piece
// computed alone.
template <class V>
struct FusedSums {
  V m, c, p0, q0, two_m, r0;  // as in FusedLanes
  V alpha, beta, length;
  double a1, b1;
  V S{}, N{};  // the arc's sums
  V line{};    // the line's sum of squared distances

  // Adds a point to the arc's sums.
  [[gnu::always_inline]] void arc_point(double a, double b) {
    const V P = rounded((p0 + a) + m * b);
    const V Q = rounded((q0 - a * a) - square(b - c));
    const V R = rounded((r0 + 2.0 * a) + two_m * (b - c));
    S = rounded(P * Q + S);
    N = rounded(P * R + N);
  }
  // Adds a point's squared distance from the line.
  [[gnu::always_inline]] void line_point(double a, double b) {
    const V d = rounded(magnitude(alpha * (b - b1) - beta * (a - a1)));
    line = rounded(line + square(d / length));
  }
};

// The points first .. end - 1 added to all lanes: kGroups groups of kLanes,
// so that enough independent rounding chains are in flight.
[[gnu::always_inline]] inline void fused_pass(FusedLanes& in, const ContourPoint* p, uint32_t first, uint32_t end) {
  static_assert(kGroups == 2);
  FusedSums<Lanes> g[kGroups];
  for (uint32_t j = 0; j < kFusedLanes; ++j) {
    FusedSums<Lanes>& s = g[j / kLanes];
    const uint32_t i = j % kLanes;
    s.m[i] = in.m[j], s.c[i] = in.c[j], s.p0[i] = in.p0[j], s.q0[i] = in.q0[j], s.two_m[i] = in.two_m[j];
    s.r0[i] = in.r0[j], s.alpha[i] = in.alpha[j], s.beta[i] = in.beta[j], s.length[i] = in.length[j];
    s.S[i] = in.S[j], s.N[i] = in.N[j], s.line[i] = in.line[j];
    s.a1 = in.a1, s.b1 = in.b1;
  }
  FusedSums<Lanes> g0 = g[0], g1 = g[1];
  for (uint32_t k = first; k < end; ++k) {
    const double a = static_cast<float>(p[k].row), b = static_cast<float>(p[k].col);
    g0.arc_point(a, b);
    g0.line_point(a, b);
    g1.arc_point(a, b);
    g1.line_point(a, b);
  }
  g[0] = g0, g[1] = g1;
  for (uint32_t j = 0; j < kFusedLanes; ++j) {
    const FusedSums<Lanes>& s = g[j / kLanes];
    const uint32_t i = j % kLanes;
    in.S[j] = s.S[i], in.N[j] = s.N[i], in.line[j] = s.line[i];
  }
}

}  // namespace
