// Between the library's outlines and the stages' contour records.
#pragma once

#include <string>

#include "polyarc/params.h"
#include "polyarc/result.h"
#include "polyarc/trace.h"
#include "records/contour_point.h"
#include "records/stage_report.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// The contour the stages fit, from an outline's pixels: its chain of steps
// walked as the tracing walks it, so that a traced outline gives back the
// very contour it was traced as. Corners given other than the walk's own
// (a filled figure's boundaries, every outline) are kept as given; the
// walk's own take its last corner too when `every_corner`
// (with_every_corner).
Result<ContourPoints> contour_of(const Outline& outline, bool every_corner = false);

// The stages' report hook that tells `progress.events` each event, as
// the public Event; none without it. `progress` must outlive the hook.
StageReport events_of(const Progress& progress);

// The library's error for a stage's failure: its own line, or `otherwise`
// when it has none.
Error stage_error(const StageError& failure, const std::string& otherwise);

}  // namespace polyarc::detail
