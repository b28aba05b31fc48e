// The steps the optimum and the optimum curve share: the starting choice,
// the piece table, the lists of usable pieces, the floors under the rest of
// a choice, the search over blocks of first vertices, the threads and the
// progress lines. Internal to src/optimum.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "fit/arc_floor.h"
#include "fit/piece_fit.h"
#include "fit/piece_memo.h"
#include "optimum/optimum.h"
#include "records/contour_point.h"
#include "records/progress_hook.h"
#include "records/segment_fit.h"
#include "records/stage_report.h"

namespace polyarc::detail {

namespace optimum_steps {

using Clock = std::chrono::steady_clock;

// Thrown between the steps of a search its progress hook cancelled.
struct SearchCancelled {};
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr uint32_t kBlock = 16;  // first vertices that share the floors under the rest of a choice

// The largest float not above x.
float rounded_down(double x);

// The float running sum, as the evaluation forms it.
inline float add(float total, float error) { return add_piece_error(total, error); }

// Tells SearchProgress at most once a second, and only once the search has
// taken a second: the label, the stage, its share done and the time it has
// left at the pace so far.
// A caller's hook is told every report; once it answers false the search
// is cancelled: the loops on threads stop at their next row or block, and
// stop_if_cancelled, called between the steps, ends the search.
class Progress {
 public:
  Progress(const StageReport& report, const char* label, const ProgressHook* hook = nullptr)
      : report_(report), label_(label), hook_(hook) {}
  void report(const char* stage, double fraction);
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Throws SearchCancelled once the hook asked to stop.
  void stop_if_cancelled() const {
    if (cancelled()) throw SearchCancelled{};
  }

