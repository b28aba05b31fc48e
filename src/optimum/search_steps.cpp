#include "optimum/search_steps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "fit/arc_floor.h"
#include "fit/piece_fit.h"

namespace polyarc::detail {

namespace optimum_steps {

namespace {

constexpr int kSweeps = 8;  // most improvements of the starting choice

// The error of the piece v1 -> v2: from `table` where it is exact there
// (below `exact_below`), else fitted through `memo`.
float piece_error(const ContourPoints& points, uint32_t v1, uint32_t v2, FitnessMode mode, PieceFitMemo& memo,
                  const std::vector<float>* table, float exact_below) {
  if (table != nullptr) {
    const float e = (*table)[size_t{v1} * points.corner_count + v2];
    if (e < exact_below) return e;
  }
  return memo_fit_piece(memo, points, v1, v2, mode).error;
}

}  // namespace

float rounded_down(double x) {
  float f = static_cast<float>(x);
  if (double(f) > x) f = std::nextafter(f, -kInf);
  return f;
}

void Progress::report(const char* stage, double fraction) {
  const Clock::time_point now = Clock::now();
  std::lock_guard guard(lock_);
  if (hook_ != nullptr && !cancelled() && !hook_->report(std::clamp(fraction, 0.0, 1.0)))
    cancelled_.store(true, std::memory_order_relaxed);
  if (stage != stage_name_) {
    stage_name_ = stage;
    stage_start_ = now;
  }
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::seconds(1)) return;
  last_ = now;
  const double spent = std::chrono::duration<double>(now - stage_start_).count();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double left = fraction > 0.001 ? spent * (1 - fraction) / fraction : -1;
  report_.tell(SearchProgress{label_, stage, fraction, seconds, left});
}

OptimumResult spaced_choice(const ContourPoints& points, uint32_t m, FitnessMode mode, PieceFitMemo& memo,
                            const std::vector<float>* table, float exact_below) {
  const uint32_t L = points.corner_count;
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
    for (uint32_t k = 0; k < m; ++k)
      t = add(t, piece_error(points, trial[k], trial[(k + 1) % m], mode, memo, table, exact_below));
    if (t < best.total_error) {
      best.total_error = t;
      best.vertices = trial;
    }
  }
  return best;
}

