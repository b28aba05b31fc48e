// TIFF decoder: gray, bilevel, palette and RGB layouts written with libtiff
// on a small asymmetric picture, and a table of malformed files built byte
// by byte.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// Channel 0 and 2: a distinct value per pixel; channel 1: the F shape.
uint8_t eight_bit_sample(int s, int r, int c) {
  // The channels occupy separate ranges, 1 to 25, the pair 30 and 220, and 200 to 224, so
  // exchanged channels show up. The row step of 10 exceeds the width of 5, which keeps pixels of
  // different rows distinct.
  switch (s) {
    case 0: return static_cast<uint8_t>(10 * r + c + 1);
    case 1: return kShapeF[r][c] ? 30 : 220;
    default: return static_cast<uint8_t>(200 + 10 * r + c);
  }
}

// The fifteen pixels take fifteen different indices, starting at 5 and wrapping after 15 to 0.
int palette_index(int r, int c) { return (r * kFCols + c + 5) % 16; }
uint8_t palette_colour(int s, int i) {
  // Two ramps rise and the third falls, so a mix-up of colour map columns changes the result.
  return static_cast<uint8_t>(s == 0 ? 3 * i : s == 1 ? 100 + i : 250 - i);
}

// The defaults describe an uncompressed 8-bit gray picture in strips; a test case states just what
// differs from that.
struct Layout {
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t spp = 1;
  uint16_t bps = 8;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool tiled = false;
};

// Writes a kFRows x kFCols picture; `stored(s, r, c)` is the stored value of
// sample s at picture row r (0 = top), col c, before bit packing.
void write_tiff(const std::string& path, const Layout& k, const std::function<uint32_t(int, int, int)>& stored) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // A fatal assertion returns from the enclosing function, which is why write_tiff returns void.
  // It does not stop the calling test.
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kFCols);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kFRows);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bps);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, k.orientation);
  std::vector<uint16_t> cmap[3];
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    for (int s = 0; s < 3; ++s) {
      // TIFF wants a map entry for each possible index, 256 at 8 bits, though the picture uses 16.
      // Map values are 16-bit, and multiplying by 257 repeats the byte: 100 becomes 0x6464.
      // libtiff takes the map's length from the bit depth, so BITSPERSAMPLE has to be set before
      // COLORMAP.
      cmap[s].assign(size_t{1} << k.bps, 0);
      for (int i = 0; i < 16; ++i) cmap[s][i] = static_cast<uint16_t>(palette_colour(s, i) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, cmap[0].data(), cmap[1].data(), cmap[2].data());
  }
  const bool bottom_first = k.orientation == ORIENTATION_BOTLEFT;
  // Interleaved RGB is one plane with three samples per pixel, separate RGB three planes with one.
  // The writing code below handles both through these two numbers.
  const int planes = k.planar == PLANARCONFIG_SEPARATE ? k.spp : 1;
  const int per_plane = k.planar == PLANARCONFIG_SEPARATE ? 1 : k.spp;
  // One packed row of plane p, file row y.
  auto pack = [&](int p, int y, int width) {
    // With the bottom row stored first, file row 0 of three holds picture row 2; the decoder has
    // to undo this to match the same expected bands.
    const int r = bottom_first ? kFRows - 1 - y : y;
    // The byte count is rounded up, so five 1-bit pixels take one byte. `width` may exceed kFCols
    // for a tile, and the extra columns stay zero.
    Bytes row(static_cast<size_t>((width * per_plane * k.bps + 7) / 8), 0);
    for (int c = 0; c < kFCols; ++c)
      for (int j = 0; j < per_plane; ++j) {
        // Either p or j is zero, depending on the planar layout, so their sum is the sample number
        // in both cases.
        const uint32_t v = stored(p + j, r, c);
        const size_t at = static_cast<size_t>(c * per_plane + j);
        if (k.bps == 1) {
          if (v) row[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
        } else if (k.bps == 8) {
          row[at] = static_cast<uint8_t>(v);
        } else {
          const uint16_t wide = static_cast<uint16_t>(v);
          // libtiff takes 16-bit samples in the machine's byte order and records that order in the
          // file, so no swapping is done here.
          std::memcpy(&row[2 * at], &wide, 2);
        }
      }
    return row;
  };
  // Tile sides must be multiples of 16. The whole picture fits in one tile per plane, and the rows
  // below it are filled with zeros that the decoder has to crop away.
  if (k.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    for (int p = 0; p < planes; ++p) {
      Bytes tile;
      for (int y = 0; y < 16; ++y) {
        Bytes row = y < kFRows ? pack(p, y, 16) : Bytes(static_cast<size_t>(16 * per_plane * k.bps / 8), 0);
        tile.insert(tile.end(), row.begin(), row.end());
      }
      ASSERT_GT(TIFFWriteTile(tif, tile.data(), 0, 0, 0, static_cast<uint16_t>(p)), 0);
    }
  } else {
    // Two rows per strip split the three rows into a full strip and a short one, so the decoder
    // meets a strip boundary and an incomplete last strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < kFRows; ++y) {
        Bytes row = pack(p, y, kFCols);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(p)), 1);
      }
  }
  TIFFClose(tif);
}

