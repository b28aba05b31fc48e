// The features of the library that this build does not have yet, each
// behind the one function that will provide it. Each fails today with
// ErrorCode::not_available.
#pragma once

#include <string>
#include <vector>

#include "polyarc/fit.h"
#include "polyarc/trace.h"
#include "polyarc/writers.h"

namespace polyarc::detail {

// The outlines of a picture for TraceParams::figure == filled (boundaries
// between dark and light) or outlines == all (every closed outline).
Result<std::vector<Outline>> trace_outlines(const BitmapView& picture, const TraceParams& params,
                                            const Progress& progress);

// The fewest pieces (up to params.pieces) with every outline pixel within
// params.tolerance of its piece.
Result<Approximation> fit_within_tolerance(const Outline& outline, const FitParams& params,
                                           const Progress& progress);

// The vector files the writers make.
enum class VectorFormat { svg, dxf, gcode };

}  // namespace polyarc::detail
