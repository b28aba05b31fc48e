#include "optimum/optimum.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "fit/arc_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kSweeps = 8;  // most improvements of the starting choice
constexpr uint32_t kBlock = 16;  // first vertices that share the floors under the rest of a choice

// The largest float not above x.
float rounded_down(double x) {
  float f = static_cast<float>(x);
  if (double(f) > x) f = std::nextafter(f, -kInf);
  return f;
}

// The float running sum, as the evaluation forms it.
inline float add(float total, float error) { return add_piece_error(total, error); }

// Prints a progress line at most once a second, and only once the search
// has taken a second: the stage, its share done and the time it has left
// at the pace so far.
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
    std::snprintf(line, sizeof line, "polyarc: optimum: %s %3.0f%% (%.0f s%s)\n", stage, 100 * fraction,
                  std::chrono::duration<double>(now - start).count(), left);
    out << line << std::flush;
  }
};

// A piece u -> v (u < v) below the bound, listed under u.
struct Piece {
  uint32_t to;  // v
  float error;  // of u -> v
};

// Floors under the rest of a choice whose first vertex lies in
// [first, end): rest[j * L + u] (j = 1 .. m) is at most the error sum of any
// j pieces from vertex u whose last one closes the cycle at such a first
// vertex, every piece below `start` (table entries from `start` on only say
// so). The closing pieces come first, then one layer per piece, each stored
// rounded down.
void rest_floors(const std::vector<float>& table, uint32_t L, uint32_t m, float start,
                 const std::vector<std::vector<Piece>>& usable, uint32_t first, uint32_t end, std::vector<float>& rest) {
  rest.assign(size_t{m + 1} * L, kInf);
  for (uint32_t u = first + 1; u < L; ++u) {
    float low = kInf;
    for (uint32_t v0 = first; v0 < end && v0 < u; ++v0)
      if (const float e = table[size_t{u} * L + v0]; e < start) low = std::min(low, e);
    rest[L + u] = low;
  }
  for (uint32_t j = 2; j <= m; ++j) {
    const float* after = &rest[size_t{j - 1} * L];
    float* here = &rest[size_t{j} * L];
    for (uint32_t u = first; u < L; ++u) {
      double low = INFINITY;
      for (const Piece& piece : usable[u]) low = std::min(low, double(piece.error) + after[piece.to]);
      here[u] = rounded_down(low);
    }
  }
}

// Runs `work` on up to `threads` threads, this one included, and waits for
// them all. When fewer threads can be started, the ones started share the
// work. `work` must not throw.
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

