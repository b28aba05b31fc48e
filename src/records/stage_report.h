// What the stages tell while they run, as typed events handed to one hook.
// A stage prints nothing: the program turns the events into its transcript,
// the library lets them go.
#pragma once

#include <cstdint>
#include <variant>

namespace polyarc::detail {

// The array an allocation failed for, as a stage's memory report names it.
enum class ShortOf {
  buffers,     // a stage's working buffers
  run_lists,   // the thinning's run lists, or a species-B gene array
  records,     // a population's records, pools, pieces or scores
  gene_array,  // a species-A gene array
};

// One thinning pass: erased[n] windows of size n (3 .. k) erased pixels.
struct ThinningPass {
  int pass = 0;  // 1 for the first
  int k = 3;
  const int32_t* erased = nullptr;
};

// The thinning's end: `left` of the `figure` pixels it started with remain.
struct ThinningSummary {
  int32_t left = 0;
  int32_t figure = 0;
};

// The thinning stopped at its pass limit with pixels still being erased.
struct ThinningAtLimit {};

// The figure is too thick to thin fully: its outline follows a band of it.
struct FigureTooThick {};

// The genetic search begins generation `number` (1 for the first).
struct Generation {
  int32_t number = 0;
};

// The total error of the pieces the genetic search chose.
struct GeneticError {
  float ise = 0;
};

// A long search's progress, told at most once a second once it has taken a
// second: `stage` of `search` is `fraction` done, `seconds` since the search
// began; `seconds_left` at the stage's pace so far, or below 0 when too
// little of it is done to tell.
struct SearchProgress {
  const char* search = "";
  const char* stage = "";
  double fraction = 0;
  double seconds = 0;
  double seconds_left = -1;
};

// An allocation failed, or would not fit the memory budget; the stage then
// fails as out_of_memory.
struct MemoryShort {
  ShortOf what = ShortOf::buffers;
};

using StageEvent = std::variant<ThinningPass, ThinningSummary, ThinningAtLimit, FigureTooThick, Generation,
                                GeneticError, SearchProgress, MemoryShort>;

// The hook the events go to, in the order they happen, from the calling
// thread or one worker thread at a time. Without a callback they go nowhere.
struct StageReport {
  void (*callback)(const StageEvent& event, void* user) = nullptr;
  void* user = nullptr;

  void tell(const StageEvent& event) const {
    if (callback != nullptr) callback(event, user);
  }
};

}  // namespace polyarc::detail
