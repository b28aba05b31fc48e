// SGI IRIS pictures (.rgb, .sgi): a 512-byte big-endian header, then the
// channels one after the other, each bottom row first, stored verbatim or
// run-length encoded per row.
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

constexpr uint16_t kIrisMagic = 474;
constexpr size_t kIrisHeaderBytes = 512;

struct IrisHeader {
  uint8_t storage = 0;     // 0 verbatim, 1 run-length encoded
  uint8_t bpc = 0;         // bytes per sample: 1 or 2 once checked
  uint16_t dimension = 0;  // 1 one row, 2 one channel, 3 zsize channels
  uint32_t xsize = 0;      // samples per row
  uint32_t ysize = 0;      // rows (1 for dimension 1)
  uint32_t zsize = 0;      // channels (1 for dimensions 1 and 2)
  uint32_t colormap = 0;   // 0 for a normal picture
};



// A 16-bit sample scaled to 0..255, rounded to nearest.
uint8_t scale16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

// One stored sample (1 or 2 bytes) at `p`, unscaled.
uint32_t sample_at(const uint8_t* p, uint32_t bpc) { return bpc == 1 ? p[0] : be16(p); }

uint8_t to_byte(uint32_t v, uint32_t bpc) { return bpc == 1 ? static_cast<uint8_t>(v) : scale16(v); }

ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "IRIS", path, problem);
}


enum class RowResult { kOk, kTooLong, kTooShort };

// Expands one encoded row `in[0, n)` into exactly `xsize` samples at `out`.
// Each code sample holds a count in its low 7 bits: 0 ends the row; with bit
// 7 set, count literal samples follow; otherwise the next sample repeats
// count times. kTooLong when the codes give more than `xsize` samples,
// kTooShort when the row ends (or its bytes run out) before `xsize`; `out`
// is then partly written.
RowResult expand_row(const uint8_t* in, size_t n, uint32_t bpc, uint32_t xsize, uint8_t* out) {
  size_t i = 0;
  uint32_t o = 0;
  for (;;) {
    if (n - i < bpc) return o == xsize ? RowResult::kOk : RowResult::kTooShort;
    uint32_t code = sample_at(in + i, bpc);
    i += bpc;
    uint32_t count = code & 0x7f;
    if (count == 0) return o == xsize ? RowResult::kOk : RowResult::kTooShort;
    if (count > xsize - o) return RowResult::kTooLong;
    if (code & 0x80) {
      if ((n - i) / bpc < count) return RowResult::kTooShort;
      for (uint32_t k = 0; k < count; ++k, i += bpc) out[o++] = to_byte(sample_at(in + i, bpc), bpc);
    } else {
      if (n - i < bpc) return RowResult::kTooShort;
      uint8_t value = to_byte(sample_at(in + i, bpc), bpc);
      i += bpc;
      std::memset(out + o, value, count);
      o += count;
    }
  }
}

}  // namespace

