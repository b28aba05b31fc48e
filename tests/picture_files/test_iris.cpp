// SGI IRIS decoder: verbatim and run-length encoded files of one to four
// channels and one or two bytes per sample on a small asymmetric picture,
// and a table of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Sample of channel z at picture row r (0 = top), col c, as stored.
using SampleFn = std::function<uint32_t(int z, int r, int c)>;

// Appends the low `bytes` bytes of v, most significant first, so put(out, 474, 2) adds 0x01, 0xDA.
// Bits above that width are dropped, so the caller must pass a value that fits.
void put(Bytes& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Both file kinds start with these 512 bytes. The malformed table patches fields by offset:
// storage at 2, bytes per sample at 3, dimension at 4, xsize at 6, ysize at 8, zsize at 10, and
// the colormap type at 104, inside the zero fill. Moving a field here means changing those offsets
// too.
Bytes iris_header(uint8_t storage, uint8_t bpc, uint16_t dimension, uint16_t xsize, uint16_t ysize, uint16_t zsize) {
  Bytes h;
  put(h, 474, 2);
  h.push_back(storage);
  h.push_back(bpc);
  for (uint16_t v : {dimension, xsize, ysize, zsize}) put(h, v, 2);
  put(h, 0, 4);                            // pixmin
  put(h, bpc == 1 ? 255 : 65535, 4);       // pixmax
  h.resize(512, 0);                        // dummy, name, colormap 0, padding
  return h;
}

// File row y of channel z holds picture row kFRows - 1 - y.
std::vector<uint32_t> file_row(const SampleFn& value, int z, int y) {
  std::vector<uint32_t> row;
  // With three rows, y = 0 reads picture row 2, the bottom one.
  for (int c = 0; c < kFCols; ++c) row.push_back(value(z, kFRows - 1 - y, c));
  return row;
}

// Samples lie plane by plane: the rows of channel 0, then those of channel 1, and so on. zsize
// sets both the header field and the number of planes written, so a five-channel file has its full
// length and differs from a good one in the channel count alone.
Bytes verbatim_file(uint8_t bpc, uint16_t dimension, uint16_t zsize, const SampleFn& value) {
  Bytes f = iris_header(0, bpc, dimension, kFCols, kFRows, zsize);
  for (int z = 0; z < zsize; ++z)
    for (int y = 0; y < kFRows; ++y)
      for (uint32_t s : file_row(value, z, y)) put(f, s, bpc);
  return f;
}

// Greedy run-length coding of one row: repeats of two or more, else literals.
Bytes encode_row(const std::vector<uint32_t>& s, int bpc) {
  Bytes out;
  size_t i = 0;
  while (i < s.size()) {
    // j stops one past the last sample equal to s[i], so j - i is the length of the repeat.
    size_t j = i + 1;
    while (j < s.size() && s[j] == s[i]) ++j;
    if (j - i >= 2) {
      put(out, static_cast<uint32_t>(j - i), bpc);
      put(out, s[i], bpc);
      i = j;
      continue;
    }
    // Literals go on until just before a sample that equals its successor, leaving that pair to
    // start a run. {1, 2, 3, 3, 3} gives 0x82, 1, 2, then 0x03, 3, then the closing 0. Starting at
    // i + 1 takes at least one literal, so the outer loop moves on each time.
    j = i + 1;
    while (j < s.size() && !(j + 1 < s.size() && s[j] == s[j + 1])) ++j;
    // The 0x80 bit tells literals from a run and leaves seven bits for the count, so a row must
    // stay below 128 samples. With two bytes per sample the count is that wide too: five literals
    // start with 0x00, 0x85.
    put(out, 0x80 | static_cast<uint32_t>(j - i), bpc);
    for (size_t k = i; k < j; ++k) put(out, s[k], bpc);
    i = j;
  }
  // A zero count closes the row and is as wide as a sample.
  put(out, 0, bpc);
  return out;
}

// Offset and length tables, then `rows` (file order: channel by channel,
// bottom row first) one after the other.
Bytes rle_file(uint8_t bpc, uint16_t dimension, uint16_t zsize, const std::vector<Bytes>& rows) {
  Bytes f = iris_header(1, bpc, dimension, kFCols, kFRows, zsize);
  // Row data begins after the header and two 4-byte table entries per row: 512 + 24 = 536 for
  // three rows. The offsets come as one block and the lengths as another, so row 0 has its offset
  // at 512 and its length at 512 + 12, where the malformed table patches them.
  uint32_t offset = static_cast<uint32_t>(512 + 8 * rows.size());
  for (const Bytes& row : rows) {
    put(f, offset, 4);
    offset += static_cast<uint32_t>(row.size());
  }
  for (const Bytes& row : rows) put(f, static_cast<uint32_t>(row.size()), 4);
  for (const Bytes& row : rows) f.insert(f.end(), row.begin(), row.end());
  return f;
}

// Rows are pushed channel by channel, bottom row first, so channel z, file row y takes table entry
// z * kFRows + y.
Bytes encoded_file(uint8_t bpc, uint16_t dimension, uint16_t zsize, const SampleFn& value) {
  std::vector<Bytes> rows;
  for (int z = 0; z < zsize; ++z)
    for (int y = 0; y < kFRows; ++y) rows.push_back(encode_row(file_row(value, z, y), bpc));
  return rle_file(bpc, dimension, zsize, rows);
}

// Channel 0: a distinct value per pixel; 1: the F shape; 2: distinct again;
// 3 (alpha): constant. Runs and literals both occur when encoded.
uint32_t byte_sample(int z, int r, int c) {
  switch (z) {
    case 0: return static_cast<uint32_t>(10 * r + c + 1);
    case 1: return kShapeF[r][c] ? 30 : 220;
    case 2: return static_cast<uint32_t>(200 + 10 * r + c);
    default: return 0x55;
  }
}
// Multiplying by 257 repeats the byte in both halves, 0x55 becoming 0x5555. Scaling back by 257 is
// then exact, and expected_bands() serves both sample widths.
uint32_t wide_sample(int z, int r, int c) { return byte_sample(z, r, c) * 257; }

// `bands` is what the decoder should return, not what the file stores, so the alpha channel is
// left out by asking for 1 of 2 or 3 of 4 channels.
Bands expected_bands(int bands) {
  Bands out(static_cast<size_t>(bands));
  for (int z = 0; z < bands; ++z)
    for (int r = 0; r < kFRows; ++r)
      for (int c = 0; c < kFCols; ++c) out[z].push_back(static_cast<uint8_t>(byte_sample(z, r, c)));
  return out;
}

using IrisTest = TempDirTest;

TEST_F(IrisTest, DecodesVerbatimAndEncodedFilesTopRowFirst) {
  struct Case {
    const char* name;
    Bytes file;
    ColorSpace color_space;
    int bands;
  };
  const std::vector<Case> cases = {
      {"verbatim gray", verbatim_file(1, 2, 1, byte_sample), GRAY_SCALE, 1},
      {"verbatim gray with alpha", verbatim_file(1, 3, 2, byte_sample), GRAY_SCALE, 1},
      {"verbatim RGB", verbatim_file(1, 3, 3, byte_sample), RGB, 3},
      {"verbatim 16-bit RGBA", verbatim_file(2, 3, 4, wide_sample), RGB, 3},
      {"encoded gray", encoded_file(1, 2, 1, byte_sample), GRAY_SCALE, 1},
      {"encoded RGBA", encoded_file(1, 3, 4, byte_sample), RGB, 3},
      {"encoded 16-bit RGB", encoded_file(2, 3, 3, wide_sample), RGB, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    ImagePtr image = read_iris(write("in.rgb", k.file), 0, err);
    expect_f_bands(image, err.str(), IRIS, k.color_space, expected_bands(k.bands));
  }
}

TEST_F(IrisTest, ScalesWideSamplesToNearestByte) {
  // 128 / 257 rounds to 0, 129 / 257 to 1, 65535 to 255.
  const uint32_t wide[kFCols] = {0, 128, 129, 32896, 65535};
  std::ostringstream err;
  ImagePtr image = read_iris(
      write("wide.rgb", verbatim_file(2, 2, 1, [&](int, int, int c) { return wide[c]; })), 1, err);
  ASSERT_NE(image, nullptr) << err.str();
  // The sample function ignores the row, so all rows are equal and the first one is enough. 32896
  // is 128 * 257 and must come back as exactly 128.
  EXPECT_EQ(Bytes(image->image_ptr[0].data.begin(), image->image_ptr[0].data.begin() + kFCols),
            (Bytes{0, 0, 1, 128, 255}));
  EXPECT_EQ(err.str(), "loading 3x5 IRIS - " + path("wide.rgb") + ".\n");
}

TEST_F(IrisTest, RefusesMalformedFilesWithOneMessage) {
  const Bytes verbatim = verbatim_file(1, 3, 3, byte_sample);
  // Takes the file by value, so the good one stays intact for the next row of the table. It
  // overwrites in place without changing the length; the patch must fit inside the file.
  auto patched = [](Bytes f, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  // A gray encoded file whose first stored row is `row0`.
  auto gray_with_row0 = [](const Bytes& row0) {
    // row0 lands in file row 0, the bottom of the picture; the other rows are encoded properly, so
    // only row 0 can cause the refusal.
    std::vector<Bytes> rows = {row0};
    for (int y = 1; y < kFRows; ++y) rows.push_back(encode_row(file_row(byte_sample, 0, y), 1));
    return rle_file(1, 2, 1, rows);
  };
  const Bytes encoded = encoded_file(1, 2, 1, byte_sample);
  // Each file carries one fault, and the message names that fault, so that a
  // check dropped from the decoder turns its row red.
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;  // part of the message
  };
  // The three hand-made rows fail by count against a width of 5: 0x06 repeats 9 six times, 0x04
  // only four times before the end mark, and 0x85 promises five literals where three bytes follow.
  // A length of {0, 1, 0, 0} is 65536 bytes, far more than the file has.
  const std::vector<Case> cases = {
      {"empty file", {}, "truncated header"},
      {"wrong magic", patched(verbatim, 0, {0x01, 0xDB}), "bad magic number"},
      {"byte-swapped magic", patched(verbatim, 0, {0xDA, 0x01}), "byte-swapped"},
      {"truncated header", Bytes(verbatim.begin(), verbatim.begin() + 300), "truncated header"},
      {"truncated verbatim data", Bytes(verbatim.begin(), verbatim.end() - 1), "truncated pixel data"},
      {"zero width", patched(verbatim, 6, {0, 0}), "zero width or height"},
      {"zero height", patched(verbatim, 8, {0, 0}), "zero width or height"},
      {"no channels", patched(verbatim, 10, {0, 0}), "unsupported channel count 0"},
      {"five channels", verbatim_file(1, 3, 5, byte_sample), "unsupported channel count 5"},
      {"declared size over the limit", patched(verbatim, 6, {0xFF, 0xFF, 0xFF, 0xFF}),
       "declared size 65535x65535 is over the limit"},
      {"bad bytes per sample", patched(verbatim, 3, {3}), "bad bytes per sample 3"},
      {"unknown storage", patched(verbatim, 2, {2}), "unknown storage (compression) 2"},
      {"bad dimension", patched(verbatim, 4, {0, 4}), "bad dimension 4"},
      {"colour-mapped picture", patched(verbatim, 104, {0, 0, 0, 3}), "unsupported colormap type 3"},
      {"truncated offset table", Bytes(encoded.begin(), encoded.begin() + 512 + 10), "truncated row offset table"},
      {"row start beyond the file", patched(encoded, 512, {0x7F, 0, 0, 0}),
       "row 0 of channel 0 lies beyond the end of the file"},
      {"row length beyond the file", patched(encoded, 512 + 12, {0, 1, 0, 0}),
       "row 0 of channel 0 lies beyond the end of the file"},
      {"row decodes to too many samples", gray_with_row0({0x06, 9, 0}),
       "row 0 of channel 0 decodes to more than 5 samples"},
      {"row ends early", gray_with_row0({0x04, 9, 0}), "row 0 of channel 0 decodes to fewer than 5 samples"},
      {"row's literals run past its bytes", gray_with_row0({0x85, 1, 2, 3}),
       "row 0 of channel 0 decodes to fewer than 5 samples"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    EXPECT_EQ(read_iris(write("bad.rgb", k.file), 1, err), nullptr);
    expect_one_line_starting(err.str(), "IRIS: ");
    EXPECT_NE(err.str().find(k.reason), std::string::npos) << err.str();
  }
}

}  // namespace
