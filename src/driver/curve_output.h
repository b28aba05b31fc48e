// The --curve file: the optimum total error of every count of pieces, as
// numbers (CSV) or as a plot (SVG).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/contour_point.h"
#include "optimum/optimum_curve.h"

namespace polyarc::detail {

// What the plot marks besides the curve.
struct CurveMarks {
  int32_t chosen = 0;                  // the count the run went on with
  std::optional<float> genetic;        // the genetic run's total at the largest count
  std::optional<double> max_error;     // the --max-error threshold, drawn as a line
  int32_t mode = 0;
};

// "m,ise,vertices" and one row per count: m, its optimum's total error
// (enough digits to give the float back) and its vertices as "x y" pairs
// (x = col, y = row) separated by "; ".
std::string curve_csv(const OptimumCurve& curve, const ContourPoints& points);

// The total error against the count on a logarithmic axis, with ticks and
// labels, every count a dot (class "optimum", data-m and data-ise), the
// chosen count ringed (id "chosen"), the genetic result a diamond beside
// the largest count (id "genetic") and the threshold a dashed line (id
// "max-error"). A total of 0 sits on the axis line, labelled 0.
std::string curve_svg(const OptimumCurve& curve, const CurveMarks& marks);

}  // namespace polyarc::detail
