// A caller's look at a long search: told the share done, and able to stop it.
#pragma once

namespace polyarc::detail {

struct ProgressHook {
  // Called with the share done (0 .. 1) of the current phase; returning
  // false stops the search, which then fails as cancelled.
  bool (*callback)(double fraction, void* user) = nullptr;
  void* user = nullptr;

  // True to go on: always without a callback.
  bool report(double fraction) const { return callback == nullptr || callback(fraction, user); }
};

}  // namespace polyarc::detail
