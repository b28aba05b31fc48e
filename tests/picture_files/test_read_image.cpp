// Format detection, read_Image's dispatch and refusals, and the PBM/PGM/PPM
// and JPEG decoders on small files made here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture_files/decoders.h"
#include "picture_files/picture_files.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

namespace fs = std::filesystem;
using FileText = std::string;

// A JPEG of `rows` x `cols` with `components` interleaved samples per pixel
// produced by `sample(r, c, k)`, as libjpeg writes it (JFIF for gray and RGB).
FileText make_jpeg(int rows, int cols, int components, J_COLOR_SPACE space,
                const std::function<uint8_t(int, int, int)>& sample, bool progressive = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager has to be in place before jpeg_create_compress, which already reports
  // through it. The standard one ends the process on a fatal error, so a failed encode stops the
  // test program instead of returning a damaged file.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // A null buffer and zero size make jpeg_mem_dest allocate the output with malloc and grow it as
  // needed. The final buffer belongs to this function, which copies it and frees it at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(cols);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // jpeg_set_defaults reads in_color_space, so that is set before it. It also resets the quality
  // and the scan script, which is why jpeg_set_quality and jpeg_simple_progression come after. For
  // RGB input it picks YCbCr with chroma halved in both directions, which makes a colour block 16
  // x 16 pixels.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(cols * components));
  // libjpeg expects image_height scanlines between start and finish. One row buffer serves them
  // all; with three components, pixel c = 2 fills entries 6 to 8.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      for (int k = 0; k < components; ++k) row[static_cast<size_t>(c * components + k)] = sample(r, c, k);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  // Finishing flushes the last bytes and stores the final buffer pointer and size, so neither may
  // be read before this call. Destroying the compressor leaves the memory destination's buffer
  // alone, hence the separate free after the copy.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  FileText bytes(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// 32 x 32 picture of four flat quadrants, each a whole number of colour
// blocks: black, red / green, white.
const uint8_t kQuadrants[2][2][3] = {{{0, 0, 0}, {255, 0, 0}}, {{0, 255, 0}, {255, 255, 255}}};

// Integer division by 16 maps 0..31 to quadrant 0 or 1: pixel (20, 5) reads kQuadrants[1][0],
// green. Because quadrant edges lie on 16-pixel block borders, the halved chroma does not average
// two colours within one block.
FileText quadrant_jpeg() {
  return make_jpeg(32, 32, 3, JCS_RGB, [](int r, int c, int k) { return kQuadrants[r / 16][c / 16][k]; });
}

// ---------------------------------------------------------------- detection

// Pads a leading byte sequence to a 32-byte file so only the lead decides.
FileText lead(const FileText& first) { return first + FileText(32 - first.size(), 'x'); }

// SAFVR: 24-byte header, a (bytes 14-15) x b (18-19) x c samples, c from byte 7.
FileText safvr(int a, int b, uint8_t byte7, long samples) {
  // Dimensions are stored high byte first: a = 300 becomes 1 and 44. `samples` is given apart from
  // a, b and byte7 so that a caller can make the file longer or shorter than its header promises;
  // a matching colour 3 x 5 needs 3 * 5 * 3 = 45.
  FileText header(24, '\0');
  header[7] = static_cast<char>(byte7);
  header[14] = static_cast<char>(a >> 8);
  header[15] = static_cast<char>(a & 0xff);
  header[18] = static_cast<char>(b >> 8);
  header[19] = static_cast<char>(b & 0xff);
  return header + FileText(static_cast<size_t>(samples), '\x7f');
}

using DetectFormat = TempDirTest;

// Signature rows use the name a.dat, whose extension selects no format, so a match there comes
// from the content. Name rows use the lead "zz", which matches no signature, so the extension
// decides.
TEST_F(DetectFormat, FirstBytesThenSafvrThenName) {
  struct Case {
    const char* what;
    FileText bytes;
    const char* name;
    int expected;
  };
  // The RIFF rows give an explicit length of 16 because their text holds zero bytes, at which
  // conversion from a plain literal would stop. Rows such as GIF88a and the cut PNG signature are
  // near misses that catch a comparison of too few bytes.
  const Case cases[] = {
      {"P1", lead("P1"), "a.dat", PBM},
      {"P4", lead("P4"), "a.dat", PBM},
      {"P2", lead("P2"), "a.dat", PGM},
      {"P5", lead("P5"), "a.dat", PGM},
      {"P3", lead("P3"), "a.dat", PPM},
      {"P6", lead("P6"), "a.dat", PPM},
      {"%!", lead("%!PS"), "a.dat", EPS},
      {"MM", lead("MM"), "a.dat", TIF},
      {"II", lead("II"), "a.dat", TIF},
      {"vq", lead("vq"), "a.dat", VQ},
      {"GIF87a", lead("GIF87a"), "a.dat", GIF},
      {"GIF89a", lead("GIF89a"), "a.dat", GIF},
      {"GIF88a is no GIF", lead("GIF88a"), "a.dat", -1},
      {"RAS", lead("\x59\xA6\x6A\x95"), "a.dat", RAS},
      {"IM", lead("IM"), "a.dat", ITX},
      {"01 DA", lead("\x01\xDA"), "a.dat", IRIS},
      {"DA 01", lead("\xDA\x01"), "a.dat", IRIS},
      {"ViP", lead("ViP"), "a.dat", VIP},
      {"btc", lead("btc"), "a.dat", BTC},
      {"glr", lead("glr"), "a.dat", GLR},
      {"huf", lead("huf"), "a.dat", HUF},
      {"fra", lead("fra"), "a.dat", FRA},
      {"brc", lead("brc"), "a.dat", BRC},
      {"b2tc", lead("b2tc"), "a.dat", BTC2},
      {"b3tc", lead("b3tc"), "a.dat", BTC3},
      {"dpcm", lead("dpcm"), "a.dat", DPC},
      {"ZON", lead("ZON"), "a.dat", ZON},
      {"JFIF", lead("\xFF\xD8\xFF\xE0"), "a.dat", JPG},
      {"ZVL", lead("ZVL"), "a.dat", ZVL},
      // Formats beyond the library's own, tested after all of the above.
      {"PNG", lead("\x89PNG\r\n\x1A\n"), "a.dat", PNG},
      {"PNG signature cut short", lead("\x89PNG\r\n"), "a.dat", -1},
      {"BM", lead("BM"), "a.dat", BMP},
      {"BM named .eps", lead("BM"), "a.eps", BMP},
      {"WebP", lead(FileText("RIFF\x10\0\0\0WEBPVP8L", 16)), "a.dat", WEBP},
      {"RIFF WAVE is no WebP", lead(FileText("RIFF\x10\0\0\0WAVEfmt ", 16)), "a.dat", -1},
      // The bytes win over the name.
      {"P6 named .eps", lead("P6"), "a.eps", PPM},
      {"FF D8 FF E1 named .jpg", lead("\xFF\xD8\xFF\xE1"), "a.jpg", -1},
      {"FF D8 FF E1 named .JPEG", lead("\xFF\xD8\xFF\xE1"), "a.JPEG", -1},
      {"FF D8 FF E1 named .eps", lead("\xFF\xD8\xFF\xE1"), "a.eps", EPS},
      // Name fallback: the first three characters after the last dot, lowered.
      {".ccc", lead("zz"), "a.ccc", CCC},
      {".CCC", lead("zz"), "a.CCC", CCC},
      {".eps", lead("zz"), "a.b.eps", EPS},
      {".bin", lead("zz"), "a.bin", BIN},
      {".pict", lead("zz"), "a.pict", BIN},
      {".glr", lead("zz"), "a.glr", GLR},
      {".brc", lead("zz"), "a.brc", BRC},
      {".huf", lead("zz"), "a.huf", HUF},
      {".cc is too short", lead("zz"), "a.cc", -1},
      {".ppm names nothing", lead("zz"), "a.ppm", -1},
      {"no dot", lead("zz"), "noext", -1},
      // Short files match only what they hold.
      {"empty", "", "a.dat", -1},
      {"one byte", "P", "a.dat", -1},
      {"two bytes", "P6", "a.dat", PPM},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.bytes);
    std::ostringstream err;
    EXPECT_EQ(detect_format(path, err), c.expected) << c.what;
    // Detection has to stay silent for these rows, the unrecognised ones included; the report
    // about an invalid format is expected from read_Image.
    EXPECT_EQ(err.str(), "") << c.what;
    // Removing the file lets the next case start without it, which matters where a.ccc and a.CCC
    // are one file to the file system.
    fs::remove(path);
  }
}

