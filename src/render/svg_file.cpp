#include "render/vector_output.h"

#include <numbers>
#include <string>

#include "render/vector_text.h"

namespace polyarc::detail {

using namespace vector_text;

std::string to_svg(const std::vector<std::vector<VectorPiece>>& outlines, int rows, int cols, const VectorUnits& units) {
  const bool mm = units.mm_per_pixel > 0;
  const std::string width = mm ? short_number(cols * units.mm_per_pixel) + "mm" : std::to_string(cols);
  const std::string height = mm ? short_number(rows * units.mm_per_pixel) + "mm" : std::to_string(rows);
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string origin = units.pixel_edges ? "0 0 " : "-0.5 -0.5 ";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"" + origin +
       std::to_string(cols) + " " + std::to_string(rows) + "\">\n";
  const std::string frame = units.pixel_edges ? "pixel corners" : "pixel centres";
  s += mm ? "<!-- polyarc: x = col, y = row (downward), " + frame + " on whole numbers, pixels of " +
                short_number(units.mm_per_pixel) + " mm -->\n"
          : "<!-- polyarc: x = col, y = row (downward), " + frame + " on whole numbers -->\n";
  auto draw = [](const VectorPiece& p) {
    if (p.arc)
      return " A " + number(p.r) + " " + number(p.r) + " 0 " + (p.sweep > std::numbers::pi ? "1" : "0") + " " +
             (p.clockwise ? "1" : "0") + " " + number(p.x2) + " " + number(p.y2);
    return " L " + number(p.x2) + " " + number(p.y2);
  };
  // Appends the outline's subpaths to s: a move wherever a piece does not
  // start where the last one ended. `any` says whether this path has one yet.
  auto subpaths = [&](const std::vector<VectorPiece>& outline, bool& any) {
    std::string at;
    for (const VectorPiece& p : outline) {
      std::string start = number(p.x1) + " " + number(p.y1);
      if (start != at) {
        s += any ? " M " : "M ";
        s += start;
        any = true;
      }
      s += draw(p);
      at = number(p.x2) + " " + number(p.y2);
    }
  };
  const std::string path = "<path fill=\"none\" stroke=\"#00ff00\" stroke-width=\"1\" d=\"";
  if (units.filled) {
    // One path: each outline a closed subpath, the holes left open. It is
    // written straight into the document, which on a page of text is
    // megabytes.
    s += "<path fill=\"#000000\" fill-rule=\"evenodd\" stroke=\"none\" d=\"";
    bool any = false;
    for (const auto& outline : outlines) {
      if (outline.empty()) continue;
      subpaths(outline, any);
      s += " Z";
    }
    s += "\"/>\n";
  } else if (outlines.size() == 1) {
    for (const VectorPiece& p : outlines[0]) s += path + "M " + number(p.x1) + " " + number(p.y1) + draw(p) + "\"/>\n";
  } else {
    for (const auto& outline : outlines) {
      if (outline.empty()) continue;
      s += path;
      bool any = false;
      subpaths(outline, any);
      s += "\"/>\n";
    }
  }
  s += "</svg>\n";
  return s;
}
}  // namespace polyarc::detail
