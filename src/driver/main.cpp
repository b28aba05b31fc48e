#include <iostream>

#include "driver/pipeline.h"

int main(int argc, char** argv) { return polyarc_main(argc, argv, std::cout, std::cerr); }