Bands expected(int bands) {
  Bands out(static_cast<size_t>(bands));
  for (int s = 0; s < bands; ++s)
    for (int r = 0; r < kFRows; ++r)
      for (int c = 0; c < kFCols; ++c) out[s].push_back(eight_bit_sample(s, r, c));
  return out;
}

// A little-endian, one-strip, 8-bit gray file with its directory in front of
// the pixels. `fields` replace or add directory entries (tag -> value); a
// value of kDrop removes the entry.
constexpr uint32_t kDrop = 0xFFFFFFFF;
Bytes tiny_tiff(const std::map<uint16_t, uint32_t>& fields, const Bytes& pixels) {
  // A std::map keeps the entries in ascending tag order, which TIFF requires of a directory. Tag
  // 273, the strip offset, holds 0 as a placeholder until the directory's size is known.
  std::map<uint16_t, uint32_t> entries = {
      {256, kFCols}, {257, kFRows}, {258, 8}, {259, 1}, {262, 1},
      {273, 0}, {277, 1}, {278, kFRows}, {279, kFRows * kFCols}};
  for (auto [tag, value] : fields) entries[tag] = value;
  // Dropped entries must go before the offset is computed, since it counts them: nine entries give
  // 8 + 2 + 12 * 9 + 4 = 122. A nonzero offset supplied by the caller is kept, even one beyond the
  // file's end.
  std::erase_if(entries, [](const auto& e) { return e.second == kDrop; });
  const uint32_t data_offset = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
  if (entries.count(273) && entries[273] == 0) entries[273] = data_offset;
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(entries.size()), 2);
  for (auto [tag, value] : entries) {
    const bool is_short = tag == 258 || tag == 259 || tag == 262 || tag == 277;
    put(tag, 2);
    // Type 3 is a 16-bit value and 4 a 32-bit one. In little-endian order a short occupies the
    // first two of the four value bytes, so writing 32 bits suits both.
    put(is_short ? 3 : 4, 2);
    put(1, 4);
    put(value, 4);
  }
  put(0, 4);  // no next directory
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

Bytes gray_pixels() { return expected(1)[0]; }

using TiffTest = TempDirTest;

