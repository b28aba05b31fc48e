// The fitted pieces as drawn: where each lies in the picture, which way an
// arc turns, and how far a point lies from a piece. A placed piece is made
// from a fit (SegmentFit) and is what the SVG, DXF and G-code writers, the
// cutting order and the largest deviation read; it does not carry the fit
// it was made from, whose error and whole-pixel centre no writer needs.
#pragma once

#include <cstdint>
#include <utility>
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

// The circle placed_piece puts an arc fit on (its vertices apart): the fitted
// centre moved onto the chord's perpendicular bisector, and the radius.
struct PlacedCircle {
  double cx, cy, r;
};
PlacedCircle placed_circle(const SegmentFit& piece);

// The distance of the point (x, y) from the piece: from the nearest point
// of its segment, or of its arc.
double distance_from_piece(const VectorPiece& piece, double x, double y);

// The same for an arc, given the angle of its first vertex from its centre
// (arc_start_angle), for measuring many points from one arc.
double arc_start_angle(const VectorPiece& arc);
double distance_from_arc(const VectorPiece& arc, double start_angle, double x, double y);

// The arc's point a fraction `f` (0 to 1) of its sweep from its first vertex.
std::pair<double, double> arc_point(const VectorPiece& arc, double f);

// The largest distance of an outline point from its own piece (the points
// from the piece's first vertex to its second), in pixels; 0 when no piece
// lies on the outline.
double max_deviation(const std::vector<VectorPiece>& pieces, const ContourPoints& points);

}  // namespace polyarc::detail
