/*
 * Allocates the picture a decoder fills pixel by pixel, and words the refusal when decoding would
 * exceed the memory budget. make_picture_rows must succeed before fill_white, which uses the image
 * and, for luminance, the weights.
 */
#include "picture_files/picture_rows.h"

#include <algorithm>

#include "limits/memory_budget.h"

namespace polyarc::detail {

void PictureRows::fill_white() {
  // White goes through the same weights as put, so filled and decoded white pixels match.
  const uint8_t white = luminance ? weights->of(255, 255, 255) : uint8_t{255};
  for (Matrix& band : image->image_ptr) std::fill(band.data.begin(), band.data.end(), white);
}

bool make_picture_rows(PictureRows& picture, ImageFormat format, int32_t rows, int32_t cols, bool luminance) {
  picture.luminance = luminance;
  picture.weights = &luminance_weights();
  picture.image = luminance ? new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL)
                            : new_Image(format, RGB, 3, rows, cols, CVIP_BYTE, REAL);
  return picture.image != nullptr;
}

std::string decode_budget_refusal(uint64_t width, uint64_t height, uint64_t bytes) {
  const uint64_t budget = memory_budget();
  if (bytes <= budget) return "";
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // The need rounds up and the budget down: one byte over 512 MiB reads as 513 against 512.
  return "declared size " + std::to_string(height) + "x" + std::to_string(width) + " needs about " +
         std::to_string((bytes + kMiB - 1) / kMiB) + " MiB to decode, over the memory budget of " +
         std::to_string(budget / kMiB) + " MiB";
}

}  // namespace polyarc::detail
