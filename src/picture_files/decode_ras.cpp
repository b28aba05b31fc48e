// Sun raster pictures: a 32-byte big-endian header, an optional colour map
// and rows padded to a multiple of 16 bits, stored verbatim or byte-run
// encoded.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"
#include "picture_files/file_bytes.h"

namespace polyarc::detail {

namespace {

constexpr uint32_t kRasMagic = 0x59a66a95;
constexpr size_t kRasHeaderBytes = 32;
constexpr uint8_t kRunEscape = 0x80;

// Header `type` values this decoder reads.
// Types 0 (old) and 1 (standard) are verbatim, BGR order.
constexpr uint32_t kTypeByteEncoded = 2;   // byte-run encoded, BGR order
constexpr uint32_t kTypeRgb = 3;           // verbatim, RGB order

// Header `maptype` values this decoder reads.
constexpr uint32_t kMapNone = 0;
constexpr uint32_t kMapRgb = 1;

struct RasHeader {
  uint32_t width = 0;      // pixels per row
  uint32_t height = 0;     // rows
  uint32_t depth = 0;      // bits per pixel: 1, 8, 24 or 32 once checked
  uint32_t length = 0;     // bytes of pixel data as the writer declared them (unused)
  uint32_t type = 0;       // storage and colour order, kType*
  uint32_t maptype = 0;    // kMap*
  uint32_t maplength = 0;  // bytes of colour map after the header
};


ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "RAS", path, problem);
}


// Expands the byte-run stream `in[0, n)` until `out` is full: 0x80 0x00 is
// one 0x80 byte, 0x80 c v is c + 1 copies of v, any other byte stands for
// itself. A run reaching past the end of `out` is cut there. False when the
// stream ends before `out` is full (`out` then holds what was expanded).
bool expand_runs(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  size_t o = 0;
  const size_t need = out.size();
  while (o < need) {
    if (i >= n) return false;
    uint8_t b = in[i++];
    if (b != kRunEscape) {
      out[o++] = b;
      continue;
    }
    if (i >= n) return false;
    uint8_t count = in[i++];
    if (count == 0) {
      out[o++] = kRunEscape;
      continue;
    }
    if (i >= n) return false;
    uint8_t value = in[i++];
    size_t run = static_cast<size_t>(count) + 1;
    if (run > need - o) run = need - o;
    std::memset(out.data() + o, value, run);
    o += run;
  }
  return true;
}

// The header of `file`, checked against what this decoder reads and against
// the file's size. Empty on success, else the problem.
std::string read_header(const std::vector<uint8_t>& file, RasHeader& h) {
  if (file.size() >= 4 && be32(file.data()) != kRasMagic) return "not a Sun raster file (bad magic number)";
  if (file.size() < kRasHeaderBytes) return "truncated header";

  h.width = be32(&file[4]);
  h.height = be32(&file[8]);
  h.depth = be32(&file[12]);
  h.length = be32(&file[16]);
  h.type = be32(&file[20]);
  h.maptype = be32(&file[24]);
  h.maplength = be32(&file[28]);

  if (h.width == 0 || h.height == 0) return "zero width or height";
  if (h.width > INT32_MAX || h.height > INT32_MAX || uint64_t{h.width} * uint64_t{h.height} > kMaxImagePixels)
    return "declared size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is over the limit of " +
           std::to_string(kMaxImagePixels) + " pixels";
  if (std::string why = side_refusal(h.width, h.height); !why.empty()) return why;
  if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32)
    return "unsupported depth " + std::to_string(h.depth);
  if (h.type > kTypeRgb) return "unsupported type (compression) " + std::to_string(h.type);
  if (h.maptype != kMapNone && h.maptype != kMapRgb) return "unsupported colour map type " + std::to_string(h.maptype);
  if (h.maptype == kMapRgb && (h.maplength % 3 != 0 || h.maplength > 3 * 256))
    return "bad colour map length " + std::to_string(h.maplength);
  if (h.maplength > file.size() - kRasHeaderBytes) return "truncated colour map";
  return {};
}

