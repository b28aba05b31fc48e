// Outlines made as the tracing makes them, for the tests of the fits and
// the optimum: a closed curve walked in 8-connected steps and reduced to
// its corner points, every pixel of the walk kept as the outline.
#pragma once

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "contour/contour.h"
#include "records/contour_point.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

// The outline of a closed curve as a traced chain gives it: the curve's
// samples (row, col) joined by 8-connected steps, reduced to its corner
// points, with every pixel of the walk kept as the outline.
template <class Curve>
ContourPoints traced_contour(Curve curve, int samples) {
  std::vector<ContourPoint> path;
  const auto at = [&](int i) {
    const auto [row, col] = curve(2 * M_PI * i / samples);
    return ContourPoint{static_cast<int32_t>(std::lround(row)), static_cast<int32_t>(std::lround(col))};
  };
  path.push_back(at(0));
  for (int i = 1; i <= samples; ++i) {
    const ContourPoint to = at(i % samples);
    while (path.back().row != to.row || path.back().col != to.col) {
      const ContourPoint& p = path.back();
      path.push_back({p.row + (to.row > p.row) - (to.row < p.row), p.col + (to.col > p.col) - (to.col < p.col)});
    }
  }
  ChainCode chain;
  chain.start_row = static_cast<uint32_t>(path[0].row);
  chain.start_col = static_cast<uint32_t>(path[0].col);
  for (size_t k = 1; k < path.size(); ++k)
    for (uint8_t code = 0; code < 8; ++code)
      if (kChainRowStep[code] == path[k].row - path[k - 1].row && kChainColStep[code] == path[k].col - path[k - 1].col) {
        if (!chain.codes.empty() && chain.codes.back() == (code + 4) % 8)
          chain.codes.pop_back();  // a step straight back: the walk never takes one
        else
          chain.codes.push_back(code);
        break;
      }
  chain.codes.push_back(static_cast<uint8_t>((chain.codes.back() + 4) % 8));
  return *chain_to_points(chain);
}

// A rounded rectangle of rows x cols pixels with corners of radius `r`,
// traced: long straight runs, where an arc may bulge far off the outline
// while every corner point stays on it.
inline ContourPoints traced_rounded_rectangle(double rows, double cols, double r) {
  const auto curve = [=](double a) {
    const double c = std::cos(a), s = std::sin(a);
    // The superellipse-like box: a circle of radius r swept round a
    // rectangle, by the angle's quadrant.
    const double hr = rows / 2 - r, hc = cols / 2 - r;
    return std::pair{3 + rows / 2 + (s >= 0 ? hr : -hr) + r * s, 3 + cols / 2 + (c >= 0 ? hc : -hc) + r * c};
  };
  return traced_contour(curve, 400);
}
