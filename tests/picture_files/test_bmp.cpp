// BMP decoder on what no encoder at hand writes (RLE4, top-down rows,
// run-length skips, 16-bit and bit-field layouts, a pad byte that is no
// alpha), and a table of malformed files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A BMP with a 40-byte header, then `masks` (bit-field masks), `table`
// (4-byte entries) and `data`.
Bytes bmp(int32_t width, int32_t height, uint32_t bits, uint32_t compression, const Bytes& table, const Bytes& data,
          const Bytes& masks = {}, uint32_t entries = 0) {
  Bytes out = {'B', 'M'};
  const uint32_t offset = static_cast<uint32_t>(14 + 40 + masks.size() + table.size());
  put32(out, offset + static_cast<uint32_t>(data.size()));
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(width));
  put32(out, static_cast<uint32_t>(height));
  put16(out, 1);
  put16(out, bits);
  put32(out, compression);
  put32(out, static_cast<uint32_t>(data.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, entries);
  put32(out, 0);
  for (const Bytes* part : {&masks, &table, &data}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// Table entries (blue, green, red, 0) from RGB triples.
Bytes table_of(const std::vector<std::vector<uint8_t>>& colours) {
  Bytes out;
  for (const auto& c : colours) out.insert(out.end(), {c[2], c[1], c[0], 0});
  return out;
}

const std::vector<uint8_t> kInk = {20, 30, 90}, kPaper = {200, 220, 255}, kWhite = {255, 255, 255};

// Bands of the F: set pixels `ink`, the others as `other(r, c)` gives.
template <typename Other>
Bands f_bands(const std::vector<uint8_t>& ink, Other other) {
  Bands bands(3);
  for (int r = 0; r < kFRows; ++r)
    for (int c = 0; c < kFCols; ++c)
      for (int b = 0; b < 3; ++b) bands[b].push_back(kShapeF[r][c] ? ink[b] : other(r, c)[b]);
  return bands;
}

uint8_t scale(uint32_t v, uint32_t top) { return static_cast<uint8_t>((v * 255 + top / 2) / top); }

using BmpTest = TempDirTest;

TEST_F(BmpTest, DecodesRunsRowOrdersAndBitFields) {
  const Bytes two = table_of({kPaper, kInk});
  // RLE4, bottom-up: rows "10000", "11000", "11110" in file order; a run,
  // pixels given one by one (padded to a 16-bit word), a run of two nibbles.
  const Bytes rle4 = {1, 0x10, 4, 0x00, 0, 0, 0, 5, 0x11, 0x00, 0x00, 0x00, 0, 0, 4, 0x11, 1, 0x00, 0, 1};
  // RLE8, top-down: the second row ends in a move of three columns and the
  // third in the end of the picture, so that skipped pixels stay white.
  const Bytes rle8 = {4, 1, 1, 0, 0, 0, 2, 1, 0, 2, 3, 0, 0, 0, 1, 1, 0, 1};
  const auto skipped = [](int r, int c) { return (r == 0 || (r == 1 && c < 2)) ? kPaper : kWhite; };
  // 16 bits: 5-5-5 by default, 5-6-5 by masks; 32 bits: B G R and a pad byte
  // that is not alpha.
  const auto pixels = [](size_t bytes, uint32_t ink, uint32_t paper) {
    Bytes out;
    for (int r = kFRows - 1; r >= 0; --r) {
      size_t start = out.size();
      for (int c = 0; c < kFCols; ++c) {
        const uint32_t v = kShapeF[r][c] ? ink : paper;
        for (size_t k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
      }
      while ((out.size() - start) % 4) out.push_back(0xEE);
    }
    return out;
  };
  const uint32_t ink555 = (2u << 10) | (4u << 5) | 11, paper555 = (25u << 10) | (27u << 5) | 31;
  const uint32_t ink565 = (2u << 11) | (7u << 5) | 11, paper565 = (25u << 11) | (55u << 5) | 31;
  Bytes masks565;
  for (uint32_t m : {0xf800u, 0x07e0u, 0x001fu}) put32(masks565, m);
  const std::vector<uint8_t> ink5 = {scale(2, 31), scale(4, 31), scale(11, 31)};
  const std::vector<uint8_t> paper5 = {scale(25, 31), scale(27, 31), 255};
  const std::vector<uint8_t> ink6 = {scale(2, 31), scale(7, 63), scale(11, 31)};
  const std::vector<uint8_t> paper6 = {scale(25, 31), scale(55, 63), 255};
  const auto paper = [](int, int) { return kPaper; };

  struct Case {
    const char* name;
    Bytes file;
    Bands bands;
  };
  const std::vector<Case> cases = {
      {"RLE4 bottom-up", bmp(5, 3, 4, 2, two, rle4), f_bands(kInk, paper)},
      {"RLE8 top-down with skips", bmp(5, -3, 8, 1, two, rle8), f_bands(kInk, skipped)},
      {"16-bit 5-5-5", bmp(5, 3, 16, 0, {}, pixels(2, ink555, paper555)),
       f_bands(ink5, [&](int, int) { return paper5; })},
      {"16-bit 5-6-5 masks", bmp(5, 3, 16, 3, {}, pixels(2, ink565, paper565), masks565),
       f_bands(ink6, [&](int, int) { return paper6; })},
      {"32-bit pad byte", bmp(5, 3, 32, 0, {}, pixels(4, 0x7f14'1e5a, 0x00c8'dcff)), f_bands(kInk, paper)},
      {"8-bit, two declared entries", bmp(5, 3, 8, 0, two, pixels(1, 1, 0), {}, 2), f_bands(kInk, paper)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    ImagePtr image = read_bmp(write("in.bmp", k.file), 0, err);
    expect_f_bands(image, err.str(), BMP, RGB, k.bands);
  }
}

TEST_F(BmpTest, RefusesMalformedFilesWithOneMessage) {
  const Bytes two = table_of({kPaper, kInk});
  const Bytes rows(4 * 3, 1);  // 8-bit rows of ink, padded
  const Bytes valid = bmp(5, 3, 8, 0, two, rows);
  auto with32 = [&](size_t at, uint32_t value) {
    Bytes out = valid;
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return out;
  };
  auto with16 = [&](size_t at, uint32_t value) {
    Bytes out = valid;
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
    return out;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"no BM", with16(0, 'B' | ('A' << 8))},
      {"truncated header", Bytes(valid.begin(), valid.begin() + 30)},
      {"unknown header size", with32(14, 20)},
      {"zero width", with32(18, 0)},
      {"negative width", with32(18, static_cast<uint32_t>(-5))},
      {"zero height", with32(22, 0)},
      {"declared size over the limit", with32(22, 1u << 27)},
      {"depth 2", with16(28, 2)},
      {"RLE8 at depth 4", bmp(5, 3, 4, 1, two, {0, 1})},
      {"JPEG compression", with32(30, 4)},
      {"truncated pixel data", Bytes(valid.begin(), valid.end() - 1)},
      {"run-length data without its end", bmp(5, 3, 8, 1, two, {5, 1, 0, 0, 5, 1})},
      {"index beyond the table", bmp(5, 3, 8, 0, two, Bytes(12, 2))},
      {"run-length index beyond the table", bmp(5, 3, 8, 1, two, {5, 7, 0, 1})},
      {"truncated bit-field masks", bmp(5, 3, 16, 3, {}, {}, {0, 0xf8})},
      {"pixel data beyond the file", with32(10, 5000)},
      {"pixel data inside the header", with32(10, 20)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    EXPECT_EQ(read_bmp(write("bad.bmp", k.file), 1, err), nullptr);
    expect_one_line_starting(err.str(), "BMP: ");
  }
}

}  // namespace
