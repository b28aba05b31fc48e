// PNG pictures through libpng: every bit depth, palette and interlaced
// files. Colour and palette pictures give red, green and blue; gray ones
// give one band (and are refused later, as a PGM is). 16-bit samples are
// scaled to bytes as the PNM decoder scales them. An alpha channel (or a
// tRNS chunk) is laid over white paper: a transparent background reads as
// paper.
//
// libpng reports a failure through on_error, which jumps back to the setjmp
// of the function that made the call. Those functions (read_header,
// set_expansions, read_raster) hold no object with a destructor.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Deflate packs at most 1032 bytes into one, so a file's rows can hold at
// most this many times its size.
constexpr uint64_t kMostInflation = 1032;

// Everything libpng works on; plain data only.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* bytes = nullptr;  // the whole file
  size_t size = 0;
  size_t at = 0;                   // read position
  char message[200] = "";          // failure text
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (n > state->size - state->at) png_error(png, "truncated file");
  std::memcpy(out, state->bytes + state->at, n);
  state->at += n;
}

// The header, as the file declares it.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  size_t file_rowbytes = 0;  // bytes of one row as stored, before any expansion
};

// The picture after the expansions read_raster asks for.
struct PngLayout {
  int channels = 0;      // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
  int bit_depth = 0;     // 8 or 16
  size_t rowbytes = 0;   // bytes of one expanded row
  bool interlaced = false;
};

// Reads the chunks before the image data. 1 on success; 0 with the reason in
// state.message otherwise.
int read_header(PngReadState& state, PngHeader& header) {
  if (setjmp(png_jmpbuf(state.png)) != 0) return 0;
  png_set_read_fn(state.png, &state, read_bytes);
  // Our own limit on the pixel count applies instead of libpng's on sides.
  png_set_user_limits(state.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(state.png, state.info);
  header.width = png_get_image_width(state.png, state.info);
  header.height = png_get_image_height(state.png, state.info);
  header.bit_depth = png_get_bit_depth(state.png, state.info);
  header.color_type = png_get_color_type(state.png, state.info);
  header.file_rowbytes = png_get_rowbytes(state.png, state.info);
  return 1;
}

// Expands every pixel to 8- or 16-bit gray, gray + alpha, RGB or RGBA and
// tells the layout. 1 on success; 0 with the reason in state.message.
int set_expansions(PngReadState& state, PngLayout& layout) {
  if (setjmp(png_jmpbuf(state.png)) != 0) return 0;
  png_structp png = state.png;
  png_set_expand(png);  // palette to RGB, low gray depths to 8 bits, tRNS to alpha
  // Interlaced files are read pass by pass, each pass's pixels put in
  // place as they arrive, so the picture is never held twice.
  layout.interlaced = png_get_interlace_type(png, state.info) != PNG_INTERLACE_NONE;
  png_read_update_info(png, state.info);
  layout.channels = png_get_channels(png, state.info);
  layout.bit_depth = png_get_bit_depth(png, state.info);
  layout.rowbytes = png_get_rowbytes(png, state.info);
  if (layout.channels < 1 || layout.channels > 4 || (layout.bit_depth != 8 && layout.bit_depth != 16) ||
      layout.rowbytes != size_t{png_get_image_width(png, state.info)} * size_t(layout.channels) *
                             size_t(layout.bit_depth / 8))
    png_error(png, "unexpected row layout");
  return 1;
}

// Puts the `count` pixels of the expanded row `in` into row `r` of the
// picture, at columns first, first + step, ...; a gray picture has its one
// band.
void put_pixels(const PngLayout& layout, const uint8_t* in, uint32_t count, PictureRows& picture, bool colour,
                int32_t r, uint32_t first, uint32_t step) {
  const bool wide = layout.bit_depth == 16;
  const uint32_t maxval = wide ? 65535 : 255;
  const int channels = layout.channels;
  const bool alpha = channels == 2 || channels == 4;
  const int colours = alpha ? channels - 1 : channels;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v[4];
    for (int k = 0; k < channels; ++k) {
      const uint8_t* p = in + (static_cast<size_t>(i) * size_t(channels) + size_t(k)) * (wide ? 2 : 1);
      v[k] = wide ? (uint32_t{p[0]} << 8 | p[1]) : p[0];
    }
    uint8_t out[3];
    for (int b = 0; b < colours; ++b)
      out[b] = alpha ? over_white(v[b], v[channels - 1], maxval) : scale_to_byte(v[b], maxval);
    const auto c = static_cast<int32_t>(first + i * step);
    if (colour)
      picture.put(r, c, out[0], out[1], out[2]);
    else
      picture.image->image_ptr[0].row(r)[c] = out[0];
  }
}

