// JPEG pictures through libjpeg: gray ones to one band, colour ones to red,
// green and blue.
//
// libjpeg reports a failure through the error trap, which jumps back to the
// setjmp of the function that made the call. Those functions (read_header,
// read_raster) hold no object with a destructor.
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"
#include "picture_files/jpeg_error_trap.h"

namespace polyarc::detail {

namespace {

// Scans a progressive file may have before it is refused: real files have
// about ten, while thousands of tiny scans make decoding take minutes.
constexpr int kMaxScans = 500;

// Everything libjpeg works on; plain data only.
struct JpegReadState {
  jpeg_decompress_struct cinfo;  // created by read_header, destroyed by the owner
  JpegErrorTrap trap;            // failure text in trap.message
  jpeg_progress_mgr progress;    // watches the scan count
};

void count_scans(j_common_ptr cinfo) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxScans) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    std::snprintf(trap->message, sizeof trap->message, "more than %d scans", kMaxScans);
    std::longjmp(trap->jump, 1);
  }
}

// Creates the decompressor and reads the header. 1 on success; 0 with the
// reason in state.trap.message otherwise. `state` starts zero-filled; the
// owner destroys the decompressor whatever the result (a zero-filled one
// too).
int read_header(JpegReadState& state, std::FILE* file) {
  state.cinfo.err = install_jpeg_error_trap(state.trap, true);
  if (setjmp(state.trap.jump) != 0) return 0;
  jpeg_create_decompress(&state.cinfo);
  state.progress.progress_monitor = count_scans;
  state.cinfo.progress = &state.progress;
  jpeg_stdio_src(&state.cinfo, file);
  jpeg_read_header(&state.cinfo, TRUE);
  return 1;
}

// Decodes every scanline into the bands of `image`, which has
// out_color_components bands of image_height x image_width; `scanline`
// holds one interleaved output row. 1 on success; 0 with the reason in
// state.trap.message otherwise, and then `image` holds a partial picture.
int read_raster(JpegReadState& state, Image& image, uint8_t* scanline) {
  if (setjmp(state.trap.jump) != 0) return 0;
  jpeg_decompress_struct& cinfo = state.cinfo;
  jpeg_start_decompress(&cinfo);
  const int bands = image.bands;
  if (cinfo.output_components != bands || static_cast<int32_t>(cinfo.output_width) != image.cols() ||
      static_cast<int32_t>(cinfo.output_height) != image.rows()) {
    std::snprintf(state.trap.message, sizeof state.trap.message, "decoder output does not match the header");
    return 0;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const int32_t r = static_cast<int32_t>(cinfo.output_scanline);
    JSAMPROW row = scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      std::snprintf(state.trap.message, sizeof state.trap.message, "decoder stopped at row %d", r);
      return 0;
    }
    for (int b = 0; b < bands; ++b) {
      uint8_t* out = image.image_ptr[b].row(r);
      for (int32_t c = 0; c < image.cols(); ++c) out[c] = scanline[c * bands + b];
    }
  }
  jpeg_finish_decompress(&cinfo);
  return 1;
}

// Closes a file opened with fopen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Destroys the decompressor of a JpegReadState when the read ends.
struct DecompressorGuard {
  JpegReadState& state;  // outlives the guard
  ~DecompressorGuard() { jpeg_destroy_decompress(&state.cinfo); }
};

void report(std::ostream& err, const std::string& path, const std::string& reason) {
  error_report(err, "read_jpeg", path + ": " + reason);
}

}  // namespace

// A file that ends before its last scan is refused (libjpeg alone would
// fill the rest with gray); other corrupt-data warnings are passed over, as
// libjpeg recovers from them.
ImagePtr read_jpeg(const std::string& path, int /*verbose*/, std::ostream& err) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    report(err, path, std::strerror(errno));
    return nullptr;
  }
  try {
    auto state = std::make_unique<JpegReadState>();  // zero-filled
    DecompressorGuard guard{*state};
    if (!read_header(*state, file.get())) {
      report(err, path, state->trap.message);
      return nullptr;
    }
    jpeg_decompress_struct& cinfo = state->cinfo;
    int bands = 0;
    ColorSpace space = RGB;
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        bands = 1;
        space = GRAY_SCALE;
        break;
      case JCS_YCbCr:
      case JCS_RGB:
        cinfo.out_color_space = JCS_RGB;
        bands = 3;
        space = RGB;
        break;
      default:
        report(err, path, "colour space not read (only gray and RGB/YCbCr pictures are)");
        return nullptr;
    }
    const uint64_t pixels = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
    if (cinfo.image_width == 0 || cinfo.image_height == 0) {
      report(err, path, "zero width or height");
      return nullptr;
    }
    if (pixels > kMaxImagePixels) {
      report(err, path, "picture of " + std::to_string(cinfo.image_height) + "x" +
                            std::to_string(cinfo.image_width) + " pixels exceeds the limit of " +
                            std::to_string(kMaxImagePixels) + " pixels");
      return nullptr;
    }
    if (std::string why = side_refusal(cinfo.image_width, cinfo.image_height); !why.empty()) {
      report(err, path, why);
      return nullptr;
    }
    ImagePtr image = new_Image(JPG, space, bands, static_cast<int32_t>(cinfo.image_height),
                               static_cast<int32_t>(cinfo.image_width), CVIP_BYTE, REAL);
    if (!image) {
      report(err, path, "not enough memory for the picture");
      return nullptr;
    }
    std::vector<uint8_t> scanline(static_cast<size_t>(cinfo.image_width) * static_cast<size_t>(bands));
    if (!read_raster(*state, *image, scanline.data())) {
      report(err, path, state->trap.message);
      return nullptr;
    }
    return image;
  } catch (const std::bad_alloc&) {
    report(err, path, "not enough memory for the picture");
    return nullptr;
  }
}

}  // namespace polyarc::detail