// With a = 0 the size agrees with the header, 24 + 0 bytes, and the file is refused all the same,
// so the rule needs a check for zero dimensions besides the size comparison.
TEST_F(DetectFormat, SafvrRuleAndItsNearMisses) {
  struct Case {
    const char* what;
    FileText bytes;
    int expected;
  };
  // Size and dimensions still agree here, 24 + 3 * 5 bytes, so the refusal can be put down to byte
  // 12.
  FileText nonzero12 = safvr(3, 5, 0, 15);
  nonzero12[12] = 1;
  // The expected result stays SAFVR, which fixes two things: bytes 0 and 1 take no part in the
  // rule, and the rule is tried before the BMP signature.
  FileText bm_safvr = safvr(3, 5, 0, 15);
  bm_safvr[0] = 'B';
  bm_safvr[1] = 'M';
  const Case cases[] = {
      {"gray 3x5", safvr(3, 5, 0, 15), SAFVR},
      {"colour 3x5", safvr(3, 5, 1, 45), SAFVR},
      {"wide a", safvr(300, 2, 0, 600), SAFVR},
      {"one sample short", safvr(3, 5, 0, 14), -1},
      {"one sample over", safvr(3, 5, 0, 16), -1},
      {"colour sized as gray", safvr(3, 5, 1, 15), -1},
      {"byte 7 is 2", safvr(3, 5, 2, 15), -1},
      {"zero a", safvr(0, 5, 0, 0), -1},
      {"byte 12 set", nonzero12, -1},
      {"BM lead, still SAFVR", bm_safvr, SAFVR},
  };
  for (const Case& c : cases) {
    const std::string path = write("s.dat", c.bytes);
    std::ostringstream err;
    EXPECT_EQ(detect_format(path, err), c.expected) << c.what;
    // The "Found" line is tied to a match, so a near miss that printed it would fail here even
    // with the right return value.
    EXPECT_EQ(err.str(), c.expected == SAFVR ? "Found SAFVR Image\n" : "") << c.what;
  }
}

