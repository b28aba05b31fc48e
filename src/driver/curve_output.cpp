#include "driver/curve_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace polyarc::detail {

namespace {

std::string format(const char* pattern, double a) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a);
  return text;
}

// The plot's frame, in pixels: the counts from left to right, the decades
// of the error from bottom to top (a total of 0 on the axis line below).
constexpr double kLeft = 84, kRight = 590, kTop = 48, kBottom = 360;
constexpr double kZeroGap = 22;  // between the lowest decade and the line of 0

// How far, in decades, the threshold may lie beyond the totals and still
// stretch the axis to itself; farther away it is only named in the legend.
constexpr double kThresholdDecades = 3;

}  // namespace

std::string curve_csv(const OptimumCurve& curve, const ContourPoints& points) {
  std::string csv = "m,ise,vertices\n";
  for (size_t i = 0; i < curve.size(); ++i) {
    csv += std::to_string(i + 2) + "," + format("%.9g", curve[i].total_error) + ",";
    for (size_t k = 0; k < curve[i].vertices.size(); ++k) {
      const ContourPoint& p = points.points[curve[i].vertices[k]];
      if (k) csv += "; ";
      csv += std::to_string(p.col);
      csv += ' ';
      csv += std::to_string(p.row);
    }
    csv += "\n";
  }
  return csv;
}

namespace {

// Where the plot puts a count and an error: the decades shown run from the
// smallest positive total to the largest, the genetic result and the
// threshold included.
struct PlotScale {
  int32_t M = 2;                // the largest count
  int first = 0, last = 1;      // the lowest and highest decade shown
  bool zero = false;            // a total of 0, drawn on the line below the decades
  bool threshold_drawn = false; // the threshold lies within the axis

