// The program: command line, the stages up to the traced outline (in the
// order stages/stage_sequence.h runs them), the search and the results.
#pragma once

#include <ostream>

#include "records/stage_result.h"

namespace polyarc::detail {

// Runs the program with its argument vector, in its steps: read the command
// line; check the outputs; read the picture and find the outline; check the
// optimum's budget; choose the pieces; write every output. Returns the exit
// status: 0 when the picture was written (or --help, --version), otherwise
// exit_status of the failure that ended the run.
int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The exit status of a run ended by `failure`: 2 when it was refused (the
// command line, outputs naming one file, an M the picture cannot give, an
// optimum over its limits), 1 for every other end without the picture.
int exit_status(StageFailure failure);

}  // namespace polyarc::detail
