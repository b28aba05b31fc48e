// Passes over a piece's points computed for several pieces or centres side
// by side, lane by lane: the closed-form pass that sums the arc's S and N
// and the line's squared distances, and the arc errors of trial centres.
//
// Used by the piece fitting only. Everything here except the pass entries
// has internal linkage and is always inlined: the same code is compiled once
// for plain x86-64 and once for AVX2, and no copy built for one may be picked
// up by the other.
#pragma once

#include <cstdint>

#include "records/contour_point.h"

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace polyarc::detail {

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

// Adds the points first .. end - 1 of `p` to every lane's arc sums only
// (S and N; the line's sum is left as it is), plain and AVX2 as above.
void arc_pass_plain(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);
void arc_pass_avx2(FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);

// Trial centres of arcs, each with its radius and its running arc error
// (a float value): error += (distance to the point - radius)^2, rounded.
inline constexpr uint32_t kCentreLanes = 8;
struct CentreLanes {
  double row[kCentreLanes], col[kCentreLanes], radius[kCentreLanes];
  double error[kCentreLanes];
};

// Adds the points first .. end - 1 of `p` to every centre's error, plain
// and AVX2 as above.
void centre_pass_plain(CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);
void centre_pass_avx2(CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);

// The passes of `width` (see piece_fit.h): the AVX2 build where asked for
// and the processor has it, else the plain one.
enum class LaneWidth;
void fused_pass_of(LaneWidth width, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);
void arc_pass_of(LaneWidth width, FusedLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);
void centre_pass_of(LaneWidth width, CentreLanes& lanes, const ContourPoint* p, uint32_t first, uint32_t end);

namespace {

// Doubles side by side in one register: four with AVX, two with SSE2 (the
// widths whose float round trips compile to single instructions). Every
// operation is the IEEE operation of each lane.
#ifdef __AVX__
constexpr uint32_t kLanes = 4;
#else
constexpr uint32_t kLanes = 2;
#endif
typedef double Lanes __attribute__((vector_size(8 * kLanes)));
typedef float LaneFloats __attribute__((vector_size(4 * kLanes)));
typedef int64_t LaneBits __attribute__((vector_size(8 * kLanes)));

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
[[gnu::always_inline]] inline Lanes root(Lanes x) {
#if defined(__AVX__)
  return reinterpret_cast<Lanes>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(x)));
#elif defined(__SSE2__)
  return reinterpret_cast<Lanes>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
#else
  for (uint32_t i = 0; i < kLanes; ++i) x[i] = __builtin_sqrt(x[i]);
  return x;
#endif
}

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

// The points first .. end - 1 added to all lanes, register by register, so
// that enough independent rounding chains are in flight.
template <bool kWithLine = true>
[[gnu::always_inline]] inline void fused_pass(FusedLanes& in, const ContourPoint* p, uint32_t first, uint32_t end) {
  constexpr uint32_t kGroups = kFusedLanes / kLanes;
  FusedSums<Lanes> g[kGroups];
  for (uint32_t j = 0; j < kFusedLanes; ++j) {
    FusedSums<Lanes>& s = g[j / kLanes];
    const uint32_t i = j % kLanes;
    s.m[i] = in.m[j], s.c[i] = in.c[j], s.p0[i] = in.p0[j], s.q0[i] = in.q0[j], s.two_m[i] = in.two_m[j];
    s.r0[i] = in.r0[j], s.alpha[i] = in.alpha[j], s.beta[i] = in.beta[j], s.length[i] = in.length[j];
    s.S[i] = in.S[j], s.N[i] = in.N[j], s.line[i] = in.line[j];
    s.a1 = in.a1, s.b1 = in.b1;
  }
  for (uint32_t k = first; k < end; ++k) {
    const double a = static_cast<float>(p[k].row), b = static_cast<float>(p[k].col);
#pragma GCC unroll 4
    for (FusedSums<Lanes>& s : g) {
      s.arc_point(a, b);
      if constexpr (kWithLine) s.line_point(a, b);
    }
  }
  for (uint32_t j = 0; j < kFusedLanes; ++j) {
    const FusedSums<Lanes>& s = g[j / kLanes];
    const uint32_t i = j % kLanes;
    in.S[j] = s.S[i], in.N[j] = s.N[i], in.line[j] = s.line[i];
  }
}

// The centres' errors over points first .. end - 1, register by register.
[[gnu::always_inline]] inline void centre_pass(CentreLanes& in, const ContourPoint* p, uint32_t first,
                                               uint32_t end) {
  constexpr uint32_t kGroups = kCentreLanes / kLanes;
  Lanes rows[kGroups], cols[kGroups], radius[kGroups], error[kGroups];
  for (uint32_t j = 0; j < kCentreLanes; ++j) {
    const uint32_t g = j / kLanes, i = j % kLanes;
    rows[g][i] = in.row[j], cols[g][i] = in.col[j], radius[g][i] = in.radius[j], error[g][i] = in.error[j];
  }
  for (uint32_t k = first; k < end; ++k) {
    const double a = static_cast<float>(p[k].row), b = static_cast<float>(p[k].col);
#pragma GCC unroll 4
    for (uint32_t g = 0; g < kGroups; ++g) {
      const Lanes d = root(square(rows[g] - a) + square(cols[g] - b)) - radius[g];
      error[g] = rounded(error[g] + d * d);
    }
  }
  for (uint32_t j = 0; j < kCentreLanes; ++j) in.error[j] = error[j / kLanes][j % kLanes];
}

}  // namespace

}  // namespace polyarc::detail
