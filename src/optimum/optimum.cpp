#include "optimum/optimum.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "fit/arc_floor.h"
#include "optimum/search_steps.h"

namespace polyarc::detail {

using namespace optimum_steps;

namespace {
// For every first vertex v0, the smallest float prefix per (pieces, last
// vertex): a smaller prefix never gives a larger total, so this is exact.
// Each prefix is carried along its pieces in ascending u, so every v keeps
// the first u that gives its smallest prefix. The first vertices are shared
// among the threads; prefixes above the best total found so far (`shared`,
// a snapshot per run) are dropped. A run keeps every prefix of its own best
// total as long as the snapshot is not below it, so its choice does not
// depend on when it ran, and the smallest total of the smallest first
// vertex is the one the search in order returns. Table entries below
// `start` are exact.
Found search_choices(const std::vector<float>& table, uint32_t L, uint32_t m, float start,
                     const std::vector<std::vector<TableEdge>>& usable, unsigned threads, Progress& progress) {
  const std::vector<float> below(m + 1, start);
  std::atomic<float> shared{start};
  const double share = kept_share(m);
  std::mutex found_lock;
  Found found;
  found.total = start;
  found.v0 = L;
  search_first_vertices(table, L, m, m, below, usable, start, threads, progress, [&]() {
    // A thread's layers (the prefixes of k and k + 1 pieces) and, when
    // rebuilding a choice, their parents.
    return [&, cur = std::vector<float>(L), next = std::vector<float>(L), parent = std::vector<uint32_t>()](
               uint32_t v0, const std::vector<float>& rest) mutable {
      auto run = [&](float limit, bool keep_parents) -> std::pair<float, uint32_t> {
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
            if (!(p <= limit) || beyond_limit(p, rest[size_t{m - k + 1} * L + u], share, limit)) continue;
            for (const TableEdge& piece : usable[u]) {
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
      // Skip a first vertex whose every choice is shown to be above the
      // best total.
      const float limit = shared.load();
      if (beyond_limit(0.0f, rest[size_t{m} * L + v0], share, limit)) return;
      const auto [total, last] = run(limit, false);
      if (!(total < start && total <= limit)) return;
      run(limit, true);
      keep_if_first(found, total, v0, choice_of(parent, L, m, v0, last), shared, found_lock);
    };
  });
  return found;
}

// Whether more than a tenth of a sample of the pieces at least `shortest`
// points long are below `bound` by their floors: then flooring every one
// and dropping by the potentials spares more fits than it costs (round
// outlines, whose arcs fit); else the floors alone show nearly all of them
// hopeless at little cost as they are fitted. (On such outlines the circle
// with a free centre fits the pieces too: its test is left out of their
// floors.)
// The fixed sequence the samples of the estimates are drawn from: the same
// cells on every run, so that an estimate repeats (a 64-bit linear
// congruential step, its high bits used).
struct SampleSequence {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t next() { return state = state * 6364136223846793005ull + 1442695040888963407ull; }
};

bool most_pass_their_floors(const ContourPoints& points, FitnessMode mode, float bound, uint32_t shortest) {
  const uint32_t L = points.corner_count;
  if (shortest >= L) return false;
  const ContourMoments moments = contour_moments(points);
  SampleSequence samples;
  uint32_t tried = 0, shown = 0;
  for (; tried < 256; ++tried) {
    const uint64_t state = samples.next();
    const uint32_t a = static_cast<uint32_t>((state >> 33) % L);
    const uint32_t length = shortest + static_cast<uint32_t>((state >> 13) % (L - shortest));
    shown += piece_error_at_least(moments, points, a, (a + length) % L, mode, bound);
  }
  return shown * 10 < tried * 9;
}

StageResult<OptimumResult> search_optimum(const ContourPoints& points, int32_t M, FitnessMode mode, PieceFitMemo& memo,
                                          unsigned threads, const StageReport& report,
                                          const ProgressHook* hook) {
  const uint32_t L = points.corner_count;
  const uint32_t m = static_cast<uint32_t>(M);
  Progress progress(report, "optimum", hook);

  if (m == 1) {  // one vertex: its piece covers no points, wherever it is
    OptimumResult best;
    best.vertices = {0};
    best.segments = {memo_fit_piece(memo, points, 0, 0, mode)};
    best.total_error = add(0.0f, best.segments[0].error);
    return best;
  }

  // The starting bound: pieces at or above the starting choice's total can
  // be in no better choice.
  OptimumResult best = starting_choice(points, m, mode, memo, progress, "starting choice", 0.0, 1.0);
  const float start = best.total_error;

  // The short pieces first (a few times the mean length, a small share of
  // the work): the best choice of them through the starting choice's first
  // vertex is nearly always far better than the starting choice, and the
  // rest of the table is computed against its total. A choice of that
  // total has all its pieces below the bound just above it, so the search
  // below that bound finds the same best choice as below the start. (Four
  // times the mean length for closed-form arcs; twice for stepwise ones,
  // whose next lengths are floored and dropped in bands below.)
  std::vector<float> table;
  const uint64_t short_share = mode == kClosedFormArcs ? 4 : 2;
  const uint32_t longest =
      static_cast<uint32_t>(std::min<uint64_t>(L - 1, short_share * (uint64_t{L} + m - 1) / m));
  if (!piece_table(points, mode, start, memo, threads, progress, table, 1, longest)) {
    return StageError{StageFailure::out_of_memory,
                      "not enough memory for the piece table of " + std::to_string(L) + " points"};
  }
  float bound = start;
  if (!best.vertices.empty()) {
    const float near = short_choice_total(table, L, m, best.vertices[0], longest, start);
    if (near < start) bound = std::nextafter(near, kInf);
  }
  // The long pieces. A closed-form piece costs only twice its floor to
  // fit, so they are fitted at once, unless many pass their floors (round
  // outlines): then all are floored (without the free circle, which fits
  // them too, and with the centres the exact sums leave in doubt settled
  // by a pass of their sums), the potentials drop most, and the rest are
  // fitted. A stepwise piece costs far more: floors first (the free circle
  // left out on round outlines too), from which the potentials drop most
  // of them unfitted;
  // then the others fitted, shortest first in bands of doubling length,
  // the potentials tightening after each band. The bound tightens too: the
  // best choice through the first vertex among the pieces known so far
  // (while they are short enough for that to cost little).
  const bool round = longest + 1 < L && most_pass_their_floors(points, mode, bound, longest + 1);
  if (round && mode == kClosedFormArcs) {
    piece_floors(points, mode, bound, threads, progress, table, longest + 1, L - 1, false, true);
    drop_hopeless_pieces(table, L, m, bound, threads, PotentialRuns::kMany);
    piece_table(points, mode, bound, memo, threads, progress, table, longest + 1, L - 1, true);
  } else if (longest + 1 < L && mode == kClosedFormArcs) {
    piece_table(points, mode, bound, memo, threads, progress, table, longest + 1, L - 1);
  } else if (longest + 1 < L) {
    piece_floors(points, mode, bound, threads, progress, table, longest + 1, L - 1, !round);
    // A first real choice with long pieces: the least total of the floors
    // through the first vertex (pieces up to eight times the mean length),
    // its pieces fitted. With floors this close it is often far better than
    // the short pieces' choice, and its total bounds the optimum as well.
    if (!best.vertices.empty()) {
      std::vector<uint32_t> chosen;
      const uint32_t reach = static_cast<uint32_t>(std::min<uint64_t>(L - 1, 8 * (uint64_t{L} + m - 1) / m));
      short_choice_total(table, L, m, best.vertices[0], reach, bound, &chosen);
      if (!chosen.empty()) {
        float total = 0.0f;
        for (uint32_t k = 0; k < m; ++k)
          total = add(total, memo_fit_piece(memo, points, chosen[k], chosen[(k + 1) % m], mode).error);
        if (total < bound) bound = std::nextafter(total, kInf);
      }
    }
    for (uint64_t lo = longest + 1; lo < L; lo = 2 * lo) {
      const Potentials limits = drop_hopeless_pieces(table, L, m, bound, threads, PotentialRuns::kMany);
      const uint32_t hi = static_cast<uint32_t>(std::min<uint64_t>(2 * lo - 1, L - 1));
      piece_table(points, mode, bound, memo, threads, progress, table, static_cast<uint32_t>(lo), hi, true, &limits);
      if (!best.vertices.empty() && hi <= 4 * uint64_t{longest}) {
        const float near = short_choice_total(table, L, m, best.vertices[0], hi, bound);
        if (near < bound) bound = std::nextafter(near, kInf);
      }
    }
  }
  drop_hopeless_pieces(table, L, m, bound, threads);
  {
    const std::vector<std::vector<TableEdge>> usable = usable_pieces(table, L, bound, false, progress);
    Found found = search_choices(table, L, m, bound, usable, threads, progress);
    if (!found.vertices.empty()) {
      best.vertices = std::move(found.vertices);
      best.total_error = found.total;
    }  // (below a bound under the start, a choice is always found)
  }
  fit_segments(points, mode, memo, best);
  return best;
}

}  // namespace

StageResult<OptimumResult> optimal_polygon(const ContourPoints& points, int32_t M, FitnessMode mode,
                                           PieceFitMemo& memo, unsigned threads, const StageReport& report,
                                           const ProgressHook* hook) {
  try {
    return search_optimum(points, M, mode, memo, threads, report, hook);
  } catch (const SearchCancelled&) {
    return StageFailure::cancelled;
  } catch (const std::bad_alloc&) {
    return StageError{StageFailure::out_of_memory,
                      "not enough memory for the optimum of " + std::to_string(points.corner_count) + " points"};
  }
}

std::vector<float> optimum_rest_floors(const ContourPoints& points, int32_t M, FitnessMode mode, uint32_t first,
                                       uint32_t end) {
  const uint32_t L = points.corner_count, m = static_cast<uint32_t>(M);
  std::vector<float> table(size_t{L} * L);
  std::vector<std::vector<TableEdge>> usable(L);
  for (uint32_t a = 0; a < L; ++a)
    for (uint32_t b = 0; b < L; ++b) {
      table[size_t{a} * L + b] = fit_piece(points, a, b, mode).error;
      if (a < b) usable[a].push_back({b, table[size_t{a} * L + b]});
    }
  std::vector<float> rest;
  rest_floors(table, L, m, std::vector<float>(m + 1, kInf), usable, first, end, rest);
  return rest;
}

std::vector<float> optimum_kept_pieces(std::vector<float> table, uint32_t L, int32_t M, float start) {
  drop_hopeless_pieces(table, L, static_cast<uint32_t>(M), start, 1);
  return table;
}

uint64_t optimum_bytes(uint32_t corner_count, int32_t M, unsigned threads) {
  if (M <= 1) return 0;
  const uint64_t L = corner_count, m = static_cast<uint64_t>(M), t = std::max(1u, threads);
  const uint64_t table = L * L * sizeof(float);
  const uint64_t lists = L * (L - 1) / 2 * 8 + L * 32;   // every regular piece below the bound, at most
  const uint64_t moments = (L + 1) * 9 * 16 + L * 16 * 21;  // running sums and boxes
  const uint64_t layers = t * (2 * L + 2 * (m + 1) * L) * sizeof(float);  // layers, parents, floors
  return table + lists + moments + layers;
}

double optimum_seconds(const ContourPoints& points, int32_t M, FitnessMode mode, unsigned threads, PieceFitMemo* memo) {
  const uint32_t L = points.corner_count;
  if (M <= 1 || L < 2) return 0;
  const uint32_t m = static_cast<uint32_t>(M);
  const double t = std::max(1u, threads);
  // Processor time of this thread: what the work costs, not how long the
  // machine made it wait (a sample cut short by another process's turn
  // would price the whole table by that wait).
  // Where the system keeps no such clock (WebAssembly), the steady clock.
  const auto now = []() {
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
  };
  PieceFitMemo own;
  PieceFitMemo& fits = memo != nullptr ? *memo : own;

  // The starting choice, as the search makes it (its fits kept in the memo
  // the search is given, so that they are not made twice); its total is the
  // bound the table is computed against. Where it would take long, one
  // evenly spaced choice stands in: its time gives the cost of fitting a
  // point, from which the starting choice's sweeps are counted (each tries
  // about 2 L / M places for each of the M vertices, two pieces of about
  // L / M points at each), and its total bounds the pieces (a looser bound:
  // such a run is over-stated).
  const double begin = now();
  float bound = 0.0f;
  for (uint32_t k = 0; k < m; ++k)
    bound = add(bound, fit_piece(points, static_cast<uint32_t>(uint64_t{k} * L / m),
                                 static_cast<uint32_t>(uint64_t{(k + 1) % m} * L / m), mode).error);
  const double per_point = (now() - begin) / L;
  double start = 16 * L * per_point + 3 * 4.0 * L * L / m * per_point;
  if (start <= 3) {
    Progress progress(StageReport{}, "optimum");  // told nothing while the time is estimated
    const double began = now();
    bound = starting_choice(points, m, mode, fits, progress, "starting choice", 0.0, 1.0).total_error;
    start = now() - began;
  }

  // The table as the search computes it: the short pieces against the
  // bound, then the long ones, fitted at once (closed-form arcs on most
  // outlines) or floored first and the rest fitted. Cells of a row and up
  // to 256 lengths are sampled from each of the two, spread over the
  // outline, for about a fifth of a second in all, and each is run through
  // the table's own code.
  const uint64_t short_share = mode == kClosedFormArcs ? 4 : 2;
  const uint32_t longest = static_cast<uint32_t>(std::min<uint64_t>(L - 1, short_share * (uint64_t{L} + m - 1) / m));
  const bool has_long = longest + 1 < L;
  const bool round = has_long && most_pass_their_floors(points, mode, bound, longest + 1);
  const bool floored = has_long && (mode != kClosedFormArcs || round);
  const ContourMoments moments = contour_moments(points);
  constexpr uint32_t kCell = 256;
  struct Phase {
    uint32_t shortest, longest;  // the lengths of its pieces
    uint64_t cells;              // rows times runs of kCell lengths
    uint32_t sampled = 0;
    double floors = 0, fits = 0;  // seconds of the sampled cells
  };
  Phase phases[2] = {{1, longest, uint64_t{L} * ((longest + kCell - 1) / kCell)},
                     {longest + 1, L - 1, has_long ? uint64_t{L} * ((L - 1 - longest + kCell - 1) / kCell) : 0}};
  std::vector<float> row(L);
  SampleSequence samples;
  const double sampling = now();
  for (uint32_t turn = 0; turn < 512 && (turn < 8 || now() - sampling < 0.2); ++turn) {
    Phase& phase = phases[turn % 2];
    if (phase.cells == 0) continue;
    const uint64_t cell = (samples.next() >> 17) % phase.cells;
    const uint32_t a = static_cast<uint32_t>(cell % L);
    const uint32_t lo = phase.shortest + static_cast<uint32_t>(cell / L) * kCell;
    const uint32_t hi = std::min(phase.longest, lo + kCell - 1);
    const bool long_piece = &phase == &phases[1];
    double before = now();
    if (long_piece && floored) {
      piece_floor_row(moments, points, mode, bound, a, row.data(), lo, hi, mode == kClosedFormArcs ? false : !round,
                      mode == kClosedFormArcs);
      const double floored_at = now();
      phase.floors += floored_at - before;
      before = floored_at;
    }
    piece_table_row(moments, points, mode, bound, fits, a, row.data(), lo, hi, long_piece && floored, nullptr);
    phase.fits += now() - before;
    ++phase.sampled;
  }
  const auto total = [&](const Phase& phase, double share_fitted) {
    if (phase.sampled == 0) return 0.0;
    return (phase.floors + share_fitted * phase.fits) * double(phase.cells) / phase.sampled;
  };
  // Long pieces floored first: the potentials drop most of those their
  // floors pass, and cap the stepwise rest below the bound (measured on the
  // benchmark outlines: closed-form arcs on round outlines, 0.3 to 0.8 of
  // their fits left; stepwise ones, 0.1 to 0.2 on round outlines, 0.2 to
  // 1.3 on the others).
  const double long_fitted = !floored ? 1.0 : mode == kClosedFormArcs ? 0.5 : round ? 0.15 : 0.6;
  const double table = total(phases[0], 1.0) + total(phases[1], long_fitted);
  // The search: the usable lists and the layers over them, pruned by the
  // floors under the rest of a choice; measured at about 0.02 to 0.12
  // microseconds a table entry.
  const double search = 0.8e-7 * double(L) * L;
  return start + (table + search) / t;
}

}  // namespace polyarc::detail
