// The parts of the fewest pieces within a distance: the tests of one piece
// both ways (tolerance_checks.cpp) and the windows that bound how far a
// piece from a corner may reach (tolerance_windows.cpp). Internal to
// src/optimum.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fit/piece_fit.h"
#include "optimum/optimum.h"
#include "records/contour_point.h"
#include "records/segment_fit.h"

namespace polyarc::detail::tolerance_steps {

// Room for the rounding of the distances themselves.
inline constexpr double kSlack = 1e-9;
// The longest step along an arc between the points it is measured at: its
// true distance may exceed the measured one by half of it (docs/bounds.md, §12).
inline constexpr double kArcStep = 0.1;
// An outline whose pieces within the windows ask at most this many outline
// points of their tests has every one of them tested.
inline constexpr double kEveryPieceBudget = 3e7;

// The outline points of the piece from corner v1 round to corner v2.
struct Span {
  const ContourPoint* p;
  uint32_t n;      // points on the outline
  uint32_t first;  // outline index of v1
  uint32_t count;  // points from v1 to v2, both included
  const ContourPoint& at(uint32_t k) const {
    const uint32_t j = first + k;
    return p[j < n ? j : j - n];
  }
};

inline Span span_of(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const uint32_t n = outline_size(points);
  const uint32_t first = outline_index(points, v1), second = outline_index(points, v2);
  return {outline_pixels(points), n, first, v1 == v2 ? n : (second + n - first) % n + 1};
}

// How far the piece `fit` from v1 to v2 and its outline lie apart, both
// ways, stopping past `stop` (an infinite `stop` measures every point).
double deviation_of(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit, double stop);

// The tests of pieces within the tolerance, with a count of the outline
// points and arc points they visit.
class PieceTest {
 public:
  // With `windows` (the farthest offset of a piece from each corner), each
  // piece's answer is kept and never tested again, and a piece past its
  // window is not within without a test.
  PieceTest(const ContourPoints& points, double tolerance, FitnessMode mode,
            const std::vector<uint32_t>* windows = nullptr);
  bool meets(uint32_t v1, uint32_t v2) {
    SegmentFit fit;
    return within(v1, v2, fit);
  }
  bool within(uint32_t v1, uint32_t v2, SegmentFit& fit) {
    if (windows_.empty()) return test(v1, v2, fit);
    const uint32_t L = points_.corner_count, offset = v2 >= v1 ? v2 - v1 : v2 + L - v1;
    if (offset == 0 || offset > windows_[v1]) return false;
    const size_t at = at_[v1] + offset - 1;
    if (known_[at] == 0) known_[at] = test(v1, v2, fits_[at]) ? 1 : 2;
    if (known_[at] != 1) return false;
    fit = fits_[at];
    return true;
  }
  // With windows: lowers each reach (from corner v, at most v's window)
  // past the pieces at its end already found not within, down to 1 at
  // least, when a piece was tested since the last time; true when one was
  // lowered.
  bool lower_past_failures(std::vector<uint32_t>& reach);
  double tolerance() const { return D_; }
  double visited() const { return visited_; }
  uint64_t tests() const { return tests_; }

 private:
  bool test(uint32_t v1, uint32_t v2, SegmentFit& fit);

  const ContourPoints& points_;
  double D_;
  FitnessMode mode_;
  double visited_ = 0;
  uint64_t tests_ = 0;
  uint64_t tests_when_lowered_ = 0;
  std::vector<uint32_t> windows_;
  std::vector<size_t> at_;      // where each corner's pieces start in known_ and fits_
  std::vector<uint8_t> known_;  // 0 untested, 1 within, 2 not
  std::unique_ptr<SegmentFit[]> fits_;  // set only where known_ says within
};

// Between offset `lo`, which `meets`, and `hi`, which does not, the
// farthest that meets, by halving, as if every offset short of one that
// meets did too.
template <class Meets>
uint32_t narrowed(uint32_t lo, uint32_t hi, Meets&& meets) {
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    (meets(mid) ? lo : hi) = mid;
  }
  return lo;
}

// The farthest offset below `end` that `meets`, from `lo`, which does:
// widened by doubling steps until one does not, then narrowed.
template <class Meets>
uint32_t widened(uint32_t lo, uint32_t end, Meets&& meets) {
  uint32_t step = 1, hi = end;  // the first offset known not to meet, `end` when none is
  while (lo + step < end) {
    if (!meets(lo + step)) {
      hi = lo + step;
      break;
    }
    lo += step;
    step *= 2;
  }
  return narrowed(lo, hi, meets);
}

// How far round a piece from corner v1 may reach at all within D: the
// farthest corner offset (1 .. L - 1). Also counts in `work` the outline
// points the tests of every piece within it would visit; stops counting
// (and gives L - 1) past `budget`.
uint32_t window_of(const ContourPoints& points, uint32_t v1, double D, double& work, double budget);

// A cycle of two pieces, each within the tolerance both ways, with the
// fewest arcs and then the least error that a search from the vertices
// `start` and `start` + `reach` (the farthest corner offset a piece from
// `start` was found within) finds; the piece from there back to `start`
// has to be within. Two pieces are the fewest an outline takes, so only
// their choice is local: at most about six hundred cycles are tested.
// False when the first cycle is not within.
bool two_pieces_within(const ContourPoints& points, PieceTest& test, uint32_t start, uint32_t reach,
                       OptimumResult& result);

}  // namespace polyarc::detail::tolerance_steps
