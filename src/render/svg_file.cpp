/*
 * Builds an SVG document by appending text to a VectorFile. begin_svg writes the header,
 * add_svg_outline adds one outline per call and finish_svg writes the closing tags. They must run
 * in that order: for a filled drawing the header ends inside an open path attribute, which the
 * outlines extend and finish_svg closes. to_svg takes a whole list of outlines through the general
 * begin, add and finish calls and returns the text.
 */
#include "render/vector_output.h"

#include <numbers>
#include <string>

#include "render/vector_text.h"

namespace polyarc::detail {

using namespace vector_text;

namespace {

// Writes only the end point, so the path must already stand at the piece's first vertex.
std::string drawn(const VectorPiece& p) {
  if (p.arc)
    return " A " + number(p.r) + " " + number(p.r) + " 0 " + (p.sweep > std::numbers::pi ? "1" : "0") + " " +
           (p.clockwise ? "1" : "0") + " " + number(p.x2) + " " + number(p.y2);
  return " L " + number(p.x2) + " " + number(p.y2);
}

// Appends the outline's subpaths to s: a move wherever a piece does not
// start where the last one ended. `any` says whether this path has one yet.
void append_subpaths(std::string& s, const std::vector<VectorPiece>& outline, bool& any) {
  // Empty at first, so the first piece always gets a move. Positions are compared as written text,
  // so differences lost in formatting do not split a subpath.
  std::string at;
  for (const VectorPiece& p : outline) {
    std::string start = number(p.x1) + " " + number(p.y1);
    if (start != at) {
      s += any ? " M " : "M ";
      s += start;
      any = true;
    }
    s += drawn(p);
    at = number(p.x2) + " " + number(p.y2);
  }
}

constexpr const char* kStroked = "<path fill=\"none\" stroke=\"#00ff00\" stroke-width=\"1\" d=\"";

}  // namespace

namespace vector_text {

void begin_svg(VectorFile& f, int cols) {
  const VectorUnits& units = f.units;
  const int rows = f.rows;
  const bool mm = units.mm_per_pixel > 0;
  // Only the outer size is in millimetres; the viewBox stays in pixels, so coordinates need no
  // scaling. 300 columns at 0.1 mm give a width of 30 mm.
  const std::string width = mm ? short_number(cols * units.mm_per_pixel) + "mm" : std::to_string(cols);
  const std::string height = mm ? short_number(rows * units.mm_per_pixel) + "mm" : std::to_string(rows);
  std::string& s = f.text;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // With pixel centres on whole numbers, pixel 0 spans -0.5 to 0.5, so 100 columns run from -0.5
  // to 99.5.
  const std::string origin = units.pixel_edges ? "0 0 " : "-0.5 -0.5 ";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"" + origin +
       std::to_string(cols) + " " + std::to_string(rows) + "\">\n";
  const std::string frame = units.pixel_edges ? "pixel corners" : "pixel centres";
  s += mm ? "<!-- polyarc: x = col, y = row (downward), " + frame + " on whole numbers, pixels of " +
                short_number(units.mm_per_pixel) + " mm -->\n"
          : "<!-- polyarc: x = col, y = row (downward), " + frame + " on whole numbers -->\n";
  // Filled: one path, each outline a closed subpath, the holes left open.
  if (units.filled) s += "<path fill=\"#000000\" fill-rule=\"evenodd\" stroke=\"none\" d=\"";
}

void add_svg_outline(VectorFile& f, const std::vector<VectorPiece>& outline) {
  std::string& s = f.text;
  if (f.units.filled) {
    // Without this return, an empty outline would still append a Z with no subpath of its own.
    if (outline.empty()) return;
    append_subpaths(s, outline, f.any);
    s += " Z";
  } else if (f.outlines == 1) {  // a path a piece
    for (const VectorPiece& p : outline) s += kStroked + ("M " + number(p.x1) + " " + number(p.y1)) + drawn(p) + "\"/>\n";
  } else {  // a path an outline
    if (outline.empty()) return;
    s += kStroked;
    bool any = false;
    append_subpaths(s, outline, any);
    s += "\"/>\n";
  }
}

void finish_svg(VectorFile& f) {
  if (f.units.filled) f.text += "\"/>\n";
  f.text += "</svg>\n";
}

}  // namespace vector_text

std::string to_svg(const std::vector<std::vector<VectorPiece>>& outlines, int rows, int cols, const VectorUnits& units) {
  VectorFile f = begin_vector_file(VectorFormat::svg, outlines.size(), rows, cols, units);
  for (const std::vector<VectorPiece>& outline : outlines) add_outline(f, outline);
  finish_vector_file(f);
  // A member of a local is not moved implicitly, so without std::move the text would be copied.
  return std::move(f.text);
}

}  // namespace polyarc::detail
