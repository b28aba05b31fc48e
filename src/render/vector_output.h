// The fitted pieces as vector drawings: SVG, DXF and G-code, with true arcs.
#pragma once

#include <string>
#include <vector>

#include "records/contour_point.h"
#include "records/segment_fit.h"

// One piece in picture coordinates: x = col to the right, y = row downward.
struct VectorPiece {
  bool arc = false;        // false: straight from (x1, y1) to (x2, y2)
  double x1 = 0, y1 = 0;   // first vertex
  double x2 = 0, y2 = 0;   // second vertex
  double cx = 0, cy = 0;   // arc centre: the point of the chord's perpendicular
                           // bisector nearest to the fitted (whole-pixel) centre
  double r = 0;            // arc radius, > 0 for an arc: the distance from the
                           // centre to both vertices
  bool clockwise = false;  // arc turns clockwise as seen on the screen
  double sweep = 0;        // swept angle in radians, 0 < sweep < 2 pi
  // Where the piece lies on the outline: the outline indices of its first
  // and second vertex (see ContourPoints), when both are corner points.
  bool on_outline = false;
  uint32_t outline_first = 0, outline_second = 0;
};

// The pieces of `segments`, each arc swept on the side of its chord where
// the piece's outline points lie, so that it follows the outline.
std::vector<VectorPiece> vector_pieces(const std::vector<SegmentFit>& segments, const ContourPoints& points);

// The distance of the point (x, y) from the piece: from the nearest point
// of its segment, or of its arc.
double distance_from_piece(const VectorPiece& piece, double x, double y);

// The largest distance of an outline point from its own piece (the points
// from the piece's first vertex to its second), in pixels; 0 when no piece
// lies on the outline.
double max_deviation(const std::vector<VectorPiece>& pieces, const ContourPoints& points);

// SVG document of rows x cols pixels, rows kept downward.
std::string to_svg(const std::vector<VectorPiece>& pieces, int rows, int cols);

// DXF (R12 entities): LINE and ARC, y upward: y = rows - 1 - row.
std::string to_dxf(const std::vector<VectorPiece>& pieces, int rows);

// G-code: one connected path of G01 lines and G02/G03 arcs with I/J centre
// offsets, y upward: y = rows - 1 - row; units are pixels.
std::string to_gcode(const std::vector<VectorPiece>& pieces, int rows);
