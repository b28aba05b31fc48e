// Writing a picture as a JPEG file (quality 75).
//
// The file is encoded into a temporary file beside the target and renamed
// over it only once it is complete and on disk, so a failed write leaves an
// earlier file untouched (see picture_files/replacing_file.h for links, devices
// and FIFOs).

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture_files/error_report.h"
#include "picture_files/picture_files.h"
#include "picture_files/jpeg_error_trap.h"
#include "picture_files/replacing_file.h"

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

// Why a picture of rows x cols pixels of `bands` samples cannot be written
// as a JPEG file, or "" when it can.
std::string unwritable_size(int32_t rows, int32_t cols, int bands) {
  if (bands != 1 && bands != 3) return std::to_string(bands) + " bands (1 or 3 can be written)";
  if (rows <= 0 || cols <= 0 || rows > JPEG_MAX_DIMENSION || cols > JPEG_MAX_DIMENSION) {
    return "size " + std::to_string(rows) + "x" + std::to_string(cols) + " outside 1.." +
           std::to_string(JPEG_MAX_DIMENSION) + " rows and cols";
  }
  return "";
}

// Why `image` cannot be written as a JPEG file, or "" when it can.
std::string unwritable_reason(const Image& image) {
  if (image.bands != 1 && image.bands != 3) {
    return std::to_string(image.bands) + " bands (1 or 3 can be written)";
  }
  if (image.image_ptr.size() != static_cast<size_t>(image.bands)) return "band count does not match its bands";
  const int32_t rows = image.rows();
  const int32_t cols = image.cols();
  if (std::string reason = unwritable_size(rows, cols, image.bands); !reason.empty()) return reason;
  const size_t samples = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (const Matrix& band : image.image_ptr) {
    if (band.rows != rows || band.cols != cols || band.data.size() != samples) return "bands of unequal size";
  }
  return "";
}

void report_unopenable(std::ostream& err, const std::string& path, int error) {
  error_report(err, "openWrite_CVIP", path + ": " + std::strerror(error));
  error_report(err, "write_Image", "could not open file " + path + " for writing.\n");
}

void report_failed(std::ostream& err, const std::string& path, const std::string& reason) {
  error_report(err, "write_Image", "could not write file " + path + ": " + reason);
}

// Encodes the picture given row by row into the completed (not yet renamed)
// temporary file of `target` for `path`. 1 with its size in `compressed`; 0
// with the messages on `err` otherwise, and then no file of ours is left
// behind.
int stage_jpeg(int32_t rows, int32_t cols, int bands, const ScanlineSource& source, const std::string& path,
               ReplacingFile& target, long& compressed, std::ostream& err) {
  if (const std::string reason = unwritable_size(rows, cols, bands); !reason.empty()) {
    report_failed(err, path, reason);
    return 0;
  }
  if (const int error = begin_replace(target, path); error != 0) {
    report_unopenable(err, path, error);
    return 0;
  }
  std::vector<uint8_t> scanline(static_cast<size_t>(cols) * static_cast<size_t>(bands));
  auto state = std::make_unique<JpegWriteState>();  // zero-filled
  {
    CompressorGuard guard{*state};
    if (!encode(*state, target.file, rows, cols, bands, source, scanline.data())) {
      report_failed(err, path, state->trap.message);
      return 0;
    }
  }
  if (const int error = complete_replace(target, compressed); error != 0) {
    report_failed(err, path, std::strerror(error));
    return 0;
  }
  return 1;
}

// Writes the picture given row by row to `path` as described above. 1 after
// writing; 0 with the messages on `err` otherwise, and then no file of ours
// is left behind.
int write_jpeg(int32_t rows, int32_t cols, int bands, const ScanlineSource& source, const std::string& path,
               std::ostream& out, std::ostream& err) {
  ReplacingFile target;
  long compressed = 0;
  if (!stage_jpeg(rows, cols, bands, source, path, target, compressed, err)) return 0;
  if (const int error = commit_replace(target); error != 0) {
    report_unopenable(err, path, error);
    return 0;
  }
  print_write_sizes(out, static_cast<long>(rows) * bands * cols, compressed);
  return 1;
}

}  // namespace

// `setup` and `verbose` ask for nothing here: no question is put on the
// console and libjpeg prints no trace. `retain` cannot keep the picture for
// the caller, who handed it over; it is released when the write ends.
int write_Image(ImagePtr image, const std::string& path, int /*retain*/, int /*setup*/, ImageFormat format,
                int /*verbose*/, std::ostream& out, std::ostream& err) {
  if (!image) {
    error_report(err, "write_Image", "no picture to write");
    return 0;
  }
  if (format != JPG) {
    error_report(err, "write_Image", "format " + std::to_string(format) + " cannot be written (only JPEG, 24)");
    return 0;
  }
  if (const std::string reason = unwritable_reason(*image); !reason.empty()) {
    report_failed(err, path, reason);
    return 0;
  }
  const Image& picture = *image;
  const int bands = picture.bands;
  const int32_t cols = picture.cols();
  return write_jpeg_rows(
      picture.rows(), cols, bands,
      [&picture, bands, cols](int32_t r, uint8_t* scanline) {
        for (int b = 0; b < bands; ++b) {
          const uint8_t* in = picture.image_ptr[static_cast<size_t>(b)].row(r);
          for (int32_t c = 0; c < cols; ++c) scanline[c * bands + b] = in[c];
        }
      },
      path, out, err);
}

int write_jpeg_rows(int32_t rows, int32_t cols, int bands, const ScanlineSource& source, const std::string& path,
                    std::ostream& out, std::ostream& err) {
  try {
    return write_jpeg(rows, cols, bands, source, path, out, err);
  } catch (const std::bad_alloc&) {
    error_report(err, "write_Image", "not enough memory to write " + path);
    return 0;
  }
}

StageResult<long> stage_jpeg_rows(int32_t rows, int32_t cols, int bands, const ScanlineSource& source,
                                  const std::string& path, ReplacingFile& target, std::ostream& err) {
  try {
    long compressed = 0;
    if (!stage_jpeg(rows, cols, bands, source, path, target, compressed, err)) return StageFailure::unwritable_output;
    return compressed;
  } catch (const std::bad_alloc&) {
    error_report(err, "write_Image", "not enough memory to write " + path);
    return StageFailure::out_of_memory;
  }
}

void print_write_sizes(std::ostream& out, long raw, long compressed) {
  char line[160];
  std::snprintf(line, sizeof line, "\n\tThe original raw data occupies %ld bytes", raw);
  out << line;
  std::snprintf(line, sizeof line, "\n\tThe compressed data occupies %ld bytes", compressed);
  out << line;
  std::snprintf(line, sizeof line, "\n\tCompression ratio : %.2f\n\n",
                static_cast<double>(raw) / static_cast<double>(compressed));
  out << line;
  out.flush();
}

}  // namespace polyarc::detail
