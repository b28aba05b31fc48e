/*
 * Takes the program from its argument vector to its exit status. The command line is parsed first,
 * and a request for help or the version ends the run there. Otherwise one Run is filled from it
 * and handed to the steps in turn, and the first failure a step returns ends the run with the
 * number exit_status gives it.
 */
#include "driver/pipeline.h"

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/option_table.h"
#include "driver/output_plan.h"
#include "driver/run_steps.h"
#include "polyarc/version.h"

namespace polyarc::detail {

namespace {

constexpr const char* kVersion = "polyarc " POLYARC_VERSION_STRING;

// Reads the command line; a refusal is told on `err`.
StageResult<CommandLine> read_command_line(int argc, const char* const* argv, std::ostream& err) {
  // argv[0] is skipped, so argc must be at least 1.
  ParseResult parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    err << parsed.message << '\n';
    return StageFailure::refused;
  }
  return std::move(parsed.line);
}

// Refuses outputs that name one file, or the picture, and finds a missing
// folder before any work.
StepEnd check_outputs(Run& run, std::ostream&, std::ostream& err) {
  const std::vector<OutputRequest> outputs = requested_outputs(run.cl);
  if (std::string collision = output_collision(outputs, run.cl.picture); !collision.empty()) {
    err << collision << '\n';
    return StageFailure::refused;
  }
  // Tested after the collision, so a run with both troubles ends as refused, with status 2 and not
  // 1.
  if (std::string unwritable = unwritable_output(outputs); !unwritable.empty()) {
    err << unwritable << '\n';
    return StageFailure::unwritable_output;
  }
  return std::nullopt;
}

}  // namespace

int exit_status(StageFailure failure) {
  switch (failure) {
    case StageFailure::refused:
      return 2;
    case StageFailure::unusable_picture:
    case StageFailure::no_outline:
    case StageFailure::out_of_memory:
    case StageFailure::unwritable_output:
    case StageFailure::cancelled:
      return 1;
  }
  return 1;
}

int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  StageResult<CommandLine> line = read_command_line(argc, argv, err);
  if (!line) return exit_status(line.failure());
  if (line->help || line->version) {
    // Help wins when both are asked for.
    out << (line->help ? help_text() : std::string(kVersion) + "\n");
    return 0;
  }
  Run run(out, err);
  run.cl = std::move(*line);
  run.threads = search_threads();
  using Step = StepEnd (*)(Run&, std::ostream&, std::ostream&);
  // `end` is tested for holding a value, so a failure ends the run whatever its enumerator's
  // number. On an early return the destructor of `run` removes the temporary files not yet put in
  // place.
  for (const Step step : {check_outputs, find_outline, check_search_budget, choose_pieces, write_outputs})
    if (const StepEnd end = step(run, out, err)) return exit_status(*end);
  return 0;
}

}  // namespace polyarc::detail
