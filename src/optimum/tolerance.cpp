#include "optimum/tolerance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fit/piece_fit.h"
#include "optimum/search_steps.h"
#include "optimum/tolerance_steps.h"

namespace polyarc::detail {

namespace {

using optimum_steps::Progress;
using namespace tolerance_steps;

// The most outline points the choice among cycles of the fewest count may
// visit in its tests on one outline; past it the best cycle so far stands.
constexpr double kChoiceBudget = 2e7;

// reach[v]: the farthest corner offset (1 .. L - 1) a piece from corner v
// was found within, the pieces to nearer corners taken as within too. Each
// corner starts from the reach of the one before, less one; the reach is
// widened by doubling steps and narrowed by halving.
// `before` is the reach of the corner before `first`, 0 when not known.
void find_reaches(const ContourPoints& points, PieceTest& test, uint32_t first, uint32_t end, uint32_t stride,
                  std::vector<uint32_t>& reach, Progress* progress, uint32_t before = 0) {
  const uint32_t L = points.corner_count;
  for (uint32_t v = first; v < end; v += stride) {
    auto meets = [&](uint32_t offset) { return test.meets(v, (v + offset) % L); };
    uint32_t lo = 1;  // a piece to the next corner runs along a straight run of the outline
    if (before > 2 && stride == 1) {
      const uint32_t guess = before - 1;
      if (meets(guess)) {
        lo = guess;
      } else {
        reach[v] = before = narrowed(lo, guess, meets);
        continue;
      }
    }
    lo = widened(lo, L, meets);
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

struct Choice {
  uint32_t arcs = std::numeric_limits<uint32_t>::max();
  double error = std::numeric_limits<double>::infinity();
  bool better_than(const Choice& o) const { return arcs < o.arcs || (arcs == o.arcs && error < o.error); }
};


constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The windows of the corners in turn, as long as the tests of every piece
// within them stay few enough (each is then tested at most once and the
// cycles are searched over all of them, the windows standing for the
// reaches); false as soon as they would not. A window `sampled` holds is
// taken instead of found again.
bool windows_within_budget(const ContourPoints& points, double tolerance, const SampledWindows* sampled,
                           std::vector<uint32_t>& windows) {
  const uint32_t L = points.corner_count;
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
  return every;
}

// The choice among cycles, by start: the fewest pieces, then arcs, then
// error at each offset from the start, keeping only states that can still
// close the cycle within `count` pieces (rest[o]: the fewest pieces from
// offset o to the end over the reaches). At the fewest count every cycle
// reaches each of its vertices with the fewest pieces, so one state an
// offset holds every cycle of that count.
class CycleChoice {
 public:
  CycleChoice(PieceTest& test, std::vector<uint32_t>& reach, std::vector<uint32_t>& floor_of, bool every,
              Progress& progress)
      : test_(test), reach_(reach), floor_of_(floor_of), every_(every), progress_(progress),
        L_(static_cast<uint32_t>(reach.size())), rest_(L_ + 1) {}

  // The best cycle of at most `count` pieces over every start; with
  // `prune` false, of any count.
  void choose(uint32_t count, bool prune) {
    const uint32_t last_start = static_cast<uint32_t>(floor_of_.size()) - 1;
    for (uint32_t s = 0; s <= last_start; ++s) {
      if (prune && floor_of_[s] > count) continue;
      // Where every answer is kept, the pieces found not within so far
      // lower the reaches (see fewest_within), and the start's floor may
      // rise past the count.
      if (prune && every_ && s > 0 && test_.lower_past_failures(reach_) &&
          (floor_of_[s] = fewest_over_reaches(reach_, s)) > count)
        continue;
      if (!every_ && !best_segments_.empty() && test_.visited() > kChoiceBudget) break;
      progress_.report("choice", 0.9 + 0.1 * s / (last_start + 1));
      progress_.stop_if_cancelled();
      from_start(s, count, prune);
    }
  }
  bool found() const { return !best_segments_.empty(); }
  // The best cycle's vertices ascending, the closing piece last.
  void take(OptimumResult& result) {
    std::reverse(best_vertices_.begin(), best_vertices_.end());
    std::reverse(best_segments_.begin(), best_segments_.end());
    const size_t lowest = static_cast<size_t>(
        std::min_element(best_vertices_.begin(), best_vertices_.end()) - best_vertices_.begin());
    std::rotate(best_vertices_.begin(), best_vertices_.begin() + lowest, best_vertices_.end());
    std::rotate(best_segments_.begin(), best_segments_.begin() + lowest, best_segments_.end());
    result.vertices = std::move(best_vertices_);
    result.segments = std::move(best_segments_);
    result.total_error = sum_piece_errors(result.segments);
  }

 private:
  struct State {
    uint32_t pieces = kNone;
    Choice so_far{0, 0};
    uint32_t from = 0;
    SegmentFit fit{};
  };

  // The farthest offset a piece from offset o of start s may end at.
  uint32_t farthest(uint32_t s, uint32_t o) const {
    return std::min(o + reach_[(s + o) % L_], L_ - (o == 0 ? 1 : 0));
  }

  // rest_[o] for start s, from L - 1 down: 1 + the least rest_ a piece from
  // o may end at; only rests up to `count` tell anything (docs/bounds.md,
  // §12), a larger one is kNone. nearest_[k]: the nearest offset above o
  // whose rest is at most k.
  void fewest_rests(uint32_t s, uint32_t count) {
    nearest_.assign(count + 1, L_);
    for (uint32_t o = L_; o-- > 0;) {
      const uint32_t far = farthest(s, o);
      uint32_t k = 0;
      while (k < count && nearest_[k] > far) ++k;
      if (k == count) {
        rest_[o] = kNone;
        continue;
      }
      rest_[o] = k + 1;
      for (uint32_t j = k + 1; j <= count && nearest_[j] > o; ++j) nearest_[j] = o;
    }
  }

  void from_start(uint32_t s, uint32_t count, bool prune) {
    const uint32_t L = L_;
    rest_[L] = 0;
    if (prune) {
      fewest_rests(s, count);
    } else {
      std::fill(rest_.begin(), rest_.end(), 0);
    }
    state_.assign(L + 1, State{});
    state_[0].pieces = 0;
    for (uint32_t o = 0; o < L; ++o) {
      const State here = state_[o];
      if (here.pieces == kNone || rest_[o] == kNone || here.pieces + rest_[o] > count) continue;
      const uint32_t v = (s + o) % L;
      // Past the budget each state takes only its farthest piece within.
      const bool frugal = !every_ && test_.visited() > kChoiceBudget;
      const uint32_t pieces = here.pieces + 1;
      for (uint32_t t = farthest(s, o); t > o; --t) {
        if (rest_[t] == kNone || pieces + rest_[t] > count) continue;
        State& there = state_[t];
        // A piece to a state reached with fewer pieces, or with as many and
        // a choice the piece can only match or worsen (no fewer arcs, no
        // less error), cannot improve it: where every answer is kept (and
        // no budget counts the tests), it need not be tested
        // (docs/bounds.md, §12).
        if (every_ && (there.pieces < pieces || (there.pieces == pieces && !here.so_far.better_than(there.so_far))))
          continue;
        SegmentFit fit;
        if (!test_.within(v, s + t < L ? s + t : s + t - L, fit)) continue;
        const Choice so_far{here.so_far.arcs + (fit.radius != 0.0f ? 1u : 0u), here.so_far.error + fit.error};
        if (pieces < there.pieces || (pieces == there.pieces && so_far.better_than(there.so_far)))
          there = State{pieces, so_far, o, fit};
        if (frugal) break;
      }
    }
    const State& round = state_[L];
    if (round.pieces == kNone || (!best_segments_.empty() && round.pieces > best_segments_.size())) return;
    if (round.pieces == best_segments_.size() && !round.so_far.better_than(best_)) return;
    best_ = round.so_far;
    best_vertices_.clear();
    best_segments_.clear();
    for (uint32_t o = L; o != 0; o = state_[o].from) {
      best_vertices_.push_back((s + state_[o].from) % L);
      best_segments_.push_back(state_[o].fit);
    }
  }

  PieceTest& test_;
  std::vector<uint32_t>& reach_;
  std::vector<uint32_t>& floor_of_;
  bool every_;
  Progress& progress_;
  uint32_t L_;
  std::vector<State> state_;
  std::vector<uint32_t> rest_;
  std::vector<uint32_t> nearest_;
  Choice best_;
  std::vector<uint32_t> best_vertices_;
  std::vector<SegmentFit> best_segments_;
};

// Every corner's reach, in turn as find_reaches finds them, unless a cycle
// of two pieces turns up first: from a corner within corner 0's reach, the
// piece to its farthest corner and the piece back. (Every cycle has a
// vertex at corner 0 or a piece over it, whose end lies within corner 0's
// reach, so those are the corners a cycle of two may start from.) True,
// with `two`, when one does: two pieces are the fewest, and the other
// reaches are not needed. The pairs' tests are kept apart from those
// `test` counts.
bool reaches_or_two(const ContourPoints& points, double tolerance, FitnessMode mode, PieceTest& test,
                    std::vector<uint32_t>& reach, Progress& progress, OptimumResult& two) {
  const uint32_t L = points.corner_count;
  PieceTest pairs(points, tolerance, mode);
  uint32_t widest = 0;  // the farthest reach so far
  for (uint32_t v = 0; v < L; ++v) {
    find_reaches(points, test, v, v + 1, 1, reach, &progress, v == 0 ? 0 : reach[v - 1]);
    widest = std::max(widest, reach[v]);
    // The piece back is as long as L less the reach; where no corner so far
    // reaches nearly that far, it is not tried (a cycle of two missed so is
    // found over the reaches). The piece back first: the piece to the
    // farthest corner was tested.
    if (v <= reach[0] && uint64_t{reach[v]} + widest + L / 8 >= L && pairs.meets((v + reach[v]) % L, v) &&
        two_pieces_within(points, pairs, v, reach[v], two))
      return true;
  }
  return false;
}

// The one piece of an outline of one corner point, when it is within.
OptimumResult one_piece_within(const ContourPoints& points, double tolerance, FitnessMode mode) {
  OptimumResult result;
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

}  // namespace


double two_way_deviation(const ContourPoints& points, uint32_t v1, uint32_t v2, const SegmentFit& fit) {
  return deviation_of(points, v1, v2, fit, std::numeric_limits<double>::infinity());
}

bool piece_within(const ContourPoints& points, uint32_t v1, uint32_t v2, double tolerance, FitnessMode mode,
                  SegmentFit& fit) {
  return PieceTest(points, tolerance, mode).within(v1, v2, fit);
}

StageResult<OptimumResult> fewest_within(const ContourPoints& points, double tolerance, FitnessMode mode,
                                         const StageReport& report, const ProgressHook* hook,
                                         const SampledWindows* sampled) {
  const uint32_t L = points.corner_count;
  if (L == 0) return OptimumResult{};
  if (L == 1) return one_piece_within(points, tolerance, mode);
  Progress progress(report, "fewest pieces within the tolerance", hook);
  try {
    std::vector<uint32_t> windows(L);
    const bool every = windows_within_budget(points, tolerance, sampled, windows);
    PieceTest test(points, tolerance, mode, every ? &windows : nullptr);
    std::vector<uint32_t> reach(L, L - 1);
    if (every) {
      reach = std::move(windows);
    } else {
      OptimumResult two;
      if (reaches_or_two(points, tolerance, mode, test, reach, progress, two)) {
        progress.report("choice", 1.0);
        return two;
      }
    }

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
    std::vector<uint32_t> floor_of(last_start + 1);
    uint32_t fewest = kNone;
    for (uint32_t s = 0; s <= last_start; ++s) fewest = std::min(fewest, floor_of[s] = fewest_over_reaches(reach, s));

    CycleChoice choice(test, reach, floor_of, every, progress);
    if (every) {
      // Every piece is tested where the count asks for it: the first count
      // with a cycle is the fewest. After a count without one, the pieces
      // found not within at the ends of the reaches lower them, and the
      // floors rise: a count below every floor has no cycle either
      // (docs/bounds.md, §12).
      for (uint32_t count = fewest; count <= L && count < fewest + 4;) {
        choice.choose(count, true);
        if (choice.found()) break;
        uint32_t next = count + 1;
        if (test.lower_past_failures(reach)) {
          uint32_t least = kNone;
          for (uint32_t s = 0; s <= last_start; ++s)
            least = std::min(least, floor_of[s] = fewest_over_reaches(reach, s));
          next = std::max(next, least);
        }
        count = next;
      }
      // Far above the floor (or no cycle at all): every piece within the
      // windows at once.
      if (!choice.found()) choice.choose(kNone - L, false);
    } else {
      choice.choose(fewest, true);
      // Where a piece within the reach of its corner is not within after
      // all, the count over the reaches may not be had: the shortest cycle
      // over the pieces tested within.
      if (!choice.found()) choice.choose(kNone - L, false);
    }
    OptimumResult result;
    if (!choice.found()) return result;  // the reaches promised a cycle no tested piece closed
    choice.take(result);
    progress.report("choice", 1.0);
    return result;
  } catch (const optimum_steps::SearchCancelled&) {
    return StageFailure::cancelled;
  }
}

double tolerance_seconds(const ContourPoints& points, double tolerance, FitnessMode mode, SampledWindows* kept) {
  const uint32_t L = points.corner_count;
  if (L < 2) return 0;
  const auto start = std::chrono::steady_clock::now();
  // The windows of a sample of corners, as the search finds them: where
  // every piece within them is tested, the work is their sum.
  double sampled = 0;
  // A small outline's windows are found again by the search, unless kept:
  // a few of them tell its work.
  const uint32_t window_stride = std::max(1u, L < 32 ? L / 8 : L / 32);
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
  // Where corner 0's farthest piece and the piece back close a cycle, the
  // search settles two pieces at once and chooses among about six hundred
  // pairs of them, two tests each.
  if (L > 2 && test.meets(reach[0], 0)) return since(start) + per_test * 1200;
  return since(start) + per_test * 4.0 * L + per_visit * kChoiceBudget * 0.25;
}

}  // namespace polyarc::detail
