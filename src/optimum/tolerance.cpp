#include "optimum/tolerance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/arc_floor.h"
#include "fit/piece_fit.h"
#include "render/vector_output.h"

namespace polyarc::detail {

namespace {

// The outline points from corner v1 round to corner v2, both included.
uint32_t piece_points(const ContourPoints& points, uint32_t v1, uint32_t v2) {
  const uint32_t n = outline_size(points);
  const uint32_t first = outline_index(points, v1), second = outline_index(points, v2);
  return v1 == v2 ? n : (second + n - first) % n + 1;  // one vertex alone: all the way round
}

struct Edge {
  uint32_t to;  // second vertex
  float error;  // the piece's error
};

}  // namespace

double piece_deviation(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit, double stop) {
  // The piece alone on an outline of its own points, so that vector_pieces
  // places its arc on the side where they lie.
  const uint32_t n = outline_size(points), count = piece_points(points, v1, v2);
  const ContourPoint* all = outline_pixels(points);
  ContourPoints own;
  own.points = {points.points[v1], points.points[v2]};
  own.contour_length = 2;
  own.pixels.reserve(count);
  for (uint32_t k = 0, j = outline_index(points, v1); k < count; ++k, j = j + 1 == n ? 0 : j + 1)
    own.pixels.push_back(all[j]);
  own.pixel_index = {0, count - 1};
  const std::vector<VectorPiece> piece = vector_pieces({fit}, own);
  double largest = 0;
  for (const ContourPoint& p : own.pixels) {
    largest = std::max(largest, distance_from_piece(piece[0], p.col, p.row));
    if (largest > stop) break;
  }
  return largest;
}

OptimumResult fewest_within(const ContourPoints& points, double tolerance, int32_t mode, PieceFitMemo& memo) {
  const uint32_t L = points.contour_length;
  OptimumResult result;
  if (L == 0) return result;
  if (L == 1) {
    const SegmentFit only = memo_fit_piece(memo, points, 0, 0, mode);
    if (piece_deviation(points, 0, 0, only, tolerance) <= tolerance) {
      result.vertices = {0};
      result.segments = {only};
      result.total_error = only.error;
    }
    return result;
  }
  // Every piece that meets the tolerance, by first vertex. A piece whose
  // points all lie within D of it sums at most count x D^2 (with room for
  // the float rounding), so a floor above that rules it out unfitted.
  const ContourMoments moments = contour_moments(points);
  const double d2 = tolerance * tolerance;
  std::vector<std::vector<Edge>> edges(L);
  for (uint32_t v1 = 0; v1 < L; ++v1) {
    for (uint32_t k = 1; k < L; ++k) {
      const uint32_t v2 = v1 + k < L ? v1 + k : v1 + k - L;
      const double room = static_cast<double>(piece_points(points, v1, v2)) * d2;
      const float limit = static_cast<float>(room * (1 + 1e-4) + 1e-3);
      if (piece_error_floor(moments, points, v1, v2, mode, limit) >= limit) continue;
      if (piece_error_below(points, v1, v2, mode, limit) >= limit) continue;
      const SegmentFit fit = memo_fit_piece(memo, points, v1, v2, mode);
      if (piece_deviation(points, v1, v2, fit, tolerance) <= tolerance) edges[v1].push_back({v2, fit.error});
    }
  }
  // Every cycle has a piece that passes over vertex 0 or ends on it, so one
  // of its vertices lies in 0 .. the farthest end of such a piece: the
  // shortest cycle is the best of the shortest paths round from each of
  // those.
  uint32_t last_start = 0;
  for (uint32_t v1 = 1; v1 < L; ++v1)
    for (const Edge& e : edges[v1])
      if (e.to < v1) last_start = std::max(last_start, e.to);
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  struct State {
    uint32_t pieces = kNone;
    double error = 0;
    uint32_t from = 0;  // offset of the previous vertex
  };
  std::vector<State> state(static_cast<size_t>(L) + 1);
  uint32_t best_pieces = kNone;
  double best_error = 0;
  std::vector<uint32_t> best_offsets;
  uint32_t best_start = 0;
  for (uint32_t s = 0; s <= last_start; ++s) {
    std::fill(state.begin(), state.end(), State{});
    state[0].pieces = 0;
    for (uint32_t o = 0; o < L; ++o) {
      if (state[o].pieces == kNone || state[o].pieces + 1 > best_pieces) continue;
      const uint32_t v = s + o < L ? s + o : s + o - L;
      for (const Edge& e : edges[v]) {
        const uint32_t reach = o + (e.to + L - v) % L;
        if (reach > L || (reach == L && o == 0)) continue;
        State candidate{state[o].pieces + 1, state[o].error + e.error, o};
        State& at = state[reach];
        if (candidate.pieces < at.pieces || (candidate.pieces == at.pieces && candidate.error < at.error))
          at = candidate;
      }
    }
    const State& round = state[L];
    if (round.pieces == kNone) continue;
    if (round.pieces < best_pieces || (round.pieces == best_pieces && round.error < best_error)) {
      best_pieces = round.pieces;
      best_error = round.error;
      best_start = s;
      best_offsets.clear();
      for (uint32_t o = L; o != 0; o = state[o].from) best_offsets.push_back(state[o].from);
    }
  }
  if (best_pieces == kNone) return result;
  for (uint32_t o : best_offsets) result.vertices.push_back(best_start + o < L ? best_start + o : best_start + o - L);
  std::sort(result.vertices.begin(), result.vertices.end());
  for (size_t i = 0; i < result.vertices.size(); ++i) {
    const uint32_t v1 = result.vertices[i], v2 = result.vertices[(i + 1) % result.vertices.size()];
    result.segments.push_back(memo_fit_piece(memo, points, v1, v2, mode));
    result.total_error = add_piece_error(result.total_error, result.segments.back().error);
  }
  return result;
}

}  // namespace polyarc::detail
