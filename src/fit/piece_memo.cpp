#include "fit/piece_memo.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "limits/memory_budget.h"
#include "fit/piece_fit.h"

namespace polyarc::detail {

// Outside the anonymous namespace: PieceFitTables, declared in the header,
// holds them.
inline constexpr uint64_t kEmptyPieceKey = ~uint64_t{0};  // no v1 or v2 reaches 2^32 - 1
struct PieceFitSlot {
  uint64_t key;    // v1 << 32 | v2, kEmptyPieceKey when the slot is free
  SegmentFit fit;  // the fit of that piece
};
struct PieceFitTable {
  std::vector<PieceFitSlot> slots;  // a power of 2 of them, or none
  size_t count = 0;                 // slots in use, at most half of them
};

// An open-addressing hash table per mode keyed by (v1, v2).
struct PieceFitTables {
  PieceFitTable by_mode[2];
};

PieceFitMemo::PieceFitMemo() = default;
PieceFitMemo::~PieceFitMemo() = default;
PieceFitMemo::PieceFitMemo(PieceFitMemo&&) noexcept = default;
PieceFitMemo& PieceFitMemo::operator=(PieceFitMemo&&) noexcept = default;

namespace {

inline uint64_t piece_key(uint32_t v1, uint32_t v2) { return uint64_t{v1} << 32 | v2; }

// Slot where `key` sits or would go; the table has a free slot.
size_t slot_of(const PieceFitTable& table, uint64_t key) {
  const size_t mask = table.slots.size() - 1;
  size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (table.slots[slot].key != key && table.slots[slot].key != kEmptyPieceKey) slot = (slot + 1) & mask;
  return slot;
}

}  // namespace

const SegmentFit* memo_find(const PieceFitMemo& memo, uint32_t v1, uint32_t v2, FitnessMode mode) {
  if (memo.tables == nullptr) return nullptr;
  const PieceFitTable& table = memo.tables->by_mode[mode == kStepwiseArcs ? 1 : 0];
  if (table.count == 0) return nullptr;
  const uint64_t key = piece_key(v1, v2);
  const PieceFitSlot& slot = table.slots[slot_of(table, key)];
  return slot.key == key ? &slot.fit : nullptr;
}

uint64_t memo_reserved_bytes() { return memory_budget() / 8; }

size_t memo_default_max_slots() {
  const uint64_t most = memory_budget() / 32 / sizeof(PieceFitSlot);
  // At most 2^40 slots, and no more than a 32-bit size can double to.
  constexpr uint64_t kMostSlots = std::min<uint64_t>(uint64_t{1} << 40, std::numeric_limits<size_t>::max() / 2 + 1);
  size_t slots = 1024;
  while (slots < kMostSlots && 2 * uint64_t{slots} <= most) slots *= 2;
  return slots;
}

bool memo_keep(PieceFitMemo& memo, uint32_t v1, uint32_t v2, FitnessMode mode, const SegmentFit& fit) {
  if (memo.tables == nullptr) {
    try {
      memo.tables = std::make_unique<PieceFitTables>();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  PieceFitTable& table = memo.tables->by_mode[mode == kStepwiseArcs ? 1 : 0];
  if (memo.max_slots == 0) memo.max_slots = memo_default_max_slots();
  if (2 * (table.count + 1) > table.slots.size() && table.slots.size() >= memo.max_slots) {
    std::fill(table.slots.begin(), table.slots.end(), PieceFitSlot{kEmptyPieceKey, {}});
    table.count = 0;
  }
  if (2 * (table.count + 1) > table.slots.size()) {
    PieceFitTable grown;
    try {
      const size_t first = std::min<size_t>(1024, memo.max_slots);
      grown.slots.assign(table.slots.empty() ? first : 2 * table.slots.size(), PieceFitSlot{kEmptyPieceKey, {}});
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (const PieceFitSlot& slot : table.slots) {
      if (slot.key != kEmptyPieceKey) grown.slots[slot_of(grown, slot.key)] = slot;
    }
    grown.count = table.count;
    table = std::move(grown);
  }
  const uint64_t key = piece_key(v1, v2);
  PieceFitSlot& slot = table.slots[slot_of(table, key)];
  if (slot.key != key) {
    slot.key = key;
    ++table.count;
  }
  slot.fit = fit;
  return true;
}

size_t memo_size(const PieceFitMemo& memo) {
  return memo.tables == nullptr ? 0 : memo.tables->by_mode[0].count + memo.tables->by_mode[1].count;
}

size_t memo_slots(const PieceFitMemo& memo, FitnessMode mode) {
  return memo.tables == nullptr ? 0 : memo.tables->by_mode[mode == kStepwiseArcs ? 1 : 0].slots.size();
}

SegmentFit memo_fit_piece(PieceFitMemo& memo, const ContourPoints& points, uint32_t v1, uint32_t v2,
                          FitnessMode mode) {
  if (const SegmentFit* kept = memo_find(memo, v1, v2, mode)) return *kept;
  const SegmentFit fit = fit_piece(points, v1, v2, mode);
  memo_keep(memo, v1, v2, mode, fit);  // when it cannot grow, the next request fits again
  return fit;
}

}  // namespace polyarc::detail
