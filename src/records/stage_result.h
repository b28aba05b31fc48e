// What a stage gives back: its value, or why the run cannot go on. A stage
// prints nothing: its failure says what kind of end the run has and, when
// it has more to say than its reported events, a line saying why. Only the
// driver turns a failure into an exit status and prints its line.
//
// The library hands its callers polyarc::Result (polyarc/result.h) instead:
// its ErrorCode lists what a caller can act on, while a StageFailure also
// has the ends only the program meets (a picture it cannot read, an output
// it cannot write) and that decide its exit status. detail::stage_error
// turns one into the other.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace polyarc::detail {

// Why a run ends early.
enum class StageFailure {
  unusable_picture,   // the picture cannot be read, or has not three colour bands
  no_outline,         // no dark figure, or a skeleton without a corner point
  out_of_memory,      // an allocation failed, or the work would not fit the memory
  unwritable_output,  // an output file cannot be written
  refused,            // the command line, or a request this input cannot meet
  cancelled,          // the caller's progress hook asked the search to stop
};

// A failure and its line: one line without the program's name and without
// a newline, or empty when there is none.
struct StageError {
  StageFailure failure = StageFailure::refused;
  std::string message;
};

// A value of T or a StageError. Reads like std::optional: test it, then
// take the value with * or ->.
template <class T>
struct StageResult {
  StageResult(T value) : state(std::in_place_index<0>, std::move(value)) {}
  StageResult(StageFailure failure) : state(std::in_place_index<1>, StageError{failure, {}}) {}
  StageResult(StageError error) : state(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The value; only when has_value().
  T& operator*() & { return std::get<0>(state); }
  const T& operator*() const& { return std::get<0>(state); }
  T&& operator*() && { return std::get<0>(std::move(state)); }
  T* operator->() { return &std::get<0>(state); }
  const T* operator->() const { return &std::get<0>(state); }

  // Why the stage failed, and its line; only when !has_value().
  StageFailure failure() const { return std::get<1>(state).failure; }
  const StageError& error() const { return std::get<1>(state); }

  std::variant<T, StageError> state;  // the value (index 0) or the failure
};

}  // namespace polyarc::detail
