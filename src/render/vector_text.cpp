/*
 * Builds a vector file's text in f.text through begin, add and finish calls, which branch on the
 * format to the SVG, DXF and G-code writers. SVG and DXF text grows with each outline, while
 * G-code outlines are held until the finish. The number helpers fix how values are printed.
 */
#include "render/vector_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace polyarc::detail::vector_text {

std::string number(double v) {
  char buf[64];
  // Without the zero case, -0.00003 would print as "-0.0000".
  std::snprintf(buf, sizeof buf, "%.4f", std::abs(v) < 5e-5 ? 0.0 : v);
  return buf;
}

std::string angle_number(double degrees, double r) {
  // Decimals grow with the radius: r = 2500 gives ceil(3.4) + 3 = 7.
  const int decimals = std::clamp(static_cast<int>(std::ceil(std::log10(std::max(r, 1.0)))) + 3, 4, 15);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, degrees);
  return buf;
}

void spill_when_long(VectorFile& f) {
  // The text is not cleared here, so the callback must empty it or the same bytes are handed over
  // again.
  if (f.spill && f.text.size() >= f.spill_at) f.spill(f.text);
}

Placement placement(int rows, const VectorUnits& units) {
  return {units.pixel_edges ? rows : rows - 1, units.mm_per_pixel > 0 ? units.mm_per_pixel : 1.0};
}

std::string short_number(double v) {
  std::string s = number(v);
  while (s.back() == '0') s.pop_back();
  // The point stops the loop, so "300.0000" becomes "300." and then "300".
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace polyarc::detail::vector_text

namespace polyarc::detail {

VectorFile begin_vector_file(VectorFormat format, size_t outlines, int rows, int cols, const VectorUnits& units,
                             std::function<void(std::string&)> spill) {
  VectorFile f;
  f.spill = std::move(spill);
  f.format = format;
  f.units = units;
  f.rows = rows;
  f.outlines = outlines;
  if (format == VectorFormat::svg) vector_text::begin_svg(f, cols);
  if (format == VectorFormat::dxf) vector_text::begin_dxf(f);
  vector_text::spill_when_long(f);
  return f;
}

void add_outline(VectorFile& f, const std::vector<VectorPiece>& outline) {
  if (f.format == VectorFormat::svg) vector_text::add_svg_outline(f, outline);
  if (f.format == VectorFormat::dxf) vector_text::add_dxf_outline(f, outline);
  if (f.format == VectorFormat::gcode) f.held.push_back(outline);
  ++f.added;
  vector_text::spill_when_long(f);
}

void finish_vector_file(VectorFile& f) {
  if (f.format == VectorFormat::svg) vector_text::finish_svg(f);
  if (f.format == VectorFormat::dxf) vector_text::finish_dxf(f);
  if (f.format == VectorFormat::gcode) {
    vector_text::write_gcode(f, f.held);
    f.held = {};
  }
  // The remainder goes out whatever its length; without a callback it stays in f.text.
  if (f.spill && !f.text.empty()) f.spill(f.text);
}

}  // namespace polyarc::detail
