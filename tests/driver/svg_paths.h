// Reading back the pieces of an SVG file the program wrote.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Points every quarter pixel along the paths of an SVG file of lines and
// circular arcs ("M x y L x y" and "M x y A r r 0 large sweep x y"; a
// filled figure's subpaths end in Z, back at their start).
inline std::vector<std::pair<double, double>> svg_points(const std::string& svg) {
  std::vector<std::pair<double, double>> out;
  for (size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
    const size_t end = svg.find('"', at + 4);
    // A path of one piece, or of an outline's pieces one after another:
    // M x y, then L x y and A r r rotation large sweep x y, and M x y where
    // a piece does not start where the last one ended.
    std::istringstream path(svg.substr(at + 4, end - at - 4));
    double x1 = 0, y1 = 0;
    for (char kind; path >> kind;) {
      double x2, y2;
      if (kind == 'M') {
        path >> x1 >> y1;
        continue;
      }
      if (kind == 'Z') continue;  // every outline ends where it began
      if (kind == 'L') {
        path >> x2 >> y2;
        const int n = std::max(1, static_cast<int>(4 * std::hypot(x2 - x1, y2 - y1)));
        for (int k = 0; k <= n; ++k) out.push_back({x1 + (x2 - x1) * k / n, y1 + (y2 - y1) * k / n});
      } else {
        double r, ry, rotation;
        int large, sweep;
        path >> r >> ry >> rotation >> large >> sweep >> x2 >> y2;
        const double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2, d2 = hx * hx + hy * hy;
        const double k = (large == sweep ? -1 : 1) * std::sqrt(std::max(0.0, (r * r - d2) / d2));
        const double cx = k * hy + (x1 + x2) / 2, cy = -k * hx + (y1 + y2) / 2;
        const double a1 = std::atan2(y1 - cy, x1 - cx);
        double turn = std::atan2(y2 - cy, x2 - cx) - a1;
        if (sweep == 1 && turn < 0) turn += 2 * std::numbers::pi;
        if (sweep == 0 && turn > 0) turn -= 2 * std::numbers::pi;
        const int n = std::max(1, static_cast<int>(4 * std::abs(turn) * r));
        for (int j = 0; j <= n; ++j) {
          const double a = a1 + turn * j / n;
          out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
      }
      x1 = x2, y1 = y2;
    }
  }
  return out;
}