// Null on failure, with one "IRIS: <path>: <problem>" line on `err`.
ImagePtr read_iris(const std::string& path, int verbose, std::ostream& err) {
  std::vector<uint8_t> file;
  std::string problem;
  if (!read_file(path, file, problem)) return fail(err, path, problem);

  if (file.size() < 2) return fail(err, path, "truncated header");
  if (file[0] == 0xDA && file[1] == 0x01)
    return fail(err, path, "byte-swapped (little-endian) files are not supported");
  if (be16(file.data()) != kIrisMagic) return fail(err, path, "not an SGI picture (bad magic number)");
  if (file.size() < kIrisHeaderBytes) return fail(err, path, "truncated header");

  IrisHeader h;
  h.storage = file[2];
  h.bpc = file[3];
  h.dimension = be16(&file[4]);
  h.xsize = be16(&file[6]);
  h.ysize = be16(&file[8]);
  h.zsize = be16(&file[10]);
  h.colormap = be32(&file[104]);

  if (h.storage > 1) return fail(err, path, "unknown storage (compression) " + std::to_string(h.storage));
  if (h.bpc != 1 && h.bpc != 2) return fail(err, path, "bad bytes per sample " + std::to_string(h.bpc));
  if (h.dimension < 1 || h.dimension > 3) return fail(err, path, "bad dimension " + std::to_string(h.dimension));
  if (h.dimension == 1) h.ysize = 1;
  if (h.dimension < 3) h.zsize = 1;
  if (h.xsize == 0 || h.ysize == 0) return fail(err, path, "zero width or height");
  if (h.zsize == 0 || h.zsize > 4) return fail(err, path, "unsupported channel count " + std::to_string(h.zsize));
  if (h.colormap != 0) return fail(err, path, "unsupported colormap type " + std::to_string(h.colormap));
  if (uint64_t{h.xsize} * h.ysize > kMaxImagePixels)
    return fail(err, path, "declared size " + std::to_string(h.xsize) + "x" + std::to_string(h.ysize) +
                               " is over the limit of " + std::to_string(kMaxImagePixels) + " pixels");
  if (std::string why = side_refusal(h.xsize, h.ysize); !why.empty()) return fail(err, path, why);

  const uint64_t table_entries = uint64_t{h.ysize} * h.zsize;
  if (h.storage == 0) {
    if (file.size() - kIrisHeaderBytes < table_entries * h.xsize * h.bpc)
      return fail(err, path, "truncated pixel data");
  } else if (file.size() - kIrisHeaderBytes < table_entries * 8) {
    return fail(err, path, "truncated row offset table");
  }

  // Gray with alpha keeps its gray channel; an alpha channel after RGB is dropped.
  const bool colour = h.zsize >= 3;
  const int32_t bands = colour ? 3 : 1;
  const int32_t rows = static_cast<int32_t>(h.ysize);
  const int32_t cols = static_cast<int32_t>(h.xsize);
  ImagePtr image = new_Image(IRIS, colour ? RGB : GRAY_SCALE, bands, rows, cols, CVIP_BYTE, REAL);
  if (!image) return fail(err, path, "out of memory");

  const size_t row_bytes = size_t{h.xsize} * h.bpc;
  for (int32_t z = 0; z < bands; ++z) {
    for (uint32_t y = 0; y < h.ysize; ++y) {
      // File row 0 is the bottom row of the picture.
      uint8_t* out = image->image_ptr[z].row(rows - 1 - static_cast<int32_t>(y));
      const size_t entry = static_cast<size_t>(z) * h.ysize + y;
      if (h.storage == 0) {
        const uint8_t* in = file.data() + kIrisHeaderBytes + entry * row_bytes;
        for (uint32_t x = 0; x < h.xsize; ++x) out[x] = to_byte(sample_at(in + size_t{x} * h.bpc, h.bpc), h.bpc);
        continue;
      }
      const uint8_t* tables = file.data() + kIrisHeaderBytes;
      const uint64_t start = be32(tables + 4 * entry);
      const uint64_t length = be32(tables + 4 * (table_entries + entry));
      if (start > file.size() || length > file.size() - start)
        return fail(err, path, "row " + std::to_string(y) + " of channel " + std::to_string(z) +
                                   " lies beyond the end of the file");
      switch (expand_row(file.data() + start, static_cast<size_t>(length), h.bpc, h.xsize, out)) {
        case RowResult::kOk:
          break;
        case RowResult::kTooLong:
          return fail(err, path, "row " + std::to_string(y) + " of channel " + std::to_string(z) +
                                     " decodes to more than " + std::to_string(h.xsize) + " samples");
        case RowResult::kTooShort:
          return fail(err, path, "row " + std::to_string(y) + " of channel " + std::to_string(z) +
                                     " decodes to fewer than " + std::to_string(h.xsize) + " samples");
      }
    }
  }

  if (verbose == 1) err << "loading " << rows << "x" << cols << " IRIS - " << path << ".\n";
  return image;
}

}  // namespace polyarc::detail
