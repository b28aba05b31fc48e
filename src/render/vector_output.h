// The fitted pieces as vector drawings: SVG, DXF and G-code, with true arcs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pieces/vector_piece.h"

namespace polyarc::detail {

// The sizes of a pixel in millimetres the files may be written at. Every
// number is written with 4 decimals: at the least size a pixel is still one
// unit of the last decimal, so that neighbouring pixels stay apart; at the
// most a picture's side (at most 65,500 pixels) is 6.55e10 mm, whose 4
// decimals a double still holds exactly (15 digits).
inline constexpr double kLeastMmPerPixel = 1e-4;
inline constexpr double kMostMmPerPixel = 1e6;

// The largest feed rate and tool height the G-code is written with, and
// the least: a height or feed of 0.0000 as written would cut where the
// tool should be raised, or not move.
inline constexpr double kLeastMachineNumber = 1e-4;
inline constexpr double kMostMachineNumber = 1e6;

// How the vector files measure and how the G-code cuts.
struct VectorUnits {
  double mm_per_pixel = 0;  // > 0: the files are in millimetres, a pixel this wide;
                            // 0: units are pixels
  double feed = 300;        // G-code feed rate of every cutting move, file units a minute
  double safe_z = 5;        // G-code height of the raised tool, file units
  bool lift = false;        // raise the tool for the rapid moves and lower it to cut
                            // even for a single outline in pixels (several outlines,
                            // or millimetres, always do)
  // Where the pieces' coordinates lie: false, on pixel centres (pixel (r, c)
  // is the point x = c, y = r); true, on pixel corners (point (R, C) is the
  // top-left corner of pixel (R, C)), as a filled figure's boundaries are.
  bool pixel_edges = false;
  // The outlines bound dark areas: the SVG fills them (even-odd, so that a
  // hole stays open) instead of stroking each piece.
  bool filled = false;
};

// Each file takes the outlines of the picture, each a closed chain of
// pieces in walking order, each piece's second vertex the next one's first.

// SVG document of rows x cols pixels, rows kept downward; the viewBox stays
// in pixels, and with millimetres the width and height say the size in mm.
// Rendered at the picture's size, pixel (r, c) covers [c, c+1] x [r, r+1]:
// the viewBox starts at -0.5 when the coordinates are pixel centres, at 0
// when they are pixel corners. Filled: one black path of every outline,
// fill-rule evenodd. Else one outline: a green path per piece; several: a
// path per outline.
std::string to_svg(const std::vector<std::vector<VectorPiece>>& outlines, int rows, int cols,
                   const VectorUnits& units = {});

// DXF (R12 entities): LINE and ARC, y upward: y = rows - 1 - row on pixel
// centres, y = rows - row on pixel corners (so that a filled square of 100
// pixels is 100 pixels wide). With
// millimetres the header says so ($INSUNITS 4); several outlines each get a
// layer of their own, OUTLINE1, OUTLINE2, ... in the order given.
std::string to_dxf(const std::vector<std::vector<VectorPiece>>& outlines, int rows, const VectorUnits& units = {});

// The outlines in the order the G-code cuts them, each turning clockwise
// (as seen, on the screen as with y upward) and beginning at its vertex
// nearest to where the tool is: from the origin (0, rows - 1), every
// outline after all the outlines inside it, and among those that may come
// next, the one with the nearest vertex (the first outline, and its first
// vertex, of those as near). An outline lies inside another when it is the
// smaller and more than half of its points (arcs cut into short chords) lie
// strictly inside the other.
std::vector<std::vector<VectorPiece>> cutting_order(const std::vector<std::vector<VectorPiece>>& outlines, int rows);

// The same order without copying the outlines: which outline is cut k-th,
// whether it is reversed to turn clockwise, and the vertex it starts at
// (the piece's place before reversing), and each of its pieces as cut.
struct OutlineCut {
  size_t outline = 0;
  bool reversed = false;
  size_t nearest = 0;
};
std::vector<OutlineCut> cutting_plan(const std::vector<std::vector<VectorPiece>>& outlines, int rows);
// The k-th piece of `outline` as `cut` cuts it; outline not empty.
VectorPiece cut_piece(const std::vector<VectorPiece>& outline, const OutlineCut& cut, size_t k);

// A vector file written outline by outline, so that a picture of many
// outlines need not hold all their pieces at once: begin_vector_file, then
// add_outline for each outline in order, then finish_vector_file. The text
// grows in `text`, which the caller may take away between calls, or which
// `spill`, when given, is handed whenever it has grown past `spill_at`
// bytes (a DXF's table of layers, one an outline, is long). The file
// is the same as to_svg, to_dxf or to_gcode give for all the outlines; the
// G-code's cutting order needs every outline, so that file keeps their
// pieces until it is finished.
enum class VectorFormat { svg, dxf, gcode };
struct VectorFile {
  VectorFormat format = VectorFormat::svg;
  VectorUnits units;
  int rows = 0;
  size_t outlines = 0;  // how many will be added
  size_t added = 0;
  bool any = false;     // the SVG's one filled path has a subpath
  std::vector<std::vector<VectorPiece>> held;  // the G-code's outlines
  std::string text;
  std::function<void(std::string&)> spill;     // takes the text away; may be empty
  size_t spill_at = size_t{1} << 16;
};
VectorFile begin_vector_file(VectorFormat format, size_t outlines, int rows, int cols, const VectorUnits& units = {},
                             std::function<void(std::string&)> spill = {});
void add_outline(VectorFile& file, const std::vector<VectorPiece>& outline);
void finish_vector_file(VectorFile& file);

// G-code: G01 lines and G02/G03 arcs with I/J centre offsets, y upward as
// in the DXF, the feed rate on the first cutting move. Every arc's
// start and end radius, as written, agree; an arc too small to keep them
// so is written as a line. Several outlines are cut one by one, each hole
// before the outline around it and otherwise the nearest next, all
// clockwise as seen from above (y upward), with the tool raised to safe_z
// for the rapid move between them and lowered at the feed rate to cut, even
// where the next outline starts where the last one ended.
std::string to_gcode(const std::vector<std::vector<VectorPiece>>& outlines, int rows, const VectorUnits& units = {});

}  // namespace polyarc::detail