// An unopenable path yields -1 without a message. The opener's line that read_Image gives for such
// a path must therefore come from a later step than detection.
TEST_F(DetectFormat, UnopenableFileHasNoFormat) {
  std::ostringstream err;
  EXPECT_EQ(detect_format(path("missing.ppm"), err), -1);
  EXPECT_EQ(err.str(), "");
}

// ------------------------------------------------------ read_Image dispatch

using ReadImage = TempDirTest;

// The tests compare whole texts, so both closing newlines count.
const char kNotValid[] = "<read_Image-error>: not a valid CVIP image format\n\n";

// A second message or a decoder's own line would fail a row, since the complete error text is
// compared. In the Exif row substr(4) drops the first four bytes of a decodable JPEG and FF D8 FF
// E1 takes their place, so the refusal stems from detection and not from damaged picture data.
TEST_F(ReadImage, RefusesFormatsItDoesNotDecode) {
  struct Case {
    const char* what;
    FileText bytes;
    const char* name;
    std::string err;
  };
  const Case cases[] = {
      {"EPS", lead("%!PS-Adobe"), "a.dat", kNotValid},
      {"ITX", lead("IM"), "a.dat", kNotValid},
      {"VIP", lead("ViP"), "a.dat", kNotValid},
      {"VIP/BTC", lead("btc"), "a.dat", kNotValid},
      {"VIP/VQ", lead("vq"), "a.dat", kNotValid},
      {"VIP/ZVL", lead("ZVL"), "a.dat", kNotValid},
      {"CCC by name", lead("zz"), "a.ccc", kNotValid},
      {"SAFVR", safvr(3, 5, 0, 15), "a.dat", std::string("Found SAFVR Image\n") + kNotValid},
      {"Exif JPEG named .jpg", "\xFF\xD8\xFF\xE1" + quadrant_jpeg().substr(4), "a.jpg", kNotValid},
      {"no format", lead("hello"), "a.txt", kNotValid},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.bytes);
    std::ostringstream err;
    EXPECT_EQ(read_Image(path, 1, err), nullptr) << c.what;
    EXPECT_EQ(err.str(), c.err) << c.what;
    fs::remove(path);
  }
}

