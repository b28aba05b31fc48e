// Windows and OS/2 bitmaps: 1, 4 and 8 bits with a colour table (verbatim
// or run-length coded, RLE8 and RLE4), 16, 24 and 32 bits (fixed layout or
// bit-field masks), rows bottom-up or top-down. Always three bands R, G, B:
// a BMP has no gray kind, a table of grays is a colour picture like any
// other. An alpha mask is laid over white paper, and so are the pixels a
// run-length stream skips: a transparent background reads as paper.
#include <algorithm>
#include <cstdint>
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

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;  // OS/2 1.x: 16-bit sizes, 3-byte table entries

// Compression codes this decoder reads.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "BMP", path, problem);
}

// One channel of a bit-field pixel: its mask, where it starts and its top
// value once shifted down.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t top = 0;  // 0 for an empty mask

  explicit Field(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    top = m;
  }
  uint32_t raw(uint32_t pixel) const { return (pixel & mask) >> shift; }
  uint8_t byte(uint32_t pixel) const { return top == 0 ? 0 : scale_to_byte(raw(pixel), top); }
};

struct Rgb {
  uint8_t r = 255, g = 255, b = 255;
};

// The picture being filled and the file-row to picture-row mapping.
struct Target {
  PictureRows& picture;
  int64_t width, height;
  bool top_down;
  void put(int64_t file_row, int64_t col, Rgb rgb) {
    const auto r = static_cast<int32_t>(top_down ? file_row : height - 1 - file_row);
    picture.put(r, static_cast<int32_t>(col), rgb.r, rgb.g, rgb.b);
  }
};

