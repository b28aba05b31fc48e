// The program: command line, reading and showing the picture, binarization
// and the fixed order of the stages.
#pragma once

#include <ostream>

// Runs the program with its argument vector; returns the exit status.
int polyarc_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
