// The pieces as vector files: SVG, DXF and G-code text.
#pragma once

#include <string>
#include <vector>

#include "polyarc/fit.h"
#include "polyarc/result.h"

namespace polyarc {

// The units of the files: picture pixels, or millimetres at a scale.
struct OutputUnits {
  // 0: the files' units are pixels; otherwise millimetres, a pixel this
  // wide, from 0.0001 to 1000000 (every number is written with 4 decimals,
  // which keep their meaning within these sizes); others are refused.
  double mm_per_pixel = 0;
  // G-code feed rate of the cutting moves, file units a minute, from 0.0001
  // to 1000000.
  double feed = 300;
};

// SVG in picture coordinates (x = col, y = row downward), true arcs, laid out
// so that pixel (r, c) covers [c, c+1] x [r, r+1] at the picture's size. A
// filled figure's outlines are one black path, filled even-odd; a stroke's
// pieces are green lines.
Result<std::string> to_svg(const Approximation& approximation, const OutputUnits& units = {});
// DXF LINE and ARC entities, y upward (y = rows - 1 - row for a stroke's
// pixel centres, rows - row for a filled figure's pixel corners).
Result<std::string> to_dxf(const Approximation& approximation, const OutputUnits& units = {});
// One G-code path of G01 lines and G02/G03 arcs, y upward.
Result<std::string> to_gcode(const Approximation& approximation, const OutputUnits& units = {});

// The same for several outlines of one picture, in one file; all of one
// figure (invalid_argument otherwise).
Result<std::string> to_svg(const std::vector<Approximation>& outlines, const OutputUnits& units = {});
Result<std::string> to_dxf(const std::vector<Approximation>& outlines, const OutputUnits& units = {});
Result<std::string> to_gcode(const std::vector<Approximation>& outlines, const OutputUnits& units = {});

}  // namespace polyarc
