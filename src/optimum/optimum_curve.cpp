#include "optimum/optimum_curve.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "fit/arc_floor.h"
#include "optimum/search_steps.h"

namespace polyarc::detail {

using namespace optimum_steps;

namespace {

// The starting choice of every count 2 .. M (best[m], its total start[m])
// and the piece table exact below their bounds.
struct CurveStart {
  std::vector<OptimumResult> best;
  std::vector<float> start;
  std::vector<float> table;
};

// The starting choice of every count, and the bound of each: no piece at or
// above the largest can be in a better choice of any count. That of two
// pieces (usually the largest) comes first; the piece table is then made
// exact below it and below the totals of the evenly spaced choices of the
// other counts (at least their starting choices' totals), so that their
// starting choices read their pieces from it instead of fitting them one by
// one.
CurveStart curve_start(const ContourPoints& points, uint32_t M, FitnessMode mode, PieceFitMemo& memo, unsigned threads,
                       Progress& progress) {
  CurveStart s;
  std::vector<OptimumResult>& best = s.best;
  std::vector<float>& start = s.start;
  std::vector<float>& table = s.table;
  best.resize(M + 1);
  start.assign(M + 1, kInf);
  double weights = 0, done = 0;
  for (uint32_t m = 2; m <= M; ++m) weights += 1.0 / m;
  best[2] = starting_choice(points, 2, mode, memo, progress, "starting choices", 0.0, 0.5 / weights);
  start[2] = best[2].total_error;
  done += 0.5;
  float table_bound = start[2];
  for (uint32_t m = 3; m <= M; ++m)
    table_bound = std::max(table_bound, spaced_choice(points, m, mode, memo).total_error);
  if (!piece_table(points, mode, table_bound, memo, threads, progress, table)) throw std::bad_alloc();
  for (uint32_t m = 3; m <= M; ++m) {
    best[m] = starting_choice(points, m, mode, memo, progress, "starting choices", done / weights, 1.0 / m / weights,
                              &table, table_bound);
    start[m] = best[m].total_error;
    done += 1.0 / m;
  }
  return s;
}

// The curve of counts 2 .. M: the choice the search found for each count,
// else its starting choice, with its pieces fitted.
OptimumCurve curve_of(const ContourPoints& points, FitnessMode mode, PieceFitMemo& memo, std::vector<Found>& found,
                      std::vector<OptimumResult>& best) {
  OptimumCurve curve;
  for (size_t m = 2; m < best.size(); ++m) {
    OptimumResult r;
    if (!found[m].vertices.empty()) {
      r.vertices = std::move(found[m].vertices);
      r.total_error = found[m].total;
    } else {
      r = std::move(best[m]);
    }
    fit_segments(points, mode, memo, r);
    curve.push_back(std::move(r));
  }
  return curve;
}

OptimumCurve search_curve(const ContourPoints& points, int32_t M_in, FitnessMode mode, PieceFitMemo& memo,
                          unsigned threads, const StageReport& report, const ProgressHook* hook) {
  const uint32_t L = points.corner_count;
  const uint32_t M = static_cast<uint32_t>(M_in);
  Progress progress(report, "optimum curve", hook);
  CurveStart s = curve_start(points, M, mode, memo, threads, progress);
  std::vector<OptimumResult>& best = s.best;
  const std::vector<float>& start = s.start;
  const std::vector<float>& table = s.table;
  // below[j]: the largest bound of the counts of j pieces and more.
  std::vector<float> below(M + 2, 0.0f);
  for (uint32_t j = M; j >= 1; --j) below[j] = std::max(below[j + 1], j >= 2 ? start[j] : 0.0f);
  const float bound = below[1];

  // Pieces u -> v (u < v) below the bound, by u, in ascending error: a
  // prefix leaves a row as soon as its pieces can serve no count.
  const std::vector<std::vector<TableEdge>> usable = usable_pieces(table, L, bound, true, progress);

  // The search of optimal_polygon for every count in one pass: for every
  // first vertex v0, the smallest float prefix per (pieces k, last vertex)
  // is exact for every count, and closing the prefixes of k pieces gives
  // the totals of k + 1. A prefix is carried on while some count can still
  // use it (its floor under the rest of that count keeps it within that
  // count's best total so far), and only along pieces that keep it within
  // the largest such total. Within a row the pieces go to distinct
  // vertices, so their order changes no prefix, and every vertex still
  // keeps the first u giving its smallest prefix, as in optimal_polygon.
  std::unique_ptr<std::atomic<float>[]> shared(new std::atomic<float>[M + 1]);
  for (uint32_t m = 0; m <= M; ++m) shared[m].store(start[m]);
  std::vector<double> shares(M + 1);
  for (uint32_t m = 0; m <= M; ++m) shares[m] = kept_share(m);
  std::mutex found_lock;
  std::vector<Found> found(M + 1);
  for (uint32_t m = 0; m <= M; ++m) found[m].total = start[m], found[m].v0 = L;

  search_first_vertices(table, L, 2, M, below, usable, bound, threads, progress, [&]() {
    // A thread's layers (the prefixes of k and k + 1 pieces), the best
    // totals of the counts when its first vertex starts, the totals and last
    // vertices of its closed prefixes and, when rebuilding choices, their
    // parents.
    return [&, cur = std::vector<float>(L), next = std::vector<float>(L), limit = std::vector<float>(M + 1),
            totals = std::vector<float>(M + 1), parent = std::vector<uint32_t>(),
            lasts = std::vector<uint32_t>(M + 1)](uint32_t v0, const std::vector<float>& rest) mutable {
      const auto hopeless = [&](float p, float floor, uint32_t m) {
        return !(p <= limit[m]) || beyond_limit(p, floor, shares[m], limit[m]);
      };
      auto run = [&](bool keep_parents) {
        if (keep_parents) parent.assign(size_t{M} * L, 0);
        std::fill(cur.begin(), cur.end(), kInf);
        for (uint32_t v = v0 + 1; v < L; ++v) {
          const float e = table[size_t{v0} * L + v];
          if (e < bound) cur[v] = add(0.0f, e);
        }
        for (uint32_t k = 1;; ++k) {  // cur: prefixes of k pieces
          const uint32_t m = k + 1;   // closed here
          float low = kInf;
          uint32_t last = 0;
          for (uint32_t v = v0 + k; v < L; ++v) {
            if (!(cur[v] <= limit[m])) continue;
            const float t = add(cur[v], table[size_t{v} * L + v0]);
            if (t < low) {
              low = t;
              last = v;
            }
          }
          totals[m] = low;
          lasts[m] = last;
          if (m == M) break;
          std::fill(next.begin(), next.end(), kInf);
          const float* floors = rest.data();
          for (uint32_t u = v0 + k; u < L; ++u) {
            const float p = cur[u];
            if (p == kInf) continue;
            // The largest best total among the counts of k + 2 pieces and
            // more that this prefix can still serve.
            float cap = -1.0f;
            for (uint32_t c = k + 2; c <= M; ++c)
              if (limit[c] > cap && !hopeless(p, floors[size_t{c - k} * L + u], c)) cap = limit[c];
            if (cap < 0) continue;
            for (const TableEdge& piece : usable[u]) {
              const float t = add(p, piece.error);
              if (t > cap) break;
              if (t < next[piece.to]) {
                next[piece.to] = t;
                if (keep_parents) parent[size_t{k + 1} * L + piece.to] = u;
              }
            }
          }
          std::swap(cur, next);
        }
      };

      for (uint32_t m = 2; m <= M; ++m) limit[m] = shared[m].load();
      bool useful = false;
      for (uint32_t m = 2; m <= M && !useful; ++m)
        useful = m - 1 <= L - 1 - v0 && !hopeless(0.0f, rest[size_t{m} * L + v0], m);
      if (!useful) return;
      run(false);
      std::vector<uint32_t> counts;
      for (uint32_t m = 2; m <= M; ++m)
        if (totals[m] < start[m] && totals[m] <= limit[m]) counts.push_back(m);
      if (counts.empty()) return;
      const std::vector<float> found_total = totals;
      const std::vector<uint32_t> found_last = lasts;
      run(true);
      for (uint32_t m : counts)
        keep_if_first(found[m], found_total[m], v0, choice_of(parent, L, m, v0, found_last[m]), shared[m], found_lock);
    };
  });

  return curve_of(points, mode, memo, found, best);
}

}  // namespace

StageResult<OptimumCurve> optimum_curve(const ContourPoints& points, int32_t M, FitnessMode mode, PieceFitMemo& memo,
                                        unsigned threads, const StageReport& report, const ProgressHook* hook) {
  if (M < 2) return OptimumCurve{};
  try {
    return search_curve(points, M, mode, memo, threads, report, hook);
  } catch (const SearchCancelled&) {
    return StageFailure::cancelled;
  } catch (const std::bad_alloc&) {
    return StageError{StageFailure::out_of_memory, "not enough memory for the optimum curve of " +
                                                       std::to_string(points.corner_count) + " points"};
  }
}

uint64_t optimum_curve_bytes(uint32_t corner_count, int32_t M, unsigned threads) {
  if (M < 2) return 0;
  const uint64_t m = static_cast<uint64_t>(M);
  // Each count's vertices and pieces, and each thread's totals per count.
  const uint64_t results = m * m * (sizeof(uint32_t) + sizeof(SegmentFit)) + std::max(1u, threads) * m * 16;
  return optimum_bytes(corner_count, M, threads) + results;
}

double optimum_curve_seconds(const ContourPoints& points, int32_t M, FitnessMode mode, unsigned threads,
                             PieceFitMemo* memo) {
  if (M < 2) return 0;
  // The table is exact up to about the bound of two pieces: the estimate of
  // two pieces counts it (and little search); the search of every count
  // costs about that of M.
  return optimum_seconds(points, 2, mode, threads, memo) + optimum_seconds(points, M, mode, threads, memo);
}

int32_t fewest_pieces(const OptimumCurve& curve, double max_error) {
  const float limit = static_cast<float>(max_error);
  for (size_t i = 0; i < curve.size(); ++i)
    if (curve[i].total_error <= limit) return static_cast<int32_t>(i + 2);
  return 0;
}

}  // namespace polyarc::detail