// Expands a run-length stream (RLE8 when `bits` is 8, RLE4 when 4) into
// `target`, looking colours up in `table`. Pixels the stream skips stay as
// they are (white). An empty string on success, else the problem.
std::string expand_runs(const uint8_t* in, size_t n, int bits, const std::vector<Rgb>& table, Target& target) {
  const int64_t width = target.width;
  const int64_t height = target.height;
  int64_t x = 0, y = 0;
  size_t i = 0;
  auto paint = [&](uint32_t index) -> bool {
    if (index >= table.size()) return false;
    if (x < width && y < height) target.put(y, x, table[index]);
    ++x;
    return true;
  };
  auto beyond = [&](uint32_t index) {
    return "pixel index " + std::to_string(index) + " beyond the " + std::to_string(table.size()) +
           "-entry colour table";
  };
  while (y < height) {
    if (n - i < 2) return "truncated pixel data";
    const uint32_t count = in[i], value = in[i + 1];
    i += 2;
    if (count > 0) {  // a run of `count` pixels
      for (uint32_t k = 0; k < count && x < width; ++k) {
        const uint32_t index = bits == 8 ? value : (k % 2 == 0 ? value >> 4 : value & 15);
        if (!paint(index)) return beyond(index);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up (down the file)
      if (n - i < 2) return "truncated pixel data";
      x += in[i];
      y += in[i + 1];
      i += 2;
    } else {  // `value` pixels given one by one, padded to whole 16-bit words
      const size_t bytes = bits == 8 ? value : (value + 1) / 2;
      const size_t padded = (bytes + 1) / 2 * 2;
      if (n - i < padded) return "truncated pixel data";
      for (uint32_t k = 0; k < value; ++k) {
        const uint32_t index = bits == 8 ? in[i + k] : (k % 2 == 0 ? in[i + k / 2] >> 4 : in[i + k / 2] & 15);
        if (x >= width) break;
        if (!paint(index)) return beyond(index);
      }
      i += padded;
    }
  }
  return "";
}

// What the file and info headers say.
struct BmpHeader {
  uint32_t data_offset = 0;  // where the pixel data starts in the file
  uint32_t header_size = 0;  // of the info header
  bool core = false;         // an OS/2 1.x header
  int64_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bits = 0, compression = kRgb, table_entries = 0;
  bool fields = false;       // bit-field masks give the channels
};

// Reads and checks the headers of `file`: "" when it is a bitmap this
// decoder reads, within the limits, else the problem.
std::string read_header(const std::vector<uint8_t>& file, BmpHeader& b) {
  if (file.size() >= 2 && (file[0] != 'B' || file[1] != 'M')) return "not a BMP file (no BM)";
  if (file.size() < kFileHeaderBytes + 4) return "truncated header";
  b.data_offset = le32(&file[10]);
  b.header_size = le32(&file[14]);
  b.core = b.header_size == kCoreHeaderBytes;
  if (!b.core && b.header_size != 40 && b.header_size != 52 && b.header_size != 56 && b.header_size != 108 &&
      b.header_size != 124)
    return "unsupported header size " + std::to_string(b.header_size);
  if (file.size() - kFileHeaderBytes < b.header_size) return "truncated header";
  const uint8_t* h = &file[kFileHeaderBytes];
  if (b.core) {
    b.width = le16(h + 4);
    b.height = le16(h + 6);
    b.bits = le16(h + 10);
  } else {
    b.width = static_cast<int32_t>(le32(h + 4));
    b.height = static_cast<int32_t>(le32(h + 8));
    b.bits = le16(h + 14);
    b.compression = le32(h + 16);
    b.table_entries = le32(h + 32);
  }
  b.top_down = b.height < 0;
  b.height = b.top_down ? -b.height : b.height;
  if (b.width <= 0 || b.height == 0) return "zero or negative width or zero height";
  const std::string size = std::to_string(b.height) + "x" + std::to_string(b.width);
  if (b.width > INT32_MAX || b.height > INT32_MAX || uint64_t(b.width) * uint64_t(b.height) > kMaxImagePixels)
    return "declared size " + size + " is over the limit of " + std::to_string(kMaxImagePixels) + " pixels";
  if (std::string why = side_refusal(uint64_t(b.width), uint64_t(b.height)); !why.empty()) return why;
  const uint32_t bits = b.bits, compression = b.compression;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return "unsupported depth " + std::to_string(bits);
  b.fields = compression == kBitFields || compression == kAlphaBitFields;
  if (!(compression == kRgb || (compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4) ||
        (b.fields && (bits == 16 || bits == 32))))
    return "unsupported compression " + std::to_string(compression) + " at depth " + std::to_string(bits);
  return "";
}

// The channels of a pixel of 16 or 32 bits.
struct Channels {
  Field red, green, blue, alpha;
};

// Bit-field masks: red, green and blue (and alpha for code 6) at 40 bytes
// into the header, as far as the header reaches; the ones it does not
// hold follow it, and `table_start` moves past them. A header of 56 bytes
// or more holds an alpha mask too. Without masks, the fixed layout of the
// depth. "" on success, else the problem.
std::string read_channels(const std::vector<uint8_t>& file, const BmpHeader& b, size_t& table_start, Channels& c) {
  if (b.fields) {
    const uint8_t* h = &file[kFileHeaderBytes];
    const size_t count = b.compression == kAlphaBitFields || b.header_size >= 56 ? 4 : 3;
    uint32_t mask[4] = {};
    for (size_t k = 0; k < count; ++k) {
      const size_t at = 40 + 4 * k;
      if (at + 4 <= b.header_size) {
        mask[k] = le32(h + at);
      } else {
        if (file.size() - table_start < 4) return "truncated bit-field masks";
        mask[k] = le32(&file[table_start]);
        table_start += 4;
      }
    }
    c = {Field(mask[0]), Field(mask[1]), Field(mask[2]), Field(mask[3])};
  } else if (b.bits == 16) {
    c = {Field(0x7c00), Field(0x03e0), Field(0x001f), Field()};
  } else {
    c = {Field(0xff0000), Field(0xff00), Field(0xff), Field()};
  }
  return "";
}

// The colour table, starting at `table_start`: as many entries as declared
// (all the depth allows when none are), no more than fit before the pixel
// data. Empty above 8 bits. "" on success, else the problem.
std::string read_table(const std::vector<uint8_t>& file, const BmpHeader& b, size_t table_start,
                       std::vector<Rgb>& table) {
  if (b.bits > 8) return "";
  const size_t entry = b.core ? 3 : 4;
  if (b.data_offset < table_start) return "pixel data offset inside the header";
  const size_t most = size_t{1} << b.bits;
  size_t entries = b.table_entries == 0 ? most : std::min<size_t>(b.table_entries, most);
  entries = std::min(entries, (b.data_offset - table_start) / entry);
  for (size_t k = 0; k < entries; ++k) {
    const uint8_t* p = &file[table_start + k * entry];
    table.push_back({p[2], p[1], p[0]});
  }
  return "";
}

// Unpacks the uncoded rows (`n` bytes at `in`, each row padded to whole
// 32-bit words) into `target`. "" on success, else the problem.
std::string unpack_rows(const uint8_t* in, size_t n, const BmpHeader& b, const Channels& c,
                        const std::vector<Rgb>& table, Target& target) {
  const uint32_t bits = b.bits;
  const size_t stride = static_cast<size_t>((uint64_t(b.width) * bits + 31) / 32 * 4);
  if (n / stride < static_cast<size_t>(b.height)) return "truncated pixel data";
  for (int64_t y = 0; y < b.height; ++y) {
    const uint8_t* row = in + static_cast<size_t>(y) * stride;
    for (int64_t x = 0; x < b.width; ++x) {
      Rgb rgb;
      if (bits <= 8) {
        const uint32_t per_byte = 8 / bits;
        const uint32_t shift = 8 - bits * (1 + static_cast<uint32_t>(x) % per_byte);
        const uint32_t index = (row[x / per_byte] >> shift) & ((1u << bits) - 1);
        if (index >= table.size())
          return "pixel index " + std::to_string(index) + " beyond the " + std::to_string(table.size()) +
                 "-entry colour table";
        rgb = table[index];
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        rgb = {p[2], p[1], p[0]};
      } else {
        const uint8_t* p = row + x * (bits / 8);
        const uint32_t pixel = bits == 16 ? le16(p) : le32(p);
        rgb = {c.red.byte(pixel), c.green.byte(pixel), c.blue.byte(pixel)};
        if (c.alpha.top != 0) {
          const uint8_t a = c.alpha.byte(pixel);
          rgb = {over_white(rgb.r, a, 255), over_white(rgb.g, a, 255), over_white(rgb.b, a, 255)};
        }
      }
      target.put(y, x, rgb);
    }
  }
  return "";
}

}  // namespace

