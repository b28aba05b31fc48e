// WebP pictures through libwebp, lossy and lossless, always as three bands
// R, G, B. An alpha channel is laid over white paper: a transparent
// background reads as paper. Animated files are refused.
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"
#include "picture_files/file_bytes.h"
#include "picture_files/picture_rows.h"
#include "picture_files/sample_scale.h"

namespace polyarc::detail {

namespace {

ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "WebP", path, problem);
}

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated file";
    default: return "libwebp status " + std::to_string(static_cast<int>(status));
  }
}

}  // namespace

// Null on failure, with one "WebP: <path>: <problem>" line on `err`.
ImagePtr read_webp(const std::string& path, int verbose, std::ostream& err, bool* luminance) {
  if (luminance) *luminance = false;
  std::vector<uint8_t> file;
  std::string problem;
  if (!read_file(path, file, problem)) return fail(err, path, problem);

  WebPBitstreamFeatures features;
  if (VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features); status != VP8_STATUS_OK)
    return fail(err, path, status_text(status));
  if (features.has_animation) return fail(err, path, "animated pictures are not read");
  if (features.width <= 0 || features.height <= 0) return fail(err, path, "zero width or height");
  const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
  if (pixels > kMaxImagePixels)
    return fail(err, path, "declared size " + std::to_string(features.height) + "x" + std::to_string(features.width) +
                               " is over the limit of " + std::to_string(kMaxImagePixels) + " pixels");
  if (std::string why = side_refusal(uint64_t(features.width), uint64_t(features.height)); !why.empty())
    return fail(err, path, why);

  const int32_t rows = features.height;
  const int32_t cols = features.width;
  const bool alpha = features.has_alpha != 0;
  const size_t channels = alpha ? 4 : 3;
  const size_t stride = static_cast<size_t>(cols) * channels;
  // libwebp holds a lossless picture whole, as 32-bit pixels, while it
  // decodes it (a lossy one a few rows, and its alpha plane); the decoded
  // pixels come out interleaved, and the picture is made from them once
  // libwebp has let go of its own.
  const uint64_t inside = features.format == 2 ? 4 : alpha ? 1 : 0;
  const uint64_t out_bytes = luminance ? 1 : 3;
  if (std::string why = decode_budget_refusal(uint64_t(cols), uint64_t(rows),
                                              pixels * std::max(inside + channels, channels + out_bytes));
      !why.empty())
    return fail(err, path, why);
  std::vector<uint8_t> decoded;
  try {
    decoded.resize(stride * static_cast<size_t>(rows));
  } catch (const std::bad_alloc&) {
    return fail(err, path, "out of memory");
  }
  const uint8_t* done =
      alpha ? WebPDecodeRGBAInto(file.data(), file.size(), decoded.data(), decoded.size(), static_cast<int>(stride))
            : WebPDecodeRGBInto(file.data(), file.size(), decoded.data(), decoded.size(), static_cast<int>(stride));
  if (!done) return fail(err, path, "damaged or truncated data");

  PictureRows picture;
  if (!make_picture_rows(picture, WEBP, rows, cols, luminance != nullptr)) return fail(err, path, "out of memory");
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = decoded.data() + static_cast<size_t>(r) * stride;
    for (int32_t c = 0; c < cols; ++c) {
      const uint8_t* p = in + static_cast<size_t>(c) * channels;
      if (alpha)
        picture.put(r, c, over_white(p[0], p[3], 255), over_white(p[1], p[3], 255), over_white(p[2], p[3], 255));
      else
        picture.put(r, c, p[0], p[1], p[2]);
    }
  }

  if (verbose == 1) err << "loading " << rows << "x" << cols << " WebP - " << path << ".\n";
  if (luminance) *luminance = true;
  return std::move(picture.image);
}

}  // namespace polyarc::detail
