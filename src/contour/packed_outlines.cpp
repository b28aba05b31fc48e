/*
 * Turns an outline into one byte per pixel and back. Packing tries the byte form first and falls
 * back to a full copy, and either way appends one entry, so an outline's index is its place in the
 * order of packing. Unpacking replays the steps from the entry's start pixel. Both directions
 * depend on the same step numbering, so the step tables and step_code must change together.
 */
#include "contour/packed_outlines.h"

#include <cstdlib>

namespace polyarc::detail {

namespace {

constexpr uint8_t kCorner = 8;
constexpr int32_t kStepRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int32_t kStepCol[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

// The code of the step from a to b, or -1 when b is no 8-neighbour of a.
int step_code(ContourPoint a, ContourPoint b) {
  const int32_t dr = b.row - a.row, dc = b.col - a.col;
  if (std::abs(dr) > 1 || std::abs(dc) > 1 || (dr == 0 && dc == 0)) return -1;
  // Numbers the 3 by 3 neighbourhood row by row; codes past the centre drop by one to fit three
  // bits. A step right (0, 1) gives k = 5, so code 4, where the tables hold 0 and 1.
  const int k = (dr + 1) * 3 + (dc + 1);  // 0 .. 8, 4 being no step
  return k < 4 ? k : k - 1;
}

bool same(ContourPoint a, ContourPoint b) { return a.row == b.row && a.col == b.col; }

// The bytes of `points`, or nothing when they cannot hold it.
bool packed_steps(const ContourPoints& points, std::vector<uint8_t>& bytes) {
  const std::vector<ContourPoint>& pixels = points.pixels;
  const size_t n = pixels.size();
  if (n == 0 || points.pixel_index.size() != points.corner_count || points.points.size() != points.corner_count + 1u ||
      !same(points.points.back(), pixels.front()))
    return false;
  bytes.assign(n, 0);
  // The last pixel has no successor, so its step bits stay 0.
  for (size_t j = 0; j + 1 < n; ++j) {
    const int code = step_code(pixels[j], pixels[j + 1]);
    if (code < 0) return false;
    bytes[j] = static_cast<uint8_t>(code);
  }
  for (uint32_t c = 0; c < points.corner_count; ++c) {
    const uint32_t j = points.pixel_index[c];
    // Indices must rise strictly, because unpacking emits corners in pixel order, at most one per
    // byte.
    if (j >= n || (c > 0 && j <= points.pixel_index[c - 1]) || !same(points.points[c], pixels[j])) return false;
    bytes[j] |= kCorner;
  }
  return true;
}

}  // namespace

void pack_outline(PackedOutlines& packed, const ContourPoints& points) {
  PackedOutlines::Entry e;
  e.size = outline_size(points);
  e.corner_count = points.corner_count;
  e.on_pixel_edges = points.on_pixel_edges;
  std::vector<uint8_t> bytes;
  if (packed_steps(points, bytes)) {
    e.start = points.pixels.front();
    e.at = packed.steps.size();
    packed.steps.insert(packed.steps.end(), bytes.begin(), bytes.end());
  } else {
    e.in_whole = true;
    e.at = packed.whole.size();
    packed.whole.push_back(points);
  }
  packed.entries.push_back(e);
}

ContourPoints unpack_outline(const PackedOutlines& packed, size_t i) {
  const PackedOutlines::Entry& e = packed.entries[i];
  if (e.in_whole) return packed.whole[e.at];
  ContourPoints c;
  c.on_pixel_edges = e.on_pixel_edges;
  c.corner_count = e.corner_count;
  c.pixels.reserve(e.size);
  c.points.reserve(e.corner_count + 1u);
  c.pixel_index.reserve(e.corner_count);
  const uint8_t* bytes = packed.steps.data() + e.at;
  ContourPoint at = e.start;
  // The size doubles as the byte count here, so it must equal the number of pixels packed.
  for (uint32_t j = 0; j < e.size; ++j) {
    c.pixels.push_back(at);
    if (bytes[j] & kCorner) {
      c.points.push_back(at);
      c.pixel_index.push_back(j);
    }
    const int code = bytes[j] & 7;
    at = ContourPoint{at.row + kStepRow[code], at.col + kStepCol[code]};
  }
  c.points.push_back(e.start);
  return c;
}

}  // namespace polyarc::detail