TEST_F(ReadImage, UnopenablePathGivesOpenerLineThenReport) {
  struct Case {
    std::string path;
    std::string reason;
  };
  // The reasons are the system's error texts as Linux words them. A directory can be opened
  // read-only there and fails at the first read, yet its row expects the same opener line as a
  // missing file.
  const Case cases[] = {
      {path("missing.ppm"), "No such file or directory"},
      {dir_.string(), "Is a directory"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(read_Image(c.path, 1, err), nullptr) << c.path;
    EXPECT_EQ(err.str(), "<openRead_CVIP-error>: " + c.path + ": " + c.reason + "\n" + kNotValid);
  }
}

TEST_F(ReadImage, DecodesPnmAndJfifFiles) {
  // Both reads share one stream, so the check for empty text at the end covers the two of them.
  // The .dat names leave the choice of decoder to the content.
  std::ostringstream err;
  ImagePtr ppm = read_Image(write("a.dat", "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06"), 0, err);
  ASSERT_TRUE(ppm);
  EXPECT_EQ(ppm->image_format, PPM);
  // The file interleaves its samples, (1 2 3)(4 5 6), while the image keeps one matrix per band,
  // so band 2 collects the third sample of each pixel: 3 and 6.
  EXPECT_EQ(ppm->image_ptr[2].data, (std::vector<uint8_t>{3, 6}));

  ImagePtr jpeg = read_Image(write("b.dat", quadrant_jpeg()), 0, err);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->image_format, JPG);
  EXPECT_EQ(jpeg->bands, 3);
  EXPECT_EQ(err.str(), "");
}

TEST_F(ReadImage, DecoderFailureGivesOnlyTheDecoderMessage) {
  std::ostringstream err;
  // A 4 x 4 colour picture needs 48 data bytes and gets three. The header is enough for detection,
  // so the failure happens inside the decoder, after dispatch.
  const std::string path = write("t.ppm", "P6\n4 4\n255\nabc");
  EXPECT_EQ(read_Image(path, 0, err), nullptr);
  const std::string text = err.str();
  // rfind with position 0 can match at the start alone, which makes it a prefix test. The newline
  // count then rules out a kNotValid report after the decoder's line.
  EXPECT_EQ(text.rfind("<read_pnm-error>: " + path + ": ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// ----------------------------------------------------------------- PNM

using ReadPnm = TempDirTest;

// Asymmetric 3-row, 5-col content so a flip or transposition shows.
uint8_t pnm_sample(int r, int c, int b) { return static_cast<uint8_t>(r * 70 + c * 11 + b * 3 + 1); }
// Spelled out, the rows are 10011, 01001 and 00100 with 1 for black. No mirrored or upside-down
// reading gives the same picture.
bool pbm_black(int r, int c) { return (r * 5 + c) % 3 == 0 || (r == 0 && c == 4); }

// Bands vary fastest, then columns, then rows, the order in which PNM stores samples. Each number
// is followed by a space, so neighbours cannot run together.
FileText plain_rows(int bands, const std::function<int(int, int, int)>& value) {
  std::string s;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) {
      for (int b = 0; b < bands; ++b) s += std::to_string(value(r, c, b)) + " ";
    }
    s += "\n";
  }
  return s;
}

FileText raw_rows(int bands, int bytes_per_sample, const std::function<int(int, int, int)>& value) {
  std::string s;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) {
      for (int b = 0; b < bands; ++b) {
        const int v = value(r, c, b);
        // Two-byte PNM samples put the high byte first: 994 is written as 0x03 0xE2.
        if (bytes_per_sample == 2) s += static_cast<char>(v >> 8);
        s += static_cast<char>(v & 0xff);
      }
    }
  }
  return s;
}

