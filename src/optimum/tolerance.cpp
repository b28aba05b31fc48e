#include "optimum/tolerance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fit/piece_fit.h"
#include "optimum/search_steps.h"
#include "render/vector_output.h"

namespace polyarc::detail {

namespace {

using optimum_steps::Progress;

// Room for the rounding of the distances themselves.
constexpr double kSlack = 1e-9;
// The longest step along an arc between the points it is measured at: its
// true distance may exceed the measured one by half of it (docs/bounds.md, §12).
constexpr double kArcStep = 0.1;
// The most outline points the choice among cycles of the fewest count may
// visit in its tests on one outline; past it the best cycle so far stands.
constexpr double kChoiceBudget = 2e7;
// An outline whose pieces within the windows below ask at most this many
// outline points of their tests has every one of them tested.
constexpr double kEveryPieceBudget = 3e7;
// Directions of the tangent at the first vertex, for the circles a piece
// may still follow.
constexpr int kTangents = 256;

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

Span span_of(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const uint32_t n = outline_size(points);
  const uint32_t first = outline_index(points, v1), second = outline_index(points, v2);
  return {outline_pixels(points), n, first, v1 == v2 ? n : (second + n - first) % n + 1};
}

inline double square_of(double v) { return v * v; }

double segment_distance2(double x1, double y1, double x2, double y2, double x, double y) {
  const double dx = x2 - x1, dy = y2 - y1, length2 = dx * dx + dy * dy;
  double t = length2 == 0 ? 0 : ((x - x1) * dx + (y - y1) * dy) / length2;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = x - (x1 + t * dx), ey = y - (y1 + t * dy);
  return ex * ex + ey * ey;
}


// The largest distance of the span's points from its chord, stopping past
// `stop`. The outline between the vertices is a path from one end of the
// chord to the other; when its points lie within D of the chord, so does
// every point of it (the points within D of a segment are a convex set), and
// every point of the chord then lies within D of it (the path passes every
// point of the chord at the chord's foot). So one way measures both.
double line_deviation(const Span& s, double stop) {
  const ContourPoint &a = s.at(0), &b = s.at(s.count - 1);
  const double stop2 = stop * stop;
  double largest2 = 0;
  for (uint32_t k = 1; k + 1 < s.count && largest2 <= stop2; ++k) {
    const ContourPoint& q = s.at(k);
    largest2 = std::max(largest2, segment_distance2(a.col, a.row, b.col, b.row, q.col, q.row));
  }
  return std::sqrt(largest2);
}

// The distance of (x, y) from the span's polyline, looked for from the
// segment `hint` outward; stops at the first segment within `stop`, which
// becomes the hint (an infinite `stop` looks at every segment).
double polyline_distance(const Span& s, double x, double y, uint32_t& hint, double stop) {
  const uint32_t segments = s.count - 1;
  auto at = [&](uint32_t k) {
    const ContourPoint &a = s.at(k), &b = s.at(k + 1);
    return segment_distance2(a.col, a.row, b.col, b.row, x, y);
  };
  const double stop2 = stop * stop;
  if (segments == 0) return std::hypot(x - s.at(0).col, y - s.at(0).row);
  double least = std::numeric_limits<double>::infinity();
  for (uint32_t step = 0; step < segments; ++step) {
    bool any = false;
    for (int side : {1, -1}) {
      if (step == 0 && side == -1) continue;
      const int64_t k = int64_t{hint} + side * int64_t{step};
      if (k < 0 || k >= segments) continue;
      any = true;
      const double d2 = at(static_cast<uint32_t>(k));
      if (d2 < least) least = d2;
      if (d2 <= stop2 && stop != std::numeric_limits<double>::infinity()) {
        hint = static_cast<uint32_t>(k);
        return std::sqrt(d2);
      }
    }
    if (!any) break;
  }
  return std::sqrt(least);
}

// Where a point at (wx, wy) from a placed arc's centre lies against the
// arc's sector: within it (its nearest point on the circle is on the arc)
// or not. The cross products with the vertices' directions tell it without
// an angle; a point on an edge of the sector is as far from the circle as
// from that vertex, so either side of the edge gives it the same distance.
struct Sector {
  double x1, y1, x2, y2, turn;  // the vertices from the centre; 1 clockwise, -1 not
  bool wide;                    // the sweep passes half a turn
  explicit Sector(const VectorPiece& p)
      : x1(p.x1 - p.cx), y1(p.y1 - p.cy), x2(p.x2 - p.cx), y2(p.y2 - p.cy), turn(p.clockwise ? 1 : -1),
        wide(p.sweep > 3.14159265358979323846) {}
  bool holds(double wx, double wy) const {
    const bool past_first = turn * (x1 * wy - y1 * wx) >= 0, before_second = turn * (wx * y2 - wy * x2) >= 0;
    return wide ? past_first || before_second : past_first && before_second;
  }
};

// Whether an outline point lies within `stop` of a placed arc, and its
// distance when that needs measuring (0 when it lies within `stop` of the
// arc's circle and of a vertex). A point within `stop` of the circle and
// of a vertex, or beyond it from both, is so from the arc whichever side
// of its vertices it lies; only the others ask for the sector.
struct ArcPointCheck {
  const VectorPiece& piece;
  Sector sector;
  double stop2, inner2, outer2;
  ArcPointCheck(const VectorPiece& p, double stop)
      : piece(p), sector(p), stop2(stop * stop), inner2(square_of(std::max(0.0, p.r - stop))),
        outer2(square_of(p.r + stop)) {}
  static constexpr double kFar = std::numeric_limits<double>::infinity();
  // The point's distance from the arc when it is within `stop`, else infinity.
  double operator()(const ContourPoint& q) const {
    const double wx = q.col - piece.cx, wy = q.row - piece.cy, c2 = wx * wx + wy * wy;
    const bool near_circle = c2 >= inner2 && c2 <= outer2;
    const double e1 = square_of(q.col - piece.x1) + square_of(q.row - piece.y1);
    const double e2 = square_of(q.col - piece.x2) + square_of(q.row - piece.y2);
    const bool near_end = std::min(e1, e2) <= stop2;
    if (near_circle && near_end) return 0;
    // (Near a vertex yet off the circle only by rounding.)
    if (!near_circle) return near_end ? distance_from_piece(piece, q.col, q.row) : kFar;
    // Off the sector a point's nearest point of the arc is a vertex.
    if (!sector.holds(wx, wy)) return kFar;
    return std::abs(std::sqrt(c2) - piece.r);
  }
};

// Whether every point of a placed arc is within `stop` of the span's
// polyline, as far as the outline points alone show it. Each point lies d
// from its foot (its nearest point of the arc); the arc between the feet of
// two neighbouring points lies within its sagitta of the chord joining the
// feet, and that chord within the larger d of the segment joining the
// points. Where that sum stays within `stop` for every neighbouring pair
// (the vertices stand for the feet before the first point and after the
// last), no point of the arc is farther, and the walk along it would find
// none; where it does not, the walk decides.
bool arc_hugs_points(const Span& s, const VectorPiece& piece, double stop) {
  constexpr double kWidest = 0.5;  // radians between neighbouring feet
  const double closest = std::cos(kWidest), margin = 1e-9 * std::max(1.0, piece.r);
  // Neighbouring feet less than kWidest apart, both on the arc, are joined
  // by the arc the short way unless its gap is narrower.
  if (!(piece.r > 0) || piece.sweep > 2 * 3.14159265358979323846 - kWidest) return false;
  const Sector sector(piece);
  const double e1x = sector.x1 / piece.r, e1y = sector.y1 / piece.r, e2x = sector.x2 / piece.r,
               e2y = sector.y2 / piece.r;
  double ex = e1x, ey = e1y;  // the foot before, as a direction from the centre
  double d = std::hypot(s.at(0).col - piece.x1, s.at(0).row - piece.y1);
  auto pair_holds = [&](double fx, double fy, double fd) {
    const double cosine = ex * fx + ey * fy;
    if (!(cosine >= closest)) return false;
    const double half_cosine = std::sqrt((1 + cosine) / 2);
    const double sagitta = piece.r * (1 - cosine) / 2 / (1 + half_cosine);
    const bool holds = std::max(d, fd) + sagitta + margin <= stop;
    ex = fx, ey = fy, d = fd;
    return holds;
  };
  for (uint32_t k = 0; k < s.count; ++k) {
    const ContourPoint& q = s.at(k);
    const double wx = q.col - piece.cx, wy = q.row - piece.cy, rho = std::sqrt(wx * wx + wy * wy);
    bool holds;
    if (rho > 0 && sector.holds(wx, wy)) {
      holds = pair_holds(wx / rho, wy / rho, std::abs(rho - piece.r));
    } else {
      const double d1 = std::hypot(q.col - piece.x1, q.row - piece.y1), d2 = std::hypot(q.col - piece.x2, q.row - piece.y2);
      holds = d1 <= d2 ? pair_holds(e1x, e1y, d1) : pair_holds(e2x, e2y, d2);
    }
    if (!holds) return false;
  }
  const ContourPoint& last = s.at(s.count - 1);
  return pair_holds(e2x, e2y, std::hypot(last.col - piece.x2, last.row - piece.y2));
}

// The two ways for a placed arc, stopping past `stop`.
double arc_deviation(const Span& s, const VectorPiece& piece, double stop, double* visited = nullptr) {
  double largest = 0;
  if (stop == std::numeric_limits<double>::infinity() || !piece.arc) {
    const double start = piece.arc ? arc_start_angle(piece) : 0;
    for (uint32_t k = 0; k < s.count; ++k) {
      const ContourPoint& q = s.at(k);
      largest = std::max(largest, piece.arc ? distance_from_arc(piece, start, q.col, q.row)
                                            : distance_from_piece(piece, q.col, q.row));
    }
  } else {
    const ArcPointCheck check(piece, stop);
    // A sparse pass first: an arc that strays mostly strays over a stretch.
    constexpr uint32_t kSparse = 8;
    for (uint32_t k = kSparse / 2; k < s.count; k += kSparse)
      if (check(s.at(k)) > stop) return std::numeric_limits<double>::infinity();
    for (uint32_t k = 0; k < s.count && largest <= stop; ++k) largest = std::max(largest, check(s.at(k)));
  }
  if (largest > stop) return largest;
  if (stop != std::numeric_limits<double>::infinity() && piece.arc && arc_hugs_points(s, piece, stop)) {
    if (visited != nullptr) *visited += s.count;
    return largest;
  }
  // The distance from the outline changes by at most the length moved along
  // the arc: past a point d from it, the next D - d of the arc is within D
  // and need not be measured.
  // The arc is walked in steps of kArcStep, turned point by point.
  const double turn = (piece.clockwise ? 1 : -1) * kArcStep / piece.r, length = piece.sweep * piece.r;
  const double c = std::cos(turn), sn = std::sin(turn);
  double ux = piece.x1 - piece.cx, uy = piece.y1 - piece.cy;  // from the centre to the current point
  const bool measuring = stop == std::numeric_limits<double>::infinity();
  uint32_t hint = 0;
  double next = kArcStep;  // where the next measure is due
  for (double along = kArcStep; along < length && largest <= stop; along += kArcStep) {
    const double tx = ux * c - uy * sn;
    uy = ux * sn + uy * c;
    ux = tx;
    if (along + 1e-12 < next) continue;
    const double d = polyline_distance(s, piece.cx + ux, piece.cy + uy, hint, stop);
    largest = std::max(largest, d);
    if (visited != nullptr) *visited += 1;
    next = along + (measuring ? kArcStep : std::max(kArcStep, stop - d));
  }
  return largest;
}

double deviation_of(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit, double stop) {
  const Span s = span_of(points, v1, v2);
  if (fit.radius == 0.0f) return line_deviation(s, stop);
  const uint32_t second = (s.first + s.count - 1) % s.n;
  return arc_deviation(s, placed_piece(fit, points, true, s.first, second), stop);
}

// The tests of pieces within the tolerance, with a count of the outline
// points and arc points they visit.
class PieceTest {
 public:
  // With `windows` (the farthest offset of a piece from each corner), each
  // piece's answer is kept and never tested again, and a piece past its
  // window is not within without a test.
  PieceTest(const ContourPoints& points, double tolerance, int32_t mode,
            const std::vector<uint32_t>* windows = nullptr)
      : points_(points), D_(tolerance), mode_(mode) {
    if (windows != nullptr) {
      windows_ = *windows;
      size_t total = 0;
      for (uint32_t w : windows_) at_.push_back(total), total += w;
      known_.assign(total, 0);
      fits_.resize(total);
    }
  }
  bool meets(uint32_t v1, uint32_t v2) {
    SegmentFit fit;
    return within(v1, v2, fit);
  }
  bool within(uint32_t v1, uint32_t v2, SegmentFit& fit) {
    if (windows_.empty()) return test(v1, v2, fit);
    const uint32_t L = points_.contour_length, offset = (v2 + L - v1) % L;
    if (offset == 0 || offset > windows_[v1]) return false;
    const size_t at = at_[v1] + offset - 1;
    if (known_[at] == 0) known_[at] = test(v1, v2, fits_[at]) ? 1 : 2;
    fit = fits_[at];
    return known_[at] == 1;
  }
  double visited() const { return visited_; }
  uint64_t tests() const { return tests_; }

