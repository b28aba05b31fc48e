// The fitted pieces as vector drawings: SVG, DXF and G-code, with true arcs.
#pragma once

#include <string>
#include <vector>

#include "records/contour_point.h"
#include "records/segment_fit.h"

namespace polyarc::detail {

// One piece in picture coordinates: x = col to the right, y = row downward.
// (The flags come last, so that a piece takes 80 bytes, not 96: a page of
// text has tens of thousands.)
struct VectorPiece {
  double x1 = 0, y1 = 0;   // first vertex
  double x2 = 0, y2 = 0;   // second vertex
  double cx = 0, cy = 0;   // arc centre: the point of the chord's perpendicular
                           // bisector nearest to the fitted (whole-pixel) centre
  double r = 0;            // arc radius, > 0 for an arc: the distance from the
                           // centre to both vertices
  double sweep = 0;        // swept angle in radians, 0 < sweep < 2 pi
  // Where the piece lies on the outline: the outline indices of its first
  // and second vertex (see ContourPoints), when on_outline.
  uint32_t outline_first = 0, outline_second = 0;
  bool arc = false;        // false: straight from (x1, y1) to (x2, y2)
  bool clockwise = false;  // arc turns clockwise as seen on the screen
  bool on_outline = false; // both vertices are corner points
};

// The pieces of `segments`, each arc swept on the side of its chord where
// the piece's outline points lie, so that it follows the outline.
// `vertices`, when given (one per segment), are the corner points the
// pieces start at, in order: piece k runs from corner vertices[k] to
// vertices[k + 1] (the last back to the first). Without them each vertex is
// found by its place, the next corner there along the outline, which is
// ambiguous only where a boundary passes one place twice.
std::vector<VectorPiece> vector_pieces(const std::vector<SegmentFit>& segments, const ContourPoints& points,
                                       const std::vector<uint32_t>& vertices = {});

// One piece as vector_pieces places it; on the outline between the outline
// indices `first` and `second` when `on_outline`.
VectorPiece placed_piece(const SegmentFit& piece, const ContourPoints& points, bool on_outline, uint32_t first,
                         uint32_t second);

// The distance of the point (x, y) from the piece: from the nearest point
// of its segment, or of its arc.
double distance_from_piece(const VectorPiece& piece, double x, double y);

// The same for an arc, given the angle of its first vertex from its centre
// (arc_start_angle), for measuring many points from one arc.
double arc_start_angle(const VectorPiece& arc);
double distance_from_arc(const VectorPiece& arc, double start_angle, double x, double y);

// The largest distance of an outline point from its own piece (the points
// from the piece's first vertex to its second), in pixels; 0 when no piece
// lies on the outline.
double max_deviation(const std::vector<VectorPiece>& pieces, const ContourPoints& points);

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