// Null on failure, with one "BMP: <path>: <problem>" line on `err`.
ImagePtr read_bmp(const std::string& path, int verbose, std::ostream& err, bool* luminance) {
  if (luminance) *luminance = false;
  std::vector<uint8_t> file;
  std::string problem;
  if (!read_file(path, file, problem)) return fail(err, path, problem);
  BmpHeader b;
  if (std::string why = read_header(file, b); !why.empty()) return fail(err, path, why);
  size_t table_start = kFileHeaderBytes + b.header_size;
  Channels channels;
  if (std::string why = read_channels(file, b, table_start, channels); !why.empty()) return fail(err, path, why);
  if (b.data_offset > file.size()) return fail(err, path, "pixel data offset beyond the file");
  std::vector<Rgb> table;
  if (std::string why = read_table(file, b, table_start, table); !why.empty()) return fail(err, path, why);

  const auto rows = static_cast<int32_t>(b.height);
  const auto cols = static_cast<int32_t>(b.width);
  const uint64_t pixels = uint64_t(b.width) * uint64_t(b.height);
  if (std::string why = decode_budget_refusal(uint64_t(b.width), uint64_t(b.height), pixels * (luminance ? 1 : 3));
      !why.empty())
    return fail(err, path, why);
  PictureRows picture;
  if (!make_picture_rows(picture, BMP, rows, cols, luminance != nullptr)) return fail(err, path, "out of memory");
  Target target{picture, b.width, b.height, b.top_down};
  const uint8_t* data = file.data() + b.data_offset;
  const size_t available = file.size() - b.data_offset;
  if (b.compression == kRle8 || b.compression == kRle4) picture.fill_white();
  const std::string unpacked = b.compression == kRle8 || b.compression == kRle4
                                   ? expand_runs(data, available, static_cast<int>(b.bits), table, target)
                                   : unpack_rows(data, available, b, channels, table, target);
  if (!unpacked.empty()) return fail(err, path, unpacked);

  if (verbose == 1) err << "loading " << rows << "x" << cols << " BMP - " << path << ".\n";
  if (luminance) *luminance = true;
  return std::move(picture.image);
}

}  // namespace polyarc::detail
