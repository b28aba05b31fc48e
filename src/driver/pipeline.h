// The program: command line, the stages up to the traced outline (in the
// order stages/stage_sequence.h runs them), the search and the results.
#pragma once

#include <ostream>

// Runs the program with its argument vector; returns the exit status:
// 0 when the picture was written, 1 when the run ended without writing it,
// 2 for a refused command line (or an M the picture cannot give).
int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
