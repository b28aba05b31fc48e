#include "optimum/optimum_curve.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "fit/arc_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kSweeps = 8;       // most improvements of a starting choice
constexpr uint32_t kBlock = 16;  // first vertices that share the floors under the rest of a choice

float rounded_down(double x) {
  float f = static_cast<float>(x);
  if (double(f) > x) f = std::nextafter(f, -kInf);
  return f;
}

// The float running sum, as the evaluation forms it.
inline float add(float total, float error) { return static_cast<float>(double(total) + double(error)); }

// A progress line at most once a second, once the curve has taken a second.
struct Progress {
  explicit Progress(std::ostream& o) : out(o) {}
  std::ostream& out;
  Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  Clock::time_point stage_start = start;
  const char* stage_name = nullptr;
  std::mutex lock;
  void report(const char* stage, double fraction) {
    const Clock::time_point now = Clock::now();
    std::lock_guard guard(lock);
    if (stage != stage_name) {
      stage_name = stage;
      stage_start = now;
    }
    if (now - start < std::chrono::seconds(1) || now - last < std::chrono::seconds(1)) return;
    last = now;
    const double spent = std::chrono::duration<double>(now - stage_start).count();
    char left[48] = "";
    if (fraction > 0.001) std::snprintf(left, sizeof left, ", about %.0f s left", spent * (1 - fraction) / fraction);
    char line[160];
    std::snprintf(line, sizeof line, "polyarc: optimum curve: %s %3.0f%% (%.0f s%s)\n", stage, 100 * fraction,
                  std::chrono::duration<double>(now - start).count(), left);
    out << line << std::flush;
  }
};

struct Piece {
  uint32_t to;
  float error;
};

template <class Work>
void on_threads(unsigned threads, const Work& work) {
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : pool) t.join();
}

// The starting choice of m pieces exactly as optimal_polygon makes it
// (evenly spaced vertices at a few offsets, then moved one at a time while
// the total falls): its total bounds the pieces of that count, and it is
// the result for that count unless the search finds a smaller total.
OptimumResult starting_choice(const ContourPoints& points, uint32_t m, int32_t mode, PieceFitMemo& memo,
                              Progress& progress, double done, double share) {
  const uint32_t L = points.contour_length;
  OptimumResult best;
  best.total_error = kInf;
  std::vector<uint32_t> trial(m);
  const uint32_t offsets = std::min<uint32_t>(L, 16);
  for (uint32_t o = 0; o < offsets; ++o) {
    const uint32_t shift = static_cast<uint32_t>(uint64_t{o} * L / (uint64_t{offsets} * m));
    for (uint32_t k = 0; k < m; ++k) trial[k] = static_cast<uint32_t>((uint64_t{k} * L / m + shift) % L);
    std::sort(trial.begin(), trial.end());
    if (std::adjacent_find(trial.begin(), trial.end()) != trial.end()) continue;
    float t = 0.0f;
    for (uint32_t k = 0; k < m; ++k) t = add(t, memo_fit_piece(memo, points, trial[k], trial[(k + 1) % m], mode).error);
    if (t < best.total_error) {
      best.total_error = t;
      best.vertices = trial;
    }
  }
  if (best.vertices.empty()) return best;
  trial = best.vertices;
  const auto error = [&](uint32_t v1, uint32_t v2) { return memo_fit_piece(memo, points, v1, v2, mode).error; };
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    for (uint32_t k = 0; k < m; ++k) {
      progress.report("starting choices", done + share * (sweep + double(k) / m) / kSweeps);
      const uint32_t before = trial[(k + m - 1) % m], after = trial[(k + 1) % m];
      const uint32_t low = k == 0 ? 0 : before + 1, high = k + 1 == m ? L - 1 : after - 1;
      double least = double(error(before, trial[k])) + error(trial[k], after);
      for (uint32_t x = low; x <= high; ++x) {
        const double pair = double(error(before, x)) + error(x, after);
        if (pair < least) {
          least = pair;
          trial[k] = x;
        }
      }
    }
    float t = 0.0f;
    for (uint32_t k = 0; k < m; ++k) t = add(t, error(trial[k], trial[(k + 1) % m]));
    if (!(t < best.total_error)) break;
    best.total_error = t;
    best.vertices = trial;
  }
  return best;
}

