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

}  // namespace

// Null on failure, with one "BMP: <path>: <problem>" line on `err`.
ImagePtr read_bmp(const std::string& path, int verbose, std::ostream& err, bool* luminance) {
  if (luminance) *luminance = false;
  std::vector<uint8_t> file;
  std::string problem;
  if (!read_file(path, file, problem)) return fail(err, path, problem);
  if (file.size() >= 2 && (file[0] != 'B' || file[1] != 'M')) return fail(err, path, "not a BMP file (no BM)");
  if (file.size() < kFileHeaderBytes + 4) return fail(err, path, "truncated header");
  const uint32_t data_offset = le32(&file[10]);
  const uint32_t header_size = le32(&file[14]);
  const bool core = header_size == kCoreHeaderBytes;
  if (!core && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
      header_size != 124)
    return fail(err, path, "unsupported header size " + std::to_string(header_size));
  if (file.size() - kFileHeaderBytes < header_size) return fail(err, path, "truncated header");
  const uint8_t* h = &file[kFileHeaderBytes];

  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = kRgb, table_entries = 0;
  if (core) {
    width = le16(h + 4);
    height = le16(h + 6);
    bits = le16(h + 10);
  } else {
    width = static_cast<int32_t>(le32(h + 4));
    height = static_cast<int32_t>(le32(h + 8));
    bits = le16(h + 14);
    compression = le32(h + 16);
    table_entries = le32(h + 32);
  }
  const bool top_down = height < 0;
  height = top_down ? -height : height;
  if (width <= 0 || height == 0) return fail(err, path, "zero or negative width or zero height");
  const std::string size = std::to_string(height) + "x" + std::to_string(width);
  if (width > INT32_MAX || height > INT32_MAX || uint64_t(width) * uint64_t(height) > kMaxImagePixels)
    return fail(err, path, "declared size " + size + " is over the limit of " + std::to_string(kMaxImagePixels) +
                               " pixels");
  if (std::string why = side_refusal(uint64_t(width), uint64_t(height)); !why.empty()) return fail(err, path, why);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail(err, path, "unsupported depth " + std::to_string(bits));
  const bool fields = compression == kBitFields || compression == kAlphaBitFields;
  if (!(compression == kRgb || (compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4) ||
        (fields && (bits == 16 || bits == 32))))
    return fail(err, path, "unsupported compression " + std::to_string(compression) + " at depth " +
                               std::to_string(bits));

  // Bit-field masks: red, green and blue (and alpha for code 6) at 40 bytes
  // into the header, as far as the header reaches; the ones it does not
  // hold follow it. A header of 56 bytes or more holds an alpha mask too.
  size_t table_start = kFileHeaderBytes + header_size;
  Field red, green, blue, alpha;
  if (fields) {
    const size_t count = compression == kAlphaBitFields || header_size >= 56 ? 4 : 3;
    uint32_t mask[4] = {};
    for (size_t k = 0; k < count; ++k) {
      const size_t at = 40 + 4 * k;
      if (at + 4 <= header_size) {
        mask[k] = le32(h + at);
      } else {
        if (file.size() - table_start < 4) return fail(err, path, "truncated bit-field masks");
        mask[k] = le32(&file[table_start]);
        table_start += 4;
      }
    }
    red = Field(mask[0]);
    green = Field(mask[1]);
    blue = Field(mask[2]);
    alpha = Field(mask[3]);
  } else if (bits == 16) {
    red = Field(0x7c00), green = Field(0x03e0), blue = Field(0x001f);
  } else {
    red = Field(0xff0000), green = Field(0xff00), blue = Field(0xff);
  }

  // The colour table: as many entries as declared (all the depth allows when
  // none are), no more than fit before the pixel data.
  if (data_offset > file.size()) return fail(err, path, "pixel data offset beyond the file");
  std::vector<Rgb> table;
  if (bits <= 8) {
    const size_t entry = core ? 3 : 4;
    if (data_offset < table_start) return fail(err, path, "pixel data offset inside the header");
    const size_t most = size_t{1} << bits;
    size_t entries = table_entries == 0 ? most : std::min<size_t>(table_entries, most);
    entries = std::min(entries, (data_offset - table_start) / entry);
    for (size_t k = 0; k < entries; ++k) {
      const uint8_t* p = &file[table_start + k * entry];
      table.push_back({p[2], p[1], p[0]});
    }
  }

  const auto rows = static_cast<int32_t>(height);
  const auto cols = static_cast<int32_t>(width);
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (std::string why = decode_budget_refusal(uint64_t(width), uint64_t(height), pixels * (luminance ? 1 : 3));
      !why.empty())
    return fail(err, path, why);
  PictureRows picture;
  if (!make_picture_rows(picture, BMP, rows, cols, luminance != nullptr)) return fail(err, path, "out of memory");
  Target target{picture, width, height, top_down};
  const uint8_t* data = file.data() + data_offset;
  const size_t available = file.size() - data_offset;

  if (compression == kRle8 || compression == kRle4) {
    picture.fill_white();
    if (std::string problem_text = expand_runs(data, available, static_cast<int>(bits), table, target);
        !problem_text.empty())
      return fail(err, path, problem_text);
  } else {
    const size_t stride = static_cast<size_t>((uint64_t(width) * bits + 31) / 32 * 4);
    if (available / stride < static_cast<size_t>(rows)) return fail(err, path, "truncated pixel data");
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* in = data + static_cast<size_t>(y) * stride;
      for (int64_t x = 0; x < width; ++x) {
        Rgb rgb;
        if (bits <= 8) {
          const uint32_t per_byte = 8 / bits;
          const uint32_t shift = 8 - bits * (1 + static_cast<uint32_t>(x) % per_byte);
          const uint32_t index = (in[x / per_byte] >> shift) & ((1u << bits) - 1);
          if (index >= table.size())
            return fail(err, path, "pixel index " + std::to_string(index) + " beyond the " +
                                       std::to_string(table.size()) + "-entry colour table");
          rgb = table[index];
        } else if (bits == 24) {
          const uint8_t* p = in + x * 3;
          rgb = {p[2], p[1], p[0]};
        } else {
          const uint8_t* p = in + x * (bits / 8);
          const uint32_t pixel = bits == 16 ? le16(p) : le32(p);
          rgb = {red.byte(pixel), green.byte(pixel), blue.byte(pixel)};
          if (alpha.top != 0) {
            const uint8_t a = alpha.byte(pixel);
            rgb = {over_white(rgb.r, a, 255), over_white(rgb.g, a, 255), over_white(rgb.b, a, 255)};
          }
        }
        target.put(y, x, rgb);
      }
    }
  }

  if (verbose == 1) err << "loading " << rows << "x" << cols << " BMP - " << path << ".\n";
  if (luminance) *luminance = true;
  return std::move(picture.image);
}

}  // namespace polyarc::detail
