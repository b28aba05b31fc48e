#include "driver/pipeline.h"

int polyarc_main(int, const char* const*, std::ostream&, std::ostream&) { return 1; }