// The piece table below `bound`, as optimal_polygon computes it: entries at
// or above the bound only say so.
void piece_table(const ContourPoints& points, int32_t mode, float bound, const PieceFitMemo& memo, unsigned threads,
                 Progress& progress, std::vector<float>& table) {
  const uint32_t L = points.contour_length;
  table.assign(size_t{L} * L, 0.0f);
  const ContourMoments moments = contour_moments(points);
  std::atomic<uint32_t> next_row{0}, rows_done{0};
  auto work = [&]() {
    for (uint32_t a; (a = next_row.fetch_add(1)) < L;) {
      float* row = &table[size_t{a} * L];
      if (mode == kClosedFormArcs) {
        const auto batch = [&](uint32_t b, uint32_t count) {
          uint32_t j = 0;
          while (j < count && piece_error_at_least(moments, points, a, b + j, mode, bound)) ++j;
          if (j == count)
            std::fill(row + b, row + b + count, bound);
          else
            closed_form_errors_below(points, a, b, count, bound, row + b);
        };
        for (uint32_t b = 0; b < a; b += kClosedFormBatch) batch(b, std::min(kClosedFormBatch, a - b));
        for (uint32_t b = a + 1; b < L; b += kClosedFormBatch) batch(b, std::min(kClosedFormBatch, L - b));
        row[a] = piece_error_below(points, a, a, mode, bound);
        for (uint32_t b = 0; b < L; ++b)
          if (const SegmentFit* known = memo_find(memo, a, b, mode)) row[b] = known->error;
      } else {
        for (uint32_t b = 0; b < L; ++b) {
          if (const SegmentFit* known = memo_find(memo, a, b, mode))
            row[b] = known->error;
          else if (piece_error_at_least(moments, points, a, b, mode, bound))
            row[b] = bound;
          else
            row[b] = piece_error_below(points, a, b, mode, bound);
        }
      }
      progress.report("piece table", double(rows_done.fetch_add(1) + 1) / L);
    }
  };
  on_threads(std::max(1u, threads), work);
}

// Floors under the rest of a choice whose first vertex lies in [first,
// end): rest[j * L + u] (j = 1 .. M) is at most the error sum of any j
// pieces from u whose last one closes the cycle at such a first vertex,
// each piece below below[j] (a rest of j pieces serves counts of j pieces
// and more, whose pieces all lie below the largest of their bounds).
// usable[u] is sorted by error.
void rest_floors(const std::vector<float>& table, uint32_t L, uint32_t M, const std::vector<float>& below,
                 const std::vector<std::vector<Piece>>& usable, uint32_t first, uint32_t end, std::vector<float>& rest) {
  rest.assign(size_t{M + 1} * L, kInf);
  for (uint32_t u = first + 1; u < L; ++u) {
    float low = kInf;
    for (uint32_t v0 = first; v0 < end && v0 < u; ++v0)
      if (const float e = table[size_t{u} * L + v0]; e < below[1]) low = std::min(low, e);
    rest[L + u] = low;
  }
  for (uint32_t j = 2; j <= M; ++j) {
    const float* after = &rest[size_t{j - 1} * L];
    float* here = &rest[size_t{j} * L];
    const float cap = below[j];
    for (uint32_t u = first; u < L; ++u) {
      double low = INFINITY;
      for (const Piece& piece : usable[u]) {
        if (!(piece.error < cap)) break;
        low = std::min(low, double(piece.error) + after[piece.to]);
      }
      here[u] = rounded_down(low);
    }
  }
}

