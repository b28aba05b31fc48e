// TIFF pictures through libtiff: the first directory of the file. Gray and
// RGB pictures of 8 or 16 bits per sample, stored in strips from the top
// left, are read scanline by scanline; every other layout (palette, bilevel,
// YCbCr, CMYK, tiles, other orientations, ...) through libtiff's RGBA reader.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"

namespace polyarc::detail {

namespace {

// The first error libtiff reported during the decode in progress.
struct TiffMessages {
  std::string first_error;  // empty until libtiff reports an error
};

// The decode whose messages libtiff's handlers collect; null between decodes.
TiffMessages* g_collecting = nullptr;

void collect_error(const char* /*module*/, const char* fmt, va_list ap) {
  if (g_collecting == nullptr || !g_collecting->first_error.empty()) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  std::string& out = g_collecting->first_error;
  out = text;
  for (char& ch : out)
    if (ch == '\n' || ch == '\r') ch = ' ';
}

void drop_warning(const char*, const char*, va_list) {}

// While it lives, libtiff's errors go to `messages` and its warnings
// nowhere; the handlers in place before are restored at the end.
struct TiffHandlerScope {
  TIFFErrorHandler old_error;    // handler to restore
  TIFFErrorHandler old_warning;  // handler to restore
  TiffMessages* old_collecting;  // collector to restore

  explicit TiffHandlerScope(TiffMessages& messages)
      : old_error(TIFFSetErrorHandler(collect_error)),
        old_warning(TIFFSetWarningHandler(drop_warning)),
        old_collecting(g_collecting) {
    g_collecting = &messages;
  }
  ~TiffHandlerScope() {
    g_collecting = old_collecting;
    TIFFSetErrorHandler(old_error);
    TIFFSetWarningHandler(old_warning);
  }
  TiffHandlerScope(const TiffHandlerScope&) = delete;
  TiffHandlerScope& operator=(const TiffHandlerScope&) = delete;
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// A 16-bit sample scaled to 0..255, rounded to nearest.
uint8_t scale16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "TIFF", path, problem);
}

// libtiff's own explanation when it gave one, else `fallback`.
std::string reason(const TiffMessages& messages, std::string_view fallback) {
  return messages.first_error.empty() ? std::string(fallback) : messages.first_error;
}

// Reads a strip-organised, top-left gray or RGB picture of 8 or 16 bits per
// unsigned sample into `image` (1 or 3 bands of its size). Returns an empty
// text on success, else the problem (the samples are then partly written).
std::string read_scanlines(TIFF* tif, Image& image, uint16_t spp, uint16_t bps, uint16_t planar,
                           bool white_is_zero, const TiffMessages& messages) {
  const int32_t rows = image.rows();
  const int32_t cols = image.cols();
  const size_t bytes = bps / 8;
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const tmsize_t line_size = TIFFScanlineSize(tif);
  const size_t needed = static_cast<size_t>(cols) * bytes * (separate ? 1 : spp);
  if (line_size <= 0 || static_cast<size_t>(line_size) < needed) return "inconsistent scanline size";
  std::vector<uint8_t> line;
  try {
    line.resize(static_cast<size_t>(line_size));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }

  auto sample = [&](size_t index) -> uint8_t {
    uint8_t v;
    if (bytes == 1) {
      v = line[index];
    } else {
      uint16_t wide;  // libtiff delivers samples in host byte order
      std::memcpy(&wide, line.data() + index * 2, 2);
      v = scale16(wide);
    }
    return white_is_zero ? static_cast<uint8_t>(255 - v) : v;
  };

  const int32_t bands = image.bands;
  if (separate) {
    for (int32_t b = 0; b < bands; ++b)
      for (int32_t r = 0; r < rows; ++r) {
        if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(r), static_cast<uint16_t>(b)) < 0)
          return reason(messages, "cannot read pixel data");
        uint8_t* out = image.image_ptr[b].row(r);
        for (int32_t c = 0; c < cols; ++c) out[c] = sample(static_cast<size_t>(c));
      }
    return {};
  }
  for (int32_t r = 0; r < rows; ++r) {
    if (TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(r), 0) < 0)
      return reason(messages, "cannot read pixel data");
    for (int32_t b = 0; b < bands; ++b) {
      uint8_t* out = image.image_ptr[b].row(r);
      for (int32_t c = 0; c < cols; ++c) out[c] = sample(static_cast<size_t>(c) * spp + static_cast<size_t>(b));
    }
  }
  return {};
}

