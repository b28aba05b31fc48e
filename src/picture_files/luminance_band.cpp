// Colour to luminance, as the program reports it.
#include "picture_files/luminance_band.h"

#include <cstdint>
#include <vector>

#include "imaging/image.h"
#include "imaging/luminance.h"
#include "picture_files/error_report.h"

namespace polyarc::detail {

namespace {

// Three bands of equal size whose samples cover rows x cols.
bool has_three_matching_bands(const Image& image) {
  if (image.bands != 3 || image.image_ptr.size() != 3) return false;
  const Matrix& first = image.image_ptr[0];
  // Widened before multiplying, so the product is not computed in a narrower type. CVIPluminance
  // walks all three bands with one flat index, so a band holding fewer samples than this would be
  // read past its end.
  const size_t samples = static_cast<size_t>(first.rows) * static_cast<size_t>(first.cols);
  for (const Matrix& band : image.image_ptr) {
    if (band.rows != first.rows || band.cols != first.cols || band.data.size() != samples) return false;
  }
  return true;
}

}  // namespace

StageResult<ImagePtr> CVIPluminance(ImagePtr image, std::ostream& out, std::ostream& err) {
  if (!image || !has_three_matching_bands(*image)) {
    err << "Error: Your input image must have three color bands\n";
    err.flush();
    return StageFailure::unusable_picture;  // `image` is released here
  }
  // These references point into `image`, which this function owns until it returns.
  const Matrix& red = image->image_ptr[0];
  const Matrix& green = image->image_ptr[1];
  const Matrix& blue = image->image_ptr[2];
  ImagePtr gray = new_Image(PGM, GRAY_SCALE, 1, red.rows, red.cols, red.data_type, REAL);
  if (!gray) {
    error_report(err, "CVIPluminance", "not enough memory for the luminance image");
    return StageFailure::out_of_memory;
  }
  // Announced only once the gray band exists, so a failed call prints no progress line.
  announce_luminance(out);

  std::vector<uint8_t>& y = gray->image_ptr[0].data;
  const LuminanceWeights& weights = luminance_weights();
  // The size check above makes index i the same pixel in all bands. For example, red 100, green
  // 150, blue 200 weigh 29.9 + 88.05 + 22.8 = 140.75, stored as 140.
  for (size_t i = 0; i < y.size(); ++i) y[i] = weights.of(red.data[i], green.data[i], blue.data[i]);
  return gray;
}

void announce_luminance(std::ostream& out) { out << "CVIPluminance: performing RGB -> luminance transform.\n"; }

}  // namespace polyarc::detail
