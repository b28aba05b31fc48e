/*
 * Turns the events of the stages into lines of text, most of them on `out`, with progress and the
 * warning of a thick figure on `err`. A Transcript registers print_told together with its own
 * address; each event then comes back through that pointer to print_event, which picks the wording
 * by the type the event holds. Failures and the refusals of a search over its limits are worded
 * here too, but are called for directly and not sent as events.
 */
#include "driver/transcript.h"

#include <cstdio>
#include <variant>

namespace polyarc::detail {

namespace {

// A stage's report when memory ran out, by the array it could not have.
const char* memory_line(ShortOf what) {
  // Without a default case the compiler can warn of an enumerator left out; a value outside them
  // gets the same line as `buffers`.
  switch (what) {
    case ShortOf::buffers:
      return "not enough memory -- sorry\n";
    case ShortOf::run_lists:
      return "CALLOC: xRun -- not enough memory -- sorry\n";
    case ShortOf::records:
      return "No hay suficiente memoria\n";
    case ShortOf::gene_array:
      return "CALLOC: No hay suficiente memoria\n";
  }
  return "not enough memory -- sorry\n";
}

// "iteration  n:\t" and the erasures of each window size of the pass.
void print_pass(std::ostream& out, const ThinningPass& pass) {
  char text[64];
  if (pass.pass == 1) {
    out << "iteration  1:\t";
  } else {
    // %2d pads to two columns, so passes 2 to 99 line up with the fixed text of pass 1.
    std::snprintf(text, sizeof text, "iteration %2d:\t", pass.pass);
    out << text;
  }
  // `erased` is indexed by the window size itself, so it must reach index k; with k below 3 only
  // the heading is printed.
  for (int n = 3; n <= pass.k; ++n) {
    std::snprintf(text, sizeof text, " %d) %3d;  ", n, pass.erased[n]);
    out << text;
  }
  out << '\n';
}

// The count is widened to 64 bits before it is multiplied, since 100 times anything above
// 21,474,836 overflows a 32-bit int. The division drops the fraction: 2 left of 3 gives 200 / 3,
// shown as 66%.
void print_summary(std::ostream& out, const ThinningSummary& summary) {
  // A band without figure pixels has no share to show: 0%.
  const int64_t percent =
      summary.figure == 0 ? 0 : static_cast<int64_t>(summary.left) * 100 / static_cast<int64_t>(summary.figure);
  char text[128];
  std::snprintf(text, sizeof text, "%d thinned out of %d original ONs (%d%%)\n", summary.left, summary.figure,
                static_cast<int>(percent));
  out << text;
}

void print_progress(std::ostream& err, const SearchProgress& told) {
  // Negative seconds_left means there is no estimate, and `left` stays empty. A fraction of 0.5
  // after 12 s with 30 s to go ends the line in " 50% (12 s, about 30 s left)".
  char left[48] = "";
  if (told.seconds_left >= 0) std::snprintf(left, sizeof left, ", about %.0f s left", told.seconds_left);
  char line[192];
  std::snprintf(line, sizeof line, "polyarc: %s: %s %3.0f%% (%.0f s%s)\n", told.search, told.stage,
                100 * told.fraction, told.seconds, left);
  // Flushed so that the line shows while the search is still running.
  err << line << std::flush;
}

// The cast is unchecked: `user` must be the Transcript address that the constructor stored.
void print_told(const StageEvent& event, void* user) {
  const Transcript& transcript = *static_cast<const Transcript*>(user);
  print_event(event, transcript.out, transcript.err);
}

}  // namespace

// The object's own address is handed out here, so it must stay where it was built for as long as
// stages report to it.
Transcript::Transcript(std::ostream& out_stream, std::ostream& err_stream) : out(out_stream), err(err_stream) {
  callback = print_told;
  user = this;
}

// An event holds one alternative at a time, so at most one branch prints; a type not tested for
// here is passed over silently.
void print_event(const StageEvent& event, std::ostream& out, std::ostream& err) {
  if (const auto* pass = std::get_if<ThinningPass>(&event)) {
    print_pass(out, *pass);
  } else if (const auto* summary = std::get_if<ThinningSummary>(&event)) {
    print_summary(out, *summary);
  } else if (std::holds_alternative<ThinningAtLimit>(event)) {
    out << "Nuts -- maximum iterations reached\n";
  } else if (std::holds_alternative<FigureTooThick>(event)) {
    // Lines waiting in `out` go first, so that the warning does not overtake them when both
    // streams reach the same terminal.
    out.flush();
    err << "polyarc: the figure is too thick to thin fully, so the outline follows a band of it; "
           "a thinner stroke or a smaller scale gives a clean outline, and --figure filled traces the "
           "boundaries of a filled figure instead\n";
  } else if (const auto* generation = std::get_if<Generation>(&event)) {
    char line[64];
    std::snprintf(line, sizeof line, "generacion: %d\n", generation->number);
    out << line;
  } else if (const auto* genetic = std::get_if<GeneticError>(&event)) {
    print_ise(out, genetic->ise);
  } else if (const auto* progress = std::get_if<SearchProgress>(&event)) {
    print_progress(err, *progress);
  } else if (const auto* shortage = std::get_if<MemoryShort>(&event)) {
    out << memory_line(shortage->what);
  }
}

void print_ise(std::ostream& out, float total) {
  char line[96];
  std::snprintf(line, sizeof line, "\nISE: %f\n", static_cast<double>(total));
  out << line;
}

// Hands the failure back unchanged, so a caller can report it and return it in one statement. An
// empty message prints nothing.
StageFailure print_failure(const StageError& error, std::ostream& out, std::ostream& err) {
  if (!error.message.empty()) {
    out.flush();
    err << "polyarc: " << error.message << '\n';
  }
  return error.failure;
}

std::string optimum_refusal(uint32_t corner_count, const OptimumEstimate& estimate, uint64_t memory_budget,
                            double seconds_limit) {
  char line[256];
  // Memory is tested before time, so an estimate over both limits is told as memory; one exactly
  // at a limit passes. Dividing by 2^30 gives GiB: 3221225472 bytes read as 3.0.
  if (estimate.bytes > memory_budget) {
    std::snprintf(line, sizeof line,
                  "polyarc: the optimum of %u corner points needs about %.1f GiB of memory, over the budget of "
                  "%.1f GiB",
                  corner_count, estimate.bytes / 1073741824.0, memory_budget / 1073741824.0);
    return line;
  }
  if (estimate.seconds > seconds_limit) {
    std::snprintf(line, sizeof line,
                  "polyarc: the optimum of %u corner points would take about %.0f s, over the limit of %g s "
                  "(--optimum-limit SECONDS raises it)",
                  corner_count, estimate.seconds, seconds_limit);
    return line;
  }
  return {};
}

std::string tolerance_refusal(size_t outlines, uint64_t corners, double seconds, double seconds_limit) {
  // Written as a negated "greater than" so that a NaN estimate, like one equal to the limit, gives
  // no refusal.
  if (!(seconds > seconds_limit)) return {};
  char line[256];
  std::snprintf(line, sizeof line,
                "polyarc: the fewest pieces within the tolerance over %zu outline%s (%llu corner points) would take "
                "about %.0f s, over the limit of %g s (--optimum-limit SECONDS raises it)",
                outlines, outlines == 1 ? "" : "s", static_cast<unsigned long long>(corners), seconds, seconds_limit);
  return line;
}

}  // namespace polyarc::detail