OptimumCurve search_curve(const ContourPoints& points, int32_t M_in, int32_t mode, PieceFitMemo& memo,
                          unsigned threads, std::ostream& progress_out) {
  const uint32_t L = points.contour_length;
  const uint32_t M = static_cast<uint32_t>(M_in);
  Progress progress(progress_out);

  // The starting choice of every count, and the bound of each: no piece at
  // or above the largest can be in a better choice of any count.
  std::vector<OptimumResult> best(M + 1);
  std::vector<float> start(M + 1, kInf);
  double weights = 0, done = 0;
  for (uint32_t m = 2; m <= M; ++m) weights += 1.0 / m;
  for (uint32_t m = 2; m <= M; ++m) {
    best[m] = starting_choice(points, m, mode, memo, progress, done / weights, 1.0 / m / weights);
    start[m] = best[m].total_error;
    done += 1.0 / m;
  }
  // below[j]: the largest bound of the counts of j pieces and more.
  std::vector<float> below(M + 2, 0.0f);
  for (uint32_t j = M; j >= 1; --j) below[j] = std::max(below[j + 1], j >= 2 ? start[j] : 0.0f);
  const float bound = below[1];

  std::vector<float> table;
  piece_table(points, mode, bound, memo, threads, progress, table);

  // Pieces u -> v (u < v) below the bound, by u, in ascending error: a
  // prefix leaves a row as soon as its pieces can serve no count.
  std::vector<std::vector<Piece>> usable(L);
  for (uint32_t u = 0; u < L; ++u) {
    progress.report("usable pieces", double(u) / L);
    for (uint32_t v = u + 1; v < L; ++v)
      if (const float e = table[size_t{u} * L + v]; e < bound) usable[u].push_back({v, e});
    std::stable_sort(usable[u].begin(), usable[u].end(),
                     [](const Piece& a, const Piece& b) { return a.error < b.error; });
  }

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
  std::vector<double> kept_share(M + 1);
  for (uint32_t m = 0; m <= M; ++m) kept_share[m] = 1 - (m + 2) * 0x1p-24;
  std::atomic<uint32_t> next_block{0};
  std::atomic<bool> out_of_memory{false};
  std::mutex found_lock;
  std::vector<float> found_total(start);
  std::vector<uint32_t> found_v0(M + 1, L);
  std::vector<std::vector<uint32_t>> found_vertices(M + 1);

  auto search = [&]() {
    try {
      std::vector<float> cur(L), next(L), limit(M + 1), totals(M + 1);
      std::vector<uint32_t> parent, lasts(M + 1);
      std::vector<float> rest;
      const auto hopeless = [&](float p, float floor, uint32_t m) {
        return !(p <= limit[m]) || (double(p) + double(floor)) * kept_share[m] > double(limit[m]);
      };
      auto run = [&](uint32_t v0, bool keep_parents) {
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
            for (const Piece& piece : usable[u]) {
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

      for (uint32_t block; (block = next_block.fetch_add(1)) * kBlock + 2 <= L;) {
        const uint32_t first = block * kBlock, end = std::min(first + kBlock, L - 1);
        const double after = double(L - first) / L;
        progress.report("search", 1 - after * after * after);
        rest_floors(table, L, M, below, usable, first, end, rest);
        for (uint32_t v0 = first; v0 < end; ++v0) {
          bool closable = false;
          for (uint32_t v = v0 + 1; v < L && !closable; ++v) closable = table[size_t{v} * L + v0] < bound;
          if (!closable) continue;
          for (uint32_t m = 2; m <= M; ++m) limit[m] = shared[m].load();
          bool useful = false;
          for (uint32_t m = 2; m <= M && !useful; ++m)
            useful = m - 1 <= L - 1 - v0 && !hopeless(0.0f, rest[size_t{m} * L + v0], m);
          if (!useful) continue;
          run(v0, false);
          std::vector<uint32_t> counts;
          for (uint32_t m = 2; m <= M; ++m)
            if (totals[m] < start[m] && totals[m] <= limit[m]) counts.push_back(m);
          if (counts.empty()) continue;
          const std::vector<float> found = totals;
          const std::vector<uint32_t> found_last = lasts;
          run(v0, true);
          for (uint32_t m : counts) {
            std::vector<uint32_t> chosen(m);
            chosen[m - 1] = found_last[m];
            for (uint32_t k = m - 1; k >= 2; --k) chosen[k - 1] = parent[size_t{k} * L + chosen[k]];
            chosen[0] = v0;
            std::lock_guard guard(found_lock);
            const float total = found[m];
            if (total < found_total[m] || (total == found_total[m] && v0 < found_v0[m])) {
              found_total[m] = total;
              found_v0[m] = v0;
              found_vertices[m] = std::move(chosen);
              if (total < shared[m].load()) shared[m].store(total);
            }
          }
        }
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  on_threads(std::max(1u, threads), search);
  if (out_of_memory) throw std::bad_alloc();

  OptimumCurve curve;
  curve.reserve(M - 1);
  for (uint32_t m = 2; m <= M; ++m) {
    OptimumResult r;
    if (!found_vertices[m].empty()) {
      r.vertices = std::move(found_vertices[m]);
      r.total_error = found_total[m];
    } else {
      r = std::move(best[m]);
    }
    r.segments.reserve(m);
    for (uint32_t k = 0; k < m; ++k)
      r.segments.push_back(memo_fit_piece(memo, points, r.vertices[k], r.vertices[(k + 1) % m], mode));
    curve.push_back(std::move(r));
  }
  return curve;
}

}  // namespace

std::optional<OptimumCurve> optimum_curve(const ContourPoints& points, int32_t M, int32_t mode, PieceFitMemo& memo,
                                          unsigned threads, std::ostream& progress) {
  if (M < 2) return OptimumCurve{};
  try {
    return search_curve(points, M, mode, memo, threads, progress);
  } catch (const std::bad_alloc&) {
    progress << "polyarc: not enough memory for the optimum curve of " << points.contour_length << " points\n";
    return std::nullopt;
  }
}

uint64_t optimum_curve_bytes(uint32_t contour_length, int32_t M, unsigned threads) {
  if (M < 2) return 0;
  const uint64_t m = static_cast<uint64_t>(M);
  // Each count's vertices and pieces, and each thread's totals per count.
  const uint64_t results = m * m * (sizeof(uint32_t) + sizeof(SegmentFit)) + std::max(1u, threads) * m * 16;
  return optimum_bytes(contour_length, M, threads) + results;
}

double optimum_curve_seconds(const ContourPoints& points, int32_t M, int32_t mode, unsigned threads) {
  if (M < 2) return 0;
  // The table is exact up to about the bound of two pieces: the estimate of
  // two pieces counts it (and little search); the search of every count
  // costs about that of M.
  return optimum_seconds(points, 2, mode, threads) + optimum_seconds(points, M, mode, threads);
}

int32_t fewest_pieces(const OptimumCurve& curve, double max_error) {
  const float limit = static_cast<float>(max_error);
  for (size_t i = 0; i < curve.size(); ++i)
    if (curve[i].total_error <= limit) return static_cast<int32_t>(i + 2);
  return 0;
}