FileText raw_pbm() {
  std::string s = "P4\n5 3\n";
  for (int r = 0; r < 3; ++r) {
    // Each row starts a new byte, as raw PBM requires, and the leftmost pixel takes the highest
    // bit. Row 0, 10011, gives 0x98 and is written as 0x99 once the padding bit is set.
    unsigned char byte = 0;
    for (int c = 0; c < 5; ++c) {
      if (pbm_black(r, c)) byte |= static_cast<unsigned char>(0x80 >> c);
    }
    s += static_cast<char>(byte | 0x01);  // padding bits are ignored
  }
  return s;
}

TEST_F(ReadPnm, DecodesEveryKindWithOrientationAndScaling) {
  // The largest value is 2 * 70 + 4 * 11 + 2 * 3 + 1 = 191, so the cast in pnm_sample does not
  // wrap and equal bytes cannot arise from overflow.
  const auto byte_value = [](int r, int c, int b) { return int(pnm_sample(r, c, b)); };
  const auto bit_value = [](int r, int c, int) { return pbm_black(r, c) ? 1 : 0; };
  // Samples of maxval 1000 and 15, and what they scale to.
  const auto wide_value = [](int r, int c, int b) { return (r * 5 + c) * 71 % 1001 + b; };
  // Fifteen pixels give 0 to 14, within maxval 15. The wide samples reach 14 * 71 + 2 = 996, below
  // the 1001 declared in their header, and many exceed 255, so the high byte matters.
  const auto narrow_value = [](int r, int c, int) { return (r * 5 + c) % 16; };
  struct Case {
    const char* what;
    FileText bytes;
    ImageFormat format;
    ColorSpace space;
    int bands;
    std::function<int(int, int, int)> expected;
  };
  // PBM uses 1 for black, so a set bit has to come out as 0 and a clear one as 255.
  const auto pbm_expected = [](int r, int c, int) { return pbm_black(r, c) ? 0 : 255; };
  // Adding half of maxval before the division rounds to nearest: 996 of 1001 gives (253980 + 500)
  // / 1001 = 254, where plain truncation would give 253.
  const auto scaled = [](int v, int maxval) { return (v * 255 + maxval / 2) / maxval; };
  const Case cases[] = {
      {"P1", "P1\n# comment\n5 3\n" + plain_rows(1, bit_value), PBM, BINARY, 1, pbm_expected},
      {"P4", raw_pbm(), PBM, BINARY, 1, pbm_expected},
      {"P2", "P2\n5 3\n255\n" + plain_rows(1, byte_value), PGM, GRAY_SCALE, 1, byte_value},
      {"P5", "P5\n5 3\n255\n" + raw_rows(1, 1, byte_value), PGM, GRAY_SCALE, 1, byte_value},
      {"P3", "P3\n5 3\n255\n" + plain_rows(3, byte_value), PPM, RGB, 3, byte_value},
      {"P6", "P6\n5 3\n255\n" + raw_rows(3, 1, byte_value), PPM, RGB, 3, byte_value},
      {"P2 maxval 15", "P2\n5 3\n15\n" + plain_rows(1, narrow_value), PGM, GRAY_SCALE, 1,
       [&](int r, int c, int b) { return scaled(narrow_value(r, c, b), 15); }},
      {"P6 maxval 1001, two bytes", "P6\n5 3\n1001\n" + raw_rows(3, 2, wide_value), PPM, RGB, 3,
       [&](int r, int c, int b) { return scaled(wide_value(r, c, b), 1001); }},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    ImagePtr image = read_pnm(write("p.pnm", c.bytes), c.format, 0, err);
    // Everything after this dereferences the image, so a null result has to end the test here. The
    // band and size checks below are assertions for the same reason: the loops index by them.
    ASSERT_TRUE(image) << c.what << ": " << err.str();
    EXPECT_EQ(err.str(), "") << c.what;
    EXPECT_EQ(image->image_format, c.format) << c.what;
    EXPECT_EQ(image->color_space, c.space) << c.what;
    ASSERT_EQ(image->bands, c.bands) << c.what;
    ASSERT_EQ(image->image_ptr.size(), size_t(c.bands)) << c.what;
    for (int b = 0; b < c.bands; ++b) {
      const Matrix& m = image->image_ptr[b];
      EXPECT_EQ(m.data_type, CVIP_BYTE);
      ASSERT_EQ(m.rows, 3) << c.what;
      ASSERT_EQ(m.cols, 5) << c.what;
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 5; ++col) {
          EXPECT_EQ(int(m.at(r, col)), c.expected(r, col, b)) << c.what << " at " << r << "," << col << "," << b;
        }
      }
    }
  }
}