 private:
  bool test(uint32_t v1, uint32_t v2, SegmentFit& fit) {
    ++tests_;
    const Span s = span_of(points_, v1, v2);
    visited_ += s.count;
    const ContourPoint &a = points_.points[v1], &b = points_.points[v2];
    if (line_deviation(s, D_ + kSlack) <= D_ + kSlack) {
      fit = SegmentFit{a.row, a.col, b.row, b.col, 0, 0, 0.0f, line_fit_error(points_, v1, v2)};
      return true;
    }
    SegmentFit arc;
    if (!fit_arc_candidate(points_, v1, v2, mode_, arc)) return false;
    visited_ += s.count;
    const uint32_t second = (s.first + s.count - 1) % s.n;
    if (arc_deviation(s, placed_piece(arc, points_, true, s.first, second), D_ + kSlack, &visited_) > D_ + kSlack)
      return false;
    fit = arc;
    return true;
  }

  const ContourPoints& points_;
  double D_;
  int32_t mode_;
  double visited_ = 0;
  uint64_t tests_ = 0;
  std::vector<uint32_t> windows_;
  std::vector<size_t> at_;      // where each corner's pieces start in known_ and fits_
  std::vector<uint8_t> known_;  // 0 untested, 1 within, 2 not
  std::vector<SegmentFit> fits_;
};

// How far round a piece from corner v1 may reach at all: the last corner
// offset before the points from v1 on leave both
//  - every line from v1: the directions from p1 that pass within D of each
//    point (a wedge, which only narrows as points are added), and
//  - every circle through p1: for a tangent direction phi at p1 and a
//    curvature k, a point at distance rho and direction alpha from p1 lies
//    within D of the circle when |k (rho^2 - D^2) - 2 rho sin(alpha - phi)|
//    <= 2D; for each of kTangents ranges of phi the curvatures left are an
//    interval, widened to hold every phi of its range, which only narrows.
// A piece within D both ways keeps its points within D of its line, or of
// its arc and so of the arc's circle: no piece reaches past the window.
// Also counts in `work` the outline points the tests of every piece within
// it would visit; stops counting (and gives L - 1) past `budget`.
struct Tangents {
  double sin[kTangents + 1], cos[kTangents + 1];  // of the ends of the ranges of phi
  Tangents() {
    for (int b = 0; b <= kTangents; ++b) {
      const double phi = 2 * 3.14159265358979323846 * b / kTangents;
      sin[b] = std::sin(phi);
      cos[b] = std::cos(phi);
    }
  }
};
const Tangents tangents;

uint32_t window_of(const ContourPoints& points, uint32_t v1, double D, double& work, double budget) {
  const uint32_t L = points.contour_length, n = outline_size(points);
  const ContourPoint* p = outline_pixels(points);
  const uint32_t first = outline_index(points, v1);
  const double x1 = p[first].col, y1 = p[first].row;
  constexpr double kPi = 3.14159265358979323846, kBin = 2 * kPi / kTangents;
  double wedge_lo = -1e9, wedge_hi = 1e9, reference = 0;
  bool wedge_set = false, wedge_alive = true;
  // One point's condition on the circles, and the ranges of phi still
  // open: first kCoarse wide ones, each split in kTangents / kCoarse once
  // few are left (the points so far applied again to the parts).
  struct Point {
    double rho, sa, ca;  // distance and direction from p1
    double slope, shift; // 2 rho / (rho^2 - D^2) and 2 D / (rho^2 - D^2)
    int peak, trough;    // the narrow ranges where sin(alpha - phi) is 1 and -1
  };
  struct Range {
    int f0, f1;  // narrow ranges f0 .. f1 - 1
    double lo, hi;
  };
  constexpr int kCoarse = 32, kSplit = kTangents / kCoarse;
  Point seen[16];
  int seen_count = 0;
  Range ranges[kTangents];
  int count = kCoarse;
  for (int r = 0; r < kCoarse; ++r) ranges[r] = {r * kSplit, (r + 1) * kSplit, -1e300, 1e300};
  bool split = false;
  auto narrow = [&](Range& r, const Point& q) {
    const double s0 = q.sa * tangents.cos[r.f0] - q.ca * tangents.sin[r.f0];
    const double s1 = q.sa * tangents.cos[r.f1] - q.ca * tangents.sin[r.f1];
    const double smax = q.peak >= r.f0 && q.peak < r.f1 ? 1 : std::max(s0, s1);
    const double smin = q.trough >= r.f0 && q.trough < r.f1 ? -1 : std::min(s0, s1);
    r.lo = std::max(r.lo, q.slope * smin - q.shift);
    r.hi = std::min(r.hi, q.slope * smax + q.shift);
    return r.lo <= r.hi + 1e-12;
  };
  auto fine_bin = [&](double angle) {
    // alpha -/+ pi/2 lies within a turn either way, where fmod leaves it be.
    if (!(std::abs(angle) < 2 * kPi)) angle = std::fmod(angle, 2 * kPi);
    if (angle < 0) angle += 2 * kPi;
    return std::min(kTangents - 1, static_cast<int>(angle / kBin));
  };
  // Only the corner points narrow the lines and circles: the points between
  // two corners lie on the straight run that joins them, whose distance from
  // a line is largest at its ends, and fewer points only widen the window.
  for (uint32_t offset = 1; offset < L; ++offset) {
    const uint32_t c = v1 + offset < L ? v1 + offset : v1 + offset - L;
    const uint32_t j = outline_index(points, c);
    work += static_cast<double>((j + n - first) % n + 1);
    if (work > budget) return L - 1;
    const double dx = p[j].col - x1, dy = p[j].row - y1, rho = std::sqrt(dx * dx + dy * dy);
    if (!(rho > D)) continue;
    const double alpha = std::atan2(dy, dx);
    if (wedge_alive) {
      const double half = std::asin(std::min(1.0, D / rho));
      if (!wedge_set) reference = alpha, wedge_set = true;
      double a = alpha - reference;
      a -= 2 * kPi * std::round(a / (2 * kPi));
      wedge_lo = std::max(wedge_lo, a - half);
      wedge_hi = std::min(wedge_hi, a + half);
      if (wedge_lo > wedge_hi + 1e-12) wedge_alive = false;
    }
    const double across = 1 / (rho * rho - D * D);
    const Point q{rho, dy / rho, dx / rho, 2 * rho * across, 2 * D * across, fine_bin(alpha - kPi / 2),
                  fine_bin(alpha + kPi / 2)};
    for (int i = 0; i < count;) {
      if (narrow(ranges[i], q)) {
        ++i;
      } else {
        ranges[i] = ranges[--count];
      }
    }
    if (!split) {
      if (seen_count < 16) seen[seen_count++] = q;
      if (count * kSplit <= kTangents / 4 || seen_count == 16) {
        // Split what is left, and apply every point seen to the parts.
        Range parts[kTangents];
        int kept = 0;
        for (int i = 0; i < count; ++i)
          for (int f = ranges[i].f0; f < ranges[i].f1; ++f) {
            Range part{f, f + 1, -1e300, 1e300};
            bool open = true;
            for (int k = 0; k < seen_count && open; ++k) open = narrow(part, seen[k]);
            if (open) parts[kept++] = part;
          }
        std::copy(parts, parts + kept, ranges);
        count = kept;
        split = true;
      }
    }
    if (!wedge_alive && count == 0) return offset > 1 ? offset - 1 : 1;
  }
  return L - 1;
}

// reach[v]: the farthest corner offset (1 .. L - 1) a piece from corner v
// was found within, the pieces to nearer corners taken as within too. Each
// corner starts from the reach of the one before, less one; the reach is
// widened by doubling steps and narrowed by halving.
void find_reaches(const ContourPoints& points, PieceTest& test, uint32_t first, uint32_t end, uint32_t stride,
                  std::vector<uint32_t>& reach, Progress* progress) {
  const uint32_t L = points.contour_length;
  uint32_t before = 0;
  for (uint32_t v = first; v < end; v += stride) {
    auto meets = [&](uint32_t offset) { return test.meets(v, (v + offset) % L); };
    uint32_t lo = 1;  // a piece to the next corner runs along a straight run of the outline
    if (before > 2 && stride == 1) {
      const uint32_t guess = before - 1;
      if (meets(guess)) {
        lo = guess;
      } else {
        uint32_t hi = guess;  // lo meets, hi does not
        while (hi - lo > 1) {
          const uint32_t mid = lo + (hi - lo) / 2;
          (meets(mid) ? lo : hi) = mid;
        }
        reach[v] = lo;
        before = lo;
        continue;
      }
    }
    uint32_t step = 1, hi = L;  // hi: the first offset known not to meet, L when none is
    while (lo + step < L) {
      if (!meets(lo + step)) {
        hi = lo + step;
        break;
      }
      lo += step;
      step *= 2;
    }
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      (meets(mid) ? lo : hi) = mid;
    }
    reach[v] = lo;
    before = lo;
    if (progress != nullptr && (v & 255) == 0) {
      progress->report("reach", 0.9 * v / L);
      progress->stop_if_cancelled();
    }
  }
}

// The fewest pieces from corner s round to s again when every piece from a
// corner u to one within its reach is taken as within: after i pieces every
// corner from s + 1 to the farthest reach of those before is reached.
uint32_t fewest_over_reaches(const std::vector<uint32_t>& reach, uint32_t s) {
  const uint64_t L = reach.size(), end = s + L;
  uint64_t scanned = s + 1, reached = std::min<uint64_t>(s + reach[s], end - 1);
  for (uint32_t count = 1;; ++count) {
    uint64_t next = reached;
    for (; scanned <= reached; ++scanned) next = std::max<uint64_t>(next, scanned + reach[scanned % L]);
    if (next >= end) return count + 1;
    if (next == reached) return std::numeric_limits<uint32_t>::max();
    reached = next;
  }
}

// The least of values over ranges, the values set one at a time.
class RangeLeast {
 public:
  explicit RangeLeast(size_t n, uint32_t none) : size_(n), tree_(2 * n, none), none_(none) {}
  void reset() { std::fill(tree_.begin(), tree_.end(), none_); }
  void set(size_t i, uint32_t value) {
    for (tree_[i += size_] = value; i > 1; i >>= 1) tree_[i >> 1] = std::min(tree_[i], tree_[i ^ 1]);
  }
  uint32_t least(size_t first, size_t last) const {  // over [first, last]
    uint32_t r = none_;
    for (size_t l = first + size_, h = last + size_ + 1; l < h; l >>= 1, h >>= 1) {
      if (l & 1) r = std::min(r, tree_[l++]);
      if (h & 1) r = std::min(r, tree_[--h]);
    }
    return r;
  }

