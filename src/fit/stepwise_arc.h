// The stepwise arc: its centre moves along the chord's bisector one pixel
// at a time while the arc error falls. Used by the piece fitting.
#pragma once

#include <cstdint>

#include "fit/piece_walk.h"
#include "records/contour_point.h"
#include "records/segment_fit.h"

// How the search finds where the error stops falling: kProven skips the
// steps shown to lower the float error and evaluates the rest, kPlain
// evaluates every step. Both give the same bits.
enum class StepwiseWalk { kProven, kPlain };

// Fills the centre, radius and error of the piece's stepwise arc into `fit`;
// false when the piece has no chord to search along.
bool stepwise_arc(const ContourPoints& points, uint32_t v1, uint32_t v2, const Chord& k, SegmentFit& fit,
                  StepwiseWalk walk = StepwiseWalk::kProven);

// A bound on the distance of the found centre from the second vertex.
double stepwise_reach(const Chord& k);
