/*
 * Turns a picture into a JPEG file in two steps, staging and commit. write_Image checks its
 * arguments and passes the pixels as a row-by-row source to write_jpeg_rows, which stages the
 * file, renames it into place and then prints the sizes. stage_jpeg_rows stops after the first
 * step, so that its caller can commit several files together. Both share stage_jpeg, which writes
 * the messages for its own failures; memory exhaustion thrown as an exception is caught one level
 * up.
 */
#include "driver/jpeg_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "picture_files/error_report.h"

namespace polyarc::detail {

namespace {

// `error` is an errno value. A failed commit_replace is reported here too, with the same two
// messages as a file that could not be begun.
void report_unopenable(std::ostream& err, const std::string& path, int error) {
  error_report(err, "openWrite_CVIP", path + ": " + std::strerror(error));
  error_report(err, "write_Image", "could not open file " + path + " for writing.\n");
}

void report_failed(std::ostream& err, const std::string& path, const std::string& reason) {
  error_report(err, "write_Image", "could not write file " + path + ": " + reason);
}

void report_out_of_memory(std::ostream& err, const std::string& path) {
  error_report(err, "write_Image", "not enough memory to write " + path);
}

// Encodes the picture given row by row into the completed (not yet renamed)
// temporary file of `target` for `path`. Its size in `compressed` when
// written; otherwise the messages are on `err`, and then no file of ours is
// left behind.
StageResult<long> stage_jpeg(int32_t rows, int32_t cols, int bands, const ScanlineSource& source,
                             const std::string& path, ReplacingFile& target, std::ostream& err) {
  // Checked before begin_replace, so that a size JPEG cannot hold is refused before a temporary
  // file is begun.
  if (const std::string reason = jpeg_unwritable_size(rows, cols, bands); !reason.empty()) {
    report_failed(err, path, reason);
    return StageFailure::unwritable_output;
  }
  if (const int error = begin_replace(target, path); error != 0) {
    report_unopenable(err, path, error);
    return StageFailure::unwritable_output;
  }
  const JpegEncoding encoded = encode_jpeg(rows, cols, bands, source, target.file);
  // Tested before `written`, because callers get a different StageFailure for memory than for a
  // file that cannot be written.
  if (encoded.out_of_memory) {
    report_out_of_memory(err, path);
    return StageFailure::out_of_memory;
  }
  if (!encoded.written) {
    report_failed(err, path, encoded.reason);
    return StageFailure::unwritable_output;
  }
  long compressed = 0;
  // Encoding without an error is not enough: completing the file can still fail. `compressed` is
  // filled in here and means nothing until this returns 0.
  if (const int error = complete_replace(target, compressed); error != 0) {
    report_failed(err, path, std::strerror(error));
    return StageFailure::unwritable_output;
  }
  return compressed;
}

}  // namespace

// `setup` and `verbose` ask for nothing here: no question is put on the
// console and libjpeg prints no trace. `retain` cannot keep the picture for
// the caller, who handed it over; it is released when the write ends.
int write_Image(ImagePtr image, const std::string& path, int /*retain*/, int /*setup*/, ImageFormat format,
                int /*verbose*/, std::ostream& out, std::ostream& err) {
  // Has to come first: the checks and the row source below dereference the picture.
  if (!image) {
    error_report(err, "write_Image", "no picture to write");
    return 0;
  }
  if (format != JPG) {
    error_report(err, "write_Image", "format " + std::to_string(format) + " cannot be written (only JPEG, 24)");
    return 0;
  }
  if (const std::string reason = jpeg_unwritable(*image); !reason.empty()) {
    report_failed(err, path, reason);
    return 0;
  }
  const Image& picture = *image;
  const int bands = picture.bands;
  const int32_t cols = picture.cols();
  return write_jpeg_rows(
      picture.rows(), cols, bands,
      [&picture, bands, cols](int32_t r, uint8_t* scanline) {
        // The picture keeps each band as a plane of its own, while a scanline holds the samples
        // pixel by pixel. With 3 bands, column 1 of band 2 goes to scanline[1 * 3 + 2], the sixth
        // byte; the scanline needs cols * bands bytes.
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
    // Declared inside the try block, so it is destroyed before the bad_alloc handler runs.
    ReplacingFile target;
    const StageResult<long> compressed = stage_jpeg(rows, cols, bands, source, path, target, err);
    // stage_jpeg has already put its messages on `err`; another here would repeat them.
    if (!compressed) return 0;
    if (const int error = commit_replace(target); error != 0) {
      report_unopenable(err, path, error);
      return 0;
    }
    // Printed after the rename, so a failed write shows no sizes. The cast comes before the
    // multiplication: 40000 x 40000 pixels of 3 bands are 4800000000 bytes, too many for a 32-bit
    // int.
    print_write_sizes(out, static_cast<long>(rows) * bands * cols, *compressed);
    return 1;
  } catch (const std::bad_alloc&) {
    report_out_of_memory(err, path);
    return 0;
  }
}

StageResult<long> stage_jpeg_rows(int32_t rows, int32_t cols, int bands, const ScanlineSource& source,
                                  const std::string& path, ReplacingFile& target, std::ostream& err) {
  try {
    return stage_jpeg(rows, cols, bands, source, path, target, err);
  } catch (const std::bad_alloc&) {
    report_out_of_memory(err, path);
    return StageFailure::out_of_memory;
  }
}

void print_write_sizes(std::ostream& out, long raw, long compressed) {
  char line[160];
  std::snprintf(line, sizeof line, "\n\tThe original raw data occupies %ld bytes", raw);
  out << line;
  std::snprintf(line, sizeof line, "\n\tThe compressed data occupies %ld bytes", compressed);
  out << line;
  // Divided as doubles to keep the fraction: 1000 bytes written as 300 give 3.33, not 3.
  std::snprintf(line, sizeof line, "\n\tCompression ratio : %.2f\n\n",
                static_cast<double>(raw) / static_cast<double>(compressed));
  out << line;
  out.flush();
}

}  // namespace polyarc::detail
