#include "api/pending_features.h"

namespace polyarc::detail {

namespace {

Error not_available(const char* what) {
  return Error{ErrorCode::not_available, std::string(what) + " is not available in this build of polyarc"};
}

}  // namespace

Result<std::vector<Outline>> trace_outlines(const BitmapView&, const TraceParams& params, const Progress&) {
  return not_available(params.figure == Figure::filled ? "tracing a filled figure" : "tracing every outline");
}

Result<Approximation> fit_within_tolerance(const Outline&, const FitParams&, const Progress&) {
  return not_available("fitting within a tolerance");
}

Result<std::string> write_vectors(VectorFormat, const std::vector<Approximation>& outlines, const OutputUnits&) {
  return not_available(outlines.size() != 1 ? "a vector file of several outlines" : "a vector file in millimetres");
}

}  // namespace polyarc::detail