std::optional<OptimumResult> search_optimum(const ContourPoints& points, int32_t M, int32_t mode, PieceFitMemo& memo,
                                            unsigned threads, std::ostream& progress_out) {
  const uint32_t L = points.contour_length;
  const uint32_t m = static_cast<uint32_t>(M);
  Progress progress(progress_out);

  // Upper bound from evenly spaced choices at a few offsets, fitted
  // directly, then improved; pieces at or above it can be in no better
  // choice.
  OptimumResult best;
  float bound = kInf;
  if (m >= 2) {
    std::vector<uint32_t> trial(m);
    const uint32_t offsets = std::min<uint32_t>(L, 16);
    for (uint32_t o = 0; o < offsets; ++o) {
      const uint32_t shift = static_cast<uint32_t>(uint64_t{o} * L / (uint64_t{offsets} * m));
      for (uint32_t k = 0; k < m; ++k) trial[k] = static_cast<uint32_t>((uint64_t{k} * L / m + shift) % L);
      std::sort(trial.begin(), trial.end());
      if (std::adjacent_find(trial.begin(), trial.end()) != trial.end()) continue;
      float t = 0.0f;
      for (uint32_t k = 0; k < m; ++k) t = add(t, memo_fit_piece(memo, points, trial[k], trial[(k + 1) % m], mode).error);
      if (t < bound) {
        bound = t;
        best.vertices = trial;
        best.total_error = t;
      }
    }
  }
  // A tighter bound lets far more pieces be shown hopeless: move one vertex
  // at a time to the place between its neighbours where its two pieces fit
  // best, for as long as the total falls (a few sweeps).
  if (m >= 2 && !best.vertices.empty()) {
    std::vector<uint32_t> trial = best.vertices;
    const auto error = [&](uint32_t v1, uint32_t v2) { return memo_fit_piece(memo, points, v1, v2, mode).error; };
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
      for (uint32_t k = 0; k < m; ++k) {
        progress.report("starting choice", (sweep + double(k) / m) / kSweeps);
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
      if (!(t < bound)) break;
      bound = t;
      best.vertices = trial;
      best.total_error = t;
    }
  }

  if (m == 1) {  // one vertex: its piece covers no points, wherever it is
    best.vertices = {0};
    best.segments = {memo_fit_piece(memo, points, 0, 0, mode)};
    best.total_error = add(0.0f, best.segments[0].error);
    return best;
  }

  // Piece table: error of every piece a -> b (a < b regular, a >= b closing);
  // an entry at or above the bound only says so.
  std::vector<float> table;
  try {
    table.assign(size_t{L} * L, 0.0f);
  } catch (const std::bad_alloc&) {
    progress_out << "polyarc: not enough memory for the piece table of " << L << " points\n";
    return std::nullopt;
  }
  // Exact sums of the points' coordinates, for skipping hopeless pieces.
  const ContourMoments moments = contour_moments(points);
  {
    threads = std::max(1u, threads);
    std::atomic<uint32_t> next_row{0}, rows_done{0};
    auto work = [&]() {
      for (uint32_t a; (a = next_row.fetch_add(1)) < L;) {
        float* row = &table[size_t{a} * L];
        if (mode == kClosedFormArcs) {
          // The closing pieces below a, the regular ones above it, each in
          // batches summed side by side, unless every piece of the batch
          // can be shown to reach the bound without fitting it.
          const auto batch = [&](uint32_t b, uint32_t count) {
            uint32_t j = 0;
            while (j < count && piece_error_at_least(moments, points, a, b + j, mode, bound)) ++j;
            if (j == count)
              std::fill(row + b, row + b + count, bound);
            else
              closed_form_errors_below(points, a, b, count, bound, row + b, LaneWidth::kBest, &moments);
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
    on_threads(threads, work);
  }

  {
    // Pieces worth keeping: u -> v (u < v) below the bound, by u, with
    // their errors, so that the search reads them in a row.
    std::vector<std::vector<Piece>> usable(L);
    for (uint32_t u = 0; u < L; ++u) {
      progress.report("usable pieces", double(u) / L);
      for (uint32_t v = u + 1; v < L; ++v)
        if (const float e = table[size_t{u} * L + v]; e < bound) usable[u].push_back({v, e});
    }

    // For every first vertex v0, the smallest float prefix per (pieces, last
    // vertex): a smaller prefix never gives a larger total, so this is exact.
    // Each prefix is carried along its pieces in ascending u, so every v
    // keeps the first u that gives its smallest prefix. The first vertices
    // are shared among the threads; prefixes above the best total found so
    // far (`shared`, a snapshot per run) are dropped. A run keeps every
    // prefix of its own best total as long as the snapshot is not below it,
    // so its choice does not depend on when it ran, and the smallest total
    // of the smallest first vertex is the one the search in order returns.
    const float start = bound;  // table entries below it are exact
    std::atomic<float> shared{start};
    std::atomic<uint32_t> next_block{0};
    // A prefix p with a floor f under the rest gives a float total of at
    // least (p + f) (1 - 2^-24)^m: above the limit, it can be dropped.
    const double kept_share = 1 - (m + 2) * 0x1p-24;
    const auto hopeless = [&](float p, float floor, float limit) {
      return (double(p) + double(floor)) * kept_share > double(limit);
    };
    std::atomic<bool> out_of_memory{false};
    std::mutex found_lock;
    float found_total = start;
    uint32_t found_v0 = L;
    std::vector<uint32_t> found_vertices;
    auto search = [&]() {
      try {
        std::vector<float> cur(L), next(L);
        std::vector<uint32_t> parent;  // filled only when rebuilding a choice
        std::vector<float> rest;       // floors under the rest of a choice, see below
        auto run = [&](uint32_t v0, float limit, bool keep_parents) -> std::pair<float, uint32_t> {
          if (keep_parents) parent.assign(size_t{m} * L, 0);
          std::fill(cur.begin(), cur.end(), kInf);
          for (uint32_t v = v0 + 1; v < L; ++v) {
            const float e = table[size_t{v0} * L + v];
            if (e < start) cur[v] = add(0.0f, e);
          }
          for (uint32_t k = 2; k < m; ++k) {
            std::fill(next.begin(), next.end(), kInf);
            for (uint32_t u = v0 + k - 1; u < L; ++u) {
              const float p = cur[u];
              if (!(p <= limit) || hopeless(p, rest[size_t{m - k + 1} * L + u], limit)) continue;
              for (const Piece& piece : usable[u]) {
                const float t = add(p, piece.error);
                if (t < next[piece.to]) {
                  next[piece.to] = t;
                  if (keep_parents) parent[size_t{k} * L + piece.to] = u;
                }
              }
            }
            std::swap(cur, next);
          }
          float low = kInf;
          uint32_t last = 0;
          for (uint32_t v = v0 + m - 1; v < L; ++v) {
            if (!(cur[v] <= limit)) continue;
            const float t = add(cur[v], table[size_t{v} * L + v0]);
            if (t < low) {
              low = t;
              last = v;
            }
          }
          return {low, last};
        };

        // The first vertices are taken a block at a time, each block with
        // its floors under the rest of a choice.
        for (uint32_t block; (block = next_block.fetch_add(1)) * kBlock + m <= L;) {
          const uint32_t first = block * kBlock, end = std::min(first + kBlock, L - m + 1);
          // The work of a first vertex falls with the cube of the points
          // after it.
          const double after = double(L - first) / L;
          progress.report("search", 1 - after * after * after);
          rest_floors(table, L, m, start, usable, first, end, rest);
          for (uint32_t v0 = first; v0 < end; ++v0) {
            // Skip a first vertex that no closing piece below the bound
            // reaches, or whose every choice is shown to be above the best
            // total.
            bool closable = false;
            for (uint32_t v = v0 + m - 1; v < L && !closable; ++v) closable = table[size_t{v} * L + v0] < start;
            if (!closable) continue;
            const float limit = shared.load();
            if (hopeless(0.0f, rest[size_t{m} * L + v0], limit)) continue;
            const auto [total, last] = run(v0, limit, false);
            if (!(total < start && total <= limit)) continue;
            run(v0, limit, true);
            std::vector<uint32_t> chosen(m);
            chosen[m - 1] = last;
            for (uint32_t k = m - 1; k >= 2; --k) chosen[k - 1] = parent[size_t{k} * L + chosen[k]];
            chosen[0] = v0;
            std::lock_guard guard(found_lock);
            if (total < found_total || (total == found_total && v0 < found_v0)) {
              found_total = total;
              found_v0 = v0;
              found_vertices = std::move(chosen);
              if (total < shared.load()) shared.store(total);
            }
          }
        }
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    };
    on_threads(threads, search);
    if (out_of_memory) throw std::bad_alloc();
    if (!found_vertices.empty()) {
      best.vertices = std::move(found_vertices);
      best.total_error = found_total;
    }
  }

  best.segments.reserve(m);
  for (uint32_t k = 0; k < m; ++k)
    best.segments.push_back(memo_fit_piece(memo, points, best.vertices[k], best.vertices[(k + 1) % m], mode));
  return best;
}

}  // namespace

std::optional<OptimumResult> optimal_polygon(const ContourPoints& points, int32_t M, int32_t mode,
                                             PieceFitMemo& memo, unsigned threads, std::ostream& progress_out) {
  try {
    return search_optimum(points, M, mode, memo, threads, progress_out);
  } catch (const std::bad_alloc&) {
    progress_out << "polyarc: not enough memory for the optimum of " << points.contour_length << " points\n";
    return std::nullopt;
  }
}

std::vector<float> optimum_rest_floors(const ContourPoints& points, int32_t M, int32_t mode, uint32_t first,
                                       uint32_t end) {
  const uint32_t L = points.contour_length, m = static_cast<uint32_t>(M);
  std::vector<float> table(size_t{L} * L);
  std::vector<std::vector<Piece>> usable(L);
  for (uint32_t a = 0; a < L; ++a)
    for (uint32_t b = 0; b < L; ++b) {
      table[size_t{a} * L + b] = fit_piece(points, a, b, mode).error;
      if (a < b) usable[a].push_back({b, table[size_t{a} * L + b]});
    }
  std::vector<float> rest;
  rest_floors(table, L, m, kInf, usable, first, end, rest);
  return rest;
}

uint64_t optimum_bytes(uint32_t contour_length, int32_t M, unsigned threads) {
  if (M <= 1) return 0;
  const uint64_t L = contour_length, m = static_cast<uint64_t>(M), t = std::max(1u, threads);
  const uint64_t table = L * L * sizeof(float);
  const uint64_t lists = L * (L - 1) / 2 * 8 + L * 32;   // every regular piece below the bound, at most
  const uint64_t moments = (L + 1) * 9 * 16 + L * 16 * 21;  // running sums and boxes
  const uint64_t layers = t * (2 * L + 2 * (m + 1) * L) * sizeof(float);  // layers, parents, floors
  return table + lists + moments + layers;
}

double optimum_seconds(const ContourPoints& points, int32_t M, int32_t mode, unsigned threads) {
  const uint32_t L = points.contour_length;
  if (M <= 1 || L < 2) return 0;
  const uint32_t m = static_cast<uint32_t>(M);
  const double t = std::max(1u, threads);
  const Clock::time_point begin = Clock::now();
  const auto since = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };

  // One evenly spaced choice: its total bounds the sample's pieces, and its
  // time gives the cost of fitting a point, from which the starting
  // choice's sweeps are counted (each tries about 2 L / M places for each
  // of the M vertices, two pieces of about L / M points at each).
  float bound = 0.0f;
  for (uint32_t k = 0; k < m; ++k)
    bound = add(bound, fit_piece(points, static_cast<uint32_t>(uint64_t{k} * L / m),
                                 static_cast<uint32_t>(uint64_t{(k + 1) % m} * L / m), mode).error);
  const double per_point = since(begin) / L;
  const double start = 16 * L * per_point + 3 * 4.0 * L * L / m * per_point;

  // A sample of pieces spread over the table, fitted as the table fits
  // them, for at most a tenth of a second.
  const Clock::time_point sampling = Clock::now();
  const ContourMoments moments = contour_moments(points);
  const uint32_t most = 256;
  uint32_t fitted = 0, regular = 0, below = 0;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % L);
  };
  while (fitted < most && (fitted < 8 || since(sampling) < 0.1)) {
    const uint32_t a = next(), b = next();
    if (a == b) continue;
    ++fitted;
    const bool hopeless = piece_error_at_least(moments, points, a, b, mode, bound);
    const float e = hopeless ? bound : piece_error_below(points, a, b, mode, bound);
    if (a < b) {
      ++regular;
      below += e < bound;
    }
  }
  const double table = double(L) * L * since(sampling) / fitted / t;

  // The search: for each first vertex, M - 2 layers over the usable pieces
  // after it (a third of them on average), a few nanoseconds each.
  const double usable = regular == 0 ? 0.5 : double(below) / regular;
  const double pieces = usable * L * (L - 1) / 2;
  const double search = (m - 2.0) * pieces * L / 3 * 4e-9 / t;
  return start + table + search;
}

std::string optimum_refusal(uint32_t contour_length, const OptimumEstimate& estimate, uint64_t memory_budget,
                            double seconds_limit) {
  char line[256];
  if (estimate.bytes > memory_budget) {
    std::snprintf(line, sizeof line,
                  "polyarc: the optimum of %u corner points needs about %.1f GiB of memory, over the budget of "
                  "%.1f GiB",
                  contour_length, estimate.bytes / 1073741824.0, memory_budget / 1073741824.0);
    return line;
  }
  if (estimate.seconds > seconds_limit) {
    std::snprintf(line, sizeof line,
                  "polyarc: the optimum of %u corner points would take about %.0f s, over the limit of %g s "
                  "(--optimum-limit SECONDS raises it)",
                  contour_length, estimate.seconds, seconds_limit);
    return line;
  }
  return {};
}