TEST_F(TiffTest, DecodesGrayBilevelPaletteAndColourLayouts) {
  auto plain = [](int s, int r, int c) -> uint32_t { return eight_bit_sample(s, r, c); };
  // Multiplying by 257 puts the same byte in both halves, 25 becoming 0x1919, so reduction to 8
  // bits returns the original exactly.
  auto wide = [](int s, int r, int c) -> uint32_t { return eight_bit_sample(s, r, c) * 257u; };
  auto inverted = [](int s, int r, int c) -> uint32_t { return 255u - eight_bit_sample(s, r, c); };
  auto bilevel = [](int, int r, int c) -> uint32_t { return kShapeF[r][c] ? 0 : 1; };
  // Alpha is zero throughout, so a decoder that multiplied colours by it would return black; the
  // colours are expected unchanged and without a fourth band.
  auto with_alpha = [](int s, int r, int c) -> uint32_t { return s == 3 ? 0 : eight_bit_sample(s, r, c); };
  auto indexed = [](int, int r, int c) -> uint32_t { return static_cast<uint32_t>(palette_index(r, c)); };

  Bytes shape;
  for (int r = 0; r < kFRows; ++r)
    for (int c = 0; c < kFCols; ++c) shape.push_back(kShapeF[r][c] ? 0 : 255);
  Bands mapped(3);
  for (int s = 0; s < 3; ++s)
    for (int r = 0; r < kFRows; ++r)
      for (int c = 0; c < kFCols; ++c) mapped[s].push_back(palette_colour(s, palette_index(r, c)));

  Layout gray;
  Layout rgb;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.spp = 3;
  // The layout is taken by value, so changing it leaves the shared gray and rgb bases as they
  // were.
  auto with = [](Layout k, auto change) {
    change(k);
    return k;
  };
  struct Case {
    const char* name;
    Layout layout;
    std::function<uint32_t(int, int, int)> stored;
    ColorSpace color_space;
    Bands bands;
  };
  const std::vector<Case> cases = {
      {"8-bit gray", gray, plain, GRAY_SCALE, expected(1)},
      {"16-bit gray", with(gray, [](Layout& k) { k.bps = 16; }), wide, GRAY_SCALE, expected(1)},
      {"white-is-zero gray", with(gray, [](Layout& k) { k.photometric = PHOTOMETRIC_MINISWHITE; }), inverted,
       GRAY_SCALE, expected(1)},
      {"bilevel", with(gray, [](Layout& k) { k.bps = 1; }), bilevel, BINARY, {shape}},
      {"8-bit palette", with(gray, [](Layout& k) { k.photometric = PHOTOMETRIC_PALETTE; }), indexed, RGB, mapped},
      {"8-bit RGB", rgb, plain, RGB, expected(3)},
      {"RGB with alpha", with(rgb, [](Layout& k) { k.spp = 4; }), with_alpha, RGB, expected(3)},
      {"16-bit RGB in separate planes",
       with(rgb, [](Layout& k) { k.bps = 16; k.planar = PLANARCONFIG_SEPARATE; }), wide, RGB, expected(3)},
      {"LZW-compressed RGB", with(rgb, [](Layout& k) { k.compression = COMPRESSION_LZW; }), plain, RGB,
       expected(3)},
      {"RGB stored bottom row first", with(rgb, [](Layout& k) { k.orientation = ORIENTATION_BOTLEFT; }), plain,
       RGB, expected(3)},
      {"tiled RGB", with(rgb, [](Layout& k) { k.tiled = true; }), plain, RGB, expected(3)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = (dir_ / "in.tif").string();
    write_tiff(path, k.layout, k.stored);
    std::ostringstream err;
    ImagePtr image = read_tiff(path, 0, err);
    expect_f_bands(image, err.str(), TIF, k.color_space, k.bands);
  }
}

TEST_F(TiffTest, ReadsAHandBuiltFileAndPrintsTheLoadingLine) {
  // With no replaced fields tiny_tiff has to be readable. This gives the malformed cases their
  // footing: a refusal there can be traced to the altered field or the cut.
  const std::string path = write("tiny.tif", tiny_tiff({}, gray_pixels()));
  std::ostringstream err;
  ImagePtr image = read_tiff(path, 1, err);
  ASSERT_NE(image, nullptr) << err.str();
  EXPECT_EQ(image->image_ptr[0].data, gray_pixels());
  EXPECT_EQ(err.str(), "loading 3x5 TIFF - " + path + ".\n");
}

TEST_F(TiffTest, RefusesMalformedFilesWithOneMessageAndLibtiffSilent) {
  const Bytes valid = tiny_tiff({}, gray_pixels());
  // Each file carries one fault, and the message names that fault, so that a
  // check dropped from the decoder turns its row red.
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;  // part of the message
  };
  // Cuts follow the layout: 6 bytes end inside the 8-byte header, and 40 end in the third
  // directory entry. Offset 5000 lies far past the file's 137 bytes. The size 65536 x 65536 is
  // 2^32, which wraps to zero in 32 bits, so the limit has to be checked in a wider type.
  const std::vector<Case> cases = {
      {"empty file", {}, "Cannot read TIFF header"},
      {"wrong magic", [&] { Bytes f = valid; f[2] = 41; return f; }(), "Not a TIFF file"},
      {"truncated header", Bytes(valid.begin(), valid.begin() + 6), "Cannot read TIFF header"},
      {"truncated directory", Bytes(valid.begin(), valid.begin() + 40), "Can not read TIFF directory"},
      {"truncated pixel data", Bytes(valid.begin(), valid.end() - 4), "Read error on strip 0"},
      {"strip beyond the end of the file", tiny_tiff({{273, 5000}}, gray_pixels()), "Read error on strip 0"},
      // libtiff itself refuses these three while opening the file.
      {"zero width", tiny_tiff({{256, 0}}, gray_pixels()), "Computed scanline size is zero"},
      {"no height", tiny_tiff({{257, kDrop}}, gray_pixels()), "Cannot handle zero number of strips"},
      {"zero samples per pixel", tiny_tiff({{277, 0}}, gray_pixels()), "Bad value 0 for \"SamplesPerPixel\" tag"},
      {"declared size over the limit", tiny_tiff({{256, 65536}, {257, 65536}}, gray_pixels()),
       "declared size 65536x65536 is over the limit"},
      {"unknown compression", tiny_tiff({{259, 12345}}, gray_pixels()), "unsupported compression scheme 12345"},
      {"bad bits per sample", tiny_tiff({{258, 3}}, gray_pixels()), "can not handle images with 3-bit samples"},
      {"unknown photometric", tiny_tiff({{262, 99}}, gray_pixels()), "PhotometricInterpretation=99"},
  };
  // By default libtiff prints errors and warnings to stderr. The capture spans all the cases and
  // the missing file, and must be empty at the end, so the decoder has to route those messages
  // into `err`.
  testing::internal::CaptureStderr();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    EXPECT_EQ(read_tiff(write("bad.tif", k.file), 1, err), nullptr);
    expect_one_line_starting(err.str(), "TIFF: ");
    EXPECT_NE(err.str().find(k.reason), std::string::npos) << err.str();
  }
  std::ostringstream err;
  EXPECT_EQ(read_tiff(path("missing.tif"), 0, err), nullptr);
  EXPECT_FALSE(err.str().empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