TEST_F(ReadPnm, ScalesToNearestByte) {
  // maxval 1000: 500 -> 127.5 rounds up, 1 -> 0.255 rounds down.
  const FileText bytes = "P2\n4 1\n1000\n0 500 1000 1\n";
  std::ostringstream err;
  ImagePtr image = read_pnm(write("s.pgm", bytes), PGM, 0, err);
  ASSERT_TRUE(image) << err.str();
  // Rounding is (500 * 255 + 500) / 1000 = 128 for the half-way sample; a scale that truncates
  // would give 127.
  EXPECT_EQ(image->image_ptr[0].data, (std::vector<uint8_t>{0, 128, 255, 0}));
}

TEST_F(ReadPnm, VerboseLoadingLines) {
  struct Case {
    FileText bytes;
    std::string kind;
    int bits;
    int samples;
  };
  // Data lengths match the headers exactly: 5 * 3 * 3 = 45 bytes, 5 * 3 * 2 = 30 because maxval
  // 1000 takes two bytes per sample, and one packed byte for each of three bitmap rows. The bit
  // count follows maxval: 1000 lies below 2^10 = 1024, hence 10.
  const Case cases[] = {
      {"P6\n5 3\n255\n" + FileText(45, 'a'), "Portable Pixmap(PPM)", 8, 3},
      {"P5\n5 3\n1000\n" + FileText(30, '\0'), "Portable Graymap(PGM)", 10, 1},
      {"P4\n5 3\n" + FileText(3, '\0'), "Portable Bitmap(PBM)", 1, 1},
  };
  for (const Case& c : cases) {
    const std::string path = write("v.pnm", c.bytes);
    std::ostringstream err;
    // PPM is passed for all three files, yet the expected kind follows each file's own magic
    // number, so the printed text may not be derived from the format argument. Size is printed as
    // rows x columns, the reverse of the header's order.
    ASSERT_TRUE(read_pnm(path, PPM, 1, err)) << err.str();
    EXPECT_EQ(err.str(), "pnmtocvip: loading 3x5 " + c.kind + " - " + path + ".\n" + "pnmtocvip: " +
                             std::to_string(c.bits) + " bits per sample.\n" + "pnmtocvip: " +
                             std::to_string(c.samples) + " samples per pixel.\n");
  }
}