 private:
  size_t size_;
  std::vector<uint32_t> tree_;
  uint32_t none_;
};

struct Choice {
  uint32_t arcs = std::numeric_limits<uint32_t>::max();
  double error = std::numeric_limits<double>::infinity();
  bool better_than(const Choice& o) const { return arcs < o.arcs || (arcs == o.arcs && error < o.error); }
};

}  // namespace

double two_way_deviation(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit) {
  return deviation_of(points, v1, v2, fit, std::numeric_limits<double>::infinity());
}

bool piece_within(const ContourPoints& points, uint32_t v1, uint32_t v2, double tolerance, int32_t mode,
                  SegmentFit& fit) {
  return PieceTest(points, tolerance, mode).within(v1, v2, fit);
}

StageResult<OptimumResult> fewest_within(const ContourPoints& points, double tolerance, int32_t mode,
                                         std::ostream& out, const ProgressHook* hook, const SampledWindows* sampled) {
  const uint32_t L = points.contour_length;
  OptimumResult result;
  if (L == 0) return result;
  if (L == 1) {
    const SegmentFit only = fit_piece(points, 0, 0, mode);
    const Span s = span_of(points, 0, 0);
    double largest = 0;
    for (uint32_t k = 0; k < s.count; ++k)
      largest = std::max(largest, std::hypot(s.at(k).col - only.start_col, s.at(k).row - only.start_row));
    if (largest <= tolerance + kSlack) {
      result.vertices = {0};
      result.segments = {only};
      result.total_error = only.error;
    }
    return result;
  }
  Progress progress(out, "fewest pieces within the tolerance", hook);
  try {
    // Where the tests of every piece within the windows are few enough,
    // each is tested at most once and the cycles are searched over all of
    // them; the windows take the place of the reaches.
    std::vector<uint32_t> windows(L);
    double work = 0;
    bool every = true;
    size_t next_sampled = 0;
    for (uint32_t v = 0; v < L && every; ++v) {
      while (sampled != nullptr && next_sampled < sampled->size() && (*sampled)[next_sampled].corner < v) ++next_sampled;
      const SampledWindow* known =
          sampled != nullptr && next_sampled < sampled->size() && (*sampled)[next_sampled].corner == v
              ? &(*sampled)[next_sampled]
              : nullptr;
      // A window found before counts the same work again; only where that
      // work would pass the budget is it found afresh, to stop where the
      // budget is passed.
      if (known != nullptr && known->window < L && work + known->work <= kEveryPieceBudget) {
        windows[v] = known->window;
        work += known->work;
      } else {
        windows[v] = window_of(points, v, tolerance, work, kEveryPieceBudget);
      }
      // Stop as soon as the windows so far, spread over the outline, ask
      // for too much.
      every = work <= kEveryPieceBudget && (v < 16 || work / (v + 1) * L <= 2 * kEveryPieceBudget);
    }
    PieceTest test(points, tolerance, mode, every ? &windows : nullptr);
    std::vector<uint32_t> reach(L, L - 1);
    if (every)
      reach = windows;
    else
      find_reaches(points, test, 0, L, 1, reach, &progress);

    // Every cycle has a vertex at corner 0 or a piece over it, which starts
    // before corner 0 and ends within its reach. Over the reaches of a
    // search that found them (not windows) that piece, cut to start at
    // corner 0, is within too: the end lies within corner 0's reach.
    uint32_t last_start = 0;
    if (every) {
      for (uint32_t v = 1; v < L; ++v)
        if (v + reach[v] >= L) last_start = std::max(last_start, v + reach[v] - L);
    } else {
      last_start = reach[0];
    }
    last_start = std::min(last_start, L - 1);
    // The fewest pieces over the reaches from each start: a count no cycle
    // of that start goes below.
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> floor_of(last_start + 1);
    uint32_t fewest = kNone;
    for (uint32_t s = 0; s <= last_start; ++s) fewest = std::min(fewest, floor_of[s] = fewest_over_reaches(reach, s));

    // The choice, by start: the fewest pieces, then arcs, then error at each
    // offset from the start, keeping only states that can still close the
    // cycle within `count` pieces (rest[o]: the fewest pieces from offset o
    // to the end over the reaches). At the fewest count every cycle reaches
    // each of its vertices with the fewest pieces, so one state an offset
    // holds every cycle of that count.
    struct State {
      uint32_t pieces = kNone;
      Choice so_far{0, 0};
      uint32_t from = 0;
      SegmentFit fit{};
    };
    std::vector<State> state;
    std::vector<uint32_t> rest(L + 1);
    RangeLeast least_rest(L + 1, kNone);
    Choice best;
    std::vector<uint32_t> best_vertices;
    std::vector<SegmentFit> best_segments;
    auto choose = [&](uint32_t count, bool prune) {
      for (uint32_t s = 0; s <= last_start; ++s) {
        if (prune && floor_of[s] > count) continue;
        if (!every && !best_segments.empty() && test.visited() > kChoiceBudget) break;
        progress.report("choice", 0.9 + 0.1 * s / (last_start + 1));
        progress.stop_if_cancelled();
        least_rest.reset();
        rest[L] = 0;
        least_rest.set(L, 0);
        for (uint32_t o = L; o-- > 0;) {
          const uint32_t far = std::min(o + reach[(s + o) % L], L - (o == 0 ? 1 : 0));
          const uint32_t after = least_rest.least(o + 1, far);
          rest[o] = !prune ? 0 : after == kNone ? kNone : after + 1;
          if (prune) least_rest.set(o, rest[o]);
        }
        state.assign(L + 1, State{});
        state[0].pieces = 0;
        for (uint32_t o = 0; o < L; ++o) {
          const State here = state[o];
          if (here.pieces == kNone || rest[o] == kNone || here.pieces + rest[o] > count) continue;
          const uint32_t v = (s + o) % L, far = std::min(o + reach[v], L - (o == 0 ? 1 : 0));
          // Past the budget each state takes only its farthest piece within.
          const bool frugal = !every && test.visited() > kChoiceBudget;
          for (uint32_t t = far; t > o; --t) {
            if (rest[t] == kNone || here.pieces + 1 + rest[t] > count) continue;
            SegmentFit fit;
            if (!test.within(v, (s + t) % L, fit)) continue;
            State candidate{here.pieces + 1,
                            Choice{here.so_far.arcs + (fit.radius != 0.0f ? 1u : 0u), here.so_far.error + fit.error},
                            o, fit};
            State& there = state[t];
            if (candidate.pieces < there.pieces ||
                (candidate.pieces == there.pieces && candidate.so_far.better_than(there.so_far)))
              there = candidate;
            if (frugal) break;
          }
        }
        const State& round = state[L];
        if (round.pieces == kNone || (!best_segments.empty() && round.pieces > best_segments.size())) continue;
        if (round.pieces == best_segments.size() && !round.so_far.better_than(best)) continue;
        best = round.so_far;
        best_vertices.clear();
        best_segments.clear();
        for (uint32_t o = L; o != 0; o = state[o].from) {
          best_vertices.push_back((s + state[o].from) % L);
          best_segments.push_back(state[o].fit);
        }
      }
    };
    if (every) {
      // Every piece is tested where the count asks for it: the first count
      // with a cycle is the fewest.
      for (uint32_t count = fewest; count <= L && count < fewest + 4 && best_segments.empty(); ++count)
        choose(count, true);
      // Far above the floor (or no cycle at all): every piece within the
      // windows at once.
      if (best_segments.empty()) choose(kNone - L, false);
    } else {
      choose(fewest, true);
      // Where a piece within the reach of its corner is not within after
      // all, the count over the reaches may not be had: the shortest cycle
      // over the pieces tested within.
      if (best_segments.empty()) choose(kNone - L, false);
    }
    if (best_segments.empty()) return result;  // the reaches promised a cycle no tested piece closed
    // Ascending vertices, the closing piece last.
    std::reverse(best_vertices.begin(), best_vertices.end());
    std::reverse(best_segments.begin(), best_segments.end());
    const size_t lowest = static_cast<size_t>(
        std::min_element(best_vertices.begin(), best_vertices.end()) - best_vertices.begin());
    std::rotate(best_vertices.begin(), best_vertices.begin() + lowest, best_vertices.end());
    std::rotate(best_segments.begin(), best_segments.begin() + lowest, best_segments.end());
    result.vertices = std::move(best_vertices);
    result.segments = std::move(best_segments);
    result.total_error = sum_piece_errors(result.segments);
    progress.report("choice", 1.0);
    return result;
  } catch (const optimum_steps::SearchCancelled&) {
    return StageFailure::cancelled;
  }
}