// Decodes the image data into `picture`, row by row through `buffer`
// (one expanded row); an interlaced file's passes come one after the
// other, each a smaller picture of its own. 1 on success; 0 with the
// reason in state.message (and the picture partial).
int read_raster(PngReadState& state, const PngLayout& layout, PictureRows& picture, bool colour, uint8_t* buffer) {
  if (setjmp(png_jmpbuf(state.png)) != 0) return 0;
  const png_uint_32 height = png_get_image_height(state.png, state.info);
  const png_uint_32 width = png_get_image_width(state.png, state.info);
  if (!layout.interlaced) {
    for (png_uint_32 r = 0; r < height; ++r) {
      png_read_row(state.png, buffer, nullptr);
      put_pixels(layout, buffer, width, picture, colour, static_cast<int32_t>(r), 0, 1);
    }
    return 1;
  }
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 rows = PNG_PASS_ROWS(height, pass), cols = PNG_PASS_COLS(width, pass);
    if (rows == 0 || cols == 0) continue;  // libpng skips an empty pass too
    for (png_uint_32 y = 0; y < rows; ++y) {
      png_read_row(state.png, buffer, nullptr);
      put_pixels(layout, buffer, cols, picture, colour, static_cast<int32_t>(PNG_ROW_FROM_PASS_ROW(y, pass)),
                 PNG_COL_FROM_PASS_COL(0, pass), 1u << PNG_PASS_COL_SHIFT(pass));
    }
  }
  return 1;
}

// Destroys libpng's structures when the read ends.
struct PngGuard {
  PngReadState& state;  // outlives the guard
  ~PngGuard() { png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr); }
};

ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "PNG", path, problem);
}

}  // namespace

// Null on failure, with one "PNG: <path>: <problem>" line on `err`.
ImagePtr read_png(const std::string& path, int verbose, std::ostream& err, bool* luminance) {
  if (luminance) *luminance = false;
  std::vector<uint8_t> file;
  std::string problem;
  if (!read_file(path, file, problem)) return fail(err, path, problem);
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return fail(err, path, "not a PNG file (bad signature)");

  PngReadState state;
  state.bytes = file.data();
  state.size = file.size();
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (!state.png) return fail(err, path, "out of memory");
  PngGuard guard{state};
  state.info = png_create_info_struct(state.png);
  if (!state.info) return fail(err, path, "out of memory");

  PngHeader header;
  if (!read_header(state, header)) return fail(err, path, state.message);
  const std::string size = std::to_string(header.height) + "x" + std::to_string(header.width);
  if (header.width == 0 || header.height == 0) return fail(err, path, "zero width or height");
  if (header.width > INT32_MAX || header.height > INT32_MAX ||
      uint64_t{header.width} * header.height > kMaxImagePixels)
    return fail(err, path, "declared size " + size + " is over the limit of " + std::to_string(kMaxImagePixels) +
                               " pixels");
  if (std::string why = side_refusal(header.width, header.height); !why.empty()) return fail(err, path, why);
  if (uint64_t{header.height} * (header.file_rowbytes + 1) > kMostInflation * file.size())
    return fail(err, path, "declared size " + size + " needs more data than the file holds");

  PngLayout layout;
  if (!set_expansions(state, layout)) return fail(err, path, state.message);
  const bool colour = layout.channels >= 3;
  const auto rows = static_cast<int32_t>(header.height);
  const auto cols = static_cast<int32_t>(header.width);
  const bool as_luminance = colour && luminance != nullptr;
  const uint64_t pixels = uint64_t{header.width} * header.height;
  if (std::string why = decode_budget_refusal(header.width, header.height,
                                              pixels * (colour && !as_luminance ? 3 : 1) + layout.rowbytes);
      !why.empty())
    return fail(err, path, why);
  PictureRows picture;
  if (colour) {
    if (!make_picture_rows(picture, PNG, rows, cols, as_luminance)) return fail(err, path, "out of memory");
  } else {
    picture.image = new_Image(PNG, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
    if (!picture.image) return fail(err, path, "out of memory");
  }
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(layout.rowbytes);
  } catch (const std::bad_alloc&) {
    return fail(err, path, "out of memory");
  }
  if (!read_raster(state, layout, picture, colour, buffer.data())) return fail(err, path, state.message);

  if (verbose == 1) err << "loading " << rows << "x" << cols << " PNG - " << path << ".\n";
  if (as_luminance) *luminance = true;
  return std::move(picture.image);
}

}  // namespace polyarc::detail