// Points `pixels` at the `need` bytes of rows: in `file` when stored
// verbatim, else in `expanded`, which receives the expanded byte runs.
// Empty on success, else the problem.
std::string find_rows(const std::vector<uint8_t>& file, const RasHeader& h, size_t need,
                      std::vector<uint8_t>& expanded, const uint8_t*& pixels) {
  const size_t data_offset = kRasHeaderBytes + h.maplength;
  pixels = file.data() + data_offset;
  const size_t available = file.size() - data_offset;
  if (h.type != kTypeByteEncoded) return available < need ? "truncated pixel data" : "";
  // Three stream bytes expand to at most 256 picture bytes: a stream too
  // short for the picture is refused before the buffer is made.
  if (need / 256 > available / 3 + 1) return "truncated pixel data";
  try {
    expanded.resize(need);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  if (!expand_runs(pixels, available, expanded)) return "truncated pixel data";
  pixels = expanded.data();
  return {};
}

// Converts the stored row `in` into row `r` of `image`, whose bands are
// already `colour` or not as `h` asks. `map` holds `map_entries` reds, then
// as many greens, then blues. Empty on success, else the problem.
std::string convert_row(const uint8_t* in, const RasHeader& h, bool colour, const uint8_t* map,
                        uint32_t map_entries, int32_t r, Image& image) {
  const int32_t cols = static_cast<int32_t>(h.width);
  if (h.depth == 1) {
    // A set bit is black.
    uint8_t* out = image.image_ptr[0].row(r);
    for (int32_t c = 0; c < cols; ++c) out[c] = (in[c >> 3] & (0x80 >> (c & 7))) ? 0 : 255;
  } else if (h.depth == 8 && !colour) {
    std::memcpy(image.image_ptr[0].row(r), in, static_cast<size_t>(cols));
  } else if (h.depth == 8) {
    for (int32_t c = 0; c < cols; ++c) {
      uint32_t index = in[c];
      if (index >= map_entries)
        return "pixel index " + std::to_string(index) + " beyond the " + std::to_string(map_entries) +
               "-entry colour map";
      for (int b = 0; b < 3; ++b) image.image_ptr[b].row(r)[c] = map[b * map_entries + index];
    }
  } else {
    // 24 bits: B G R (or R G B for type 3); 32 bits: a pad byte first.
    const size_t step = h.depth / 8;
    const size_t skip = h.depth == 32 ? 1 : 0;
    const bool rgb_order = h.type == kTypeRgb;
    for (int32_t c = 0; c < cols; ++c) {
      const uint8_t* p = in + static_cast<size_t>(c) * step + skip;
      image.image_ptr[0].row(r)[c] = rgb_order ? p[0] : p[2];
      image.image_ptr[1].row(r)[c] = p[1];
      image.image_ptr[2].row(r)[c] = rgb_order ? p[2] : p[0];
    }
  }
  return {};
}

}  // namespace

// Null on failure, with one "RAS: <path>: <problem>" line on `err`.
ImagePtr read_ras(const std::string& path, int verbose, std::ostream& err) {
  std::vector<uint8_t> file;
  std::string problem;
  if (!read_file(path, file, problem)) return fail(err, path, problem);

  RasHeader h;
  problem = read_header(file, h);
  if (!problem.empty()) return fail(err, path, problem);

  const int32_t rows = static_cast<int32_t>(h.height);
  const int32_t cols = static_cast<int32_t>(h.width);
  const size_t stride = static_cast<size_t>((uint64_t{h.width} * h.depth + 15) / 16 * 2);
  std::vector<uint8_t> expanded;
  const uint8_t* pixels = nullptr;
  problem = find_rows(file, h, stride * static_cast<size_t>(rows), expanded, pixels);
  if (!problem.empty()) return fail(err, path, problem);

  const uint8_t* map = file.data() + kRasHeaderBytes;
  const uint32_t map_entries = h.maptype == kMapRgb ? h.maplength / 3 : 0;
  const bool colour = h.depth >= 24 || (h.depth == 8 && map_entries > 0);
  ImagePtr image = new_Image(RAS, colour ? RGB : (h.depth == 1 ? BINARY : GRAY_SCALE),
                             colour ? 3 : 1, rows, cols, CVIP_BYTE, REAL);
  if (!image) return fail(err, path, "out of memory");

  for (int32_t r = 0; r < rows; ++r) {
    problem = convert_row(pixels + static_cast<size_t>(r) * stride, h, colour, map, map_entries, r, *image);
    if (!problem.empty()) return fail(err, path, problem);
  }

  if (verbose == 1) err << "loading " << rows << "x" << cols << " RAS - " << path << ".\n";
  return image;
}

}  // namespace polyarc::detail
