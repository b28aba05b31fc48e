/*
 * Answers both requests with a not_available error that names the feature, without reading the
 * picture, outline or progress.
 */
#include "api/pending_features.h"

namespace polyarc::detail {

namespace {

Error not_available(const char* what) {
  return Error{ErrorCode::not_available, std::string(what) + " is not available in this build of polyarc"};
}

}  // namespace

Result<std::vector<Outline>> trace_outlines(const BitmapView&, const TraceParams& params, const Progress&) {
  // The figure decides the wording: a filled figure is named first, even if every outline was
  // asked for as well.
  return not_available(params.figure == Figure::filled ? "tracing a filled figure" : "tracing every outline");
}

Result<Approximation> fit_within_tolerance(const Outline&, const FitParams&, const Progress&) {
  return not_available("fitting within a tolerance");
}

}  // namespace polyarc::detail
