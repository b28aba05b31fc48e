/*
 * Runs polyarc_main on the standard streams and returns its status.
 */
#include <iostream>

#include "driver/pipeline.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

int main(int argc, char** argv) { return polyarc_main(argc, argv, std::cout, std::cerr); }
