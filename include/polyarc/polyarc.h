// polyarc: closed outlines of pictures approximated by exactly M straight
// pieces and circular arcs. Include this header for the whole library.
#pragma once

#include "polyarc/fit.h"
#include "polyarc/params.h"
#include "polyarc/result.h"
#include "polyarc/trace.h"
#include "polyarc/version.h"
#include "polyarc/writers.h"