TEST_F(ReadPnm, MalformedFilesGiveOneMessage) {
  struct Case {
    const char* what;
    FileText bytes;
    const char* says;  // part of the reason
  };
  // Several rows sit just past a limit: 44 bytes where 45 are needed, and sample 11 with maxval
  // 10. The two large sizes bracket the pixel limit, 400 million being refused for size and 256
  // million for its absent data, so the limit lies between them.
  const Case cases[] = {
      {"truncated header", "P6\n5 ", "EOF"},
      {"no header at all", "P6", "EOF"},
      {"truncated raw data", "P6\n5 3\n255\n" + FileText(44, 'a'), "too short"},
      {"truncated plain data", "P3\n2 1\n255\n1 2 3 4", "EOF"},
      {"junk in plain data", "P3\n1 1\n255\n1 x 3", "junk"},
      {"zero width", "P5\n0 3\n255\n", "Width is zero"},
      {"zero height", "P5\n3 0\n255\n", "zero"},
      {"over the pixel limit", "P5\n20000 20000\n255\n", "exceeds the limit"},
      {"under the limit but no data", "P6\n16000 16000\n255\n", "too short"},
      {"integer overflow", "P6\n99999999999 2\n255\n", "too large"},
      {"maxval 0", "P2\n1 1\n0\n0\n", "zero"},
      {"maxval over 65535", "P2\n1 1\n70000\n0\n", "too large"},
      {"sample above maxval", "P2\n1 1\n10\n11\n", "exceeds"},
      {"raw sample above maxval", "P5\n2 1\n100\n\xc8\x01", "exceeds"},
      {"PAM is not read here", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01", "not a PBM"},
  };
  for (const Case& c : cases) {
    const std::string path = write("bad.pnm", c.bytes);
    std::ostringstream err;
    EXPECT_EQ(read_pnm(path, PPM, 0, err), nullptr) << c.what;
    const std::string text = err.str();
    // Three checks work together: the prefix names the decoder and the path, the reason shows that
    // the intended fault was found, and the single newline excludes a second message.
    EXPECT_EQ(text.rfind("<read_pnm-error>: " + path + ": ", 0), 0u) << c.what << ": " << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
  }
}

// ----------------------------------------------------------------- JPEG

using ReadJpeg = TempDirTest;

TEST_F(ReadJpeg, ColourPictureKeepsItsLayout) {
  std::ostringstream err;
  ImagePtr image = read_jpeg(write("q.jpg", quadrant_jpeg()), 1, err);
  ASSERT_TRUE(image) << err.str();
  // Verbose is on, and still no text is expected: unlike read_pnm, read_jpeg prints no loading
  // line on success.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(image->image_format, JPG);
  EXPECT_EQ(image->color_space, RGB);
  ASSERT_EQ(image->bands, 3);
  ASSERT_EQ(image->rows(), 32);
  ASSERT_EQ(image->cols(), 32);
  for (int qr = 0; qr < 2; ++qr) {
    for (int qc = 0; qc < 2; ++qc) {
      for (int b = 0; b < 3; ++b) {
        // Samples are taken at quadrant centres, such as (8, 24) for red, well away from the edges
        // where decoding can blend neighbours.
        const int got = image->image_ptr[b].at(qr * 16 + 8, qc * 16 + 8);
        // JPEG is lossy even at quality 100, through colour conversion and rounding, so a margin
        // of 8 is allowed. Swapped bands or a transposed picture would miss by 255.
        EXPECT_NEAR(got, kQuadrants[qr][qc][b], 8) << "quadrant " << qr << "," << qc << " band " << b;
      }
    }
  }
}

TEST_F(ReadJpeg, GrayPictureGivesOneBand) {
  // The brightness step at column 8 falls on a block border, so both 8 x 8 blocks are flat and a
  // margin of 4 is enough.
  const FileText bytes = make_jpeg(8, 16, 1, JCS_GRAYSCALE, [](int, int c, int) { return c < 8 ? 30 : 220; });
  std::ostringstream err;
  ImagePtr image = read_jpeg(write("g.jpg", bytes), 0, err);
  ASSERT_TRUE(image) << err.str();
  EXPECT_EQ(image->color_space, GRAY_SCALE);
  ASSERT_EQ(image->bands, 1);
  EXPECT_NEAR(image->image_ptr[0].at(3, 2), 30, 4);
  EXPECT_NEAR(image->image_ptr[0].at(3, 13), 220, 4);
}

// The SOF0 marker's height and width fields set to `rows` x `cols`.
FileText with_size(FileText jpeg, int rows, int cols) {
  // FF C0 marks a baseline frame, so the input must be a baseline file; a progressive one carries
  // FF C2 instead. Counted from the marker, two length bytes and one precision byte come before
  // the height at offset 5 and the width at 7, each high byte first.
  const size_t sof = jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, FileText::npos);
  jpeg[sof + 5] = static_cast<char>(rows >> 8);
  jpeg[sof + 6] = static_cast<char>(rows & 0xff);
  jpeg[sof + 7] = static_cast<char>(cols >> 8);
  jpeg[sof + 8] = static_cast<char>(cols & 0xff);
  return jpeg;
}

