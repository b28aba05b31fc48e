#include "driver/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace polyarc::detail {

namespace {

constexpr int kSlots = 16;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is free (0), being filled (1) or holds a path (2). Only the main
// thread fills and frees slots; the handler reads those that hold a path.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<bool> installed{false};

// Removes every listed file (unlink is safe in a signal handler), then lets
// the signal take its usual course: the handler was reset on entry, and the
// signal raised here is delivered once it returns.
void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  for (Slot& slot : slots)
    if (slot.state.load() == 2) unlink(slot.path);
  raise(signal_number);
  errno = saved_errno;
}

void install_handlers() {
  if (installed.exchange(true)) return;
  for (int s : kSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(s, &action, nullptr);
  }
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

int remove_on_interrupt(const char* path) {
  install_handlers();
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (!slots[k].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[k].path, path, length + 1);
    slots[k].state.store(2);
    return k;
  }
  return -1;
}

void forget_on_interrupt(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0);
}

InterruptsHeld::InterruptsHeld() {
  const sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace polyarc::detail
