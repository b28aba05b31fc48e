/*
 * Writes outlines as DXF text, a run of group codes and values on alternating lines, all appended
 * to the text of one VectorFile. The header and any layer table come first, then a LINE or ARC for
 * each piece, then the end marks, so the three steps must run in that order.
 */
#include "render/vector_output.h"

#include <cmath>
#include <numbers>
#include <string>

#include "render/vector_text.h"

namespace polyarc::detail {

using namespace vector_text;

namespace vector_text {

void begin_dxf(VectorFile& f) {
  std::string& s = f.text;
  // Millimetres are units 4; a drawing in pixels says it has no unit (0),
  // which readers would otherwise take for their own default (often metres).
  if (f.units.mm_per_pixel > 0)
    s += "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n9\n$MEASUREMENT\n70\n1\n0\nENDSEC\n";
  else
    s += "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n0\n0\nENDSEC\n";
  if (f.outlines > 1) {  // a layer an outline
    // The layers below name CONTINUOUS as their line type, so the table defining it goes first.
    s += "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n70\n1\n0\nLTYPE\n2\nCONTINUOUS\n70\n0\n3\nSolid line\n72\n65\n73\n0\n"
         "40\n0.0\n0\nENDTAB\n0\nTABLE\n2\nLAYER\n70\n" + std::to_string(f.outlines) + "\n";
    for (size_t k = 1; k <= f.outlines; ++k) {
      // Colours run from 1 to 7 and start over: outline 7 gets 7, outline 8 gets 1.
      s += "0\nLAYER\n2\nOUTLINE" + std::to_string(k) + "\n70\n0\n62\n" + std::to_string(1 + (k - 1) % 7) +
           "\n6\nCONTINUOUS\n";
      spill_when_long(f);
    }
    s += "0\nENDTAB\n0\nENDSEC\n";
  }
  // This section stays open for the outlines; finish_dxf closes it.
  s += "0\nSECTION\n2\nENTITIES\n";
}

void add_dxf_outline(VectorFile& f, const std::vector<VectorPiece>& outline) {
  const Placement at = placement(f.rows, f.units);
  // atan2 can give negative angles; adding two turns before fmod makes them positive, so -90
  // becomes 630, then 270.
  auto degrees = [](double radians) { return std::fmod(radians * 180 / std::numbers::pi + 720, 360); };
  std::string& s = f.text;
  // Must match the names begin_dxf declared: with f.added at 2 the layer is OUTLINE3.
  const std::string layer = f.outlines > 1 ? "OUTLINE" + std::to_string(f.added + 1) : "0";
  for (const VectorPiece& p : outline) {
    if (!p.arc) {
      s += "0\nLINE\n8\n" + layer + "\n10\n" + number(at.x(p.x1)) + "\n20\n" + number(at.y_up(p.y1)) +
           "\n30\n0.0\n11\n" + number(at.x(p.x2)) + "\n21\n" + number(at.y_up(p.y2)) + "\n31\n0.0\n";
      continue;
    }
    // With y upward, screen clockwise is still clockwise; an ARC runs
    // counter-clockwise from its start angle to its end angle.
    const double a1 = std::atan2(at.y_up(p.y1) - at.y_up(p.cy), at.x(p.x1) - at.x(p.cx));
    const double a2 = std::atan2(at.y_up(p.y2) - at.y_up(p.cy), at.x(p.x2) - at.x(p.cx));
    // A clockwise piece from 90 to 0 degrees is written as 0 to 90, the same curve.
    const double start = p.clockwise ? a2 : a1, end = p.clockwise ? a1 : a2, r = p.r * at.scale;
    s += "0\nARC\n8\n" + layer + "\n10\n" + number(at.x(p.cx)) + "\n20\n" + number(at.y_up(p.cy)) +
         "\n30\n0.0\n40\n" + number(r) + "\n50\n" + angle_number(degrees(start), r) + "\n51\n" +
         angle_number(degrees(end), r) + "\n";
  }
}

void finish_dxf(VectorFile& f) { f.text += "0\nENDSEC\n0\nEOF\n"; }

}  // namespace vector_text

std::string to_dxf(const std::vector<std::vector<VectorPiece>>& outlines, int rows, const VectorUnits& units) {
  VectorFile f = begin_vector_file(VectorFormat::dxf, outlines.size(), rows, 0, units);
  for (const std::vector<VectorPiece>& outline : outlines) add_outline(f, outline);
  finish_vector_file(f);
  return std::move(f.text);
}

}  // namespace polyarc::detail