OptimumResult starting_choice(const ContourPoints& points, uint32_t m, FitnessMode mode, PieceFitMemo& memo,
                              Progress& progress, const char* stage, double done, double share,
                              const std::vector<float>* table, float exact_below) {
  const uint32_t L = points.corner_count;
  OptimumResult best = spaced_choice(points, m, mode, memo, table, exact_below);
  if (best.vertices.empty()) return best;
  // A tighter bound lets far more pieces be shown hopeless.
  std::vector<uint32_t> trial = best.vertices;
  const auto error = [&](uint32_t v1, uint32_t v2) {
    return piece_error(points, v1, v2, mode, memo, table, exact_below);
  };
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    for (uint32_t k = 0; k < m; ++k) {
      progress.report(stage, done + share * (sweep + double(k) / m) / kSweeps);
      progress.stop_if_cancelled();
      const uint32_t before = trial[(k + m - 1) % m], after = trial[(k + 1) % m];
      const uint32_t low = k == 0 ? 0 : before + 1, high = k + 1 == m ? L - 1 : after - 1;
      double least = double(error(before, trial[k])) + error(trial[k], after);
      // A piece the table leaves open is at least `exact_below`: with it a
      // pair cannot beat one of at most that.
      const bool skip_open = table != nullptr && least <= exact_below;
      for (uint32_t x = low; x <= high; ++x) {
        if (skip_open &&
            !((*table)[size_t{before} * L + x] < exact_below && (*table)[size_t{x} * L + after] < exact_below))
          continue;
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

void piece_floor_row(const ContourMoments& moments, const ContourPoints& points, FitnessMode mode, float bound,
                     uint32_t a, float* row, uint32_t shortest, uint32_t longest, bool free_circle_first, bool settle) {
  const uint32_t L = points.corner_count;
  for (uint32_t length = std::max(shortest, 1u); length <= longest && length < L; ++length) {
    const uint32_t b = (a + length) % L;
    const double floor = piece_error_floor(moments, points, a, b, mode, bound, free_circle_first, settle);
    row[b] = floor >= bound ? bound : rounded_down(floor);
  }
}

void piece_floors(const ContourPoints& points, FitnessMode mode, float bound, unsigned threads, Progress& progress,
                  std::vector<float>& table, uint32_t shortest, uint32_t longest, bool free_circle_first,
                  bool settle) {
  const uint32_t L = points.corner_count;
  const ContourMoments moments = contour_moments(points);
  std::atomic<uint32_t> next_row{0}, rows_done{0};
  on_threads(threads, [&]() {
    for (uint32_t a; !progress.cancelled() && (a = next_row.fetch_add(1)) < L;) {
      piece_floor_row(moments, points, mode, bound, a, &table[size_t{a} * L], shortest, longest, free_circle_first,
                      settle);
      progress.report("piece floors", double(rows_done.fetch_add(1) + 1) / L);
    }
  });
  progress.stop_if_cancelled();
}

void piece_table_row(const ContourMoments& moments, const ContourPoints& points, FitnessMode mode, float bound,
                     const PieceFitMemo& memo, uint32_t a, float* row, uint32_t shortest, uint32_t longest,
                     bool refine, const Potentials* limits) {
  const uint32_t L = points.corner_count;
  // The pieces of row a with a length in [shortest, longest]: the closing
  // ones b in [close_first, close_end) and the regular ones b in
  // [first, end), as ranges (the length of a -> b is b - a, or L - a + b).
  const uint32_t first = uint32_t(std::min<uint64_t>(uint64_t{a} + std::max(shortest, 1u), L));
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t{a} + longest + 1, L));
  // b < a has length L - a + b, in range for b in [shortest - (L - a), longest - (L - a)].
  const int64_t low = int64_t{shortest} - (L - a), high = int64_t{longest} - (L - a);
  const uint32_t close_first = uint32_t(std::clamp<int64_t>(low, 0, a));
  const uint32_t close_end = uint32_t(std::clamp<int64_t>(high + 1, 0, a));
  if (mode == kClosedFormArcs) {
    // The closing pieces below a, the regular ones above it, each in
    // batches summed side by side; the pieces at either end of a batch
    // that can be shown to reach the bound without fitting are left
    // out of it (the batch's work grows with its last piece).
    const auto batch = [&](uint32_t b, uint32_t count) {
      const auto shown = [&](uint32_t j) {
        return refine ? !(row[b + j] < bound) : piece_error_at_least(moments, points, a, b + j, mode, bound);
      };
      uint32_t lo = 0, hi = count;
      while (lo < count && shown(lo)) ++lo;
      while (hi > lo && shown(hi - 1)) --hi;
      std::fill(row + b, row + b + count, bound);
      if (lo < hi)
        closed_form_errors_below(points, a, b + lo, hi - lo, bound, row + b + lo, LaneWidth::kBest, &moments);
    };
    for (uint32_t b = close_first; b < close_end; b += kClosedFormBatch)
      batch(b, std::min(kClosedFormBatch, close_end - b));
    for (uint32_t b = first; b < end; b += kClosedFormBatch) batch(b, std::min(kClosedFormBatch, end - b));
  } else {
    const auto fit = [&](uint32_t b) {
      if (const SegmentFit* known = memo_find(memo, a, b, mode)) {
        row[b] = known->error;
        return;
      }
      const bool shown = refine ? !(row[b] < bound) : piece_error_at_least(moments, points, a, b, mode, bound);
      if (shown) {
        row[b] = bound;
        return;
      }
      // An error at or above the most the potentials allow this piece
      // puts it in no better choice: it need only be shown to reach it.
      float limit = bound;
      if (limits != nullptr) {
        const double most = limits->most_error(a, b);
        if (most < bound) limit = std::max(0.0f, std::nextafter(static_cast<float>(most), kInf));
        // Under that lower cap the piece's floor is higher (its arc's
        // error is capped lower): often enough to show it unfitted.
        if (limit < bound && piece_error_at_least(moments, points, a, b, mode, limit)) {
          row[b] = bound;
          return;
        }
      }
      const float e = piece_error_below(points, a, b, mode, limit);
      row[b] = e < limit ? e : bound;
    };
    for (uint32_t b = close_first; b < close_end; ++b) fit(b);
    for (uint32_t b = first; b < end; ++b) fit(b);
  }
  if (shortest == 0) row[a] = piece_error_below(points, a, a, mode, bound);
}

bool piece_table(const ContourPoints& points, FitnessMode mode, float bound, const PieceFitMemo& memo, unsigned threads,
                 Progress& progress, std::vector<float>& table, uint32_t shortest, uint32_t longest, bool refine,
                 const Potentials* limits) {
  const uint32_t L = points.corner_count;
  if (table.size() != size_t{L} * L) {
    try {
      table.assign(size_t{L} * L, 0.0f);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Exact sums of the points' coordinates, for skipping hopeless pieces.
  const ContourMoments moments = contour_moments(points);
  std::atomic<uint32_t> next_row{0}, rows_done{0};
  on_threads(threads, [&]() {
    for (uint32_t a; !progress.cancelled() && (a = next_row.fetch_add(1)) < L;) {
      piece_table_row(moments, points, mode, bound, memo, a, &table[size_t{a} * L], shortest, longest, refine,
                      limits);
      progress.report("piece table", double(rows_done.fetch_add(1) + 1) / L);
    }
  });
  progress.stop_if_cancelled();
  return true;
}

float short_choice_total(const std::vector<float>& table, uint32_t L, uint32_t m, uint32_t v0, uint32_t longest,
                         float exact_below, std::vector<uint32_t>* vertices) {
  if (vertices != nullptr) vertices->clear();
  if (m < 2 || v0 >= L) return kInf;
  // cur[v]: the smallest float prefix of k pieces from v0 to v; parent[k *
  // L + v] its vertex before v (kept only when the choice is wanted).
  std::vector<float> cur(L, kInf), next(L, kInf);
  std::vector<uint32_t> parent(vertices != nullptr ? size_t{m} * L : 0);
  const auto usable = [&](uint32_t u, uint32_t v) {
    const float e = table[size_t{u} * L + v];
    return e < exact_below ? e : kInf;
  };
  for (uint32_t v = v0 + 1; v < L && v - v0 <= longest; ++v) cur[v] = add(0.0f, usable(v0, v));
  for (uint32_t k = 2; k < m; ++k) {
    std::fill(next.begin(), next.end(), kInf);
    for (uint32_t u = v0 + 1; u < L; ++u) {
      if (!(cur[u] < kInf)) continue;
      for (uint32_t v = u + 1; v < L && v - u <= longest; ++v) {
        const float t = add(cur[u], usable(u, v));
        if (t < next[v]) {
          next[v] = t;
          if (vertices != nullptr) parent[size_t{k} * L + v] = u;
        }
      }
    }
    std::swap(cur, next);
  }
  float least = kInf;
  uint32_t last = v0;
  for (uint32_t v = v0 + 1; v < L; ++v) {
    if (!(cur[v] < kInf) || L - v + v0 > longest) continue;
    const float t = add(cur[v], usable(v, v0));
    if (t < least) {
      least = t;
      last = v;
    }
  }
  if (vertices != nullptr && least < kInf) {
    vertices->assign(m, v0);
    (*vertices)[m - 1] = last;
    for (uint32_t k = m - 1; k >= 2; --k) (*vertices)[k - 1] = parent[size_t{k} * L + (*vertices)[k]];
  }
  return least;
}

Potentials potentials(const std::vector<float>& table, uint32_t L, uint32_t m, float start, unsigned threads,
                      PotentialRuns runs) {
  Potentials p;
  if (m < 2 || L < 3 || !(start < kInf) || !(start > 0)) return p;
  // For an origin o and a toll t per piece, pot[j] is the least toll-priced
  // cost of pieces from o to the point j steps on (j = 0 .. 2L, round the
  // contour twice): the rest of a choice containing u -> v, from v round
  // to u, costs at least pot[to u] - pot[to v] less the tolls of its m - 1
  // pieces.
  // (Tolls near the one where the rest's count is right matter most, and
  // an origin a little before v keeps the difference tight; the proof and
  // the margins: docs/bounds.md, §12.)
  const bool many = runs == PotentialRuns::kMany;
  const std::vector<double> tolls = many ? std::vector<double>{0.06, 0.09, 0.13} : std::vector<double>{0.03, 0.07, 0.15};
  const uint32_t origin_count = many ? 8 : 3;
  std::vector<uint32_t> origins;
  for (uint32_t k = 0; k < origin_count; ++k) origins.push_back(static_cast<uint32_t>(uint64_t{k} * L / origin_count));
  const size_t kRuns = tolls.size() * origins.size();
  p.L = L;
  p.pot.resize(kRuns);
  for (size_t r = 0; r < kRuns; ++r) {
    p.origin.push_back(origins[r % origins.size()]);
    p.toll_rest.push_back(tolls[r / origins.size()] * start / m * (m - 1));
  }
  // A float total of at least (sum) (1 - (m + 2) 2^-24) is not below start.
  p.needed = double(start) / (1 - (m + 2) * 0x1p-24) * (1 + 1e-12);
  std::atomic<size_t> next_run{0};
  on_threads(threads, [&]() {
    for (size_t r; (r = next_run.fetch_add(1)) < kRuns;) {
      const double toll = tolls[r / origins.size()] * start / m;
      const uint32_t o = p.origin[r];
      std::vector<double>& pot = p.pot[r];
      pot.assign(2 * size_t{L} + 1, HUGE_VAL);
      pot[0] = 0;
      for (uint32_t i = 0; i < 2 * L; ++i) {
        const double here = pot[i] + toll;
        const uint32_t a = (o + i) % L;
        const float* row = &table[size_t{a} * L];
        const uint32_t end = std::min(2 * L, i + L - 1);
        // j runs over i + 1 .. end, its point (o + j) mod L over a + 1 ..
        // L - 1 and then on from 0: two runs without a division.
        // (A store whatever the comparison says lets the loop run on
        // vector lanes.)
        const auto relax = [&](uint32_t j, uint32_t b, uint32_t count) {
          double* to = &pot[j];
          const float* e = row + b;
          for (uint32_t k = 0; k < count; ++k) {
            const double x = here + std::min(e[k], start);
            to[k] = x < to[k] ? x : to[k];
          }
        };
        const uint32_t total = end - i, first_run = std::min(total, L - 1 - a);
        relax(i + 1, a + 1, first_run);
        if (total > first_run) relax(i + 1 + first_run, 0, total - first_run);
      }
    }
  });
  return p;
}

double Potentials::most_error(uint32_t u, uint32_t v) const {
  if (pot.empty()) return HUGE_VAL;
  double rest = 0;
  const uint32_t span = u > v ? u - v : u + L - v;  // the rest's points, v round to u
  for (size_t r = 0; r < pot.size(); ++r) {
    const uint32_t from = v >= origin[r] ? v - origin[r] : v + L - origin[r];
    rest = std::max(rest, pot[r][from + span] - pot[r][from] - toll_rest[r]);
  }
  return needed / (1 - 1e-12) - rest;
}

Potentials drop_hopeless_pieces(std::vector<float>& table, uint32_t L, uint32_t m, float start, unsigned threads,
                                PotentialRuns runs) {
  Potentials p = potentials(table, L, m, start, threads, runs);
  if (p.pot.empty()) return p;
  std::atomic<uint32_t> next_row{0};
  on_threads(threads, [&]() {
    for (uint32_t u; (u = next_row.fetch_add(1)) < L;) {
      float* row = &table[size_t{u} * L];
      for (uint32_t v = 0; v < L; ++v)
        if (v != u && row[v] < start && double(row[v]) >= p.most_error(u, v)) row[v] = start;
    }
  });
  return p;
}

std::vector<std::vector<TableEdge>> usable_pieces(const std::vector<float>& table, uint32_t L, float bound,
                                                  bool by_error, Progress& progress) {
  std::vector<std::vector<TableEdge>> usable(L);
  for (uint32_t u = 0; u < L; ++u) {
    progress.report("usable pieces", double(u) / L);
    progress.stop_if_cancelled();
    for (uint32_t v = u + 1; v < L; ++v)
      if (const float e = table[size_t{u} * L + v]; e < bound) usable[u].push_back({v, e});
    if (by_error)
      std::stable_sort(usable[u].begin(), usable[u].end(),
                       [](const TableEdge& a, const TableEdge& b) { return a.error < b.error; });
  }
  return usable;
}

void rest_floors(const std::vector<float>& table, uint32_t L, uint32_t M, const std::vector<float>& below,
                 const std::vector<std::vector<TableEdge>>& usable, uint32_t first, uint32_t end,
                 std::vector<float>& rest) {
  rest.assign(size_t{M + 1} * L, kInf);
  // `lowest`: the first point with a finite floor in the last layer done.
  // No piece from a point more than `reach` before it can end there, so
  // the next layer is infinite up to that far before it.
  uint32_t lowest = L;
  for (uint32_t u = first + 1; u < L; ++u) {
    float low = kInf;
    for (uint32_t v0 = first; v0 < end && v0 < u; ++v0)
      if (const float e = table[size_t{u} * L + v0]; e < below[1]) low = std::min(low, e);
    rest[L + u] = low;
    if (low < kInf && lowest == L) lowest = u;
  }
  if (lowest == L) return;  // nothing closes the cycle at these first vertices
  uint32_t reach = 0;
  for (uint32_t u = first; u < L; ++u)
    for (const TableEdge& piece : usable[u]) reach = std::max(reach, piece.to - u);
  for (uint32_t j = 2; j <= M; ++j) {
    const float* after = &rest[size_t{j - 1} * L];
    float* here = &rest[size_t{j} * L];
    const float cap = below[j];
    const uint32_t from = std::max(first, lowest > reach ? lowest - reach : 0);
    lowest = L;
    for (uint32_t u = from; u < L; ++u) {
      double low = INFINITY;
      for (const TableEdge& piece : usable[u]) {
        if (!(piece.error < cap)) break;
        low = std::min(low, double(piece.error) + after[piece.to]);
      }
      here[u] = rounded_down(low);
      if (low < INFINITY && lowest == L) lowest = u;
    }
    if (lowest == L) return;  // and so are the layers after it
  }
}

void keep_if_first(Found& found, float total, uint32_t v0, std::vector<uint32_t>&& chosen,
                   std::atomic<float>& shared, std::mutex& lock) {
  std::lock_guard guard(lock);
  if (total < found.total || (total == found.total && v0 < found.v0)) {
    found.total = total;
    found.v0 = v0;
    found.vertices = std::move(chosen);
    if (total < shared.load()) shared.store(total);
  }
}

std::vector<uint32_t> choice_of(const std::vector<uint32_t>& parent, uint32_t L, uint32_t m, uint32_t v0,
                                uint32_t last) {
  std::vector<uint32_t> chosen(m);
  chosen[m - 1] = last;
  for (uint32_t k = m - 1; k >= 2; --k) chosen[k - 1] = parent[size_t{k} * L + chosen[k]];
  chosen[0] = v0;
  return chosen;
}

void fit_segments(const ContourPoints& points, FitnessMode mode, PieceFitMemo& memo, OptimumResult& result) {
  const size_t m = result.vertices.size();
  result.segments.reserve(m);
  for (size_t k = 0; k < m; ++k)
    result.segments.push_back(memo_fit_piece(memo, points, result.vertices[k], result.vertices[(k + 1) % m], mode));
}

}  // namespace optimum_steps

}  // namespace polyarc::detail
