// A memo of the fitted pieces of one contour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fit/piece_fit.h"
#include "records/contour_point.h"
#include "records/segment_fit.h"

namespace polyarc::detail {

// The fits of one contour, each computed once: a piece depends only on its
// two vertices and the mode, and a converging population asks for the same
// pieces again and again. Bound to one point list; both modes may share it.
// An open-addressing hash table per mode keyed by (v1, v2): a table of all
// L x L pieces would be too large for long contours.
// Each table has at most `max_slots` slots (0: memo_default_max_slots()).
// A table that is full at that size is emptied and starts again, so the
// memo holds the pieces asked for lately; no fit changes, a forgotten piece
// is only fitted again. The tables themselves are the memo's own.
struct PieceFitTables;
struct PieceFitMemo {
  PieceFitMemo();
  ~PieceFitMemo();
  PieceFitMemo(PieceFitMemo&&) noexcept;
  PieceFitMemo& operator=(PieceFitMemo&&) noexcept;

  std::unique_ptr<PieceFitTables> tables;  // by mode; made when the first piece is kept
  size_t max_slots = 0;                    // a power of 2, at least 2, or 0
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
const SegmentFit* memo_find(const PieceFitMemo& memo, uint32_t v1, uint32_t v2, FitnessMode mode);

// Keeps `fit` as the fit of the piece v1 -> v2 in `mode` (replacing one kept
// before; a full table at its cap is emptied first). Returns false, keeping
// nothing and leaving the memo as it was, when the table cannot grow.
bool memo_keep(PieceFitMemo& memo, uint32_t v1, uint32_t v2, FitnessMode mode, const SegmentFit& fit);

// Number of pieces kept, both modes.
size_t memo_size(const PieceFitMemo& memo);

// Slots of the table of `mode`, in use or free (0 before it keeps a piece).
size_t memo_slots(const PieceFitMemo& memo, FitnessMode mode);

// fit_piece through the memo: a piece met before is looked up, a new one is
// fitted and kept. Gives the same bits as fit_piece. If the memo cannot grow
// the fit is returned without being kept. `memo` must only ever have been
// used with `points`.
SegmentFit memo_fit_piece(PieceFitMemo& memo, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          FitnessMode mode);

}  // namespace polyarc::detail
