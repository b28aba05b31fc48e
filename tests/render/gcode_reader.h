// Reads a G-code file back as a controller such as grbl would, and reports
// what it would refuse or what would spoil the part: a cutting move before
// any feed rate, an arc whose start and end radius disagree (|r_end -
// r_start| > 0.005 AND > 0.1% of r), an arc that ends where it starts (a
// whole circle to a controller), a rapid move with the tool down, a cut with
// the tool up. Also collects the paths cut, each from a plunge to the next
// raise, flattened to polygons in the file's coordinates.
#pragma once

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace polyarc::detail {}
using namespace polyarc::detail;

struct CutPath {
  std::vector<std::pair<double, double>> points;  // the path, arcs cut into short chords
  int arcs = 0;
  int lines = 0;
};

struct GcodeReading {
  std::string error;  // the first fault, with its line number; empty when none
  bool metric = false;       // G21 given
  bool absolute = false;     // G90 given
  bool xy_plane = false;     // G17 given
  bool ended = false;        // M02 or M30 given
  double feed = 0;           // the last feed rate set
  std::vector<double> raised_to;  // Z of every rapid raise
  std::vector<CutPath> paths;     // with `tool_moves`: one per plunge; else one for the whole file
  int arcs = 0, lines = 0;        // cutting moves of each kind
  int worst_arc_line = 0;         // the arc whose radii differ most
  double worst_radius_difference = 0;
};

// Twice the signed area of a polygon: > 0 counter-clockwise with y upward.
inline double twice_signed_area(const std::vector<std::pair<double, double>>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& [x1, y1] = p[i];
    const auto& [x2, y2] = p[(i + 1) % p.size()];
    a += x1 * y2 - x2 * y1;
  }
  return a;
}

inline bool point_inside(const std::vector<std::pair<double, double>>& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    if ((p[i].second > y) != (p[j].second > y) &&
        x < p[j].first + (y - p[j].second) * (p[i].first - p[j].first) / (p[i].second - p[j].second))
      in = !in;
  return in;
}

// `tool_moves`: the file raises the tool for each rapid move and lowers it
// (Z <= 0) to cut; when false, Z never appears and the file is one path.
inline GcodeReading read_gcode(const std::string& text, bool tool_moves) {
  GcodeReading g;
  std::istringstream in(text);
  std::string line;
  int number = 0, motion = -1;
  double x = NAN, y = NAN, z = NAN;
  if (!tool_moves) g.paths.emplace_back();
  auto fail = [&](const std::string& what) {
    if (g.error.empty()) g.error = "line " + std::to_string(number) + " (" + line + "): " + what;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string code = line.substr(0, line.find('('));
    std::istringstream words(code);
    std::string word;
    std::map<char, double> value;
    std::vector<int> gs;
    while (words >> word) {
      const char letter = word[0];
      const double v = std::stod(word.substr(1));
      if (letter == 'G') {
        gs.push_back(static_cast<int>(v));
      } else if (letter == 'M') {
        if (v == 2 || v == 30) g.ended = true;
      } else {
        value[letter] = v;
      }
    }
    for (int c : gs) {
      if (c <= 3) motion = c;
      else if (c == 21) g.metric = true;
      else if (c == 90) g.absolute = true;
      else if (c == 17) g.xy_plane = true;
      else if (c == 20 || c == 91) fail("unexpected G" + std::to_string(c));
    }
    if (value.count('F')) g.feed = value['F'];
    const bool moves = value.count('X') || value.count('Y') || value.count('Z');
    if (!moves) continue;
    if (motion < 0) fail("a move before any motion mode");
    if (motion >= 1 && g.feed <= 0) fail("a cutting move before any feed rate");
    const double nx = value.count('X') ? value['X'] : x, ny = value.count('Y') ? value['Y'] : y;
    const double nz = value.count('Z') ? value['Z'] : z;
    if (value.count('Z')) {
      if (value.count('X') || value.count('Y')) fail("Z moved together with X or Y");
      if (!tool_moves) fail("a Z move in a file without tool moves");
      if (motion == 0 && nz > 0) g.raised_to.push_back(nz);
      if (motion == 0 && nz <= 0) fail("a rapid plunge");
      if (nz <= 0 && !(z <= 0)) g.paths.emplace_back();  // plunged: a new path
      if (nz <= 0) g.paths.back().points.push_back({x, y});
      z = nz;
      continue;
    }
    const bool down = !tool_moves || z <= 0;
    if (motion == 0) {
      if (tool_moves && down) fail("a rapid move with the tool down");
      if (!tool_moves) g.paths.back().points.push_back({nx, ny});
    } else {
      if (!down) fail("a cut with the tool up");
      if (std::isnan(x) || std::isnan(y)) fail("a cut from nowhere");
      if (g.paths.empty()) fail("a cut before any plunge");
      if (!g.error.empty()) break;
      CutPath& path = g.paths.back();
      if (motion == 1) {
        ++g.lines;
        ++path.lines;
        path.points.push_back({nx, ny});
      } else {
        ++g.arcs;
        ++path.arcs;
        if (!value.count('I') || !value.count('J')) fail("an arc without I and J");
        if (nx == x && ny == y) fail("an arc that ends where it starts");
        const double cx = x + value['I'], cy = y + value['J'];
        const double r_start = std::hypot(value['I'], value['J']), r_end = std::hypot(nx - cx, ny - cy);
        const double d = std::abs(r_end - r_start);
        if (d > g.worst_radius_difference) {
          g.worst_radius_difference = d;
          g.worst_arc_line = number;
        }
        if (d > 0.005 && d > 0.001 * r_start) fail("start radius " + std::to_string(r_start) + ", end " +
                                                   std::to_string(r_end));
        // Chords of the arc, G02 clockwise with y upward.
        const double a1 = std::atan2(y - cy, x - cx), a2 = std::atan2(ny - cy, nx - cx);
        double sweep = motion == 2 ? a1 - a2 : a2 - a1;
        sweep = std::fmod(sweep + 4 * std::numbers::pi, 2 * std::numbers::pi);
        const int steps = 32;
        for (int k = 1; k <= steps; ++k) {
          const double t = a1 + (motion == 2 ? -1 : 1) * sweep * k / steps;
          path.points.push_back(k == steps ? std::pair{nx, ny} : std::pair{cx + r_start * std::cos(t), cy + r_start * std::sin(t)});
        }
      }
    }
    x = nx;
    y = ny;
  }
  if (tool_moves && z <= 0) fail("the tool left down at the end");
  if (!g.ended) fail("no M02 at the end");
  return g;
}
