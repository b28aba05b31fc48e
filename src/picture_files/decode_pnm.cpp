// PBM, PGM and PPM pictures, plain and raw, through libnetpbm; the raw
// rasters of byte samples are read in large blocks past it.
//
// libnetpbm reports a bad file by calling its error routine, which ends the
// process unless a jump buffer is set. Every libnetpbm call here runs inside
// a small function that sets one (read_header, read_raster) and holds no
// object with a destructor, so the jump skips nothing that needs cleaning up.
#include <sys/stat.h>

#include <netpbm/pam.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"
#include "imaging/luminance.h"

namespace polyarc::detail {

namespace {

// Text of libnetpbm's last error; libnetpbm's callbacks carry no user data,
// so it lives here. Always NUL-terminated.
char g_netpbm_error[512];

void keep_netpbm_error(const char* message) {
  std::snprintf(g_netpbm_error, sizeof g_netpbm_error, "%s", message);
  size_t end = std::strlen(g_netpbm_error);
  while (end > 0 && (g_netpbm_error[end - 1] == ' ' || g_netpbm_error[end - 1] == '\n')) g_netpbm_error[--end] = '\0';
}

// libnetpbm's informational messages are not ours to show.
void drop_netpbm_message(const char*) {}

void prepare_netpbm() {
  static bool initialised = false;
  if (!initialised) {
    pm_init("polyarc", 0);
    initialised = true;
  }
  pm_setusererrormsgfn(keep_netpbm_error);
  pm_setusermessagefn(drop_netpbm_message);
  g_netpbm_error[0] = '\0';
}

// What libnetpbm needs across the header and raster calls; plain data only.
struct PnmReadState {
  struct pam pam;        // the header as libnetpbm read it
  std::jmp_buf jump;     // target of libnetpbm's error routine
  std::jmp_buf* saved;   // libnetpbm's previous target, restored on return
};

// Reads the header. 1 on success; 0 with g_netpbm_error set otherwise, and
// then `state.pam` is not to be used.
int read_header(PnmReadState& state, std::FILE* file) {
  pm_setjmpbufsave(&state.jump, &state.saved);
  if (setjmp(state.jump) != 0) {
    pm_setjmpbuf(state.saved);
    return 0;
  }
  pnm_readpaminit(file, &state.pam, offsetof(struct pam, tuple_type) + sizeof(state.pam.tuple_type));
  pm_setjmpbuf(state.saved);
  return 1;
}

// Byte value of sample `v` of a picture whose samples reach `maxval`
// (1..65535), rounded to nearest.
inline uint8_t to_byte(sample v, sample maxval) {
  return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

// Reads every row into the bands of `image` (pam.depth bands of pam.height x
// pam.width) through `tuples`, an array of pam.width tuples of pam.depth
// samples. 1 on success; 0 with g_netpbm_error set otherwise, and then the
// rows of `image` hold whatever was read.
int read_raster(PnmReadState& state, Image& image, tuple* tuples) {
  pm_setjmpbufsave(&state.jump, &state.saved);
  if (setjmp(state.jump) != 0) {
    pm_setjmpbuf(state.saved);
    return 0;
  }
  const struct pam& pam = state.pam;
  for (int r = 0; r < pam.height; ++r) {
    pnm_readpamrow(&pam, tuples);
    for (unsigned b = 0; b < pam.depth; ++b) {
      uint8_t* out = image.image_ptr[b].row(r);
      for (int c = 0; c < pam.width; ++c) out[c] = to_byte(tuples[c][b], pam.maxval);
    }
  }
  pm_setjmpbuf(state.saved);
  return 1;
}

// Whether the raster is read in large blocks past libnetpbm: raw PGM and
// PPM of byte samples whose maxval is 255, where every sample is its own
// byte value and no sample can exceed the maxval. libnetpbm's row calls
// would cost more than the little parsing there is.
bool is_raw_bytes(const struct pam& pam) {
  return (pam.format == RPGM_FORMAT || pam.format == RPPM_FORMAT) && pam.maxval == 255;
}

// Reads the rest of a raw raster of byte samples (see is_raw_bytes) from
// `file` in blocks of whole rows. With `luminance` the three samples of
// each pixel become one luminance sample in band 0; otherwise sample b goes
// to band b. False when the file ends early or cannot be read.
bool read_raw_bytes(std::FILE* file, const struct pam& pam, Image& image, bool luminance) {
  const size_t depth = pam.depth;
  const size_t cols = static_cast<size_t>(pam.width);
  const size_t row_bytes = cols * depth;
  if (depth == 1) {
    // One band holds the raster exactly as the file does.
    std::vector<uint8_t>& band = image.image_ptr[0].data;
    return std::fread(band.data(), 1, band.size(), file) == band.size();
  }
  // Large enough that the reads are few, small enough that its fresh pages
  // cost little; written before it is read, so not zero-filled.
  constexpr size_t kBlockBytes = size_t{64} << 10;
  const size_t block_rows = std::max<size_t>(1, kBlockBytes / row_bytes);
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[block_rows * row_bytes]);
  uint8_t* const block = buffer.get();
  const LuminanceWeights& weights = luminance_weights();
  for (size_t first = 0; first < static_cast<size_t>(pam.height); first += block_rows) {
    const size_t rows = std::min(block_rows, static_cast<size_t>(pam.height) - first);
    if (std::fread(block, 1, rows * row_bytes, file) != rows * row_bytes) return false;
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t* in = block + r * row_bytes;
      const auto row = static_cast<int32_t>(first + r);
      if (luminance) {
        uint8_t* y = image.image_ptr[0].row(row);
        for (size_t c = 0; c < cols; ++c) y[c] = weights.of(in[3 * c], in[3 * c + 1], in[3 * c + 2]);
      } else {
        uint8_t* red = image.image_ptr[0].row(row);
        uint8_t* green = image.image_ptr[1].row(row);
        uint8_t* blue = image.image_ptr[2].row(row);
        for (size_t c = 0; c < cols; ++c) {
          red[c] = in[3 * c];
          green[c] = in[3 * c + 1];
          blue[c] = in[3 * c + 2];
        }
      }
    }
  }
  return true;
}

unsigned bits_for(sample maxval) {
  unsigned bits = 0;
  while (bits < 32 && (sample{1} << bits) - 1 < maxval) ++bits;
  return bits;
}

// The fewest raster bytes a file with this header can hold: raw rasters
// have a fixed size, plain ones at least one character per sample.
uint64_t least_raster_bytes(const struct pam& pam) {
  const uint64_t rows = static_cast<uint64_t>(pam.height);
  const uint64_t cols = static_cast<uint64_t>(pam.width);
  switch (pam.format) {
    case RPBM_FORMAT:
      return rows * ((cols + 7) / 8);
    case RPGM_FORMAT:
    case RPPM_FORMAT:
      return rows * cols * pam.depth * pam.bytes_per_sample;
    default:
      return rows * cols * pam.depth;
  }
}

// Closes a file opened with fopen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void report(std::ostream& err, const std::string& path, const std::string& reason) {
  error_report(err, "read_pnm", path + ": " + reason);
}

}  // namespace

