// Results of the library's calls: a value, or an error with its message.
// Nothing the library does throws across its interface or prints.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace polyarc {

enum class ErrorCode {
  invalid_argument,  // a parameter or an input out of its range; the message names it
  no_outline,        // the picture holds no figure, or its skeleton no closed outline
  out_of_memory,     // the work would not fit the memory, or an allocation failed
  cancelled,         // the progress callback returned false
  not_available,     // a feature this build of the library does not have
};

struct Error {
  ErrorCode code = ErrorCode::invalid_argument;
  std::string message;  // one line, no trailing newline
};

// A value of T or an Error. Test it, then take the value with * or ->, or
// the error with error().
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  // Only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace polyarc
