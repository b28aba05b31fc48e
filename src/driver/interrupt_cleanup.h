// Temporary files removed when the process is interrupted (SIGINT, SIGTERM
// or SIGHUP) before they were put in place; the process then ends with the
// signal's usual status.
#pragma once

#include <signal.h>

namespace polyarc::detail {

// Adds `path` to the files removed on an interrupt, and installs the
// handlers the first time (a signal the process was started ignoring stays
// ignored). The slot to forget it by, or -1 when every slot is taken or
// the path is too long (that file is then left behind by an interrupt).
int remove_on_interrupt(const char* path);

// Takes the file of `slot` (from remove_on_interrupt; -1 is ignored) off
// the list: it has been removed or put in place.
void forget_on_interrupt(int slot);

// Holds back SIGINT, SIGTERM and SIGHUP while it lives, so that a set of
// renames is done whole; a signal that came meanwhile is acted on when it
// ends.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;  // the signal mask before
};

}  // namespace polyarc::detail
