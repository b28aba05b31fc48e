#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/piece_fit.h"
#include "optimum/tolerance_steps.h"
#include "pieces/vector_piece.h"

namespace polyarc::detail::tolerance_steps {

namespace {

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
  // What the check found of a point on the way: its offset from the
  // centre, its squared distance from it, and whether the sector holds it
  // (-1 when that was not asked).
  struct Seen {
    double wx, wy, c2;
    int in_sector;
  };
  // The point's distance from the arc when it is within `stop`, else infinity.
  double operator()(const ContourPoint& q) const {
    Seen seen;
    return measure(q, seen);
  }
  double measure(const ContourPoint& q, Seen& seen) const {
    const double wx = q.col - piece.cx, wy = q.row - piece.cy, c2 = wx * wx + wy * wy;
    seen = {wx, wy, c2, -1};
    const bool near_circle = c2 >= inner2 && c2 <= outer2;
    const double e1 = square_of(q.col - piece.x1) + square_of(q.row - piece.y1);
    const double e2 = square_of(q.col - piece.x2) + square_of(q.row - piece.y2);
    const bool near_end = std::min(e1, e2) <= stop2;
    if (near_circle && near_end) return 0;
    // (Near a vertex yet off the circle only by rounding.)
    if (!near_circle) return near_end ? distance_from_piece(piece, q.col, q.row) : kFar;
    // Off the sector a point's nearest point of the arc is a vertex.
    seen.in_sector = sector.holds(wx, wy);
    if (!seen.in_sector) return kFar;
    return std::abs(std::sqrt(c2) - piece.r);
  }
};

// Whether some outline point of the span lies, as ArcPointCheck judges it,
// farther than `stop` from the circle the arc `fit` is placed on and from
// both its vertices, and so from the arc: the arc is then not within, and
// need not be placed (every eighth point first, as arc_deviation looks;
// docs/bounds.md, §12).
bool strays_from_circle(const Span& s, const SegmentFit& fit, double stop) {
  const PlacedCircle c = placed_circle(fit);
  const double x1 = fit.start_col, y1 = fit.start_row, x2 = fit.end_col, y2 = fit.end_row;
  const double stop2 = stop * stop, inner2 = square_of(std::max(0.0, c.r - stop)), outer2 = square_of(c.r + stop);
  const auto strays = [&](const ContourPoint& q) {
    const double wx = q.col - c.cx, wy = q.row - c.cy, c2 = wx * wx + wy * wy;
    if (c2 >= inner2 && c2 <= outer2) return false;
    const double e1 = square_of(q.col - x1) + square_of(q.row - y1);
    const double e2 = square_of(q.col - x2) + square_of(q.row - y2);
    return !(std::min(e1, e2) <= stop2);
  };
  constexpr uint32_t kSparse = 8;
  for (uint32_t k = kSparse / 2; k < s.count; k += kSparse)
    if (strays(s.at(k))) return true;
  for (uint32_t k = 0; k < s.count; ++k)
    if (strays(s.at(k))) return true;
  return false;
}

// Whether every point of a placed arc is within `stop` of the span's
// polyline, as far as the outline points, given in turn, show it. Each lies d
// from its foot (its nearest point of the arc); the arc between the feet of
// two neighbouring points lies within its sagitta of the chord joining the
// feet, and that chord within the larger d of the segment joining the
// points. Where that sum stays within `stop` for every neighbouring pair
// (the vertices stand for the feet before the first point and after the
// last), no point of the arc is farther, and the walk along it would find
// none; where it does not, the walk decides.
class ArcHug {
 public:
  ArcHug(const Span& s, const VectorPiece& piece, double stop)
      : piece_(piece), sector_(piece), stop_(stop), margin_(1e-9 * std::max(1.0, piece.r)),
        e1x_(sector_.x1 / piece.r), e1y_(sector_.y1 / piece.r), e2x_(sector_.x2 / piece.r),
        e2y_(sector_.y2 / piece.r), ex_(e1x_), ey_(e1y_),
        d_(std::hypot(s.at(0).col - piece.x1, s.at(0).row - piece.y1)), holds_(piece.r > 0) {
    // Two feet on the arc less than half a turn apart are joined by the
    // arc the short way, unless that way passes the arc's gap: through the
    // middle of the gap, opposite the middle of the arc.
    const double half = sector_.turn * piece.sweep / 2, c = std::cos(half), sn = std::sin(half);
    gx_ = -(e1x_ * c - e1y_ * sn);
    gy_ = -(e1x_ * sn + e1y_ * c);
  }
  bool holds() const { return holds_; }
  // The next outline point, as ArcPointCheck::measure saw it (the same
  // offset from the centre, and the sector's answer when it asked).
  bool add(const ContourPoint& q, const ArcPointCheck::Seen& seen) {
    const double wx = seen.wx, wy = seen.wy, rho = std::sqrt(seen.c2);
    if (rho > 0 && (seen.in_sector >= 0 ? seen.in_sector == 1 : sector_.holds(wx, wy)))
      return step(wx / rho, wy / rho, std::abs(rho - piece_.r));
    const double d1 = std::hypot(q.col - piece_.x1, q.row - piece_.y1);
    const double d2 = std::hypot(q.col - piece_.x2, q.row - piece_.y2);
    return d1 <= d2 ? step(e1x_, e1y_, d1) : step(e2x_, e2y_, d2);
  }
  // After the last point: the second vertex as the last foot.
  bool finish(const ContourPoint& last) {
    return holds_ && step(e2x_, e2y_, std::hypot(last.col - piece_.x2, last.row - piece_.y2));
  }