// Reads any layout libtiff's RGBA reader knows into `image` (1 band: the
// gray level; 3 bands: red, green, blue), top row first. Returns an empty
// text on success, else the problem.
std::string read_rgba(TIFF* tif, Image& image, const TiffMessages& messages) {
  char why[1024] = "";
  if (!TIFFRGBAImageOK(tif, why)) return why[0] ? std::string(why) : "unsupported picture layout";
  const int32_t rows = image.rows();
  const int32_t cols = image.cols();
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  if (!TIFFReadRGBAImageOriented(tif, static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), raster.data(),
                                 ORIENTATION_TOPLEFT, 1))
    return reason(messages, "cannot read pixel data");
  for (int32_t r = 0; r < rows; ++r) {
    const uint32_t* in = raster.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
    if (image.bands == 1) {
      uint8_t* out = image.image_ptr[0].row(r);
      for (int32_t c = 0; c < cols; ++c) out[c] = static_cast<uint8_t>(TIFFGetR(in[c]));
      continue;
    }
    uint8_t* red = image.image_ptr[0].row(r);
    uint8_t* green = image.image_ptr[1].row(r);
    uint8_t* blue = image.image_ptr[2].row(r);
    for (int32_t c = 0; c < cols; ++c) {
      red[c] = static_cast<uint8_t>(TIFFGetR(in[c]));
      green[c] = static_cast<uint8_t>(TIFFGetG(in[c]));
      blue[c] = static_cast<uint8_t>(TIFFGetB(in[c]));
    }
  }
  return {};
}

}  // namespace

// Null on failure, with one "TIFF: <path>: <problem>" line on `err`; libtiff
// itself prints nothing.
ImagePtr read_tiff(const std::string& path, int verbose, std::ostream& err) {
  TiffMessages messages;
  TiffHandlerScope scope(messages);

  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return fail(err, path, reason(messages, "cannot open the file"));

  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return fail(err, path, "no image size in the directory");
  if (width == 0 || height == 0) return fail(err, path, "zero width or height");
  if (width > INT32_MAX || height > INT32_MAX || uint64_t{width} * height > kMaxImagePixels)
    return fail(err, path, "declared size " + std::to_string(width) + "x" + std::to_string(height) +
                               " is over the limit of " + std::to_string(kMaxImagePixels) + " pixels");
  if (std::string why = side_refusal(width, height); !why.empty()) return fail(err, path, why);

  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (!TIFFIsCODECConfigured(compression))
    return fail(err, path, "unsupported compression scheme " + std::to_string(compression));

  uint16_t spp = 1;
  uint16_t bps = 1;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t sample_format = SAMPLEFORMAT_UINT;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  uint16_t photometric = 0;
  const bool has_photometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  if (spp == 0) return fail(err, path, "zero samples per pixel");

  // Gray and bilevel pictures keep one band; palette and colour ones get three.
  const bool gray = has_photometric
                        ? (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
                        : spp == 1;
  const bool rgb = has_photometric && photometric == PHOTOMETRIC_RGB && spp >= 3;
  const bool scanlines = (gray || rgb) && (bps == 8 || bps == 16) && sample_format == SAMPLEFORMAT_UINT &&
                         orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tif.get()) &&
                         (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);

  const int32_t rows = static_cast<int32_t>(height);
  const int32_t cols = static_cast<int32_t>(width);
  ImagePtr image = new_Image(TIF, gray ? (bps == 1 ? BINARY : GRAY_SCALE) : RGB, gray ? 1 : 3, rows, cols,
                             CVIP_BYTE, REAL);
  if (!image) return fail(err, path, "out of memory");

  const std::string problem =
      scanlines ? read_scanlines(tif.get(), *image, spp, bps, planar,
                                 has_photometric && photometric == PHOTOMETRIC_MINISWHITE, messages)
                : read_rgba(tif.get(), *image, messages);
  if (!problem.empty()) return fail(err, path, problem);

  if (verbose == 1) err << "loading " << rows << "x" << cols << " TIFF - " << path << ".\n";
  return image;
}

}  // namespace polyarc::detail
