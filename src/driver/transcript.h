// The program's transcript of a run: the stages' events and failures as the
// lines it prints on standard output and standard error.
#pragma once

#include <ostream>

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

}  // namespace polyarc::detail