 private:
  bool step(double fx, double fy, double fd) {
    constexpr double kWidest = 0.5;  // radians between neighbouring feet
    static const double closest = std::cos(kWidest);
    const double cosine = ex_ * fx + ey_ * fy;
    const double turn = ex_ * fy - ey_ * fx, to_gap = ex_ * gy_ - ey_ * gx_, from_gap = gx_ * fy - gy_ * fx;
    const bool across = turn >= 0 ? to_gap >= 0 && from_gap >= 0 : to_gap <= 0 && from_gap <= 0;
    if (!(cosine >= closest) || across) return holds_ = false;
    const double half_cosine = std::sqrt((1 + cosine) / 2);
    const double sagitta = piece_.r * (1 - cosine) / 2 / (1 + half_cosine);
    holds_ = std::max(d_, fd) + sagitta + margin_ <= stop_;
    ex_ = fx, ey_ = fy, d_ = fd;
    return holds_;
  }

  const VectorPiece& piece_;
  Sector sector_;
  double stop_, margin_;
  double e1x_, e1y_, e2x_, e2y_;  // the vertices' directions from the centre
  double gx_ = 0, gy_ = 0;        // the direction of the middle of the gap
  double ex_, ey_, d_;            // the foot before, and its point's distance
  bool holds_;
};

// The two ways for a placed arc, stopping past `stop`.
// (`sparse` false: every point is known to lie near the arc's circle or a
// vertex, which the sparse pass would mostly look at again.)
double arc_deviation(const Span& s, const VectorPiece& piece, double stop, double* visited = nullptr,
                     bool sparse = true) {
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
    for (uint32_t k = kSparse / 2; sparse && k < s.count; k += kSparse)
      if (check(s.at(k)) > stop) return std::numeric_limits<double>::infinity();
    ArcHug hug(s, piece, stop);
    for (uint32_t k = 0; k < s.count; ++k) {
      ArcPointCheck::Seen seen;
      largest = std::max(largest, check.measure(s.at(k), seen));
      if (largest > stop) return largest;
      if (hug.holds()) hug.add(s.at(k), seen);
    }
    if (hug.finish(s.at(s.count - 1))) {
      if (visited != nullptr) *visited += s.count;
      return largest;
    }
  }
  if (largest > stop) return largest;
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

}  // namespace

double deviation_of(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit, double stop) {
  const Span s = span_of(points, v1, v2);
  if (fit.radius == 0.0f) return line_deviation(s, stop);
  const uint32_t second = (s.first + s.count - 1) % s.n;
  return arc_deviation(s, placed_piece(fit, points, true, s.first, second), stop);
}

PieceTest::PieceTest(const ContourPoints& points, double tolerance, FitnessMode mode,
                     const std::vector<uint32_t>* windows)
    : points_(points), D_(tolerance), mode_(mode) {
  if (windows != nullptr) {
    windows_ = *windows;
    size_t total = 0;
    for (uint32_t w : windows_) at_.push_back(total), total += w;
    known_.assign(total, 0);
    fits_.reset(new SegmentFit[total]);  // left unset: most are never asked for
  }
}

bool PieceTest::lower_past_failures(std::vector<uint32_t>& reach) {
  if (tests_ == tests_when_lowered_) return false;
  tests_when_lowered_ = tests_;
  bool lowered = false;
  for (size_t v = 0; v < windows_.size(); ++v)
    for (; reach[v] > 1 && known_[at_[v] + reach[v] - 1] == 2; --reach[v]) lowered = true;
  return lowered;
}

bool PieceTest::test(uint32_t v1, uint32_t v2, SegmentFit& fit) {
  ++tests_;
  const Span s = span_of(points_, v1, v2);
  visited_ += s.count;
  const ContourPoint &a = points_.points[v1], &b = points_.points[v2];
  if (line_deviation(s, D_ + kSlack) <= D_ + kSlack) {
    fit = SegmentFit{a.row, a.col, b.row, b.col, 0, 0, 0.0f, line_fit_error(points_, v1, v2)};
    return true;
  }
  // The arc's error is summed only for an arc within.
  const uint32_t second = (s.first + s.count - 1) % s.n;
  SegmentFit arc;
  const bool within = fit_arc_candidate_if(points_, v1, v2, mode_, arc, [&](const SegmentFit& shape) {
    visited_ += s.count;
    // Most arcs that stray leave the circle they lie on: told without
    // placing them.
    const bool placed_as_arc =
        shape.radius != 0.0f && !(shape.start_col == shape.end_col && shape.start_row == shape.end_row);
    if (placed_as_arc && strays_from_circle(s, shape, D_ + kSlack)) return false;
    return arc_deviation(s, placed_piece(shape, points_, true, s.first, second), D_ + kSlack, &visited_,
                         !placed_as_arc) <= D_ + kSlack;
  });
  if (within) fit = arc;
  return within;
}

}  // namespace polyarc::detail::tolerance_steps
