// Encoding a picture as a JPEG stream (quality 75) into a file the caller
// opened; where the file goes, and when it replaces another, is the
// caller's.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture_files/jpeg_error_trap.h"
#include "picture_files/picture_files.h"

namespace polyarc::detail {

namespace {

constexpr int kQuality = 75;
static_assert(kMaxPictureSide == JPEG_MAX_DIMENSION, "decoders refuse what cannot be written");

// Everything libjpeg works on; plain data only.
struct JpegWriteState {
  jpeg_compress_struct cinfo;  // zero-filled until encode() creates it
  JpegErrorTrap trap;          // failure text in trap.message
};

// Destroys the compressor when the write ends (a zero-filled one too).
struct CompressorGuard {
  JpegWriteState& state;  // outlives the guard
  ~CompressorGuard() { jpeg_destroy_compress(&state.cinfo); }
};

// Encodes a picture of rows x cols pixels of `bands` (1 or 3) samples, each
// size in 1..JPEG_MAX_DIMENSION, into `file`, taking its rows from `source`
// into `scanline` (cols x bands bytes). 1 on success; 0 with the reason in
// state.trap.message otherwise, and then `file` holds a partial stream.
int encode(JpegWriteState& state, std::FILE* file, int32_t rows, int32_t cols, int bands,
           const ScanlineSource& source, uint8_t* scanline) {
  state.cinfo.err = install_jpeg_error_trap(state.trap, false);
  if (setjmp(state.trap.jump) != 0) return 0;
  jpeg_compress_struct& cinfo = state.cinfo;
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(cols);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = bands;
  cinfo.in_color_space = bands == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, FALSE);
  cinfo.optimize_coding = FALSE;
  cinfo.smoothing_factor = 0;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    source(static_cast<int32_t>(cinfo.next_scanline), scanline);
    JSAMPROW row = scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return 1;
}

}  // namespace

std::string jpeg_unwritable_size(int32_t rows, int32_t cols, int bands) {
  if (bands != 1 && bands != 3) return std::to_string(bands) + " bands (1 or 3 can be written)";
  if (rows <= 0 || cols <= 0 || rows > JPEG_MAX_DIMENSION || cols > JPEG_MAX_DIMENSION) {
    return "size " + std::to_string(rows) + "x" + std::to_string(cols) + " outside 1.." +
           std::to_string(JPEG_MAX_DIMENSION) + " rows and cols";
  }
  return "";
}

std::string jpeg_unwritable(const Image& image) {
  if (image.bands != 1 && image.bands != 3) {
    return std::to_string(image.bands) + " bands (1 or 3 can be written)";
  }
  if (image.image_ptr.size() != static_cast<size_t>(image.bands)) return "band count does not match its bands";
  const int32_t rows = image.rows();
  const int32_t cols = image.cols();
  if (std::string reason = jpeg_unwritable_size(rows, cols, image.bands); !reason.empty()) return reason;
  const size_t samples = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (const Matrix& band : image.image_ptr) {
    if (band.rows != rows || band.cols != cols || band.data.size() != samples) return "bands of unequal size";
  }
  return "";
}

JpegEncoding encode_jpeg(int32_t rows, int32_t cols, int bands, const ScanlineSource& source, std::FILE* file) {
  try {
    std::vector<uint8_t> scanline(static_cast<size_t>(cols) * static_cast<size_t>(bands));
    auto state = std::make_unique<JpegWriteState>();  // zero-filled
    CompressorGuard guard{*state};
    if (!encode(*state, file, rows, cols, bands, source, scanline.data())) return {false, false, state->trap.message};
    return {true, false, ""};
  } catch (const std::bad_alloc&) {
    return {false, true, ""};
  }
}

}  // namespace polyarc::detail
