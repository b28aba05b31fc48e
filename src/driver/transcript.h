// The program's transcript of a run: the stages' events and failures as the
// lines it prints on standard output and standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "optimum/optimum.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// A report hook that prints each event as it is told, in the order told:
// the thinning's pass lines and summary, each generation, the genetic
// search's ISE line and the memory reports on `out`; a long search's
// progress and the thick figure's warning on `err`, after `out` is flushed.
// Hand it to a stage as its StageReport.
struct Transcript : StageReport {
  Transcript(std::ostream& out, std::ostream& err);
  explicit Transcript(std::ostream& both) : Transcript(both, both) {}
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  std::ostream& out;
  std::ostream& err;
};

// The line of `event` on its stream.
void print_event(const StageEvent& event, std::ostream& out, std::ostream& err);

// Prints the line that reports the total error of a result: "\nISE: %f\n".
void print_ise(std::ostream& out, float total);

// The line of a stage's failure on `err`, "polyarc: " and its message, after
// `out` is flushed; nothing when the failure has no line. Gives the failure
// on.
StageFailure print_failure(const StageError& error, std::ostream& out, std::ostream& err);

// The line (no newline) refusing the optimum of `corner_count` points
// when the estimate is beyond the memory budget or the time limit; empty
// when the optimum may run.
std::string optimum_refusal(uint32_t corner_count, const OptimumEstimate& estimate, uint64_t memory_budget,
                            double seconds_limit);

// The line (no newline) refusing the tolerance search over `outlines`
// outlines (`corners` corner points in all) whose estimate is `seconds`
// when that is over `seconds_limit`; empty when it may run.
std::string tolerance_refusal(size_t outlines, uint64_t corners, double seconds, double seconds_limit);

}  // namespace polyarc::detail
