// The pieces as vector files: SVG, DXF and G-code text.
#pragma once

#include <string>
#include <vector>

#include "polyarc/fit.h"
#include "polyarc/result.h"

namespace polyarc {

// The units of the files: picture pixels, or millimetres at a scale.
struct OutputUnits {
  double mm_per_pixel = 0;  // 0: the files' units are pixels; > 0: millimetres, a pixel this wide
  double feed = 300;        // G-code feed rate of the cutting moves, file units a minute
};

// SVG in picture coordinates (x = col, y = row downward), true arcs.
Result<std::string> to_svg(const Approximation& approximation, const OutputUnits& units = {});
// DXF LINE and ARC entities, y upward (y = rows - 1 - row).
Result<std::string> to_dxf(const Approximation& approximation, const OutputUnits& units = {});
// One G-code path of G01 lines and G02/G03 arcs, y upward.
Result<std::string> to_gcode(const Approximation& approximation, const OutputUnits& units = {});

// The same for several outlines of one picture, in one file.
Result<std::string> to_svg(const std::vector<Approximation>& outlines, const OutputUnits& units = {});
Result<std::string> to_dxf(const std::vector<Approximation>& outlines, const OutputUnits& units = {});
Result<std::string> to_gcode(const std::vector<Approximation>& outlines, const OutputUnits& units = {});

}  // namespace polyarc
