#include "render/vector_output.h"

#include <cmath>
#include <string>
#include <utility>

#include "render/vector_text.h"

namespace polyarc::detail {

using namespace vector_text;

namespace {

// Whether a controller takes an arc of these written numbers: its start
// and end radius agree well within what controllers check (0.005 mm, or
// 0.1% of the radius), and its ends differ, since an arc that ends where
// it starts is a whole circle to them.
bool arc_accepted(const std::string& x1, const std::string& y1, const std::string& x2, const std::string& y2,
                  const std::string& i, const std::string& j) {
  if (x1 == x2 && y1 == y2) return false;
  const double sx = std::stod(x1), sy = std::stod(y1), ex = std::stod(x2), ey = std::stod(y2);
  const double ci = std::stod(i), cj = std::stod(j);
  const double r_start = std::hypot(ci, cj), r_end = std::hypot(ex - (sx + ci), ey - (sy + cj));
  if (r_start == 0) return false;
  const double d = std::abs(r_end - r_start);
  return d <= 0.001 || d <= 0.0002 * r_start;
}

}  // namespace

namespace vector_text {

void write_gcode(VectorFile& f, const std::vector<std::vector<VectorPiece>>& outlines) {
  const VectorUnits& units = f.units;
  const Placement at = placement(f.rows, units);
  const bool mm = units.mm_per_pixel > 0;
  const bool lift = outlines.size() > 1 || mm || units.lift;
  const std::string y = units.pixel_edges ? "y = rows - row, on pixel corners" : "y = rows - 1 - row";
  std::string& s = f.text;
  s += mm ? "(polyarc: units are millimetres, " + short_number(units.mm_per_pixel) + " mm a pixel; x = col, " + y +
                ")\nG21 G90 G17\n"
          : "(polyarc: units are pixels; x = col, " + y + ")\nG90 G17\n";
  const std::string safe = "G00 Z" + number(units.safe_z) + "\n";
  std::string feed = " F" + short_number(units.feed);  // until the first cutting move
  auto cut = [&](std::string move) {
    s += move + feed + "\n";
    feed.clear();
  };
  bool down = false;
  std::string at_x, at_y;  // where the tool is, as written; empty before the first move
  // One outline is cut as it is; several in the cutting order, each read
  // from the outlines as it comes.
  std::vector<OutlineCut> order;
  if (outlines.size() > 1) order = cutting_plan(outlines, f.rows);
  for (size_t k = 0; k < outlines.size(); ++k) {
    const std::vector<VectorPiece>& outline = order.empty() ? outlines[k] : outlines[order[k].outline];
    bool first = true;  // every outline is a cut of its own
    for (size_t piece = 0; piece < outline.size(); ++piece) {
      const VectorPiece p = order.empty() ? outline[piece] : cut_piece(outline, order[k], piece);
      const std::string x1 = number(at.x(p.x1)), y1 = number(at.y_up(p.y1));
      const bool new_cut = first || x1 != at_x || y1 != at_y;
      first = false;
      if (new_cut) {
        if (lift) s += safe;
        s += "G00 X" + x1 + " Y" + y1 + "\n";
        if (lift) cut("G01 Z" + number(0));
        down = true;
      }
      at_x = number(at.x(p.x2));
      at_y = number(at.y_up(p.y2));
      if (p.arc) {
        std::string i = number(at.x(p.cx) - at.x(p.x1)), j = number(at.y_up(p.cy) - at.y_up(p.y1));
        if (!arc_accepted(x1, y1, at_x, at_y, i, j)) {
          // The centre rounded on its own, then taken from the start as
          // written, keeps the two radii within the rounding of the ends.
          i = number(std::stod(number(at.x(p.cx))) - std::stod(x1));
          j = number(std::stod(number(at.y_up(p.cy))) - std::stod(y1));
        }
        if (arc_accepted(x1, y1, at_x, at_y, i, j)) {
          cut(std::string(p.clockwise ? "G02" : "G03") + " X" + at_x + " Y" + at_y + " I" + i + " J" + j);
          continue;
        }
      }
      cut("G01 X" + at_x + " Y" + at_y);
    }
    spill_when_long(f);
  }
  if (lift && down) s += safe;
  s += "M02\n";
}

}  // namespace vector_text

std::string to_gcode(const std::vector<std::vector<VectorPiece>>& outlines, int rows, const VectorUnits& units) {
  VectorFile f;
  f.format = VectorFormat::gcode;
  f.units = units;
  f.rows = rows;
  vector_text::write_gcode(f, outlines);
  return std::move(f.text);
}

}  // namespace polyarc::detail