// The picture's kind is taken from its own magic number, which is the one
// `format` was detected from; `format` itself is not needed.
ImagePtr read_pnm(const std::string& path, ImageFormat /*format*/, int verbose, std::ostream& err,
                  bool* luminance) {
  if (luminance) *luminance = false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    report(err, path, std::strerror(errno));
    return nullptr;
  }
  try {
    prepare_netpbm();
    auto state = std::make_unique<PnmReadState>();
    if (!read_header(*state, file.get())) {
      report(err, path, g_netpbm_error[0] ? g_netpbm_error : "unreadable header");
      return nullptr;
    }
    const struct pam& pam = state->pam;
    const int type = PNM_FORMAT_TYPE(pam.format);
    if (type != PBM_TYPE && type != PGM_TYPE && type != PPM_TYPE) {
      report(err, path, "not a PBM, PGM or PPM picture");
      return nullptr;
    }
    if (pam.width <= 0 || pam.height <= 0) {
      report(err, path, "zero width or height");
      return nullptr;
    }
    if (pam.maxval == 0 || pam.maxval > 65535) {
      report(err, path, "maxval " + std::to_string(pam.maxval) + " outside 1..65535");
      return nullptr;
    }
    if (pam.depth != 1 && pam.depth != 3) {
      report(err, path, std::to_string(pam.depth) + " samples per pixel (1 or 3 are read)");
      return nullptr;
    }
    const uint64_t pixels = static_cast<uint64_t>(pam.width) * static_cast<uint64_t>(pam.height);
    if (pixels > kMaxImagePixels) {
      report(err, path, "picture of " + std::to_string(pam.height) + "x" + std::to_string(pam.width) +
                            " pixels exceeds the limit of " + std::to_string(kMaxImagePixels) + " pixels");
      return nullptr;
    }
    if (std::string why = side_refusal(uint64_t(pam.width), uint64_t(pam.height)); !why.empty()) {
      report(err, path, why);
      return nullptr;
    }
    // A short file is refused here, before the picture's memory is taken.
    struct stat st {};
    const long raster_start = std::ftell(file.get());
    if (raster_start >= 0 && fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size >= raster_start &&
        static_cast<uint64_t>(st.st_size - raster_start) < least_raster_bytes(pam)) {
      report(err, path, "truncated: the file is too short for a " + std::to_string(pam.height) + "x" +
                            std::to_string(pam.width) + " picture");
      return nullptr;
    }

    const char* kind = type == PBM_TYPE   ? "Portable Bitmap(PBM)"
                       : type == PGM_TYPE ? "Portable Graymap(PGM)"
                                          : "Portable Pixmap(PPM)";
    if (verbose == 1) {
      err << "pnmtocvip: loading " << pam.height << 'x' << pam.width << ' ' << kind << " - " << path << ".\n"
          << "pnmtocvip: " << (type == PBM_TYPE ? 1u : bits_for(pam.maxval)) << " bits per sample.\n"
          << "pnmtocvip: " << pam.depth << " samples per pixel.\n";
      err.flush();
    }

    const ImageFormat kind_code = type == PBM_TYPE ? PBM : type == PGM_TYPE ? PGM : PPM;
    const ColorSpace space = type == PBM_TYPE ? BINARY : type == PGM_TYPE ? GRAY_SCALE : RGB;
    const bool raw_bytes = is_raw_bytes(pam);
    // The luminance in place of the picture: the one band CVIPluminance
    // would make of it.
    const bool as_luminance = luminance && raw_bytes && pam.depth == 3;
    ImagePtr image = as_luminance ? new_Image(PGM, GRAY_SCALE, 1, pam.height, pam.width, CVIP_BYTE, REAL)
                                  : new_Image(kind_code, space, static_cast<int32_t>(pam.depth), pam.height,
                                              pam.width, CVIP_BYTE, REAL);
    if (!image) {
      report(err, path, "not enough memory for the picture");
      return nullptr;
    }
    if (raw_bytes) {
      if (!read_raw_bytes(file.get(), pam, *image, as_luminance)) {
        report(err, path, std::ferror(file.get()) ? std::strerror(errno) : "unreadable raster");
        return nullptr;
      }
      if (as_luminance) *luminance = true;
      return image;
    }
    // One row of tuples, laid out the way libnetpbm's own row allocator
    // does: a pointer per column into a block of samples.
    std::vector<sample> samples(static_cast<size_t>(pam.width) * pam.depth);
    std::vector<tuple> tuples(static_cast<size_t>(pam.width));
    for (size_t c = 0; c < tuples.size(); ++c) tuples[c] = samples.data() + c * pam.depth;

    if (!read_raster(*state, *image, tuples.data())) {
      report(err, path, g_netpbm_error[0] ? g_netpbm_error : "unreadable raster");
      return nullptr;
    }
    return image;
  } catch (const std::bad_alloc&) {
    report(err, path, "not enough memory for the picture");
    return nullptr;
  }
}

}  // namespace polyarc::detail