 private:
  StageReport report_;
  const char* label_;
  const ProgressHook* hook_;
  std::atomic<bool> cancelled_{false};
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
  Clock::time_point stage_start_ = start_;
  const char* stage_name_ = nullptr;
  std::mutex lock_;
};

// An edge of the table: the piece u -> v (u < v) below the bound, listed
// under u, kept as its second vertex and its error alone.
struct TableEdge {
  uint32_t to;  // v
  float error;  // of u -> v
};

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

// The starting choice of m >= 2 pieces: evenly spaced vertices at a few
// offsets, fitted directly, then each vertex moved in turn to the place
// between its neighbours where its two pieces fit best, for as long as the
// total falls (a few sweeps). Its total bounds the pieces of a better
// choice. No vertices and an infinite total when no offset gives m distinct
// vertices. Progress is reported under `stage` as done + share * (the
// share of the sweeps done).
// Errors below `exact_below` in `table` (a piece table, see piece_table)
// are read from it instead of fitted.
OptimumResult starting_choice(const ContourPoints& points, uint32_t m, FitnessMode mode, PieceFitMemo& memo,
                              Progress& progress, const char* stage, double done, double share,
                              const std::vector<float>* table = nullptr, float exact_below = 0.0f);

// The best of the evenly spaced choices that starting_choice begins with
// (the same arguments): its total is at least the starting choice's.
OptimumResult spaced_choice(const ContourPoints& points, uint32_t m, FitnessMode mode, PieceFitMemo& memo,
                            const std::vector<float>* table = nullptr, float exact_below = 0.0f);

// The piece table: the error of every piece a -> b (a < b regular, a >= b
// closing) in table[a * L + b]; an entry at or above `bound` only says so.
// Only the pieces whose length (b - a, or L - a + b; 0 for a = b) lies in
// [shortest, longest] are computed, the other entries are left as they are
// (a table of another size is made anew, all 0). Stepwise fits already in
// `memo` are used instead of fitted again (a closed-form piece is summed
// again: that costs less than looking it up, and gives the same bits).
// Computed on up to `threads` threads, bit-identical to one. False
// when the table's memory cannot be had.
// With `refine`, the entries in range hold floors (see piece_floors): those
// at or above `bound` are left, the others are fitted; with `limits` too, a
// stepwise piece is fitted only up to the most its potentials allow it, and
// one that reaches that is set to `bound`.
struct Potentials;
bool piece_table(const ContourPoints& points, FitnessMode mode, float bound, const PieceFitMemo& memo, unsigned threads,
                 Progress& progress, std::vector<float>& table, uint32_t shortest = 0,
                 uint32_t longest = std::numeric_limits<uint32_t>::max(), bool refine = false,
                 const Potentials* limits = nullptr);

// Floors under the errors of the pieces of `table` (L x L, made) whose
// length lies in [shortest, longest] (1 <= shortest), each rounded down, or
// `bound` where a piece is shown to reach it. Constant time a piece, but
// for the pieces `settle` takes a pass over (`free_circle_first` and
// `settle` as for piece_error_floor).
void piece_floors(const ContourPoints& points, FitnessMode mode, float bound, unsigned threads, Progress& progress,
                  std::vector<float>& table, uint32_t shortest, uint32_t longest, bool free_circle_first = true,
                  bool settle = false);

// One row of piece_floors and of piece_table: the entries row[b] of the
// pieces a -> b whose length lies in [shortest, longest], on this thread.
void piece_floor_row(const ContourMoments& moments, const ContourPoints& points, FitnessMode mode, float bound,
                     uint32_t a, float* row, uint32_t shortest, uint32_t longest, bool free_circle_first, bool settle);
void piece_table_row(const ContourMoments& moments, const ContourPoints& points, FitnessMode mode, float bound,
                     const PieceFitMemo& memo, uint32_t a, float* row, uint32_t shortest, uint32_t longest,
                     bool refine, const Potentials* limits);

// The smallest float total of a choice of m pieces whose first vertex is v0
// and whose pieces are each at most `longest` points long (as piece_table
// measures them), from the entries of `table` below `exact_below` (exact
// there); infinity when there is none. With `vertices`, that choice's
// vertices (ascending) go there, or nothing when there is none.
float short_choice_total(const std::vector<float>& table, uint32_t L, uint32_t m, uint32_t v0, uint32_t longest,
                         float exact_below, std::vector<uint32_t>* vertices = nullptr);

// Floors under the rest of a choice of m pieces, from a table's entries
// (see piece_table; entries at or above `start` say only so): the rest of a
// choice containing u -> v, priced with a toll per piece, costs at least the
// difference of a few shortest-path potentials round the contour, each from
// its own origin and toll.
struct Potentials {
  uint32_t L = 0;
  std::vector<std::vector<double>> pot;  // by run: the potentials of points o, o + 1, .. (2 L + 1)
  std::vector<uint32_t> origin;          // by run: its origin o
  std::vector<double> toll_rest;         // by run: the tolls of a rest of m - 1 pieces
  double needed = 0;                     // a sum at least this has a float total not below start
  // The largest error u -> v can have in a choice of a float total below
  // start (infinite when nothing is known).
  double most_error(uint32_t u, uint32_t v) const;
};
// `runs`: a few origins and tolls spread wide, enough to trim the search;
// or more origins, with tolls near where the rest's count of pieces is
// right, for pieces that would be fitted otherwise.
enum class PotentialRuns { kFew, kMany };
Potentials potentials(const std::vector<float>& table, uint32_t L, uint32_t m, float start, unsigned threads,
                      PotentialRuns runs = PotentialRuns::kFew);

// Marks as hopeless (sets to `start`) every piece of `table` whose entry
// reaches the most its potentials allow it, and returns them. Computed on
// up to `threads` threads; the search then finds the same choice among
// fewer pieces.
Potentials drop_hopeless_pieces(std::vector<float>& table, uint32_t L, uint32_t m, float start, unsigned threads,
                                PotentialRuns runs = PotentialRuns::kFew);

// The pieces worth keeping: u -> v (u < v) below `bound`, by u, with their
// errors, so that the search reads them in a row; ascending v, or in
// ascending error (ties in ascending v) when `by_error`.
std::vector<std::vector<TableEdge>> usable_pieces(const std::vector<float>& table, uint32_t L, float bound,
                                                  bool by_error, Progress& progress);

// Floors under the rest of a choice whose first vertex lies in [first,
// end): rest[j * L + u] (j = 1 .. M) is at most the error sum of any j
// pieces from vertex u whose last one closes the cycle at such a first
// vertex, each piece below below[j] (table entries from below[1] on only
// say so). Layer j reads each list of usable pieces up to its first piece
// not below below[j], so the lists are sorted by error or all below every
// below[j]. The closing pieces come first, then one layer per piece, each
// stored rounded down.
void rest_floors(const std::vector<float>& table, uint32_t L, uint32_t M, const std::vector<float>& below,
                 const std::vector<std::vector<TableEdge>>& usable, uint32_t first, uint32_t end,
                 std::vector<float>& rest);

// A prefix of float total p whose rest, of m pieces at most, has the floor
// f gives a float total of at least (p + f) kept_share(m): beyond `limit`
// when that is above it, and then it can be dropped (docs/bounds.md, §12).
inline double kept_share(uint32_t m) { return 1 - (m + 2) * 0x1p-24; }
inline bool beyond_limit(float p, float floor, double share, float limit) {
  return (double(p) + double(floor)) * share > double(limit);
}

// The best choice found so far for one count of pieces.
struct Found {
  float total = kInf;
  uint32_t v0 = 0;
  std::vector<uint32_t> vertices;  // empty when nothing beats the bound
};

// Keeps the choice `chosen` of first vertex v0 and float total `total` in
// `found` when it comes first: a smaller total, or an equal one from a
// smaller first vertex (the choice the search in order would keep), so that
// what is kept does not depend on which thread finds what when. Then lowers
// `shared`, the total the threads drop prefixes against, to it. Takes `lock`.
void keep_if_first(Found& found, float total, uint32_t v0, std::vector<uint32_t>&& chosen,
                   std::atomic<float>& shared, std::mutex& lock);

// The vertices of the choice of m pieces with first vertex v0 and last
// vertex `last`, read back from `parent` (parent[k * L + v]: the vertex
// before v in the prefix of k pieces that ends at v).
std::vector<uint32_t> choice_of(const std::vector<uint32_t>& parent, uint32_t L, uint32_t m, uint32_t v0,
                                uint32_t last);

// The search over first vertices that the optimum and the optimum curve
// share. On up to `threads` threads, the first vertices with room for
// `fewest` pieces after them are taken kBlock at a time, each block with its
// floors under the rest of a choice (rest_floors with M, `below` and
// `usable`), and visit(v0, rest) runs for every first vertex v0 of the block
// that a closing piece below `closing_below` reaches from v0 + fewest - 1 or
// later (no choice through the others can beat the bound). Each thread has
// its own `visit`, from new_visitor(). Throws std::bad_alloc when a thread
// ran out of memory.
template <class NewVisitor>
void search_first_vertices(const std::vector<float>& table, uint32_t L, uint32_t fewest, uint32_t M,
                           const std::vector<float>& below, const std::vector<std::vector<TableEdge>>& usable,
                           float closing_below, unsigned threads, Progress& progress, const NewVisitor& new_visitor) {
  std::atomic<uint32_t> next_block{0};
  std::atomic<bool> out_of_memory{false};
  on_threads(threads, [&]() {
    try {
      auto visit = new_visitor();
      std::vector<float> rest;  // floors under the rest of a choice, see rest_floors
      for (uint32_t block; !progress.cancelled() && (block = next_block.fetch_add(1)) * kBlock + fewest <= L;) {
        const uint32_t first = block * kBlock, end = std::min(first + kBlock, L - fewest + 1);
        // The work of a first vertex falls with the cube of the points
        // after it.
        const double after = double(L - first) / L;
        progress.report("search", 1 - after * after * after);
        rest_floors(table, L, M, below, usable, first, end, rest);
        for (uint32_t v0 = first; v0 < end; ++v0) {
          bool closable = false;
          for (uint32_t v = v0 + fewest - 1; v < L && !closable; ++v)
            closable = table[size_t{v} * L + v0] < closing_below;
          if (closable) visit(v0, rest);
        }
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  });
  if (out_of_memory) throw std::bad_alloc();
  progress.stop_if_cancelled();
}

// Fits the pieces of `result`'s vertices (the closing piece last) into its
// segments, through `memo`.
void fit_segments(const ContourPoints& points, FitnessMode mode, PieceFitMemo& memo, OptimumResult& result);

}  // namespace optimum_steps

}  // namespace polyarc::detail