  double y_of(double e) const {
    const double log_bottom = zero ? kBottom - kZeroGap : kBottom;
    if (!(e > 0)) return kBottom;
    return log_bottom - (std::log10(e) - first) / (last - first) * (log_bottom - kTop);
  }
  double x_of(double m) const {
    return M == 2 ? (kLeft + kRight) / 2 : kLeft + 12 + (m - 2) / (M - 2) * (kRight - kLeft - 24);
  }
};

PlotScale plot_scale(const OptimumCurve& curve, const CurveMarks& marks) {
  PlotScale scale;
  scale.M = static_cast<int32_t>(curve.size()) + 1;
  double low = INFINITY, high = 0;
  bool& zero = scale.zero;
  auto include = [&](double e) {
    if (e > 0) {
      low = std::min(low, e);
      high = std::max(high, e);
    } else {
      zero = true;
    }
  };
  for (const OptimumResult& r : curve) include(r.total_error);
  if (marks.genetic) include(*marks.genetic);
  if (!(high > 0)) low = high = 1;
  // The threshold joins the axis only within a few decades of the totals.
  scale.threshold_drawn =
      marks.max_error && std::isfinite(*marks.max_error) &&
      (*marks.max_error == 0 || (std::log10(*marks.max_error) >= std::log10(low) - kThresholdDecades &&
                                 std::log10(*marks.max_error) <= std::log10(high) + kThresholdDecades));
  if (scale.threshold_drawn && *marks.max_error > 0) include(*marks.max_error);
  scale.first = static_cast<int>(std::floor(std::log10(low)));
  scale.last = static_cast<int>(std::ceil(std::log10(high)));
  if (scale.last <= scale.first) scale.last = scale.first + 1;
  return scale;
}

std::string error_axis(const PlotScale& scale) {
  const int first = scale.first, last = scale.last;
  const auto y_of = [&](double e) { return scale.y_of(e); };
  std::string svg;
  // Grid, ticks and labels of the error: every decade, with 2 .. 9 times it
  // as short ticks while there are few decades.
  svg += "<g id=\"error-axis\" stroke=\"#000\">\n";
  for (int d = first; d <= last; ++d) {
    const double y = y_of(std::pow(10.0, d));
    svg += "<line x1=\"" + format("%.2f", kLeft) + "\" x2=\"" + format("%.2f", kRight) + "\" y1=\"" +
           format("%.2f", y) + "\" y2=\"" + format("%.2f", y) + "\" stroke=\"#ddd\"/>\n";
    svg += "<line x1=\"" + format("%.2f", kLeft - 6) + "\" x2=\"" + format("%.2f", kLeft) + "\" y1=\"" +
           format("%.2f", y) + "\" y2=\"" + format("%.2f", y) + "\"/>\n";
    if (last - first <= 8 || (d - first) % 2 == 0)
      svg += "<text class=\"error-tick\" x=\"" + format("%.2f", kLeft - 9) + "\" y=\"" + format("%.2f", y + 4) +
             "\" text-anchor=\"end\" stroke=\"none\">" + format("%g", std::pow(10.0, d)) + "</text>\n";
    if (d < last && last - first <= 5)
      for (int k = 2; k <= 9; ++k) {
        const double yk = y_of(k * std::pow(10.0, d));
        svg += "<line x1=\"" + format("%.2f", kLeft - 3) + "\" x2=\"" + format("%.2f", kLeft) + "\" y1=\"" +
               format("%.2f", yk) + "\" y2=\"" + format("%.2f", yk) + "\"/>\n";
      }
  }
  if (scale.zero)
    svg += "<text class=\"error-tick\" x=\"" + format("%.2f", kLeft - 9) + "\" y=\"" + format("%.2f", kBottom + 4) +
           "\" text-anchor=\"end\" stroke=\"none\">0</text>\n";
  svg += "</g>\n";

  return svg;
}

std::string count_axis(const PlotScale& scale) {
  const int32_t M = scale.M;
  const auto x_of = [&](double m) { return scale.x_of(m); };
  std::string svg;
  // Ticks and labels of the count: at steps of 1, 2, 5, 10, ... with at
  // most about 12 of them.
  int64_t step = 1;
  for (int64_t decade = 1; (M - 2) / step > 12;) {
    if (step == decade) step = 2 * decade;
    else if (step == 2 * decade) step = 5 * decade;
    else step = decade *= 10;
  }
  svg += "<g id=\"count-axis\" stroke=\"#000\">\n";
  for (int m = 2; m <= M; ++m) {
    if (m != 2 && m % step != 0) continue;
    const double x = x_of(m);
    svg += "<line x1=\"" + format("%.2f", x) + "\" x2=\"" + format("%.2f", x) + "\" y1=\"" + format("%.2f", kBottom) +
           "\" y2=\"" + format("%.2f", kBottom + 6) + "\"/>\n";
    svg += "<text class=\"count-tick\" x=\"" + format("%.2f", x) + "\" y=\"" + format("%.2f", kBottom + 20) +
           "\" text-anchor=\"middle\" stroke=\"none\">" + std::to_string(m) + "</text>\n";
  }
  svg += "</g>\n";
  svg += "<path d=\"M" + format("%.2f", kLeft) + " " + format("%.2f", kTop - 8) + "V" + format("%.2f", kBottom) + "H" +
         format("%.2f", kRight) + "\" fill=\"none\" stroke=\"#000\"/>\n";
  svg += "<text x=\"" + format("%.2f", (kLeft + kRight) / 2) + "\" y=\"" + format("%.2f", kBottom + 44) +
         "\" text-anchor=\"middle\">number of pieces m</text>\n";
  svg += "<text transform=\"translate(22 " + format("%.2f", (kTop + kBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">least ISE (pixels\xC2\xB2, log scale)</text>\n";
  return svg;
}

// The chosen count ringed, and the genetic result beside the largest count.
std::string chosen_marks(const OptimumCurve& curve, const CurveMarks& marks, const PlotScale& scale) {
  const int32_t M = scale.M;
  const auto x_of = [&](double m) { return scale.x_of(m); };
  const auto y_of = [&](double e) { return scale.y_of(e); };
  std::string svg;
  if (marks.chosen >= 2 && marks.chosen <= M) {
    const double x = x_of(marks.chosen), y = y_of(curve[marks.chosen - 2].total_error);
    svg += "<circle id=\"chosen\" data-m=\"" + std::to_string(marks.chosen) + "\" cx=\"" + format("%.2f", x) +
           "\" cy=\"" + format("%.2f", y) + "\" r=\"7.5\" fill=\"none\" stroke=\"#d00\" stroke-width=\"2\"/>\n";
    // Above and right of a dot in the left half, below and left of one in
    // the right half: where a falling curve leaves room.
    const bool right = x < (kLeft + kRight) / 2;
    svg += "<text x=\"" + format("%.2f", x + (right ? 12 : -12)) + "\" y=\"" + format("%.2f", right ? y - 12 : y + 22) +
           "\" text-anchor=\"" + (right ? "start" : "end") + "\" fill=\"#d00\">m = " + std::to_string(marks.chosen) +
           ", ISE " + format("%g", curve[marks.chosen - 2].total_error) + "</text>\n";
  }
  if (marks.genetic) {
    const double x = x_of(M) + 14, y = y_of(*marks.genetic);
    svg += "<path id=\"genetic\" data-ise=\"" + format("%.9g", *marks.genetic) + "\" data-x=\"" + format("%.2f", x) +
           "\" data-y=\"" + format("%.2f", y) + "\" d=\"M" + format("%.2f", x) + " " + format("%.2f", y - 6) +
           "l6 6l-6 6l-6 -6z\" fill=\"#e80\"/>\n";
    svg += "<text x=\"" + format("%.2f", x) + "\" y=\"" + format("%.2f", y + 22) +
           "\" text-anchor=\"middle\" fill=\"#b60\">genetic</text>\n";
  }
  return svg;
}

}  // namespace

std::string curve_svg(const OptimumCurve& curve, const CurveMarks& marks) {
  const PlotScale scale = plot_scale(curve, marks);
  const bool threshold_drawn = scale.threshold_drawn;
  const auto y_of = [&](double e) { return scale.y_of(e); };
  const auto x_of = [&](double m) { return scale.x_of(m); };

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"420\" viewBox=\"0 0 640 420\" "
         "font-family=\"sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"640\" height=\"420\" fill=\"white\"/>\n";
  svg += "<text x=\"320\" y=\"26\" text-anchor=\"middle\" font-size=\"15\">Least total error (ISE) per number of "
         "pieces, mode " + std::to_string(marks.mode) + "</text>\n";

  svg += error_axis(scale);
  svg += count_axis(scale);
  if (threshold_drawn) {
    const double y = y_of(*marks.max_error);
    svg += "<line id=\"max-error\" x1=\"" + format("%.2f", kLeft) + "\" x2=\"" + format("%.2f", kRight) + "\" y1=\"" +
           format("%.2f", y) + "\" y2=\"" + format("%.2f", y) + "\" stroke=\"#c60\" stroke-dasharray=\"6 4\"/>\n";
    svg += "<text x=\"" + format("%.2f", kRight - 4) + "\" y=\"" + format("%.2f", y - 5) +
           "\" text-anchor=\"end\" fill=\"#c60\">ISE \xE2\x89\xA4 " + format("%g", *marks.max_error) + "</text>\n";
  }

  // The curve: a line through the dots of every count.
  std::string line;
  for (size_t i = 0; i < curve.size(); ++i) {
    if (i) line += ' ';
    line += format("%.2f", x_of(double(i + 2)));
    line += ',';
    line += format("%.2f", y_of(curve[i].total_error));
  }
  svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\"/>\n";
  for (size_t i = 0; i < curve.size(); ++i)
    svg += "<circle class=\"optimum\" data-m=\"" + std::to_string(i + 2) + "\" data-ise=\"" +
           format("%.9g", curve[i].total_error) + "\" cx=\"" + format("%.2f", x_of(double(i + 2))) + "\" cy=\"" +
           format("%.2f", y_of(curve[i].total_error)) + "\" r=\"3\" fill=\"#1f5fbf\"/>\n";

  svg += chosen_marks(curve, marks, scale);
  // Legend.
  svg += "<g font-size=\"12\"><circle cx=\"" + format("%.2f", kRight - 150) + "\" cy=\"" + format("%.2f", kTop + 2) +
         "\" r=\"3\" fill=\"#1f5fbf\"/><text x=\"" + format("%.2f", kRight - 142) + "\" y=\"" +
         format("%.2f", kTop + 6) + "\">exact optimum of m pieces</text>";
  if (marks.max_error && !threshold_drawn)
    svg += "<text id=\"max-error\" x=\"" + format("%.2f", kRight - 150) + "\" y=\"" + format("%.2f", kTop + 22) +
           "\" fill=\"#c60\">ISE \xE2\x89\xA4 " + format("%g", *marks.max_error) + ", off the scale</text>";
  svg += "</g>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace polyarc::detail