double tolerance_seconds(const ContourPoints& points, double tolerance, int32_t mode, SampledWindows* kept) {
  const uint32_t L = points.contour_length;
  if (L < 2) return 0;
  const auto start = std::chrono::steady_clock::now();
  // The windows of a sample of corners, as the search finds them: where
  // every piece within them is tested, the work is their sum.
  double sampled = 0;
  const uint32_t window_stride = std::max(1u, L / 32);
  uint32_t windows = 0;
  std::vector<std::pair<uint32_t, uint32_t>> typical;  // sampled corners and their windows
  for (uint32_t v = 0; v < L; v += window_stride, ++windows) {
    const double before = sampled;
    const uint32_t window = window_of(points, v, tolerance, sampled, kEveryPieceBudget);
    if (window < L - 1) typical.emplace_back(v, window);
    // Within the budget the window was found whole (past it, cut short).
    if (kept != nullptr && sampled <= kEveryPieceBudget)
      kept->push_back({v, window, static_cast<uint32_t>(sampled - before)});
  }
  const double work = sampled / windows * L;
  const bool every = work <= kEveryPieceBudget;
  // Where every piece within the windows is tested: about half of them
  // before the count is found, at the time a point of a few of them takes
  // (a small outline at a typical pace).
  constexpr double kSecondsPerPoint = 2e-7;
  const auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  if (every) {
    if (work < 1e6) return work * 0.5 * kSecondsPerPoint;
    // The pace of a point, timed on pieces of the length the windows give
    // (half of each sampled window), apart from the time the windows took.
    PieceTest test(points, tolerance, mode);
    const auto testing = std::chrono::steady_clock::now();
    for (size_t k = 0, step = std::max<size_t>(1, typical.size() / 16); k < typical.size(); k += step)
      test.meets(typical[k].first, (typical[k].first + std::max(1u, typical[k].second / 2)) % L);
    const double pace = test.visited() > 0 ? since(testing) / test.visited() : kSecondsPerPoint;
    return since(start) + pace * work * 0.5;
  }
  // Otherwise about four tests a corner over its reach, timed on a sample
  // of corners' reaches found from nothing, and the choice among cycles
  // within its budget.
  constexpr uint32_t kSamples = 8;
  const uint32_t stride = std::max(1u, L / kSamples);
  PieceTest test(points, tolerance, mode);
  std::vector<uint32_t> reach(L, 1);
  const auto testing = std::chrono::steady_clock::now();
  find_reaches(points, test, 0, L, stride, reach, nullptr);
  const double tests_took = since(testing);
  const double per_visit = tests_took / std::max(1.0, test.visited());
  const double per_test = tests_took / std::max<uint64_t>(1, test.tests());
  return since(start) + per_test * 4.0 * L + per_visit * kChoiceBudget * 0.25;
}

std::string tolerance_refusal(size_t outlines, uint64_t corners, double seconds, double seconds_limit) {
  if (!(seconds > seconds_limit)) return {};
  char line[256];
  std::snprintf(line, sizeof line,
                "polyarc: the fewest pieces within the tolerance over %zu outline%s (%llu corner points) would take "
                "about %.0f s, over the limit of %g s (--optimum-limit SECONDS raises it)",
                outlines, outlines == 1 ? "" : "s", static_cast<unsigned long long>(corners), seconds, seconds_limit);
  return line;
}

}  // namespace polyarc::detail