// A progressive file whose last scan is repeated `copies` more times.
FileText with_repeated_scan(int copies) {
  const FileText jpeg =
      make_jpeg(16, 16, 3, JCS_RGB, [](int r, int c, int k) { return (r * 16 + c * 5 + k) & 0xff; }, true);
  // Inside compressed data an FF byte is followed by a stuffed 00, so the last FF DA found is a
  // real start-of-scan marker.
  const size_t last_scan = jpeg.rfind("\xFF\xDA");
  // The final two bytes are the end marker. They are left out of both the copied scan and the
  // body, then added once after the last copy, because a decoder stops at the first end marker it
  // meets.
  const FileText scan = jpeg.substr(last_scan, jpeg.size() - 2 - last_scan);
  FileText out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < copies; ++i) out += scan;
  return out + "\xFF\xD9";
}

TEST_F(ReadJpeg, ProgressiveFileWithinScanLimitIsRead) {
  std::ostringstream err;
  // The 400 copies and the file's own few scans stay below the limit of 500, while the 600 copies
  // in BadFilesGiveOneMessage go past it.
  EXPECT_TRUE(read_jpeg(write("p.jpg", with_repeated_scan(400)), 0, err)) << err.str();
}

TEST_F(ReadJpeg, BadFilesGiveOneMessage) {
  const FileText good = quadrant_jpeg();
  struct Case {
    const char* what;
    FileText bytes;
    const char* says;
  };
  // Losing just the end marker is a failure too, although libjpeg treats a premature end as a
  // warning and carries on, so the decoder has to turn that warning into an error. The size 65000
  // x 65000 stays under libjpeg's own limit of 65500 per side, which leaves the refusal to the
  // decoder's pixel limit.
  const Case cases[] = {
      {"empty", "", "Empty input file"},
      {"not a JPEG", lead("hello"), "Not a JPEG"},
      {"truncated header", good.substr(0, 30), "Premature end"},
      {"truncated data", good.substr(0, good.size() / 2), "Premature end"},
      {"missing end marker", good.substr(0, good.size() - 2), "Premature end"},
      {"over the pixel limit", with_size(good, 65000, 65000), "exceeds the limit"},
      {"zero height", with_size(good, 0, 32), "Empty JPEG image"},
      {"CMYK", make_jpeg(8, 8, 4, JCS_CMYK, [](int, int, int k) { return k * 60; }), "colour space"},
      {"too many scans", with_repeated_scan(600), "more than 500 scans"},
  };
  for (const Case& c : cases) {
    const std::string path = write("bad.jpg", c.bytes);
    std::ostringstream err;
    EXPECT_EQ(read_jpeg(path, 0, err), nullptr) << c.what;
    const std::string text = err.str();
    EXPECT_EQ(text.rfind("<read_jpeg-error>: " + path + ": ", 0), 0u) << c.what << ": " << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
  }
}

}  // namespace
