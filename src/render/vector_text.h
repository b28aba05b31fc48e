// How the vector files write numbers and place picture points.
#pragma once

#include <string>
#include <vector>

#include "render/vector_output.h"

namespace polyarc::detail::vector_text {

// A coordinate with 4 decimals, a value within 0.00005 of 0 as 0.0000.
std::string number(double v);

// A number without the trailing zeros of its four decimals: "300", "55.88".
std::string short_number(double v);

// An angle in degrees with enough decimals that the point it gives on a
// circle of radius r moves by less than the 0.00005 of the coordinates.
std::string angle_number(double degrees, double r);

// Where the files put a picture point: in pixels, or in millimetres.
struct Placement {
  int top = 0;       // y of row 0: rows - 1 on pixel centres, rows on pixel corners
  double scale = 1;  // file units a pixel
  double x(double col) const { return col * scale; }
  double y_up(double row) const { return (top - row) * scale; }
};

// The placement of the files of a picture of `rows` rows in `units`.
Placement placement(int rows, const VectorUnits& units);

// Hands f.text to f.spill once it is long.
void spill_when_long(VectorFile& f);

// Each format's part of begin_vector_file, add_outline and
// finish_vector_file.
void begin_svg(VectorFile& f, int cols);
void add_svg_outline(VectorFile& f, const std::vector<VectorPiece>& outline);
void finish_svg(VectorFile& f);
void begin_dxf(VectorFile& f);
void add_dxf_outline(VectorFile& f, const std::vector<VectorPiece>& outline);
void finish_dxf(VectorFile& f);
// The G-code of `outlines` (several in their cutting order) into f.text.
void write_gcode(VectorFile& f, const std::vector<std::vector<VectorPiece>>& outlines);

}  // namespace polyarc::detail::vector_text
