// Sun raster decoder: every depth and colour order on a small asymmetric
// picture, byte-run encoding, and a table of malformed files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Reds run from 1 to 25, greens from 100 to 124 and blues from 200 to 224. The ranges do not
// overlap, so swapped channels cannot match by chance, and within a band each pixel differs.
uint8_t red_at(int r, int c) { return static_cast<uint8_t>(10 * r + c + 1); }
uint8_t green_at(int r, int c) { return static_cast<uint8_t>(100 + 10 * r + c); }
uint8_t blue_at(int r, int c) { return static_cast<uint8_t>(200 + 10 * r + c); }

// Shifts of 24, 16, 8 and 0 put the most significant byte first: 0x59a66a95 becomes 0x59, 0xa6,
// 0x6a, 0x95.
void put32_big_endian(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Writes eight 4-byte header fields, then the map, then the data. Both length fields are taken
// from the vectors, so they agree with the contents until a test overwrites them. Counted from 0,
// the fields are magic, width, height, depth, data length, type, map type and map length;
// with_field() below relies on this order.
Bytes ras_file(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t maptype, const Bytes& map,
               const Bytes& data) {
  Bytes out;
  for (uint32_t v : {0x59a66a95u, width, height, depth, static_cast<uint32_t>(data.size()), type, maptype,
                     static_cast<uint32_t>(map.size())})
    put32_big_endian(out, v);
  out.insert(out.end(), map.begin(), map.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Rows of `pixel_bytes(r, c)` each padded to an even length with 0xEE, so
// that a decoder ignoring the padding reads visibly wrong samples.
template <typename PixelBytes>
Bytes padded_rows(PixelBytes pixel_bytes) {
  Bytes out;
  for (int r = 0; r < kFRows; ++r) {
    size_t start = out.size();
    for (int c = 0; c < kFCols; ++c) {
      Bytes p = pixel_bytes(r, c);
      out.insert(out.end(), p.begin(), p.end());
    }
    // Measures this row alone, from `start`. Five pixels of one byte make 5, padded to 6; of three
    // bytes 15, padded to 16; of four bytes 20, which needs no padding.
    if ((out.size() - start) % 2) out.push_back(0xEE);
  }
  return out;
}

Bytes bilevel_rows() {
  Bytes out;
  for (int r = 0; r < kFRows; ++r) {
    uint8_t bits = 0;
    // The leftmost pixel is the highest bit, so pixels set in columns 0 and 2 give 0xA0. Five
    // columns fill one byte, leaving the low three bits zero, and the second byte makes the row
    // length even.
    for (int c = 0; c < kFCols; ++c)
      if (kShapeF[r][c]) bits |= static_cast<uint8_t>(0x80 >> c);
    out.push_back(bits);
    out.push_back(0xEE);
  }
  return out;
}

// Shared by the four true-colour cases: whatever order the file stores its bytes in, band 0 must
// be red, band 1 green and band 2 blue.
Bands expected_rgb() {
  Bands bands(3);
  for (int r = 0; r < kFRows; ++r)
    for (int c = 0; c < kFCols; ++c) {
      bands[0].push_back(red_at(r, c));
      bands[1].push_back(green_at(r, c));
      bands[2].push_back(blue_at(r, c));
    }
  return bands;
}

Bytes gray_band() {
  Bytes band;
  for (int r = 0; r < kFRows; ++r)
    for (int c = 0; c < kFCols; ++c) band.push_back(red_at(r, c));
  return band;
}

// A 16-entry map (all reds, all greens, all blues) and pixels indexing it.
Bytes sixteen_entry_map() {
  Bytes map;
  // Entry i has its red at i, its green at 16 + i and its blue at 32 + i; entry 2 is (6, 102,
  // 248).
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 16; ++i) map.push_back(static_cast<uint8_t>(b == 0 ? 3 * i : b == 1 ? 100 + i : 250 - i));
  return map;
}
// Indices start at 5, reach 15 at row 2, col 0 and wrap to 0 at the next pixel, so the 15 pixels
// use 15 different entries.
int map_index(int r, int c) { return (r * kFCols + c + 5) % 16; }

using RasTest = TempDirTest;

TEST_F(RasTest, DecodesEveryDepthAndColourOrder) {
  struct Case {
    const char* name;
    Bytes file;
    ColorSpace color_space;
    Bands bands;
  };
  // A set bit is ink and decodes to 0, a clear one to 255.
  Bytes shape;
  for (int r = 0; r < kFRows; ++r)
    for (int c = 0; c < kFCols; ++c) shape.push_back(kShapeF[r][c] ? 0 : 255);
  Bands mapped(3);
  Bytes map = sixteen_entry_map();
  for (int r = 0; r < kFRows; ++r)
    for (int c = 0; c < kFCols; ++c)
      for (int b = 0; b < 3; ++b) mapped[b].push_back(map[b * 16 + map_index(r, c)]);

  auto bgr = [](int r, int c) { return Bytes{blue_at(r, c), green_at(r, c), red_at(r, c)}; };
  auto rgb = [](int r, int c) { return Bytes{red_at(r, c), green_at(r, c), blue_at(r, c)}; };
  // The filler byte 0x77 is 119, a value that no red, green or blue sample takes, so a decoder
  // reading it as a colour fails the comparison.
  auto xbgr = [](int r, int c) { return Bytes{0x77, blue_at(r, c), green_at(r, c), red_at(r, c)}; };
  auto xrgb = [](int r, int c) { return Bytes{0x77, red_at(r, c), green_at(r, c), blue_at(r, c)}; };
  auto gray = [](int r, int c) { return Bytes{red_at(r, c)}; };
  auto index = [](int r, int c) { return Bytes{static_cast<uint8_t>(map_index(r, c))}; };

  // Width 5 comes before height 3, and both must match kFCols and kFRows. Among the true-colour
  // files, type 1 stores blue first and type 3 red first.
  const std::vector<Case> cases = {
      {"bilevel, set bit black", ras_file(5, 3, 1, 1, 0, {}, bilevel_rows()), BINARY, {shape}},
      {"8-bit gray", ras_file(5, 3, 8, 1, 0, {}, padded_rows(gray)), GRAY_SCALE, {gray_band()}},
      {"8-bit old type", ras_file(5, 3, 8, 0, 0, {}, padded_rows(gray)), GRAY_SCALE, {gray_band()}},
      {"8-bit with colour map", ras_file(5, 3, 8, 1, 1, map, padded_rows(index)), RGB, mapped},
      {"24-bit BGR", ras_file(5, 3, 24, 1, 0, {}, padded_rows(bgr)), RGB, expected_rgb()},
      {"24-bit RGB order", ras_file(5, 3, 24, 3, 0, {}, padded_rows(rgb)), RGB, expected_rgb()},
      {"32-bit XBGR", ras_file(5, 3, 32, 1, 0, {}, padded_rows(xbgr)), RGB, expected_rgb()},
      {"32-bit XRGB", ras_file(5, 3, 32, 3, 0, {}, padded_rows(xrgb)), RGB, expected_rgb()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    ImagePtr image = read_ras(write("in.ras", k.file), 0, err);
    expect_f_bands(image, err.str(), RAS, k.color_space, k.bands);
    // A fatal assertion inside a helper leaves only the helper, so without this test the loop
    // could go on to use a null image.
    if (HasFatalFailure()) return;
    for (const Matrix& band : image->image_ptr) EXPECT_EQ(band.data_type, CVIP_BYTE);
  }
}

// Byte-run stream: an escaped literal 0x80, a run, plain bytes with the row
// padding, and a final run that also fills the last row's padding.
Bytes encoded_gray_rows() { return {0x80, 0x00, 0x80, 0x03, 7, 0x00, 1, 2, 3, 4, 5, 0x00, 0x80, 0x05, 9}; }

TEST_F(RasTest, ExpandsByteRuns) {
  std::ostringstream err;
  ImagePtr image = read_ras(write("rle.ras", ras_file(5, 3, 8, 2, 0, {}, encoded_gray_rows())), 1, err);
  ASSERT_NE(image, nullptr) << err.str();
  // A count byte n after 0x80 stands for n + 1 copies, and 0x80, 0x00 for a single 0x80. Row 0 is
  // therefore 0x80, four 7s and a padding 0; row 1 is 1 to 5 and a 0; the last run gives six 9s,
  // five pixels and the padding. That makes 18 bytes, of which 15 are pixels.
  EXPECT_EQ(image->image_ptr[0].data, (Bytes{0x80, 7, 7, 7, 7, 1, 2, 3, 4, 5, 9, 9, 9, 9, 9}));
  EXPECT_EQ(err.str(), "loading 3x5 RAS - " + path("rle.ras") + ".\n");
}

TEST_F(RasTest, RefusesMalformedFilesWithOneMessage) {
  auto gray = [](int r, int c) { return Bytes{red_at(r, c)}; };
  const Bytes valid = ras_file(5, 3, 8, 1, 0, {}, padded_rows(gray));
  // Overwrites one header field, numbered from 0, in a copy of the good file; the data stays as it
  // was. Field 3 is the depth, at bytes 12 to 15.
  auto with_field = [&](size_t field, uint32_t value) {
    Bytes out = valid;
    for (int i = 0; i < 4; ++i) out[4 * field + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return out;
  };
  // Two reds, two greens, two blues: entry 0 is black and entry 1 white.
  Bytes two_entry_map = {0, 255, 0, 255, 0, 255};
  // Each row is five pixels and one padding byte, all holding index 5, which the 2-entry map
  // lacks.
  Bytes big_indices(6 * 3, 5);
  // Each file carries one fault, and the message names that fault, so that a
  // check dropped from the decoder turns its row red.
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;  // part of the message
  };
  // The good file is 32 header bytes and 18 data bytes, so a cut at 20 falls inside the header and
  // a declared map of 768 bytes runs past the end. Dropping the last byte of the run-encoded data
  // leaves an escape and count without a value. Width 0x80000000 would turn negative in a signed
  // 32-bit integer, so the message must show it as 2147483648.
  const std::vector<Case> cases = {
      {"empty file", {}, "truncated header"},
      {"wrong magic", with_field(0, 0x59a66a96), "bad magic number"},
      {"truncated header", Bytes(valid.begin(), valid.begin() + 20), "truncated header"},
      {"truncated pixel data", Bytes(valid.begin(), valid.end() - 3), "truncated pixel data"},
      {"truncated run-encoded data",
       [] {
         Bytes f = ras_file(5, 3, 8, 2, 0, {}, encoded_gray_rows());
         f.pop_back();
         return f;
       }(),
       "truncated pixel data"},
      {"zero width", with_field(1, 0), "zero width or height"},
      {"zero height", with_field(2, 0), "zero width or height"},
      {"declared size over the limit", with_field(2, 1u << 27), "declared size 5x134217728 is over the limit"},
      {"width beyond 32-bit signed", with_field(1, 0x80000000u), "declared size 2147483648x3 is over the limit"},
      {"bad depth", with_field(3, 16), "unsupported depth 16"},
      {"unknown type", with_field(5, 4), "unsupported type (compression) 4"},
      {"raw colour map type", with_field(6, 2), "unsupported colour map type 2"},
      {"colour map length not a multiple of 3", ras_file(5, 3, 8, 1, 1, Bytes(10, 0), padded_rows(gray)),
       "bad colour map length 10"},
      {"colour map of more than 256 entries", ras_file(5, 3, 8, 1, 1, Bytes(3 * 257, 0), padded_rows(gray)),
       "bad colour map length 771"},
      {"colour map beyond the file", with_field(7, 768), "truncated colour map"},
      {"pixel index beyond the colour map", ras_file(5, 3, 8, 1, 1, two_entry_map, big_indices),
       "pixel index 5 beyond the 2-entry colour map"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    EXPECT_EQ(read_ras(write("bad.ras", k.file), 1, err), nullptr);
    expect_one_line_starting(err.str(), "RAS: ");
    EXPECT_NE(err.str().find(k.reason), std::string::npos) << err.str();
  }
  std::ostringstream err;
  // A missing file must be reported as such, apart from the empty file above, which opens but has
  // no header.
  EXPECT_EQ(read_ras(path("missing.ras"), 0, err), nullptr);
  EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
}

}  // namespace
