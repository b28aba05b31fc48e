// Fitting one piece of the closed contour between two vertices: by its chord
// and by a circular arc, keeping the better of the two.
//
// A piece is named by the point indices of its two vertices. v1 < v2 is a
// regular piece over the points v1 .. v2; v1 >= v2 is the closing piece,
// which runs from v1 through point L-1 and point 0 up to v2 (v1 == v2 is the
// closing piece of a single vertex, over no points at all).
//
// Every stored value is rounded to float as it is formed and the arithmetic
// is done in double; these roundings decide ties between line and arc, so the
// fits must not be computed any other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/contour_point.h"
#include "records/segment_fit.h"

// How the arc of a piece is fitted.
enum FitnessMode : int32_t {
  kClosedFormArcs = 0,  // centre by least squares on the chord's bisector
  kStepwiseArcs = 1,    // centre searched in one-pixel steps along the bisector
};

// Fits the piece from vertex v1 to vertex v2 of points 0 .. L-1
// (L = points.contour_length) in `mode`. A straight piece has radius 0.0 and
// centre (0, 0). Preconditions: v1, v2 < L, mode 0 or 1. Pure: the same
// arguments give the same bits.
SegmentFit fit_piece(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode);

// The error of fit_piece(points, v1, v2, mode) when it is below `limit`;
// otherwise some value of at least `limit`, found with less work.
float piece_error_below(const ContourPoints& points, uint32_t v1, uint32_t v2, int32_t mode, float limit);

// piece_error_below(points, v1, v2, kClosedFormArcs, limit) for the `count`
// (1 to kClosedFormBatch) second vertices v2 = first .. first + count - 1,
// written to errors[0 .. count - 1]. The second vertices lie all above v1
// (regular pieces) or all below it (closing pieces). The pieces are summed
// side by side, several times faster than one after another, with the
// widest instructions the processor has unless `width` asks for the plain
// ones; the bits are the same either way.
inline constexpr uint32_t kClosedFormBatch = 8;
enum class LaneWidth { kBest, kPlain };
void closed_form_errors_below(const ContourPoints& points, uint32_t v1, uint32_t first, uint32_t count, float limit,
                              float* errors, LaneWidth width = LaneWidth::kBest);

// The sum of the squared distances of the piece's points from the line
// through its two vertices: the error of the straight candidate (the second
// vertex is not counted on a regular piece).
float line_fit_error(const ContourPoints& points, uint32_t v1, uint32_t v2);

// The least-squares sums of a closed-form arc: the bisector col = m * row + c
// and the sums S and N whose ratio -S / N is the centre's row. All NaN when
// the two vertices share a col (no finite slope).
struct ArcSums {
  float m;  // slope of the perpendicular bisector, cols per row
  float c;  // its col at row 0
  float S;  // sum of P * Q over the points v1 .. v2 (regular) or the closing walk
  float N;  // sum of P * R over the same points; >= 0.001 for a usable arc
};
ArcSums closed_form_sums(const ContourPoints& points, uint32_t v1, uint32_t v2);

// The fits of one contour, each computed once: a piece depends only on its
// two vertices and the mode, and a converging population asks for the same
// pieces again and again. Bound to one point list; both modes may share it.
// An open-addressing hash table per mode keyed by (v1, v2): a table of all
// L x L pieces would be too large for long contours.
inline constexpr uint64_t kEmptyPieceKey = ~uint64_t{0};  // no v1 or v2 reaches 2^32 - 1
struct PieceFitSlot {
  uint64_t key;    // v1 << 32 | v2, kEmptyPieceKey when the slot is free
  SegmentFit fit;  // the fit of that piece
};
struct PieceFitTable {
  std::vector<PieceFitSlot> slots;  // a power of 2 of them, or none
  size_t count = 0;                 // slots in use, at most half of them
};
// Each table has at most `max_slots` slots (0: memo_default_max_slots()).
// A table that is full at that size is emptied and starts again, so the
// memo holds the pieces asked for lately; no fit changes, a forgotten piece
// is only fitted again.
struct PieceFitMemo {
  PieceFitTable tables[2];  // by mode
  size_t max_slots = 0;     // a power of 2, at least 2, or 0
};

// The most slots of one table by default: a power of 2 (at least 1024)
// whose bytes stay within memory_budget() / 32, so that both tables, each
// with its smaller old table alive while it grows, stay within
// memo_reserved_bytes().
size_t memo_default_max_slots();
// The share of the memory budget the memo may hold: budget / 8.
uint64_t memo_reserved_bytes();

// The kept fit of the piece v1 -> v2 in `mode`, or null when it was never
// kept. The pointer is valid until the next memo_keep.
const SegmentFit* memo_find(const PieceFitMemo& memo, uint32_t v1, uint32_t v2, int32_t mode);

// Keeps `fit` as the fit of the piece v1 -> v2 in `mode` (replacing one kept
// before; a full table at its cap is emptied first). Returns false, keeping
// nothing and leaving the memo as it was, when the table cannot grow.
bool memo_keep(PieceFitMemo& memo, uint32_t v1, uint32_t v2, int32_t mode, const SegmentFit& fit);

// Number of pieces kept, both modes.
size_t memo_size(const PieceFitMemo& memo);

// fit_piece through the memo: a piece met before is looked up, a new one is
// fitted and kept. Gives the same bits as fit_piece. If the memo cannot grow
// the fit is returned without being kept. `memo` must only ever have been
// used with `points`.
SegmentFit memo_fit_piece(PieceFitMemo& memo, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          int32_t mode);
