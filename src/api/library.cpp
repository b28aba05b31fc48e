/*
 * Hands out the version string fixed at build time and a value-initialised Params.
 */
#include "polyarc/params.h"
#include "polyarc/version.h"

namespace polyarc {

const char* version() { return POLYARC_VERSION_STRING; }

Params default_params() { return Params{}; }

}  // namespace polyarc
